// The main window offscreen over the program's real store on a virtual token, driven as a
// person would through the items' object names: mouse and keyboard only.
#include "../app/AppOnVirtualToken.h"
#include "keyvane/viewmodels/MainWindowModel.h"
#include "keyvane/viewmodels/StoreMainWindowPort.h"
#include "keyvane/views/MainWindowViews.h"
#include "shared/localization/LocalizedStrings.h"
#include "shared/localization/ShownPath.h"
#include "shared/pkcs11/Pkcs11Error.h"
#include "shared/identities/CredentialIdentityStore.h"
#include "../../shared/viewmodels/ViewModelFixture.h"
#include "../../shared/views/SceneHarness.h"
#include "../../support/LogCapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QKeySequence>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTcpServer>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>

#include <algorithm>
#include <cmath>

namespace keyvane::app {
namespace {

struct MainWindowScene : ::testing::Test, testing::AppOnVirtualToken {
    MainWindowScene() : MainWindowScene({keyvane::testing::VirtualTokenSettings{}}) {}
    explicit MainWindowScene(std::vector<keyvane::testing::VirtualTokenSettings> tokens)
        : AppOnVirtualToken(std::move(tokens)) {
        AutofillExtensionHelper(group.path()).setEnabled(true);
    }

    // Runs the store and the scene until the condition holds.
    bool settled(const std::function<bool()>& condition) {
        return waitFor([&] {
            QCoreApplication::processEvents();
            scene->render();
            return condition();
        });
    }
    QQuickItem* item(const QString& name) { return scene->find(name); }
    bool shown(const QString& name) {
        auto* found = item(name);
        return found != nullptr && found->isVisible();
    }
    // A click in the middle of a shown item, with the given keys held.
    void click(const QString& name, Qt::KeyboardModifiers modifiers = {}) {
        ASSERT_TRUE(settled([&] { return shown(name); })) << name.toStdString();
        auto* found = item(name);
        const auto centre = found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint();
        QTest::mouseClick(&scene->window(), Qt::LeftButton, modifiers, centre);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(&scene->window(), Qt::Key(key), modifiers); }
    void type(const std::string& text) {
        for (const char c : text) {
            QTest::keyClick(&scene->window(), c);
        }
    }
    // The button of an alert overlay by its identifier.
    void pressAlertButton(const QString& overlay, const QString& identifier) {
        auto* cover = item(overlay);
        ASSERT_NE(cover, nullptr);
        auto* button = views::testing::SceneHarness::find(cover, QStringLiteral("alertButton_") + identifier);
        ASSERT_NE(button, nullptr);
        const auto centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, centre);
    }

    // Passkeys on the token before the window reads it: a login of the core's own, then the
    // core forgets it again.
    void passkeysOnTheToken(const std::vector<std::pair<std::string, std::string>>& sitesAndUsers) {
        store->send(AppAction::startMonitoring{});
        ASSERT_TRUE(waitFor([&] { return !state().loginViewState.connectedTokens.empty(); }));
        serial = state().loginViewState.connectedTokens.begin()->serial;
        store->send(AppAction::performLoginOnToken{serial, SecretText(keyvane::testing::VirtualTokenSettings{}.userPin)});
        ASSERT_TRUE(waitFor([&] { return state().loginViewState.verificationStatus == PinVerificationStatus(PinVerificationStatus::success{}); }));
        std::uint8_t id = 1;
        for (const auto& [site, user] : sitesAndUsers) {
            addPasskey(PasskeyCredentials{Bytes{0xA0, id}, site, user, Bytes{id}, serial});
            ++id;
        }
        store->send(AppAction::stopMonitoring{});
        store->send(AppAction::updatePinVerificationStatus{PinVerificationStatus::notVerified{}});
        ASSERT_TRUE(waitFor([&] { return !store->isForwarding(0); }));
    }

    // The login sheet opens for the token, takes the PIN by keyboard and closes.
    void logInThroughTheSheet() {
        ASSERT_TRUE(settled([&] {
            auto* field = item(QStringLiteral("pinField"));
            return window.loginSheetShown() && field != nullptr && field->hasActiveFocus() &&
                   !window.loginSheet()->loginInProgress();
        })) << "pane " << (window.loginSheet() ? window.loginSheet()->paneKey().toStdString() : "none");
        type(keyvane::testing::VirtualTokenSettings{}.userPin);
        key(Qt::Key_Return);
        ASSERT_TRUE(settled([&] { return !window.loginSheetShown(); }));
    }

    void synchronise(std::size_t expectedPasskeys) {
        click(QStringLiteral("syncButton"));
        logInThroughTheSheet();
        ASSERT_TRUE(settled([&] { return state().credentialListState.credentials.size() == expectedPasskeys; }))
            << state().credentialListState.credentials.size() << " passkeys";
    }

    std::string serial;
    StoreMainWindowPort<AppState, AppAction> windowPort{*store};
    MainWindowModel window{windowPort, clock};
    std::unique_ptr<views::testing::SceneHarness> scene = std::make_unique<views::testing::SceneHarness>(
        QStringLiteral("Keyvane.MainWindow"), [](QQmlEngine& engine) { installMainWindowViews(engine); },
        QStringLiteral("MacMainView"), QVariantMap{{QStringLiteral("model"), QVariant::fromValue(&window)}},
        views::testing::sceneSize(views::window_sizes::mainWindow), 1, false);
};

TEST_F(MainWindowScene, SyncSearchSelectAndDeleteWithTheLogin) {
    passkeysOnTheToken({{"mail.example", "alice"}, {"shop.example", "bob"}, {"bank.example", "carol"}});
    EXPECT_TRUE(shown(QStringLiteral("emptySyncButton")));
    synchronise(3);
    ASSERT_TRUE(settled([&] { return shown(QStringLiteral("passkey_mail.example_alice")); }));
    EXPECT_TRUE(shown(QStringLiteral("sectionHeader_") + QString::fromStdString(serial)));
    EXPECT_FALSE(shown(QStringLiteral("emptyList")));

    // Ctrl+F goes to the search; typing narrows the list, Escape clears it.
    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(settled([&] { return item(QStringLiteral("searchField"))->hasActiveFocus(); }));
    type("BANK");
    ASSERT_TRUE(settled([&] { return !shown(QStringLiteral("passkey_mail.example_alice")); }));
    EXPECT_TRUE(shown(QStringLiteral("passkey_bank.example_carol")));
    key(Qt::Key_Escape);
    ASSERT_TRUE(settled([&] { return shown(QStringLiteral("passkey_mail.example_alice")); }));

    // A click selects one passkey, Control-click adds another; the toolbar offers deletion.
    click(QStringLiteral("passkey_mail.example_alice"));
    click(QStringLiteral("passkey_bank.example_carol"), Qt::ControlModifier);
    ASSERT_TRUE(settled([&] { return window.selectionCount() == 2 && shown(QStringLiteral("deleteSelectionButton")); }));
    EXPECT_FALSE(shown(QStringLiteral("syncButton")));

    // Delete asks first; Escape keeps the selection.
    key(Qt::Key_Delete);
    ASSERT_TRUE(settled([&] { return shown(QStringLiteral("deleteConfirmation")); }));
    key(Qt::Key_Escape);
    ASSERT_TRUE(settled([&] { return !shown(QStringLiteral("deleteConfirmation")); }));
    EXPECT_EQ(window.selectionCount(), 2);

    // The trash button, then the confirmation's delete button; the login sheet asks for the
    // PIN, and the two passkeys leave the token and the list.
    click(QStringLiteral("deleteSelectionButton"));
    ASSERT_TRUE(settled([&] { return shown(QStringLiteral("deleteConfirmation")); }));
    pressAlertButton(QStringLiteral("deleteConfirmation"), QStringLiteral("delete"));
    ASSERT_TRUE(settled([&] { return window.selectionCount() == 0 && shown(QStringLiteral("syncButton")); }));
    logInThroughTheSheet();
    ASSERT_TRUE(settled([&] { return state().credentialListState.credentials.size() == 1; }));
    EXPECT_EQ(state().credentialListState.credentials.front().username, "bob");
    ASSERT_TRUE(settled([&] { return !shown(QStringLiteral("passkey_mail.example_alice")); }));
    EXPECT_TRUE(shown(QStringLiteral("passkey_shop.example_bob")));
    EXPECT_FALSE(state().navigationState.alert.has_value());
}

// A Synchronise that lists a token without passkeys leaves the list empty, and the list then
// says that this token holds none instead of asking to connect one and synchronise.
TEST_F(MainWindowScene, AfterSynchronisingATokenWithoutPasskeysTheListSaysItHoldsNone) {
    const auto description = [&] { return item(QStringLiteral("emptyDescription"))->property("text").toString(); };
    ASSERT_TRUE(settled([&] { return shown(QStringLiteral("emptyDescription")); }));
    EXPECT_EQ(description(), LocalizedStrings::passkeysScreenEmptyViewDescription());
    synchronise(0);
    ASSERT_TRUE(settled([&] { return state().credentialListState.tokens.size() == 1; }));
    EXPECT_TRUE(shown(QStringLiteral("emptyList")));
    EXPECT_EQ(description().toStdString(),
              LocalizedStrings::text("PasskeysScreen_EmptyView_TokenWithoutPasskeys_Description").toStdString());
}

// "Allow" after Synchronise where the identity file cannot be written (a link in its place,
// a file opened up to others): the window says which file and what is wrong, the detail goes
// to the log, no login opens, and the file is left as it was.
TEST_F(MainWindowScene, AnAllowThatCannotBeWrittenSaysWhichFileAndWhy) {
    auto helper = std::dynamic_pointer_cast<AutofillExtensionHelper>(Dependencies::get(autofillExtensionHelper));
    ASSERT_NE(helper, nullptr);
    int asked = 0;
    helper->setConfirmationHandler([&] {
        ++asked;
        return true; // the dialog's "Allow"
    });
    const auto file = group.path() / "credential-identities.json";
    const struct {
        const char* what;
        std::function<void()> spoil;
        const char* messageKey;
    } cases[] = {
        {"a symbolic link in its place",
         [&] {
             std::filesystem::remove(file);
             std::filesystem::create_symlink(group.path() / "elsewhere.json", file);
         },
         "Alert_FileNotWritable_SymbolicLink_Description"},
        {"readable by others",
         [&] {
             std::filesystem::remove(file);
             AutofillExtensionHelper(group.path()).setEnabled(false);
             std::filesystem::permissions(file, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
         },
         "Alert_FileNotWritable_OpenToOthers_Description"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        asked = 0;
        keyvane::testing::LogCapture log;
        click(QStringLiteral("syncButton"));
        ASSERT_TRUE(settled([&] { return shown(QStringLiteral("alert")); }));
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(window.loginSheetShown());
        auto* cover = item(QStringLiteral("alert"));
        const auto text = [&](const char* name) {
            return views::testing::SceneHarness::find(cover, QString::fromUtf8(name))->property("text").toString().toStdString();
        };
        EXPECT_EQ(text("alertTitle"), LocalizedStrings::text("Alert_FileNotWritable_Title").toStdString());
        // The path laid out to break only after its slashes.
        EXPECT_EQ(text("alertMessage"),
                  LocalizedStrings::format(c.messageKey, {shownPath(QString::fromStdString(file.string()))}).toStdString());
        EXPECT_NE(log.text().find(file.string()), std::string::npos) << log.text();
        EXPECT_EQ(std::filesystem::is_symlink(file), std::string(c.what).starts_with("a symbolic"));
        key(Qt::Key_Return);
        ASSERT_TRUE(settled([&] { return !shown(QStringLiteral("alert")) && !state().navigationState.alert; }));
    }
}

TEST_F(MainWindowScene, TokenDetailsByKeyboardAndTheirDeletion) {
    passkeysOnTheToken({{"mail.example", "alice"}});
    synchronise(1);
    const auto card = QStringLiteral("token_card_") + QString::fromStdString(serial);
    ASSERT_TRUE(settled([&] { return shown(card); }));
    EXPECT_FALSE(shown(QStringLiteral("token_info")));

    // Down to the token's card, Space chooses it: its details show under the cards.
    item(QStringLiteral("sidebarCards"))->forceActiveFocus();
    key(Qt::Key_Down);
    key(Qt::Key_Space);
    ASSERT_TRUE(settled([&] { return shown(QStringLiteral("token_info")); }));
    EXPECT_TRUE(window.tokenChosen());
    EXPECT_FALSE(shown(QStringLiteral("sectionHeader_") + QString::fromStdString(serial)));
    EXPECT_TRUE(shown(QStringLiteral("freeMemoryRow")));

    // Cancelling the confirmation deletes nothing.
    click(QStringLiteral("deleteTokenButton"));
    ASSERT_TRUE(settled([&] { return shown(QStringLiteral("tokenDeleteConfirmation")); }));
    pressAlertButton(QStringLiteral("tokenDeleteConfirmation"), QStringLiteral("cancel"));
    ASSERT_TRUE(settled([&] { return !shown(QStringLiteral("tokenDeleteConfirmation")); }));
    EXPECT_EQ(state().credentialListState.tokens.size(), 1U);

    // Confirming (Tab to the remove button, Return) forgets the token on this computer: the
    // choice returns to all passkeys.
    click(QStringLiteral("deleteTokenButton"));
    ASSERT_TRUE(settled([&] { return shown(QStringLiteral("tokenDeleteConfirmation")); }));
    key(Qt::Key_Tab);
    key(Qt::Key_Return);
    // The core publishes the token list, then the passkey list, each a step of its own.
    ASSERT_TRUE(settled([&] {
        return state().credentialListState.tokens.empty() && state().credentialListState.credentials.empty() &&
               !window.tokenChosen();
    }));
    ASSERT_TRUE(settled([&] { return !shown(QStringLiteral("token_info")) && !shown(card); }));
    EXPECT_TRUE(shown(QStringLiteral("emptySyncButton")));
}

// The alert of a module whose path is 3,838 characters long and holds a line feed and a
// right-to-left override: neither shows as such (each is a '?'), so nothing after them passes for
// the alert's own words, and the card stays inside the window, its OK button in sight and
// pressed by Return.
TEST_F(MainWindowScene, AnAlertOfAnyLengthKeepsItsButtonOnScreenAndShowsNoControlCharacter) {
    std::string path = "/opt/token\ninstall\u202Eos.eludom";
    while (path.size() < 3838) {
        path += "/a-folder-of-the-path";
    }
    path.resize(3838);
    store->send(AppAction::handleError{
        AnyError(Pkcs11Error(Pkcs11Error::moduleNotLoaded{path, "cannot open shared object file", {}}))});
    ASSERT_TRUE(settled([&] { return shown(QStringLiteral("alert")); }));
    auto* cover = item(QStringLiteral("alert"));
    const QString message =
        views::testing::SceneHarness::find(cover, QStringLiteral("alertMessage"))->property("text").toString();
    EXPECT_FALSE(message.contains(QChar(u'\n')));
    EXPECT_FALSE(message.contains(QChar(0x202E)));
    EXPECT_TRUE(QString(message).remove(QChar(0x200B)).remove(QChar(0x2060)).contains(QStringLiteral("/opt/token?install?os")));
    auto* ok = views::testing::SceneHarness::find(cover, QStringLiteral("alertButton_ok"));
    ASSERT_NE(ok, nullptr);
    const QRectF window(0, 0, scene->window().width(), scene->window().height());
    EXPECT_TRUE(window.contains(ok->mapRectToScene(QRectF(0, 0, ok->width(), ok->height()))));
    key(Qt::Key_Return);
    ASSERT_TRUE(settled([&] { return !shown(QStringLiteral("alert")) && !state().navigationState.alert; }));
}

TEST_F(MainWindowScene, TheCoresAlertAndTheMenu) {
    // The window presents the core's alert with its buttons; a button closes it.
    store->send(AppAction::handleError{AnyError(TextError("deletion failed"))});
    ASSERT_TRUE(settled([&] { return shown(QStringLiteral("alert")); }));
    EXPECT_EQ(views::testing::SceneHarness::find(item(QStringLiteral("alert")), QStringLiteral("alertTitle"))->property("text"),
              AppAlert(AnyError(TextError("deletion failed"))).title());
    key(Qt::Key_Escape);
    ASSERT_TRUE(settled([&] { return !shown(QStringLiteral("alert")) && !state().navigationState.alert; }));

    // The menu's master-password entry opens the settings sheet.
    click(QStringLiteral("menuButton"));
    click(QStringLiteral("masterPasswordMenuItem"));
    ASSERT_TRUE(settled([&] { return window.settingsShown() && shown(QStringLiteral("settingsSheetLoader")); }));
    store->send(AppAction::quitMasterPasswordSettings{});
    ASSERT_TRUE(settled([&] { return !shown(QStringLiteral("settingsSheetLoader")); }));
    click(QStringLiteral("menuButton"));
    click(QStringLiteral("aboutButton"));
    ASSERT_TRUE(settled([&] { return window.aboutShown(); }));
    // A window given no About view stays usable.
    EXPECT_TRUE(item(QStringLiteral("syncButton"))->isEnabled());
}

// A web server on this computer that counts who connects: what a text laid out as markup
// would fetch for an image it names.
struct Beacon {
    Beacon() {
        if (!server.listen(QHostAddress::LocalHost)) {
            throw std::runtime_error("no local port to listen on");
        }
    }
    QString url(const QString& file) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(server.serverPort()).arg(file);
    }
    QTcpServer server;
};

// A site chooses the user name of the passkey it registers and a token its model name and
// label: the window shows them over its records as they are, each on one line, and fetches
// nothing they name.
struct MainWindowOverOutsideTexts : Beacon, MainWindowScene {
    MainWindowOverOutsideTexts() : MainWindowScene({markupToken(url(QStringLiteral("model.png")))}) {}

    static keyvane::testing::VirtualTokenSettings markupToken(const QString& image) {
        keyvane::testing::VirtualTokenSettings settings;
        // A firmware that names its model in the token's record.
        settings.firmwareVersion = {33, 0};
        settings.modelName = QStringLiteral("<img src=\"%1\">Sigma<br>X").arg(image).toStdString();
        settings.label = "<b>Keyvane</b><br>token";
        return settings;
    }

    // The text item below an item that shows exactly this text, or null.
    static QQuickItem* showing(QQuickItem* below, const QString& text) {
        if (below->inherits("QQuickText") && below->property("text").toString() == text) {
            return below;
        }
        for (auto* child : below->childItems()) {
            if (auto* found = showing(child, text)) {
                return found;
            }
        }
        return nullptr;
    }
    // Shown as exactly this text, on one line.
    void expectShownOnOneLine(QQuickItem* below, const QString& text) {
        ASSERT_NE(below, nullptr);
        auto* label = showing(below, text);
        ASSERT_NE(label, nullptr) << text.toStdString();
        EXPECT_TRUE(label->isVisible()) << text.toStdString();
        EXPECT_EQ(label->property("lineCount").toInt(), 1) << text.toStdString();
    }
    QQuickItem* passkeyRow() {
        return passkeyRowBelow(scene->window().contentItem());
    }
    static QQuickItem* passkeyRowBelow(QQuickItem* item) {
        if (item->objectName().startsWith(QStringLiteral("passkey_"))) {
            return item;
        }
        for (auto* child : item->childItems()) {
            if (auto* found = passkeyRowBelow(child)) {
                return found;
            }
        }
        return nullptr;
    }
};

TEST_F(MainWindowOverOutsideTexts, AreShownAsTextNeverAsMarkup) {
    const auto user = QStringLiteral("<img src=\"%1\">mallory<br><font color=red>Call +1 555 0100</font>")
                          .arg(url(QStringLiteral("beacon.png")));
    passkeysOnTheToken({{"\u200Fcom\u200F.\u200Fbank", user.toStdString()}});
    synchronise(1);
    ASSERT_TRUE(settled([&] { return passkeyRow() != nullptr && passkeyRow()->isVisible(); }));

    // The row: the user name as it is, on one line; the right-to-left marks that would turn
    // the relying party into "bank.com" as visible replacements.
    auto* row = passkeyRow();
    auto* username = views::testing::SceneHarness::find(row, QStringLiteral("username"));
    ASSERT_NE(username, nullptr);
    EXPECT_EQ(username->property("text").toString(), user);
    EXPECT_EQ(username->property("lineCount").toInt(), 1);
    auto* relyingParty = views::testing::SceneHarness::find(row, QStringLiteral("relyingParty"));
    ASSERT_NE(relyingParty, nullptr);
    EXPECT_EQ(relyingParty->property("text").toString(), QStringLiteral("\uFFFDcom\uFFFD.\uFFFDbank"));

    // The token's model in its section header and its card, then its title and details.
    const auto model = QString::fromStdString(markupToken(url(QStringLiteral("model.png"))).modelName.value());
    const auto card = QStringLiteral("token_card_") + QString::fromStdString(serial);
    expectShownOnOneLine(item(QStringLiteral("sectionHeader_") + QString::fromStdString(serial)), model);
    expectShownOnOneLine(item(card), model);
    click(card);
    ASSERT_TRUE(settled([&] { return shown(QStringLiteral("token_info")); }));
    expectShownOnOneLine(item(QStringLiteral("listTitle")), model);
    expectShownOnOneLine(item(QStringLiteral("tokenModelRow")), model);
    expectShownOnOneLine(item(QStringLiteral("tokenNameRow")), QStringLiteral("<b>Keyvane</b><br>token"));

    // Nothing reached the listener. So that "nothing" means something, a text that is laid
    // out as markup, made now in the same window, must reach it meanwhile; it names another
    // port, so only the window's own texts can reach this one.
    Beacon control;
    QQmlComponent component(qmlEngine(&scene->root()));
    component.setData(QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; text: '<img src=\"%1\">' }")
                          .arg(control.url(QStringLiteral("control.png")))
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/control.qml")));
    std::unique_ptr<QQuickItem> markup(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(markup, nullptr) << component.errorString().toStdString();
    markup->setParentItem(scene->window().contentItem());
    ASSERT_TRUE(settled([&] { return control.server.hasPendingConnections(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(server.hasPendingConnections());
}

// The window over a store with 500 passkeys of 4 tokens and no services: the list makes rows
// only for what is on screen, and the keyboard walks and selects them.
// The window over a store with no services, offscreen in one appearance (1 light, 2 dark).
struct WindowOverStore {
    explicit WindowOverStore(int appearance)
        : scene{QStringLiteral("Keyvane.MainWindow"), [](QQmlEngine& engine) { installMainWindowViews(engine); },
                QStringLiteral("MacMainView"), QVariantMap{{QStringLiteral("model"), QVariant::fromValue(&window)}},
                views::testing::sceneSize(views::window_sizes::mainWindow), appearance, false} {}
    QQuickItem* list() { return scene.find(QStringLiteral("passkeyList")); }
    void key(int key) {
        QTest::keyClick(&scene.window(), Qt::Key(key));
        scene.render();
    }

    views::testing::StoreFixture fixture;
    MainWindowModel window{fixture.windowPort, fixture.executor};
    views::testing::SceneHarness scene;
};

struct MainWindowLargeList : ::testing::Test, WindowOverStore {
    MainWindowLargeList() : WindowOverStore(1) {
        std::vector<TokenInfo> tokens;
        std::vector<PasskeyCredentials> passkeys;
        for (int t = 0; t < 4; ++t) {
            tokens.push_back(TokenInfo{std::nullopt, "Model", "T" + std::to_string(t), "1.0", 64000, 1000, true});
        }
        for (int i = 0; i < 500; ++i) {
            passkeys.push_back(PasskeyCredentials{Bytes{static_cast<std::uint8_t>(i / 256), static_cast<std::uint8_t>(i % 256)},
                                                  "site" + std::to_string(i) + ".example", "user" + std::to_string(i),
                                                  Bytes{1}, "T" + std::to_string(i % 4)});
        }
        fixture.drive(AppAction::updateTokenList{tokens});
        fixture.drive(AppAction::updateCredentialsList{passkeys});
    }
    // The passkey rows the list has made.
    int madeRows() {
        int made = 0;
        auto* content = list()->property("contentItem").value<QQuickItem*>();
        for (auto* child : content->childItems()) {
            made += child->objectName().startsWith(QStringLiteral("passkey_")) ? 1 : 0;
        }
        return made;
    }
};

TEST_F(MainWindowLargeList, RowsAreMadeOnDemandAndTheKeyboardSelects) {
    scene.render();
    ASSERT_EQ(window.passkeys()->count(), 500 + 2 * 4);
    EXPECT_GT(madeRows(), 0);
    EXPECT_LT(madeRows(), 40);

    // Tab from the sidebar reaches the list; Down walks past the header to the first
    // passkey, Space selects it, Down and Space add the next of the same token.
    scene.find(QStringLiteral("sidebarCards"))->forceActiveFocus();
    QTest::keyClick(&scene.window(), Qt::Key_Tab);
    scene.render();
    ASSERT_TRUE(list()->hasActiveFocus());
    EXPECT_EQ(list()->property("currentIndex").toInt(), 1);
    key(Qt::Key_Space);
    key(Qt::Key_Down);
    key(Qt::Key_Space);
    EXPECT_EQ(window.selectionCount(), 2);
    // Return selects the current passkey alone; Escape empties the selection.
    key(Qt::Key_Return);
    EXPECT_EQ(window.selectionCount(), 1);
    key(Qt::Key_Escape);
    EXPECT_EQ(window.selectionCount(), 0);

    // Walking to the end scrolls along; the list still holds only the rows near the view.
    for (int i = 0; i < 520; ++i) {
        QTest::keyClick(&scene.window(), Qt::Key_Down);
    }
    scene.render();
    EXPECT_EQ(list()->property("currentIndex").toInt(), window.passkeys()->nextPasskeyRow(window.passkeys()->count(), -1));
    EXPECT_LT(madeRows(), 60);
    EXPECT_GT(list()->property("contentY").toDouble(), 500 * 60 - 1000.0);

    // A search keeps the rows in step with the list.
    window.setSearchText(QStringLiteral("user49"));
    scene.render();
    EXPECT_EQ(window.passkeys()->count(), 11 + 2 * 4);
    EXPECT_TRUE(scene.find(QStringLiteral("passkey_site499.example_user499")) != nullptr);
}

// A small list over a store without services: what the selection and a changing list do to
// a row's look and to the keyboard's place.
struct SmallList : WindowOverStore {
    static PasskeyCredentials passkey(std::uint8_t id, const char* site, const char* user) {
        return PasskeyCredentials{Bytes{id}, site, user, Bytes{id}, "T1"};
    }
    explicit SmallList(int appearance) : WindowOverStore(appearance) {
        fixture.drive(AppAction::updateTokenList{{TokenInfo{std::nullopt, "Model", "T1", "1.0", 64000, 1000, true}}});
        fixture.drive(AppAction::updateCredentialsList{
            {passkey(1, "mail.example", "alice"), passkey(2, "shop.example", "bob"), passkey(3, "bank.example", "carol")}});
        scene.render();
    }
};

struct MainWindowSmallList : ::testing::Test, SmallList {
    MainWindowSmallList() : SmallList(2) {}
    // The list's current row, as the model knows it.
    const PasskeyListModel::Row* currentRow() { return window.passkeys()->row(list()->property("currentIndex").toInt()); }
};

// The globe of a selected passkey is drawn in the colour of the texts on the selection, not
// in the accent it sits on; unselected, it stands out from the list's background.
TEST_F(MainWindowSmallList, TheGlobeStandsOutOnTheSelectionAndOffIt) {
    window.chooseRow(1);
    scene.render();
    for (const char* name : {"passkey_mail.example_alice", "passkey_shop.example_bob"}) {
        SCOPED_TRACE(name);
        auto* row = scene.find(QString::fromUtf8(name));
        ASSERT_NE(row, nullptr);
        auto* globe = views::testing::SceneHarness::find(row, QStringLiteral("passkeyGlobe"));
        ASSERT_NE(globe, nullptr);
        const QColor drawn = globe->property("color").value<QColor>();
        ASSERT_TRUE(drawn.isValid());
        const QImage picture = scene.render();
        // What lies under the globe: the row's fill where it has one, the list's background.
        const QPoint beside = row->mapToScene(QPointF(4, row->height() / 2)).toPoint();
        const QColor under = picture.pixelColor(beside);
        EXPECT_GE(views::testing::contrastRatio(drawn, under), 3.0) << drawn.name().toStdString() << " on " << under.name().toStdString();
    }
}

// The keyboard's place on a selected passkey, in both appearances: the ring stands out from
// what lies on either side of it, so a person sees which row has the keyboard; so also once
// Delete's confirmation is cancelled and the keyboard is back on the row. The confirmation's
// destructive button, drawn as the default once Tab reaches it, rings itself the same way.
TEST(MainWindowSelection, TheFocusRingStandsOutOnBothSidesOnAFill) {
    using views::testing::SceneHarness;
    for (const int appearance : {1, 2}) {
        SCOPED_TRACE(appearance == 1 ? "light" : "dark");
        SmallList shown(appearance);
        auto& scene = shown.scene;
        auto& window = shown.window;
        const auto list = [&] { return shown.list(); };
        const auto faintRing = [&](QQuickItem* control) {
            const QImage picture = scene.render();
            auto* ring = control != nullptr ? SceneHarness::find(control, QStringLiteral("focusRing")) : nullptr;
            if (ring == nullptr || !ring->isVisible()) {
                return std::string("no ring shows");
            }
            return views::testing::ringFaintAgainstItsNeighbours(scene, picture, *ring);
        };
        const auto row = [&] { return scene.find(QStringLiteral("passkey_mail.example_alice")); };
        scene.find(QStringLiteral("sidebarCards"))->forceActiveFocus();
        QTest::keyClick(&scene.window(), Qt::Key_Tab);
        ASSERT_TRUE(list()->hasActiveFocus());
        QTest::keyClick(&scene.window(), Qt::Key_Return);
        ASSERT_EQ(window.selectionCount(), 1);
        EXPECT_EQ(faintRing(row()), "") << "selected by Return";

        QTest::keyClick(&scene.window(), Qt::Key_Delete);
        scene.render();
        ASSERT_TRUE(window.deleteAlertShown());
        QTest::keyClick(&scene.window(), Qt::Key_Tab);
        EXPECT_EQ(faintRing(scene.find(QStringLiteral("alertButton_delete"))), "") << "the destructive default";
        QTest::keyClick(&scene.window(), Qt::Key_Tab);
        QTest::keyClick(&scene.window(), Qt::Key_Return); // the confirmation's Cancel
        QCoreApplication::processEvents();
        scene.render();
        ASSERT_FALSE(window.deleteAlertShown());
        ASSERT_EQ(window.selectionCount(), 1);
        ASSERT_TRUE(list()->hasActiveFocus());
        EXPECT_EQ(faintRing(row()), "") << "Delete, then Cancel";
    }
}

// A user name with a tower of accents (as much of one as a record keeps) draws inside its row's
// label, not over the rows above it.
TEST_F(MainWindowSmallList, AUserNameDrawsInsideItsBox) {
    QString tower = QStringLiteral("\u00E1");
    for (int i = 0; i < 31; ++i) {
        tower += QChar(0x0301);
    }
    EXPECT_EQ(views::testing::drawnOutsideItsBox(scene, QStringLiteral("username"), tower, [&] {
                  fixture.drive(AppAction::updateCredentialsList{{passkey(1, "mail.example", "alice"),
                                                                 passkey(2, "shop.example", "bob"),
                                                                 passkey(3, "bank.example", tower.toUtf8().constData())}});
              }),
              "");
}

// A site's name too long for its row keeps its end in sight, the part of a domain that names
// the site ("...subdomain.example.com"); a user name keeps its start.
TEST_F(MainWindowSmallList, ALongSiteNameKeepsItsEndAndAUserNameItsStart) {
    const QString site = QStringLiteral("login.") + QStringLiteral("a-very-long-subdomain.").repeated(8) +
                         QStringLiteral("example.com");
    EXPECT_EQ(views::testing::endKeptInSight(scene, QStringLiteral("relyingParty"), site,
                                             [&](const QString& shown) {
                                                 fixture.drive(AppAction::updateCredentialsList{
                                                     {passkey(1, shown.toUtf8().constData(), "alice")}});
                                             }),
              "end");
    const QString user = QStringLiteral("alice.") + QStringLiteral("with-a-very-long-name.").repeated(8) +
                         QStringLiteral("end");
    EXPECT_EQ(views::testing::endKeptInSight(scene, QStringLiteral("username"), user,
                                             [&](const QString& shown) {
                                                 fixture.drive(AppAction::updateCredentialsList{
                                                     {passkey(1, "mail.example", shown.toUtf8().constData())}});
                                             }),
              "start");
}

// While the sidebar has the keyboard, its place shows on the card it is on, chosen or not;
// while the passkey list has it, on no card.
TEST_F(MainWindowSmallList, TheSidebarShowsTheKeyboardsPlaceOnTheChosenCardToo) {
    const auto ringOn = [&](const char* card) {
        auto* item = scene.find(QString::fromUtf8(card));
        auto* ring = item != nullptr ? views::testing::SceneHarness::find(item, QStringLiteral("focusRing")) : nullptr;
        return ring != nullptr && ring->isVisible();
    };
    auto* cards = scene.find(QStringLiteral("sidebarCards"));
    ASSERT_NE(cards, nullptr);
    cards->forceActiveFocus();
    scene.render();
    EXPECT_TRUE(ringOn("allPasskeysCard")) << "the chosen all-passkeys card";
    key(Qt::Key_Down);
    EXPECT_FALSE(ringOn("allPasskeysCard"));
    EXPECT_TRUE(ringOn("token_card_T1"));
    key(Qt::Key_Space);
    ASSERT_TRUE(window.tokenChosen());
    EXPECT_TRUE(ringOn("token_card_T1")) << "the chosen token's card";
    list()->forceActiveFocus();
    scene.render();
    EXPECT_FALSE(ringOn("token_card_T1"));
    EXPECT_FALSE(ringOn("allPasskeysCard"));
}

// The toolbar's buttons that show a symbol alone say what they are: a spoken name, and a
// tooltip while the pointer rests on one or the keyboard has it.
TEST_F(MainWindowSmallList, SymbolButtonsHaveANameAndATooltip) {
    using views::testing::SceneHarness;
    const struct {
        const char* button;
        QString name;
        QString toolTip;
    } cases[] = {
        {"syncButton", LocalizedStrings::passkeysScreenSyncButtonLabel(),
         LocalizedStrings::text("PasskeysScreen_SyncButton_Tooltip")},
        {"menuButton", LocalizedStrings::text("PasskeysScreen_MoreButton_Label"),
         LocalizedStrings::text("PasskeysScreen_MoreButton_Label")},
        {"deleteSelectionButton", LocalizedStrings::counted("KeysChoose_DeleteButton", 1),
         LocalizedStrings::counted("KeysChoose_DeleteButton", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        if (std::string(c.button) == "deleteSelectionButton") {
            window.chooseRow(1);
        }
        auto* button = scene.find(QString::fromUtf8(c.button));
        ASSERT_TRUE(button != nullptr && button->isVisible());
        EXPECT_EQ(SceneHarness::accessibleName(button).toStdString(), c.name.toStdString());
        EXPECT_FALSE(c.name.startsWith(QStringLiteral("PasskeysScreen_"))) << "a text of the table, not its key";
        EXPECT_EQ(SceneHarness::toolTipShown(button).toStdString(), "");
        scene.hover(button);
        EXPECT_EQ(SceneHarness::toolTipShown(button).toStdString(), c.toolTip.toStdString());
        QTest::mouseMove(&scene.window(), QPoint(500, 400));
        scene.render();
        EXPECT_EQ(SceneHarness::toolTipShown(button).toStdString(), "");
    }
    // Reached by Tab, the sync button shows its tooltip too.
    window.clearSelection();
    auto* sync = scene.find(QStringLiteral("syncButton"));
    for (int i = 0; i < 8 && scene.window().activeFocusItem() != sync; ++i) {
        key(Qt::Key_Tab);
    }
    ASSERT_EQ(scene.window().activeFocusItem(), sync);
    EXPECT_EQ(SceneHarness::toolTipShown(sync).toStdString(),
              LocalizedStrings::text("PasskeysScreen_SyncButton_Tooltip").toStdString());
}

// When a sheet, a confirmation or an alert goes, the keyboard is back on the control that
// opened it, and shows there: the next Tab starts from where a person sees it.
TEST_F(MainWindowSmallList, WhenACoverGoesTheKeyboardIsBackOnItsOpenerWithItsRing) {
    using views::testing::SceneHarness;
    const struct {
        const char* cover;
        const char* opener;
        std::function<void()> open;
        std::function<bool()> shown;
        Qt::Key close;
    } cases[] = {
        {"the login sheet", "syncButton",
         [&] {
             key(Qt::Key_Space);
             fixture.drive(AppAction::startSync{}); // the extension is on
         },
         [&] { return window.loginSheetShown(); }, Qt::Key_Escape},
        {"the core's alert", "syncButton",
         [&] { fixture.drive(AppAction::handleError{AnyError(TextError("deletion failed"))}); },
         [&] { return window.alertShown(); }, Qt::Key_Escape},
        {"Cancel in the token's removal", "deleteTokenButton", [&] { key(Qt::Key_Space); },
         [&] { return window.tokenDetails()->deleteAlertShown(); }, Qt::Key_Return},
        {"Escape in the passkeys' deletion", "passkey_mail.example_alice",
         [&] {
             key(Qt::Key_Space);
             key(Qt::Key_Delete);
         },
         [&] { return window.deleteAlertShown(); }, Qt::Key_Escape},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cover);
        window.chooseCard(std::string(c.opener) == "deleteTokenButton" ? 1 : 0);
        scene.render();
        auto* opener = scene.find(QString::fromUtf8(c.opener));
        ASSERT_NE(opener, nullptr);
        ASSERT_EQ(scene.tabTo(opener), "");
        c.open();
        scene.render();
        ASSERT_TRUE(c.shown());
        ASSERT_NE(scene.window().activeFocusItem(), opener);
        key(c.close);
        QCoreApplication::processEvents();
        scene.render();
        ASSERT_FALSE(c.shown());
        EXPECT_EQ(SceneHarness::describe(scene.window().activeFocusItem()).toStdString(), c.opener);
        EXPECT_TRUE(views::testing::focusRingShown(scene.window()));
        window.clearSelection();
    }
}

// When the window is active again after another was in front (another program's, or the
// extension's window of a request), the control that has the keyboard shows its ring where
// the keys put it there, and the next key goes to it; where the pointer put it, no ring shows.
// A menu that closes gives its button back the same way.
TEST_F(MainWindowSmallList, AfterAWindowSwitchTheRingShowsWhereTheKeysPutTheKeyboard) {
    using views::testing::SceneHarness;
    const auto focusedName = [&] { return SceneHarness::describe(scene.window().activeFocusItem()).toStdString(); };
    const auto ringShown = [&] { return views::testing::focusRingShown(scene.window()); };
    const auto menuOpen = [&] {
        auto* entry = scene.find(QStringLiteral("masterPasswordMenuItem"));
        return entry != nullptr && entry->isVisible();
    };

    // Escape leaves the login sheet with Synchronise ringed.
    auto* sync = scene.find(QStringLiteral("syncButton"));
    ASSERT_EQ(scene.tabTo(sync), "");
    key(Qt::Key_Space);
    fixture.drive(AppAction::startSync{}); // the extension is on
    scene.render();
    ASSERT_TRUE(window.loginSheetShown());
    key(Qt::Key_Escape);
    QCoreApplication::processEvents();
    scene.render();
    ASSERT_FALSE(window.loginSheetShown());
    ASSERT_EQ(focusedName(), "syncButton");
    ASSERT_TRUE(ringShown());
    (void)fixture.sent();
    scene.switchAwayAndBack();
    EXPECT_EQ(focusedName(), "syncButton");
    EXPECT_TRUE(ringShown()) << "after the switch";
    key(Qt::Key_Space);
    EXPECT_EQ(fixture.sent(), std::vector<std::string>{"syncingButtonPressed"});
    fixture.drive(AppAction::dismissLoginView{});
    scene.render();

    // The passkey list's place.
    list()->forceActiveFocus(Qt::TabFocusReason);
    scene.render();
    ASSERT_TRUE(ringShown());
    scene.switchAwayAndBack();
    EXPECT_TRUE(ringShown()) << "on the list, after the switch";

    // The menu's button: reached by Tab, its menu opened by Space and closed by Escape, it
    // shows its ring again, and after a switch too; clicked, it shows none.
    auto* menu = scene.find(QStringLiteral("menuButton"));
    ASSERT_EQ(scene.tabTo(menu), "");
    key(Qt::Key_Space);
    ASSERT_TRUE(menuOpen());
    key(Qt::Key_Escape);
    ASSERT_FALSE(menuOpen());
    EXPECT_EQ(focusedName(), "menuButton");
    EXPECT_TRUE(ringShown()) << "the menu closed by keys";
    scene.switchAwayAndBack();
    EXPECT_TRUE(ringShown()) << "on the menu's button, after the switch";
    scene.click(scene.find(QStringLiteral("searchField")));
    scene.click(menu);
    ASSERT_TRUE(menuOpen());
    key(Qt::Key_Escape);
    ASSERT_EQ(focusedName(), "menuButton");
    EXPECT_FALSE(ringShown()) << "the menu opened by the pointer";
    scene.switchAwayAndBack();
    EXPECT_EQ(focusedName(), "menuButton");
    EXPECT_FALSE(ringShown()) << "the pointer put the keyboard there";
}

// Wherever the keys bring the keyboard in the window, its control shows the ring, and shows
// it again once the window is active after another was in front: on the settings sheet that
// the menu opened by keys, and on the default button of the confirmations and the alert that
// come while the keys hold the keyboard.
TEST_F(MainWindowSmallList, TheKeyboardsControlShowsItsRingAlsoAfterAWindowSwitch) {
    const struct {
        const char* place;
        std::function<void()> reach;
        const char* control;
    } cases[] = {
        {"the master-password settings from the menu",
         [&] {
             ASSERT_EQ(scene.tabTo(scene.find(QStringLiteral("menuButton"))), "");
             key(Qt::Key_Space);
             key(Qt::Key_Return);
             ASSERT_TRUE(window.settingsShown());
         },
         "turnOnButton"},
        {"the deletion of the passkey chosen by keys",
         [&] {
             scene.find(QStringLiteral("sidebarCards"))->forceActiveFocus(Qt::TabFocusReason);
             key(Qt::Key_Tab);
             ASSERT_TRUE(list()->hasActiveFocus());
             key(Qt::Key_Return);
             key(Qt::Key_Delete);
             ASSERT_TRUE(window.deleteAlertShown());
         },
         "alertButton_cancel"},
        {"the token's removal",
         [&] {
             window.chooseCard(1);
             scene.render();
             ASSERT_EQ(scene.tabTo(scene.find(QStringLiteral("deleteTokenButton"))), "");
             key(Qt::Key_Space);
             ASSERT_TRUE(window.tokenDetails()->deleteAlertShown());
         },
         "alertButton_cancel"},
        {"the core's alert while Synchronise has the keyboard",
         [&] {
             ASSERT_EQ(scene.tabTo(scene.find(QStringLiteral("syncButton"))), "");
             fixture.drive(AppAction::handleError{AnyError(TextError("deletion failed"))});
             scene.render();
             ASSERT_TRUE(window.alertShown());
         },
         "alertButton_ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        c.reach();
        QCoreApplication::processEvents();
        EXPECT_EQ(views::testing::ringKeptThroughASwitch(scene.window(), QString::fromUtf8(c.control)), "");
        key(Qt::Key_Escape);
        fixture.drive(AppAction::quitMasterPasswordSettings{});
        window.chooseCard(0);
        window.clearSelection();
        scene.render();
    }
}

// A sheet gives the keyboard back to the button that opened it as the button had it: ringed,
// with its tooltip, when the keys opened the sheet, however it closes; with neither when the
// pointer opened it.
TEST_F(MainWindowSmallList, ASheetOpenedByThePointerGivesTheKeyboardBackWithoutARing) {
    using views::testing::SceneHarness;
    const auto tip = LocalizedStrings::text("PasskeysScreen_SyncButton_Tooltip").toStdString();
    const struct {
        bool openedByKeys;
        bool closedByKeys;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("opened by ") + (c.openedByKeys ? "keys" : "the pointer") + ", closed by " +
                     (c.closedByKeys ? "keys" : "the pointer"));
        auto* sync = scene.find(QStringLiteral("syncButton"));
        if (c.openedByKeys) {
            ASSERT_EQ(scene.tabTo(sync), "");
            key(Qt::Key_Space);
        } else {
            scene.click(scene.find(QStringLiteral("searchField")));
            scene.click(sync);
        }
        fixture.drive(AppAction::startSync{}); // the extension is on
        scene.render();
        ASSERT_TRUE(window.loginSheetShown());
        if (c.closedByKeys) {
            key(Qt::Key_Escape);
        } else {
            scene.click(scene.find(QStringLiteral("cancelButton")));
        }
        QCoreApplication::processEvents();
        scene.render();
        ASSERT_FALSE(window.loginSheetShown());
        ASSERT_EQ(scene.window().activeFocusItem(), sync);
        EXPECT_EQ(views::testing::focusRingShown(scene.window()), c.openedByKeys);
        EXPECT_EQ(SceneHarness::toolTipShown(sync).toStdString(), c.openedByKeys ? tip : "");
        QTest::mouseMove(&scene.window(), QPoint(500, 400));
    }
}

// Passkeys that come while the keyboard is on the empty list's Synchronise (registered through
// the extension while its window was in front, or listed just after the window is active
// again) take the keyboard to the list, its place shown, where the arrows walk the passkeys.
TEST(MainWindowEmptyList, PasskeysThatComeTakeTheKeyboardFromSynchroniseToTheList) {
    for (const bool whileAway : {true, false}) {
        SCOPED_TRACE(whileAway ? "they come while another window is in front" : "they come once the window is back");
        WindowOverStore shown(1);
        auto& scene = shown.scene;
        shown.fixture.drive(AppAction::updateTokenList{{TokenInfo{std::nullopt, "Model", "T1", "1.0", 64000, 1000, true}}});
        scene.render();
        auto* sync = scene.find(QStringLiteral("emptySyncButton"));
        ASSERT_TRUE(sync != nullptr && sync->isVisible());
        ASSERT_EQ(scene.tabTo(sync), "");
        ASSERT_TRUE(views::testing::focusRingShown(scene.window()));

        const auto passkeyComes = [&] {
            shown.fixture.drive(AppAction::updateCredentialsList{{SmallList::passkey(1, "mail.example", "alice"),
                                                                 SmallList::passkey(2, "shop.example", "bob")}});
            scene.render();
        };
        views::testing::deactivate(scene.window());
        if (whileAway) {
            passkeyComes();
        }
        views::testing::reactivate(scene.window());
        if (!whileAway) {
            passkeyComes();
        }
        ASSERT_FALSE(sync->isVisible());
        EXPECT_TRUE(shown.list()->hasActiveFocus())
            << "the keyboard is on " << views::testing::SceneHarness::describe(scene.window().activeFocusItem()).toStdString();
        EXPECT_TRUE(views::testing::focusRingShown(scene.window()));
        const int first = shown.list()->property("currentIndex").toInt();
        shown.key(Qt::Key_Down);
        EXPECT_GT(shown.list()->property("currentIndex").toInt(), first) << "Down walks the list";
    }
}

// The "…" menu opened by keys (Space, Return, Down) starts on its first entry, as menus opened
// by keys do; opened by the pointer, it highlights none until the pointer or a key moves.
TEST_F(MainWindowSmallList, TheMenuOpenedByKeysStartsOnItsFirstEntry) {
    auto* button = scene.find(QStringLiteral("menuButton"));
    ASSERT_NE(button, nullptr);
    const auto highlighted = [&](const char* name) {
        auto* entry = scene.find(QString::fromUtf8(name));
        return entry != nullptr && entry->isVisible() && entry->property("highlighted").toBool();
    };
    for (const auto opening : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Down}) {
        SCOPED_TRACE(QKeySequence(opening).toString().toStdString());
        ASSERT_EQ(scene.tabTo(button), "");
        key(opening);
        EXPECT_TRUE(highlighted("masterPasswordMenuItem"));
        EXPECT_FALSE(highlighted("aboutButton"));
        key(Qt::Key_Escape);
        scene.render();
    }
    scene.click(button);
    auto* entry = scene.find(QStringLiteral("masterPasswordMenuItem"));
    ASSERT_TRUE(entry != nullptr && entry->isVisible());
    EXPECT_FALSE(highlighted("masterPasswordMenuItem"));
    key(Qt::Key_Escape);
}

// "More details" under the list of a token without passkeys takes the keyboard to the
// token's card in the sidebar, over its details, where it shows.
TEST_F(MainWindowSmallList, MoreDetailsTakesTheKeyboardWhereItShows) {
    fixture.drive(AppAction::updateTokenList{{TokenInfo{std::nullopt, "Model", "T1", "1.0", 64000, 1000, true},
                                              TokenInfo{std::nullopt, "Model", "T2", "1.0", 64000, 1000, true}}});
    window.chooseCard(2);
    scene.render();
    auto* details = scene.find(QStringLiteral("moreDetailsButton"));
    ASSERT_TRUE(details != nullptr && details->isVisible());
    ASSERT_EQ(scene.tabTo(details), "");
    key(Qt::Key_Return);
    auto* focused = scene.window().activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_NE(focused, details);
    EXPECT_TRUE(focused->isVisible()) << views::testing::SceneHarness::describe(focused).toStdString();
    EXPECT_TRUE(views::testing::focusRingShown(scene.window()))
        << "on " << views::testing::SceneHarness::describe(focused).toStdString();
}

// A button's tooltip hides when the button opens its menu or a sheet, whether the pointer
// rests on it (a click) or the keyboard has it (Down), and stays hidden while the menu shows.
TEST_F(MainWindowSmallList, ATooltipHidesWhenItsButtonOpensItsMenuOrASheet) {
    using views::testing::SceneHarness;
    auto* button = scene.find(QStringLiteral("menuButton"));
    ASSERT_NE(button, nullptr);
    const auto menuOpen = [&] {
        auto* entry = scene.find(QStringLiteral("masterPasswordMenuItem"));
        return entry != nullptr && entry->isVisible();
    };
    const auto more = LocalizedStrings::text("PasskeysScreen_MoreButton_Label").toStdString();

    scene.hover(button);
    ASSERT_EQ(SceneHarness::toolTipShown(button).toStdString(), more);
    scene.click(button);
    ASSERT_TRUE(menuOpen());
    EXPECT_EQ(SceneHarness::toolTipShown(button).toStdString(), "") << "over the opened menu";
    key(Qt::Key_Escape);
    EXPECT_EQ(SceneHarness::toolTipShown(button).toStdString(), "") << "the pointer has not left";

    // By the keyboard, the pointer resting on the button too: the menu, then the settings
    // sheet from its first entry.
    QTest::mouseMove(&scene.window(), QPoint(500, 400));
    ASSERT_EQ(scene.tabTo(button), "");
    scene.hover(button);
    ASSERT_EQ(SceneHarness::toolTipShown(button).toStdString(), more);
    key(Qt::Key_Down);
    ASSERT_TRUE(menuOpen());
    EXPECT_EQ(SceneHarness::toolTipShown(button).toStdString(), "");
    key(Qt::Key_Return);
    ASSERT_TRUE(window.settingsShown());
    EXPECT_EQ(SceneHarness::toolTipShown(button).toStdString(), "") << "over the sheet's scrim";
}

// When the list changes under the keyboard's place (passkeys deleted after the confirmation),
// the place moves to a passkey: never to a token's header or the space after a section.
TEST_F(MainWindowSmallList, TheKeyboardsPlaceStaysOnAPasskeyWhenTheListChanges) {
    list()->forceActiveFocus();
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    ASSERT_NE(currentRow(), nullptr);
    ASSERT_EQ(currentRow()->credential->username, "carol");
    for (const auto& remaining : std::vector<std::vector<PasskeyCredentials>>{
             {passkey(1, "mail.example", "alice"), passkey(3, "bank.example", "carol")},
             {passkey(1, "mail.example", "alice")},
             {passkey(1, "mail.example", "alice"), passkey(2, "shop.example", "bob"), passkey(3, "bank.example", "carol")}}) {
        SCOPED_TRACE(remaining.size());
        fixture.drive(AppAction::updateCredentialsList{remaining});
        scene.render();
        const auto* current = currentRow();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->kind, PasskeyListModel::Passkey);
    }
}

// Both confirmations of the window start with the keyboard on their safe button, drawn as the
// default: Return there closes the confirmation and destroys nothing. Tab moves the keyboard,
// and the default's look, to the destructive button, which Return then presses.
TEST_F(MainWindowSmallList, ReturnInAConfirmationRunsOnlyTheButtonShownAsDefault) {
    struct Confirmation {
        const char* overlay;
        std::function<void()> ask;
        const char* destroyed;
    };
    const std::vector<Confirmation> confirmations = {
        {"deleteConfirmation",
         [&] {
             window.chooseRow(1);
             window.deletePressed();
         },
         "deleteButtonPressed(request: {token: T1, keys: 1})"},
        {"tokenDeleteConfirmation",
         [&] {
             window.chooseCard(1);
             window.tokenDetails()->deletePressed();
         },
         "deleteToken(T1)"},
    };
    const auto drawnAsDefault = [&](const char* overlay, const char* identifier) {
        auto* button = views::testing::SceneHarness::find(scene.find(QString::fromUtf8(overlay)),
                                                          QStringLiteral("alertButton_") + QString::fromUtf8(identifier));
        return button != nullptr && button->property("prominent").toBool();
    };
    // Whether the window asked for the destruction (the login sheet it opens sends its own).
    const auto destroyed = [&](const char* action) {
        const auto sent = fixture.sent();
        return std::find(sent.begin(), sent.end(), action) != sent.end();
    };
    for (const auto& confirmation : confirmations) {
        SCOPED_TRACE(confirmation.overlay);
        confirmation.ask();
        scene.render();
        ASSERT_NE(scene.find(QString::fromUtf8(confirmation.overlay)), nullptr);
        EXPECT_TRUE(drawnAsDefault(confirmation.overlay, "cancel"));
        EXPECT_FALSE(drawnAsDefault(confirmation.overlay, "delete"));
        key(Qt::Key_Return);
        EXPECT_EQ(scene.find(QString::fromUtf8(confirmation.overlay)), nullptr);
        EXPECT_FALSE(destroyed(confirmation.destroyed));

        confirmation.ask();
        scene.render();
        key(Qt::Key_Tab);
        EXPECT_TRUE(drawnAsDefault(confirmation.overlay, "delete"));
        EXPECT_FALSE(drawnAsDefault(confirmation.overlay, "cancel"));
        key(Qt::Key_Return);
        EXPECT_TRUE(destroyed(confirmation.destroyed));
        fixture.drive(AppAction::dismissLoginView{});
        window.chooseCard(0);
        scene.render();
    }
}

// The toolbar's "…" menu in either appearance: drawn in the window's own colours (its card and
// its separator lines, not the style's white box with a black frame), below its button and
// clear of the search field beside it.
TEST(MainWindowMenu, IsDrawnInTheWindowsColoursBesideTheSearchField) {
    for (const int appearance : {1, 2}) {
        SCOPED_TRACE(appearance == 1 ? "light" : "dark");
        WindowOverStore shown(appearance);
        auto& scene = shown.scene;
        const QImage closed = scene.render();
        auto* button = scene.find(QStringLiteral("menuButton"));
        auto* search = scene.find(QStringLiteral("searchField"));
        ASSERT_TRUE(button != nullptr && search != nullptr);
        // The toolbar is the window's card, with a separator line along its bottom.
        const QColor card = closed.pixelColor(button->mapToScene(QPointF(button->width() / 2, -4)).toPoint());
        const QColor separator = closed.pixelColor(QPoint(500, 51));

        button->forceActiveFocus();
        QTest::keyClick(&scene.window(), Qt::Key_Down);
        QTest::qWait(300); // the menu's opening transition
        const QImage open = scene.render();
        auto* entry = scene.find(QStringLiteral("masterPasswordMenuItem"));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->isVisible());
        // The menu's frame: the first entry with the menu's padding around it.
        const QRectF menu = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height())).adjusted(-5, -5, 5, 5);
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
        };
        const QColor inside = open.pixelColor(QPointF(menu.center().x(), menu.top() + 2).toPoint());
        EXPECT_TRUE(near(inside, card)) << inside.name().toStdString() << " is not the card " << card.name().toStdString();
        const QColor edge = open.pixelColor(QPointF(menu.center().x(), menu.top()).toPoint());
        EXPECT_TRUE(near(edge, separator)) << "frame " << edge.name().toStdString() << ", separator "
                                           << separator.name().toStdString();
        const QRectF field = search->mapRectToScene(QRectF(0, 0, search->width(), search->height()));
        EXPECT_LE(menu.right(), field.left() + 1) << "the menu covers the search field";
        EXPECT_GT(menu.top(), button->mapToScene(QPointF(0, button->height())).y());

        // The keyboard walks the entries; Escape closes the menu.
        QTest::keyClick(&scene.window(), Qt::Key_Escape);
        scene.render();
        EXPECT_FALSE(entry->isVisible());
    }
}

} // namespace
} // namespace keyvane::app
