// The ceremonies in process through the extension's own windows on the virtual token: the host
// shows the window its request asks for, and the user's keys (Return, the PIN, the arrows) do
// the rest; the answer is what the host writes.
#include "ExtensionHostScene.h"

#include "credential_ext/passkey_manager/ExtensionPasskeyManager.h"
#include "credential_ext/viewmodels/PasskeyChoiceModel.h"

#include <QQuickItem>

namespace keyvane::ext {
namespace {

using namespace std::chrono_literals;
using views::PasskeyChoiceModel;
using testing::ExtensionHostScene;
using testing::Pane;
using testing::hash;
using testing::userHandle;

TEST_F(ExtensionHostScene, RegistersThenSignsInByKeyboardAndOffersNothingToAnotherSite) {
    // Registration: Return continues, the one token opens its PIN pane, the PIN and Return.
    auto& registering = start(registration("example.com"));
    keys(registering, {Qt::Key_Return});
    logIn(registering);
    const auto registered = answerOf(0);
    ASSERT_EQ(registered.value("result", ""), "registration") << registered.dump();
    EXPECT_EQ(registered["relyingParty"], "example.com");
    EXPECT_EQ(base64UrlDecode(registered["clientDataHash"].get<std::string>()), hash);
    const auto credentialId = base64UrlDecode(registered["credentialId"].get<std::string>()).value_or(Bytes{});
    close(registering);

    // Sign-in from the list: the one passkey is the current choice; Return takes it.
    auto& signingIn = start(credentialList("example.com", {credentialId}));
    auto& choice = *qobject_cast<PasskeyChoiceModel*>(signingIn.rootModel());
    ASSERT_TRUE(waitFor([&] { return !choice.sections().empty(); }));
    keys(signingIn, {Qt::Key_Down, Qt::Key_Return});
    logIn(signingIn);
    const auto asserted = answerOf(1);
    ASSERT_EQ(asserted.value("result", ""), "assertion") << asserted.dump();
    EXPECT_EQ(base64UrlDecode(asserted["credentialId"].get<std::string>()), credentialId);
    EXPECT_EQ(base64UrlDecode(asserted["userHandle"].get<std::string>()), userHandle);
    EXPECT_EQ(base64UrlDecode(asserted["authenticatorData"].get<std::string>()).value_or(Bytes{}).size(), 37u);
    close(signingIn);

    // The passkey named by the system: the login sheet opens without a choice.
    auto& named = start(onePasskey("example.com"));
    logIn(named);
    const auto namedAssertion = answerOf(2);
    ASSERT_EQ(namedAssertion.value("result", ""), "assertion") << namedAssertion.dump();
    EXPECT_EQ(base64UrlDecode(namedAssertion["credentialId"].get<std::string>()), credentialId);
    close(named);

    // Another site: its choice is empty though the record store holds the passkey; Escape
    // ends the request as the user's cancellation (Return would press the refresh button, where
    // the empty choice rests the keyboard).
    auto& elsewhere = start(credentialList("other.example"));
    ASSERT_TRUE(waitFor([&] { return !elsewhere.controller().store()->state().credentialListState.credentials.empty(); }));
    EXPECT_EQ(qobject_cast<PasskeyChoiceModel*>(elsewhere.rootModel())->content(), PasskeyChoiceModel::Empty);
    keys(elsewhere, {Qt::Key_Escape});
    EXPECT_EQ(answerOf(3), (nlohmann::json{{"result", "cancelled"}, {"code", 1}}));
    close(elsewhere);

    // Another site naming the same user handle finds nothing to sign with: the choice says
    // so, no login opens and nothing is offered; one Escape answers the alert and so ends the
    // request, as does Return.
    for (const auto key : {Qt::Key_Escape, Qt::Key_Return}) {
        const auto request = hosts.size();
        auto& namedElsewhere = start(onePasskey("other.example"));
        auto& root = *qobject_cast<PasskeyChoiceModel*>(namedElsewhere.rootModel());
        ASSERT_TRUE(waitFor([&] { return root.alertShown(); }));
        EXPECT_FALSE(root.loginSheetShown());
        EXPECT_EQ(root.content(), PasskeyChoiceModel::Empty);
        keys(namedElsewhere, {key});
        EXPECT_EQ(answerOf(request), (nlohmann::json{{"result", "cancelled"}, {"code", 1}})) << "key " << key;
        close(namedElsewhere);
    }
}

// A request that names one user's passkey by its credential identifier and another user's
// handle is refused without a window: none shows, not even while the refusal is being decided,
// whereas a request that names a passkey it finds shows its window for the login.
TEST_F(ExtensionHostScene, ARefusedNamedSignInShowsNoWindow) {
    auto& registering = start(registration("example.com"));
    keys(registering, {Qt::Key_Return});
    logIn(registering);
    const auto credentialId =
        base64UrlDecode(answerOf(0)["credentialId"].get<std::string>()).value_or(Bytes{});
    close(registering);

    const struct {
        const char* what;
        Bytes userHandle;
        bool shows;
    } cases[] = {{"another user's handle", Bytes{0x75, 0x02}, false}, {"the passkey's own handle", userHandle, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto index = hosts.size();
        ASPasskeyCredentialRequest named{
            {"example.com", "", credentialId, c.userHandle, serviceIdentifierFromText("https://example.com")}, hash};
        auto& host = start(OnePasskeyHostRequest{named});
        auto* window = qobject_cast<QQuickWindow*>(host.window());
        ASSERT_NE(window, nullptr);
        bool shown = window->isVisible();
        QObject::connect(window, &QWindow::visibleChanged, [&shown](bool visible) { shown = shown || visible; });
        if (c.shows) {
            logIn(host);
            EXPECT_EQ(answerOf(index).value("result", ""), "assertion");
        } else {
            EXPECT_EQ(answerOf(index), (nlohmann::json{{"result", "cancelled"}, {"code", 0}}));
            clock.runUntilIdle();
        }
        EXPECT_EQ(shown, c.shows);
        close(host);
    }
}

TEST_F(ExtensionHostScene, AWrongPinKeepsThePinPaneAndClosingTheWindowCancels) {
    auto& host = start(registration("example.com"));
    keys(host, {Qt::Key_Return});
    auto& root = *qobject_cast<views::ExtensionRootModel*>(host.rootModel());
    ASSERT_TRUE(waitFor([&] { return root.loginSheet() != nullptr && root.loginSheet()->pane() == Pane::EnterPin; }));
    auto* window = qobject_cast<QQuickWindow*>(host.window());
    for (const char digit : std::string("0000")) {
        QTest::keyClick(window, digit);
    }
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !root.loginSheet()->pinError().isEmpty(); }));
    EXPECT_EQ(root.loginSheet()->pane(), Pane::EnterPin);
    EXPECT_TRUE(answers[0].empty());

    window->close();
    EXPECT_EQ(answerOf(0), (nlohmann::json{{"result", "cancelled"}, {"code", 1}}));
}

} // namespace
} // namespace keyvane::ext
