// The extension's views in a Qt Quick scene, driven by the keyboard as a user would, over a
// recorder of the request's store.
#include "../viewmodels/ExtensionPortRecorder.h"
#include "ExtensionScene.h"

#include "credential_ext/viewmodels/PasskeyChoiceModel.h"
#include "credential_ext/viewmodels/RegistrationModel.h"
#include "flowkeep/VirtualClockExecutor.h"
#include "shared/localization/LocalizedStrings.h"

#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace keyvane::ext::views;
using namespace keyvane::ext::views::testing;

namespace {

ExtensionSlice choiceSlice() {
    ExtensionSlice slice;
    slice.tokens = {token("A1"), token("B2")};
    slice.credentials = {PasskeyCredentials{{1}, "example.org", "ann", {1}, "A1"},
                         PasskeyCredentials{{2}, "example.org", "bob", {2}, "B2"}};
    return slice;
}

bool isShown(QQuickItem* item) {
    for (; item != nullptr; item = item->parentItem()) {
        if (!item->isVisible()) {
            return false;
        }
    }
    return true;
}

// A request's texts and the records' texts are whatever their sender wrote. Markup in them must
// show as typed: laid out, a "<br>" would break the line and an "<img>" would load its source.
constexpr const char* markup = "<br><b>x</b>";

// Every text item under `item` that shows `text` is laid out on one line, markup and all.
void expectShownAsTyped(QQuickItem* item, const QString& text, int& seen) {
    if (item->property("text").toString() == text && item->property("lineCount").isValid()) {
        ++seen;
        EXPECT_EQ(item->property("lineCount").toInt(), 1) << text.toStdString() << " is laid out as markup";
    }
    for (auto* child : item->childItems()) {
        expectShownAsTyped(child, text, seen);
    }
}

void expectShownAsTyped(keyvane::views::testing::SceneHarness& scene, const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
        int seen = 0;
        expectShownAsTyped(scene.window().contentItem(), QString::fromStdString(text), seen);
        EXPECT_GT(seen, 0) << text << " is not shown";
    }
}

// The most marks a user name brings: what the host keeps of one letter under any number of them
// (64 bytes: the accented letter and 31 more accents, each drawn above the last).
const std::string stackedMarks = [] {
    std::string name = "\u00E1";
    for (int i = 0; i < 31; ++i) {
        name += "\u0301";
    }
    return name;
}();

// What a view shows of a site's name: that label's own box holds every pixel it draws.
void expectDrawnInsideItsBox(keyvane::views::testing::SceneHarness& scene, const QString& label,
                             const std::function<void()>& show) {
    EXPECT_EQ(keyvane::views::testing::drawnOutsideItsBox(scene, label, QString::fromStdString(stackedMarks), show), "");
}

// A site's name longer than any label: its end names the site.
const QString longSite = QStringLiteral("login.") + QStringLiteral("a-very-long-subdomain.").repeated(8) +
                         QStringLiteral("example.com");

// The passkey choice of a request with two passkeys on two tokens, shown.
struct ChoiceScene : ::testing::Test {
    ChoiceScene() {
        scene.render();
        port.take();
    }
    flowkeep::VirtualClockExecutor executor;
    ExtensionPortRecorder port{choiceSlice()};
    PasskeyChoiceModel model{port, executor};
    keyvane::views::testing::SceneHarness scene = extensionScene("MacAuthView", &model, {464, 512});
};

} // namespace

TEST(PasskeyChoiceView, ArrowsAndReturnChooseAPasskeyAndEscapeCancels) {
    flowkeep::VirtualClockExecutor executor;
    ExtensionPortRecorder port{choiceSlice()};
    PasskeyChoiceModel model(port, executor);
    auto scene = extensionScene("MacAuthView", &model, {464, 512});
    scene.render();
    EXPECT_EQ(port.take(), (Strings{"appLaunched"}));
    ASSERT_NE(scene.find("passkeyRow_01"), nullptr);
    EXPECT_TRUE(isShown(scene.find("sectionHeader_B2")));

    QTest::keyClick(&scene.window(), Qt::Key_Down);
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    EXPECT_EQ(port.take(), (Strings{"credForAuthenticationSelected bob@example.org"}));
    QTest::keyClick(&scene.window(), Qt::Key_Escape);
    EXPECT_EQ(port.take(), (Strings{"cancelRequest"}));

    // A click takes a row as well.
    scene.render();
    auto* row = scene.find("passkeyRow_01");
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, row->mapToScene({20, 30}).toPoint());
    EXPECT_EQ(port.take(), (Strings{"credForAuthenticationSelected ann@example.org"}));
}

TEST_F(ChoiceScene, TypingNarrowsTheListToTheNotFoundContentAndTheEmptyListOffersRefresh) {
    QTest::keyClick(&scene.window(), Qt::Key_B);
    QTest::keyClick(&scene.window(), Qt::Key_O);
    EXPECT_EQ(model.searchText(), "bo");
    EXPECT_EQ(model.sections().size(), 1u);
    QTest::keyClick(&scene.window(), Qt::Key_X);
    scene.render();
    EXPECT_TRUE(isShown(scene.find("keysNotFoundView")));
    EXPECT_TRUE(isShown(scene.find("refreshButton")));

    port.published.set({});
    QTest::keyClick(&scene.window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&scene.window(), Qt::Key_Backspace);
    scene.render();
    EXPECT_TRUE(isShown(scene.find("emptyContent")));
    EXPECT_EQ(scene.find("emptyTitle")->property("text").toString(),
              keyvane::LocalizedStrings::passkeyChoiceEmptyViewNoTokenTitle());
    EXPECT_FALSE(isShown(scene.find("searchBar")));
    EXPECT_FALSE(isShown(scene.find("refreshButton")));
    auto* refresh = scene.find("largeRefreshButton");
    ASSERT_TRUE(isShown(refresh));
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, refresh->mapToScene({20, 15}).toPoint());
    EXPECT_EQ(port.take(), (Strings{"syncingButtonPressed"}));
}

// Return presses the button that has the keyboard: it never falls through to the view, where it
// would sign in with the current passkey.
TEST_F(ChoiceScene, ReturnPressesTheButtonThatHasTheKeyboard) {
    const struct {
        const char* button;
        const char* sent;
    } cases[] = {{"refreshButton", "syncingButtonPressed"}, {"cancelRequestButton", "cancelRequest"}};
    for (const auto& [button, sent] : cases) {
        ASSERT_EQ(scene.tabTo(scene.find(button)), "") << button;
        QTest::keyClick(&scene.window(), Qt::Key_Return);
        EXPECT_EQ(port.take(), (Strings{sent})) << button;
    }
}

// The refresh buttons say what refreshing does in a tooltip, and the registration view's
// close button, a cross alone, says its name: while the pointer rests on them or Tab has
// brought them the keyboard.
TEST_F(ChoiceScene, RefreshAndCloseButtonsExplainThemselvesInATooltip) {
    using keyvane::views::testing::SceneHarness;
    const auto refreshTip = keyvane::LocalizedStrings::text("PasskeysScreen_SyncButton_Tooltip").toStdString();
    auto* refresh = scene.find("refreshButton");
    ASSERT_TRUE(isShown(refresh));
    EXPECT_EQ(SceneHarness::toolTipShown(refresh).toStdString(), "");
    scene.hover(refresh);
    EXPECT_EQ(SceneHarness::toolTipShown(refresh).toStdString(), refreshTip);
    // The button stands at the window's edge, by its bottom: its card is moved in, whole, and
    // above the button, off the pointer (a card under the pointer takes the hover from the button
    // and hides again).
    const QRectF window(0, 0, scene.window().width(), scene.window().height());
    const QRectF card = SceneHarness::toolTipArea(refresh);
    const QRectF button = refresh->mapRectToScene(QRectF(0, 0, refresh->width(), refresh->height()));
    EXPECT_FALSE(card.isEmpty());
    EXPECT_TRUE(window.contains(card)) << "card " << card.x() << "," << card.y() << " " << card.width() << "x"
                                       << card.height() << " in a window " << window.width() << " wide";
    EXPECT_LE(card.bottom(), button.top()) << "card from " << card.top() << " to " << card.bottom()
                                           << ", button from " << button.top();
    scene.render();
    EXPECT_EQ(SceneHarness::toolTipShown(refresh).toStdString(), refreshTip) << "the card hid again";

    port.published.set({});
    scene.render();
    auto* large = scene.find("largeRefreshButton");
    ASSERT_TRUE(isShown(large));
    ASSERT_EQ(scene.tabTo(large), "");
    EXPECT_EQ(SceneHarness::toolTipShown(large).toStdString(), refreshTip);
    // The same card in the middle of the window: the one at the edge is as large, not squeezed.
    EXPECT_EQ(SceneHarness::toolTipArea(large).size(), card.size());

    ExtensionPortRecorder registrationPort;
    ExtensionSlice request;
    request.hasRegistration = true;
    registrationPort.published.set(request);
    RegistrationModel registration(registrationPort, executor);
    auto registrationScene = extensionScene("MacRegistrationView", &registration, {352, 384});
    auto* close = registrationScene.find("closeButton");
    ASSERT_NE(close, nullptr);
    const auto name = SceneHarness::accessibleName(close).toStdString();
    EXPECT_EQ(name, keyvane::LocalizedStrings::sheetViewCancelButtonLabel().toStdString());
    registrationScene.hover(close);
    EXPECT_EQ(SceneHarness::toolTipShown(close).toStdString(), name);
}

TEST_F(ChoiceScene, TheLoginSheetCoversTheListAndTakesTheKeyboard) {
    auto slice = choiceSlice();
    slice.purpose = LoginPurposeKind::auth;
    port.published.set(slice);
    scene.render();
    EXPECT_TRUE(isShown(scene.find("loginSheet")));
    port.take();
    port.login.sent.clear();
    // Keys reach the sheet, never the list behind it: Escape closes the sheet only.
    QTest::keyClick(&scene.window(), Qt::Key_Down);
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    QTest::keyClick(&scene.window(), Qt::Key_Escape);
    EXPECT_EQ(port.take(), (Strings{"dismissLoginView"}));
}

TEST(RegistrationView, ShowsTheRequestAndReturnContinuesEscapeCancels) {
    flowkeep::VirtualClockExecutor executor;
    ExtensionPortRecorder port;
    ExtensionSlice slice;
    slice.hasRegistration = true;
    slice.registrationUserName = "ann@example.org";
    slice.registrationRelyingParty = "example.org";
    port.published.set(slice);
    RegistrationModel model(port, executor);
    auto scene = extensionScene("MacRegistrationView", &model, {352, 384});
    scene.render();
    EXPECT_EQ(scene.find("userName")->property("text").toString(), "ann@example.org");
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    QTest::keyClick(&scene.window(), Qt::Key_Escape);
    EXPECT_EQ(port.take(), (Strings{"appLaunched", "completeRegistrationButtonIsPressed", "cancelRequest"}));

    // An alert takes the keys: for an existing passkey, Return chooses another (closes it
    // only) and Escape ends the request.
    slice.alert = AppAlert::credsAlreadyExists;
    port.published.set(slice);
    scene.render();
    EXPECT_TRUE(isShown(scene.find("alert")));
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    QTest::keyClick(&scene.window(), Qt::Key_Escape);
    EXPECT_EQ(port.take(), (Strings{"hideAlert", "cancelRequest", "hideAlert"}));
}

// While the registration waits on its token, the login sheet's PIN pane says what for under
// busy dots and its field takes no key; once the wait is over, the field takes keys again.
TEST(RegistrationView, TheLoginSheetShowsTheWaitAndItsFieldTakesNoKey) {
    flowkeep::VirtualClockExecutor executor;
    ExtensionSlice slice;
    slice.hasRegistration = true;
    slice.purpose = LoginPurposeKind::completeRegistration;
    slice.registrationWait = RegistrationWait::keyGeneration;
    ExtensionPortRecorder port(slice);
    LoginSlice login;
    login.login.loginDisplayViewState = LoginDisplayViewState::enterPin{token("A")};
    login.login.tokensReported = true;
    port.login.published.set(login);
    RegistrationModel model(port, executor);
    auto scene = extensionScene("MacRegistrationView", &model, {416, 395});
    scene.render();
    ASSERT_TRUE(isShown(scene.find("pinPane")));
    EXPECT_TRUE(isShown(scene.find("loginWaitNote")));
    EXPECT_EQ(scene.find("loginWaitText")->property("text").toString(),
              keyvane::LocalizedStrings::passkeyRegistrationWaitKeyGeneration());
    QTest::keyClick(&scene.window(), Qt::Key_1);
    EXPECT_EQ(model.loginSheet()->pinLength(), 0);

    slice.registrationWait = RegistrationWait::none;
    port.published.set(slice);
    scene.render();
    EXPECT_FALSE(isShown(scene.find("loginWaitNote")));
    scene.find("pinField")->forceActiveFocus();
    QTest::keyClick(&scene.window(), Qt::Key_1);
    EXPECT_EQ(model.loginSheet()->pinLength(), 1);
}

// Return on the close button closes: it does not go on to the view, where it would continue.
// Once the request's window is active again after another was in front, the button still shows
// the ring that Tab gave it, and Return still goes there.
TEST(RegistrationView, ReturnOnTheCloseButtonCancelsTheRequest) {
    flowkeep::VirtualClockExecutor executor;
    ExtensionPortRecorder port;
    ExtensionSlice slice;
    slice.hasRegistration = true;
    port.published.set(slice);
    RegistrationModel model(port, executor);
    auto scene = extensionScene("MacRegistrationView", &model, {352, 384});
    scene.render();
    port.take();
    ASSERT_EQ(scene.tabTo(scene.find("closeButton")), "");
    ASSERT_TRUE(keyvane::views::testing::focusRingShown(scene.window()));
    scene.switchAwayAndBack();
    EXPECT_TRUE(keyvane::views::testing::focusRingShown(scene.window())) << "after a window switch";
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    EXPECT_EQ(port.take(), (Strings{"cancelRequest"}));
}

TEST(RegistrationView, MarkupInTheRequestIsShownAsTyped) {
    flowkeep::VirtualClockExecutor executor;
    ExtensionPortRecorder port;
    ExtensionSlice slice;
    slice.hasRegistration = true;
    slice.registrationUserName = std::string("ann") + markup;
    slice.registrationRelyingParty = std::string("example.org") + markup;
    port.published.set(slice);
    RegistrationModel model(port, executor);
    auto scene = extensionScene("MacRegistrationView", &model, {352, 384});
    scene.render();
    expectShownAsTyped(scene, {slice.registrationUserName, slice.registrationRelyingParty});
}

TEST(PasskeyChoiceView, MarkupInTheRecordsIsShownAsTyped) {
    flowkeep::VirtualClockExecutor executor;
    auto slice = choiceSlice();
    slice.tokens[0].model += markup;
    slice.credentials[0].username += markup;
    slice.credentials[0].relyingPartyId += markup;
    ExtensionPortRecorder port{slice};
    PasskeyChoiceModel model(port, executor);
    auto scene = extensionScene("MacAuthView", &model, {464, 512});
    scene.render();
    expectShownAsTyped(scene, {slice.tokens[0].model, slice.credentials[0].username, slice.credentials[0].relyingPartyId});
}

// A site's name with a tower of accents draws inside its label, not over the key picture above.
TEST(RegistrationView, AUserNameDrawsInsideItsBox) {
    flowkeep::VirtualClockExecutor executor;
    ExtensionPortRecorder port;
    ExtensionSlice slice;
    slice.hasRegistration = true;
    slice.registrationUserName = "a";
    slice.registrationRelyingParty = "example.org";
    port.published.set(slice);
    RegistrationModel model(port, executor);
    auto scene = extensionScene("MacRegistrationView", &model, {352, 384});
    expectDrawnInsideItsBox(scene, "userName", [&] {
        slice.registrationUserName = stackedMarks;
        port.published.set(slice);
    });
}

// So does a stored one in the passkey choice, over the row above it.
TEST(PasskeyChoiceView, AUserNameDrawsInsideItsBox) {
    flowkeep::VirtualClockExecutor executor;
    auto slice = choiceSlice();
    slice.credentials[0].username = "a";
    ExtensionPortRecorder port{slice};
    PasskeyChoiceModel model(port, executor);
    auto scene = extensionScene("MacAuthView", &model, {464, 512});
    expectDrawnInsideItsBox(scene, "passkeyUserName", [&] {
        slice.credentials[0].username = stackedMarks;
        port.published.set(slice);
    });
}

// A site's name too long for its label keeps its end in sight, in the registration as in the
// passkey choice (and in the main window's list, whose rows the choice shares).
TEST(RegistrationView, ALongSiteNameKeepsItsEnd) {
    flowkeep::VirtualClockExecutor executor;
    ExtensionPortRecorder port;
    ExtensionSlice slice;
    slice.hasRegistration = true;
    slice.registrationUserName = "ann";
    port.published.set(slice);
    RegistrationModel model(port, executor);
    auto scene = extensionScene("MacRegistrationView", &model, {352, 384});
    EXPECT_EQ(keyvane::views::testing::endKeptInSight(scene, "relyingParty", longSite,
                                                       [&](const QString& shown) {
                                                           slice.registrationRelyingParty = shown.toStdString();
                                                           port.published.set(slice);
                                                       }),
              "end");
}

TEST(PasskeyChoiceView, ALongSiteNameKeepsItsEnd) {
    flowkeep::VirtualClockExecutor executor;
    auto slice = choiceSlice();
    ExtensionPortRecorder port{slice};
    PasskeyChoiceModel model(port, executor);
    auto scene = extensionScene("MacAuthView", &model, {464, 512});
    EXPECT_EQ(keyvane::views::testing::endKeptInSight(scene, "passkeyRelyingParty", longSite,
                                                       [&](const QString& shown) {
                                                           slice.credentials[0].relyingPartyId = shown.toStdString();
                                                           port.published.set(slice);
                                                       }),
              "end");
}

// The empty choice has no search bar: the keyboard rests on its first control, shown there, at
// start, when the login sheet over it goes and when the window is active again after another
// was in front, and the first Tab moves on to a control shown.
TEST(PasskeyChoiceView, TheEmptyChoiceRestsTheKeyboardOnItsFirstControl) {
    using keyvane::views::testing::SceneHarness;
    flowkeep::VirtualClockExecutor executor;
    ExtensionPortRecorder port{ExtensionSlice{}};
    PasskeyChoiceModel model(port, executor);
    auto scene = extensionScene("MacAuthView", &model, {464, 512});
    QCoreApplication::processEvents();
    scene.render();
    const auto focused = [&] { return SceneHarness::describe(scene.window().activeFocusItem()).toStdString(); };
    ASSERT_TRUE(isShown(scene.find("emptyContent")));
    EXPECT_EQ(focused(), "largeRefreshButton");
    EXPECT_TRUE(keyvane::views::testing::focusRingShown(scene.window()));
    EXPECT_EQ(scene.tabTo(scene.find("cancelRequestButton"), 1), "");

    ExtensionSlice withLogin;
    withLogin.purpose = LoginPurposeKind::auth;
    port.published.set(withLogin);
    scene.render();
    ASSERT_TRUE(isShown(scene.find("loginSheet")));
    port.published.set(ExtensionSlice{});
    executor.runUntilIdle();
    QCoreApplication::processEvents();
    scene.render();
    auto* sheet = scene.find("loginSheet");
    ASSERT_TRUE(sheet == nullptr || !isShown(sheet));
    EXPECT_EQ(focused(), "largeRefreshButton");
    EXPECT_TRUE(keyvane::views::testing::focusRingShown(scene.window()));

    port.take();
    scene.switchAwayAndBack();
    EXPECT_EQ(focused(), "largeRefreshButton");
    EXPECT_TRUE(keyvane::views::testing::focusRingShown(scene.window())) << "after a window switch";
    QTest::keyClick(&scene.window(), Qt::Key_Space);
    EXPECT_EQ(port.take(), (Strings{"syncingButtonPressed"}));
}

// Wherever the keyboard rests in the request's window, its control shows the ring, and shows it
// again once the window is active after another was in front: Continue as the registration
// opens and when its login sheet goes, the touch pane's close button after the PIN, and the
// default button of an alert over either view.
TEST(ExtensionWindowSwitch, TheKeyboardsControlShowsItsRingAlsoAfterAWindowSwitch) {
    using keyvane::views::testing::ringKeptThroughASwitch;
    flowkeep::VirtualClockExecutor executor;
    ExtensionSlice request;
    request.hasRegistration = true;
    LoginSlice pin;
    pin.login.loginDisplayViewState = LoginDisplayViewState::enterPin{token("A")};
    pin.login.tokensReported = true;
    const auto settle = [&](keyvane::views::testing::SceneHarness& scene) {
        executor.runUntilIdle();
        QCoreApplication::processEvents();
        scene.render();
    };
    const struct {
        const char* place;
        bool registration;
        std::function<void(ExtensionPortRecorder&, keyvane::views::testing::SceneHarness&)> reach;
        const char* control;
    } cases[] = {
        {"the registration as it opens", true, [](auto&, auto&) {}, "continueButton"},
        {"the registration once its login sheet goes", true,
         [&](ExtensionPortRecorder& port, keyvane::views::testing::SceneHarness& scene) {
             QTest::keyClick(&scene.window(), Qt::Key_Return);
             ExtensionSlice withLogin = request;
             withLogin.purpose = LoginPurposeKind::completeRegistration;
             port.published.set(withLogin);
             settle(scene);
             ASSERT_TRUE(isShown(scene.find("loginSheet")));
             QTest::keyClick(&scene.window(), Qt::Key_Escape);
             port.published.set(request);
             settle(scene);
         },
         "continueButton"},
        {"the touch pane after the PIN", true,
         [&](ExtensionPortRecorder& port, keyvane::views::testing::SceneHarness& scene) {
             ExtensionSlice withLogin = request;
             withLogin.purpose = LoginPurposeKind::completeRegistration;
             port.login.published.set(pin);
             port.published.set(withLogin);
             settle(scene);
             ASSERT_TRUE(isShown(scene.find("pinPane")));
             LoginSlice touch = pin;
             touch.login.loginDisplayViewState = LoginDisplayViewState::waitForTouch{30};
             port.login.published.set(touch);
             settle(scene);
             ASSERT_TRUE(isShown(scene.find("touchPane")));
         },
         "touchCloseButton"},
        {"the registration's alert", true,
         [&](ExtensionPortRecorder& port, keyvane::views::testing::SceneHarness& scene) {
             ExtensionSlice withAlert = request;
             withAlert.alert = AppAlert::credsAlreadyExists;
             port.published.set(withAlert);
             settle(scene);
         },
         "alertButton_choose"},
        {"the choice's alert", false,
         [&](ExtensionPortRecorder& port, keyvane::views::testing::SceneHarness& scene) {
             ExtensionSlice withAlert = choiceSlice();
             withAlert.alert = AppAlert::touchTimeExpired;
             port.published.set(withAlert);
             settle(scene);
         },
         "alertButton_cancelRequest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        ExtensionPortRecorder port(c.registration ? request : choiceSlice());
        std::unique_ptr<QObject> model;
        if (c.registration) {
            model = std::make_unique<RegistrationModel>(port, executor);
        } else {
            model = std::make_unique<PasskeyChoiceModel>(port, executor);
        }
        auto scene = extensionScene(c.registration ? "MacRegistrationView" : "MacAuthView", model.get(),
                                    c.registration ? QSize(416, 395) : QSize(464, 512));
        settle(scene);
        c.reach(port, scene);
        EXPECT_EQ(ringKeptThroughASwitch(scene.window(), QString::fromUtf8(c.control)), "");
    }
}

// An alert over a request's view holds the keyboard on its default button: Tab takes it to the
// other button and Shift+Tab back, and Return then presses the default ("Choose another" keeps
// the request), never the button the keyboard passed on its way.
TEST(RegistrationView, TheAlertsKeysStartOnItsDefaultButton) {
    flowkeep::VirtualClockExecutor executor;
    ExtensionSlice slice;
    slice.hasRegistration = true;
    ExtensionPortRecorder port(slice);
    RegistrationModel model(port, executor);
    auto scene = extensionScene("MacRegistrationView", &model, {352, 384});
    scene.render();
    slice.alert = AppAlert::credsAlreadyExists;
    port.published.set(slice);
    QCoreApplication::processEvents();
    scene.render();
    port.take();
    const auto focused = [&] { return keyvane::views::testing::SceneHarness::describe(scene.window().activeFocusItem()).toStdString(); };
    ASSERT_EQ(focused(), "alertButton_choose");
    QTest::keyClick(&scene.window(), Qt::Key_Tab);
    EXPECT_EQ(focused(), "alertButton_cancelRequest");
    QTest::keyClick(&scene.window(), Qt::Key_Backtab);
    EXPECT_EQ(focused(), "alertButton_choose");
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    EXPECT_EQ(port.take(), (Strings{"hideAlert"}));
}

// The choice's current row, which Return takes, is ringed in either appearance while the keys
// move the choice: the ring stands out from the row's tint inside it and the background
// outside it (the tint alone hardly does).
TEST(PasskeyChoiceView, TheCurrentRowsRingStandsOutOnBothSides) {
    for (const int appearance : {1, 2}) {
        SCOPED_TRACE(appearance == 1 ? "light" : "dark");
        flowkeep::VirtualClockExecutor executor;
        ExtensionPortRecorder port{choiceSlice()};
        PasskeyChoiceModel model(port, executor);
        auto scene = extensionScene("MacAuthView", &model, {464, 512}, appearance);
        QCoreApplication::processEvents();
        const QImage picture = scene.render();
        auto* row = scene.find("passkeyRow_01");
        ASSERT_NE(row, nullptr);
        auto* ring = keyvane::views::testing::SceneHarness::find(row, QStringLiteral("focusRing"));
        ASSERT_TRUE(ring != nullptr && ring->isVisible()) << "the current row is shown by its tint alone";
        EXPECT_EQ(keyvane::views::testing::ringFaintAgainstItsNeighbours(scene, picture, *ring), "");

        // On a button Return presses the button: the row's ring goes, its tint stays.
        ASSERT_EQ(scene.tabTo(scene.find("cancelRequestButton")), "");
        EXPECT_FALSE(ring->isVisible());
    }
}
