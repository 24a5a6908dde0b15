// The login sheet's view model over the main program's real store on a virtual token, shown
// and closed as the program's window shows it.
#include "AppOnVirtualToken.h"
#include "keyvane/viewmodels/MainWindowModel.h"
#include "keyvane/viewmodels/StoreMainWindowPort.h"
#include "shared/localization/LocalizedStrings.h"
#include "shared/viewmodels/LoginSheetModel.h"
#include "../../shared/views/SceneHarness.h"
#include "ProcessMemory.h"

#include <gtest/gtest.h>

#include <p11-kit/pkcs11.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <set>
#include <string>

namespace keyvane::app {
namespace {

using Pane = views::LoginSheetModel::Pane;

struct LoginSheetEndToEnd : testing::AppOnVirtualToken {
    explicit LoginSheetEndToEnd(std::vector<keyvane::testing::VirtualTokenSettings> tokens = {
                                    keyvane::testing::VirtualTokenSettings{}})
        : AppOnVirtualToken(std::move(tokens)) {}

    views::LoginSheetModel& sheet() { return *window.loginSheet(); }

    // The window asks for a login; its loader makes the sheet, which appears.
    void open() {
        store->send(AppAction::startSync{});
        ASSERT_TRUE(waitFor([&] { return window.loginSheetShown(); }));
        submitted.clear();
        QObject::connect(&sheet(), &views::LoginSheetModel::submitted, [this](const QString& serial) {
            submitted.push_back(serial.toStdString());
        });
        sheet().appeared();
    }

    // After the verdict the window lists the token's passkeys, which closes the sheet.
    void expectLoggedInAndClosed() {
        ASSERT_TRUE(waitFor([&] { return !window.loginSheetShown(); }))
            << "pane " << sheet().paneKey().toStdString() << ", alert " << sheet().alertTitle().toStdString();
        sheet().disappeared();
        // The passkeys are read after the sheet has gone: wait for the listing, not only the close.
        ASSERT_TRUE(waitFor([&] { return state().credentialListState.tokens.size() == 1U; }))
            << state().credentialListState.tokens.size() << " tokens listed";
        EXPECT_EQ(submitted, std::vector<std::string>{state().credentialListState.tokens.front().serial});
    }

    // The PIN pane's field, typed into and submitted as the pane's Return does.
    bool typePin(const char* pin) {
        QObject field;
        field.setProperty("text", QString::fromLatin1(pin));
        sheet().pinEdited(&field);
        const bool sent = sheet().submitPin(&field);
        // A refused press leaves the field as it was.
        EXPECT_EQ(field.property("text").toString().isEmpty(), sent);
        return sent;
    }

    bool waitForPane(Pane pane) {
        return waitFor([&] { return sheet().pane() == pane && !sheet().loginInProgress(); });
    }

    // A master password is set up; in a first sheet it unlocks a cache that keeps no PIN of the
    // token, so the PIN pane says so and asks for it, and the PIN typed is cached.
    void cachePinUnderMasterPassword(const QString& masterPassword) {
        store->send(AppAction::setupMasterPassword{SecretText(masterPassword.toStdString())});
        ASSERT_TRUE(waitFor([&] { return state().masterPasswordState == MasterPasswordState::enabled; }));
        open();
        ASSERT_TRUE(waitForPane(Pane::EnterMasterPassword)) << sheet().paneKey().toStdString();
        sheet().masterPassInput()->type(masterPassword);
        ASSERT_TRUE(waitForPane(Pane::EnterPin)) << sheet().paneKey().toStdString();
        EXPECT_EQ(sheet().pinNotice(), LocalizedStrings::text("Alert_PinNotSaved_Label"));
        ASSERT_TRUE(typePin(keyvane::testing::VirtualTokenSettings{}.userPin.c_str()));
        expectLoggedInAndClosed();
        ASSERT_TRUE(waitFor([&] { return state().pinCacheState.hasPins; }));
    }

    StoreMainWindowPort<AppState, AppAction> windowPort{*store};
    MainWindowModel window{windowPort, clock};
    std::vector<std::string> submitted;
};

// A touch token logs in with its PIN as any other: the touch is asked for when a passkey signs.
struct LoginSheetPinLogin : ::testing::TestWithParam<bool> {};

TEST_P(LoginSheetPinLogin, WrongPinShowsTheAttemptsLeftAndTheRightOneLogsIn) {
    keyvane::testing::VirtualTokenSettings settings;
    if (GetParam()) {
        settings.touch = keyvane::testing::VirtualTouch{};
    }
    LoginSheetEndToEnd app({settings});
    app.open();
    ASSERT_TRUE(app.waitForPane(Pane::EnterPin)) << app.sheet().paneKey().toStdString();
    EXPECT_TRUE(app.sheet().pinError().isEmpty());

    ASSERT_TRUE(app.typePin("00000000"));
    // A second press while the first login is in flight would spend another retry.
    EXPECT_FALSE(app.typePin("00000000"));
    ASSERT_TRUE(app.waitFor([&] { return !app.sheet().pinError().isEmpty() && !app.sheet().loginInProgress(); }));
    EXPECT_EQ(app.sheet().pinError(), views::LoginSheetModel::pinErrorOf(PinVerificationStatus::incorrect{9}));
    EXPECT_TRUE(app.sheet().pinError().contains(QLatin1String("9")));
    EXPECT_EQ(app.sheet().pane(), Pane::EnterPin);
    EXPECT_TRUE(app.submitted.empty());

    ASSERT_TRUE(app.typePin(settings.userPin.c_str()));
    app.expectLoggedInAndClosed();
}

INSTANTIATE_TEST_SUITE_P(Tokens, LoginSheetPinLogin, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "touch" : "plain"; });

TEST(LoginSheetMasterPassword, UnlocksWithTheCachedPin) {
    LoginSheetEndToEnd app;
    // No PIN is cached yet: the right master password leads on to the PIN, which is cached.
    app.cachePinUnderMasterPassword(QStringLiteral("135790"));

    // A wrong master password stays on the pane with its error; the right one logs in alone.
    app.open();
    ASSERT_TRUE(app.waitForPane(Pane::EnterMasterPassword)) << app.sheet().paneKey().toStdString();
    ASSERT_TRUE(app.waitFor([&] { return app.state().loginViewState.storedPinState == StoredPinState::exist; }));
    app.sheet().masterPassInput()->type(QStringLiteral("000000"));
    ASSERT_TRUE(app.waitFor([&] { return app.sheet().masterPassInput()->isError(); }));
    EXPECT_EQ(app.sheet().pane(), Pane::EnterMasterPassword);
    EXPECT_TRUE(app.submitted.empty());
    // The dots shake, then empty for the next try.
    ASSERT_TRUE(app.waitFor([&] {
        return !app.sheet().masterPassInput()->isError() && app.sheet().masterPassInput()->filledCount() == 0;
    }));
    app.sheet().masterPassInput()->type(QStringLiteral("135790"));
    app.expectLoggedInAndClosed();
}

// A cached PIN that the token refuses is deleted from the cache. When the token is then pulled
// out, put back and chosen again in the same sheet, the sheet asks for the master password
// afresh instead of sending the PIN that is gone (which ended in an "unknown error" alert);
// the master password then leads to the PIN.
TEST(LoginSheetMasterPassword, ATokenChosenAgainAfterItsCachedPinWasRefusedAsksAfresh) {
    const std::string userPin = keyvane::testing::VirtualTokenSettings{}.userPin;
    LoginSheetEndToEnd app;
    app.cachePinUnderMasterPassword(QStringLiteral("135790"));

    // The token refuses the cached PIN: the PIN pane shows why.
    app.open();
    ASSERT_TRUE(app.waitForPane(Pane::EnterMasterPassword)) << app.sheet().paneKey().toStdString();
    const std::string serial = app.sheet().tokenSerial().toStdString();
    ASSERT_TRUE(app.waitFor([&] { return app.state().loginViewState.storedPinState == StoredPinState::exist; }));
    app.token.injectFault("C_Login", CKR_PIN_INCORRECT);
    app.sheet().masterPassInput()->type(QStringLiteral("135790"));
    ASSERT_TRUE(app.waitFor([&] { return app.sheet().pane() == Pane::EnterPin && !app.sheet().pinError().isEmpty(); }))
        << app.sheet().paneKey().toStdString();
    EXPECT_EQ(app.sheet().pinNotice(), QString()) << "the wrong PIN's line says why";

    // Out, in again, chosen from the list.
    app.token.unplug(1);
    ASSERT_TRUE(app.waitFor([&] { return app.state().loginViewState.connectedTokens.empty(); }));
    app.token.plug(1);
    ASSERT_TRUE(app.waitForPane(Pane::TokenList)) << app.sheet().paneKey().toStdString();
    app.sheet().selectToken(QString::fromStdString(serial));
    ASSERT_TRUE(app.waitFor([&] {
        return app.state().loginViewState.storedPinState == StoredPinState::absent && !app.sheet().loginInProgress();
    }));
    EXPECT_EQ(app.sheet().pane(), Pane::EnterMasterPassword);
    EXPECT_EQ(app.sheet().alertTitle().toStdString(), "");
    EXPECT_TRUE(app.submitted.empty());

    app.sheet().masterPassInput()->type(QStringLiteral("135790"));
    ASSERT_TRUE(app.waitForPane(Pane::EnterPin)) << app.sheet().paneKey().toStdString();
    EXPECT_EQ(app.sheet().alertTitle().toStdString(), "");
    EXPECT_EQ(app.sheet().pinNotice(), LocalizedStrings::text("Alert_PinNotSaved_Label"));
    ASSERT_TRUE(app.typePin(userPin.c_str()));
    app.expectLoggedInAndClosed();
}

// The same in the sheet itself, by keyboard: the PIN field has focus, Return sends, the wrong
// PIN's line shows the attempts left, the right one logs in and the sheet goes.
TEST(LoginSheetScene, TypingTheWrongThenTheRightPinLogsIn) {
    LoginSheetEndToEnd app;
    app.store->send(AppAction::startSync{});
    ASSERT_TRUE(app.waitFor([&] { return app.window.loginSheetShown(); }));
    views::testing::SceneHarness scene(QStringLiteral("LoginSheet"),
                                       QVariantMap{{QStringLiteral("model"), QVariant::fromValue(app.window.loginSheet())}},
                                       QSize(416, 395));
    const auto settled = [&](const std::function<bool()>& condition) {
        return app.waitFor([&] {
            QCoreApplication::processEvents();
            scene.render();
            return condition();
        });
    };
    const auto shown = [&](const char* name) {
        auto* item = scene.find(QString::fromLatin1(name));
        return item != nullptr && item->isVisible();
    };
    const auto typeAndReturn = [&](const std::string& text) {
        for (const char c : text) {
            QTest::keyClick(&scene.window(), c);
        }
        QTest::keyClick(&scene.window(), Qt::Key_Return);
    };

    ASSERT_TRUE(settled([&] {
        auto* field = scene.find(QStringLiteral("pinField"));
        return field != nullptr && field->hasActiveFocus() && !app.sheet().loginInProgress();
    }));
    typeAndReturn("00000000");
    EXPECT_EQ(scene.find(QStringLiteral("pinField"))->property("text").toString(), QString());
    ASSERT_TRUE(settled([&] { return shown("pinError") && !app.sheet().loginInProgress(); }));
    EXPECT_EQ(scene.find(QStringLiteral("pinError"))->property("text").toString(),
              views::LoginSheetModel::pinErrorOf(PinVerificationStatus::incorrect{9}));

    typeAndReturn(keyvane::testing::VirtualTokenSettings{}.userPin);
    ASSERT_TRUE(settled([&] { return !app.window.loginSheetShown(); }));
    scene.setActive(false);
    // The passkeys are read after the sheet has gone: wait for the listing, not only the close.
    ASSERT_TRUE(app.waitFor([&] { return app.state().credentialListState.tokens.size() == 1U; }))
        << app.state().credentialListState.tokens.size() << " tokens listed";
}

// What a search of the process's memory finds of a typed secret: any eight characters in a
// row (a freed block keeps all but its first bytes), as UTF-8 or UTF-16.
std::string copiesOf(const test_support::MaskedText& secret) {
    const auto hits = test_support::findPiecesInWritableMemory(secret, 8);
    return hits.empty() ? std::string()
                        : std::to_string(hits.size()) + " pieces, the first " + hits.front().what + " in " +
                              hits.front().mapping;
}

// A login sheet shown in an offscreen scene and typed into by keyboard.
struct LoginSheetInScene {
    explicit LoginSheetInScene(LoginSheetEndToEnd& app)
        : app(app), scene(QStringLiteral("LoginSheet"),
                          QVariantMap{{QStringLiteral("model"), QVariant::fromValue(app.window.loginSheet())}},
                          QSize(416, 395)) {}

    bool settled(const std::function<bool()>& condition) {
        return app.waitFor([&] {
            QCoreApplication::processEvents();
            scene.render();
            return condition();
        });
    }
    bool focused(const char* name) {
        return settled([&] {
            auto* item = scene.find(QString::fromLatin1(name));
            return item != nullptr && item->hasActiveFocus() && !app.sheet().loginInProgress();
        });
    }
    // One key event a character, as a keyboard sends them.
    void type(const test_support::MaskedText& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            QTest::keyClick(&scene.window(), text.at(i));
        }
    }
    void pressReturn() { QTest::keyClick(&scene.window(), Qt::Key_Return); }
    // The verified login closes the sheet; the view goes, and the window lists the passkeys.
    void expectClosedAfterTheLogin() {
        ASSERT_TRUE(settled([&] { return !app.window.loginSheetShown(); }))
            << "pane " << app.sheet().paneKey().toStdString();
        scene.setActive(false);
        ASSERT_TRUE(app.waitFor([&] { return app.state().credentialListState.tokens.size() == 1U; }));
    }

    // A virtual token whose user PIN is the given one; the fixture wipes the copy it is handed.
    static std::vector<keyvane::testing::VirtualTokenSettings> tokenWithPin(const test_support::MaskedText& pin) {
        std::vector<keyvane::testing::VirtualTokenSettings> tokens(1);
        tokens[0].userPin = pin.reveal();
        return tokens;
    }

    LoginSheetEndToEnd& app;
    views::testing::SceneHarness scene;
};

// A PIN typed into the sheet key by key leaves no copy in the process's memory once its login
// is over, refused or not: the field never holds it whole, the sheet keeps it in one buffer
// that is wiped when the login takes it, and the login path wipes its own copies. Qt's key
// events carry one character each, which is all a search for eight in a row cannot see.
TEST(LoginSheetScene, NoCopyOfATypedPinOutlivesItsLogin) {
    const test_support::MaskedText wrongPin("kv-Wrong-h8J2N6R0T5Y3U9E1-q4S7d2F6");
    const test_support::MaskedText pin("kv-Pin-Q7Z3X9W1M4-g5B8v1C3x7Z2a9");
    LoginSheetEndToEnd app(LoginSheetInScene::tokenWithPin(pin));
    app.store->send(AppAction::startSync{});
    ASSERT_TRUE(app.waitFor([&] { return app.window.loginSheetShown(); }));
    {
        LoginSheetInScene sheet(app);
        ASSERT_TRUE(sheet.focused("pinField"));
        sheet.type(wrongPin);
        sheet.pressReturn();
        ASSERT_TRUE(sheet.settled([&] { return !app.sheet().pinError().isEmpty() && !app.sheet().loginInProgress(); }));
        EXPECT_EQ(copiesOf(wrongPin), "");

        sheet.type(pin);
        sheet.pressReturn();
        sheet.expectClosedAfterTheLogin();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(copiesOf(pin), "");
}

// The same for the master password and the PIN it unlocks: the first sheet takes the master
// password and then the PIN, which is cached; the second unlocks the cached PIN with the master
// password alone. Once each sheet has closed, neither secret is anywhere in memory, and
// neither sheet's view model holds anything typed.
TEST(LoginSheetScene, NoCopyOfTheMasterPasswordOrTheCachedPinOutlivesTheSheet) {
    const test_support::MaskedText masterPassword("586031");
    const test_support::MaskedText pin("kv-Cached-R4t8Y2u6I0o3P7a1S5d9");
    LoginSheetEndToEnd app(LoginSheetInScene::tokenWithPin(pin));
    {
        std::string password = masterPassword.reveal();
        app.store->send(AppAction::setupMasterPassword{SecretText(std::move(password))});
    }
    ASSERT_TRUE(app.waitFor([&] { return app.state().masterPasswordState == MasterPasswordState::enabled; }));

    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "with the cached PIN" : "before the PIN is cached");
        app.store->send(AppAction::startSync{});
        ASSERT_TRUE(app.waitFor([&] { return app.window.loginSheetShown(); }));
        {
            LoginSheetInScene sheet(app);
            ASSERT_TRUE(sheet.focused("masterPassKeys")) << app.sheet().paneKey().toStdString();
            ASSERT_TRUE(sheet.settled(
                [&] { return app.state().loginViewState.storedPinState != StoredPinState::notChecked; }));
            sheet.type(masterPassword);
            if (!cached) {
                ASSERT_TRUE(sheet.focused("pinField")) << app.sheet().paneKey().toStdString();
                sheet.type(pin);
                sheet.pressReturn();
            }
            sheet.expectClosedAfterTheLogin();
            ASSERT_TRUE(app.waitFor([&] { return app.state().pinCacheState.hasPins; }));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(app.sheet().pinLength(), 0);
        EXPECT_TRUE(app.sheet().masterPassInput()->holdsNothing());
        EXPECT_EQ(copiesOf(masterPassword), "");
        EXPECT_EQ(copiesOf(pin), "");
    }
}

// The sheet's first second with a token plugged in, opened to synchronise (waiting for any
// token) and to delete passkeys (waiting for the stored token): nothing that tells which tokens
// are connected is drawn before the token monitoring has reported, and the report comes as
// soon as the token is read, without the quiet time that gathers later changes (the virtual
// clock never moves here).
TEST(LoginSheetScene, NothingIsSaidAboutTokensBeforeTheFirstReport) {
    LoginSheetEndToEnd app;
    // A first synchronisation records the token that a deletion waits for.
    app.open();
    ASSERT_TRUE(app.waitForPane(Pane::EnterPin));
    ASSERT_TRUE(app.typePin(keyvane::testing::VirtualTokenSettings{}.userPin.c_str()));
    app.expectLoggedInAndClosed();
    const std::string serial = app.state().credentialListState.tokens.front().serial;

    const std::pair<const char*, AppAction> openers[] = {
        {"synchronise", AppAction::startSync{}},
        {"delete a passkey", AppAction::deleteButtonPressed{CredentialsDeleteRequest{{Bytes{1, 2, 3}}, serial}}},
    };
    for (const auto& [what, opener] : openers) {
        SCOPED_TRACE(what);
        const auto start = app.clock.now();
        app.store->send(opener);
        ASSERT_TRUE(app.clock.runUntil([&] { return app.window.loginSheetShown(); }));
        LoginSheetInScene sheet(app);
        std::set<std::string> claims;
        const auto shown = [&](const char* name) {
            auto* item = sheet.scene.find(QString::fromLatin1(name));
            return item != nullptr && item->isVisible();
        };
        ASSERT_TRUE(app.clock.runUntil([&] {
            QCoreApplication::processEvents();
            sheet.scene.render();
            for (const char* pane : {"noTokenPane", "tokenWaitPane", "tokenListPane"}) {
                if (shown(pane)) {
                    claims.insert(pane);
                }
            }
            return shown("pinField");
        })) << "pane " << app.sheet().paneKey().toStdString();
        EXPECT_EQ(claims, std::set<std::string>{});
        EXPECT_EQ(app.clock.now(), start);

        app.sheet().cancel();
        ASSERT_TRUE(sheet.settled([&] { return !app.window.loginSheetShown(); }));
        sheet.scene.setActive(false);
    }
}

// A token whose discovery the module answers with an error (the search for its feature objects
// fails as it arrives): the login window says that a token cannot be read, rather than that none
// is connected, until it leaves; plugged in again and read, it asks for its PIN.
TEST(LoginSheetTokenNotRead, SaysATokenCannotBeReadUntilItLeaves) {
    LoginSheetEndToEnd app;
    app.token.injectFault("C_FindObjectsInit", CKR_DEVICE_ERROR);
    app.open();
    ASSERT_TRUE(app.waitFor([&] { return app.sheet().pane() == Pane::WaitForAnyToken; }))
        << app.sheet().paneKey().toStdString();
    ASSERT_TRUE(app.waitFor([&] { return !app.state().loginViewState.unreadableSlots.empty(); }));
    EXPECT_EQ(app.sheet().noTokenTitle(), LocalizedStrings::text("Alert_TokenNotRead_Title"));
    EXPECT_EQ(app.sheet().noTokenDescription(), LocalizedStrings::text("ChooseVarnel_TokenNotRead_Description"));

    app.token.unplug(1);
    ASSERT_TRUE(app.waitFor([&] { return app.state().loginViewState.unreadableSlots.empty(); }));
    EXPECT_EQ(app.sheet().noTokenTitle(), LocalizedStrings::text("ChooseVarnel_EmptyView_Title"));
    app.token.plug(1);
    ASSERT_TRUE(app.waitForPane(Pane::EnterPin)) << app.sheet().paneKey().toStdString();
}

} // namespace
} // namespace keyvane::app
