// Renders every shared view in its main states, light and dark, to PNG files named after the
// view and the state: scripts/screenshots runs it for people to look at, and a test checks
// that each picture was written and is not blank (the pictures are never compared).
//
// Usage: keyvane_screenshots FOLDER         render into FOLDER
//        keyvane_screenshots --check FOLDER  answer 0 when every expected picture is there
#include "QmlWarnings.h"
#include "SceneHarness.h"
#include "shared/files/FileError.h"
#include "../viewmodels/ViewModelFixture.h"

#include "keyvane/viewmodels/AboutViewModel.h"
#include "keyvane/viewmodels/MainWindowModel.h"
#include "keyvane/viewmodels/StartupRefusalModel.h"
#include "shared/storage/Sqlite.h"
#include "keyvane/viewmodels/OnboardingViewModel.h"
#include "keyvane/views/MainWindowViews.h"
#include "shared/biometrics/LAContextWrapper.h"
#include "shared/dependencies/DependencyRegistry.h"
#include "shared/viewmodels/BiometricPromptModel.h"
#include "shared/viewmodels/LoginSheetModel.h"
#include "shared/viewmodels/SettingsSheetModel.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QSet>
#include <QTest>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace keyvane;
using namespace keyvane::views;
using namespace keyvane::views::testing;
using Display = LoginDisplayViewState;

// One picture's recipe. `state` seeds the store, `act` runs once the view is up, and the first
// callback that is set picks the view: makeScene, then windowAct, promptAct, settingsAct, and
// otherwise the login sheet. A shot that needs no action on its view still passes a do-nothing
// callback (as settings_off does) because the callback being present is what chooses the view.
// Shots are built positionally, so `{}` fills each slot a shot leaves unused.
struct Shot {
    // The start of the file name; fileName adds the appearance and the extension.
    QString name;
    // Called once per appearance, so the light and dark pictures each start from a fresh
    // StoreFixture.
    std::function<AppState()> state;
    // What happens on screen after the sheet appears, before the picture.
    std::function<void(StoreFixture&, SceneHarness&)> act = [](StoreFixture&, SceneHarness&) {};
    // For the settings sheet: what the user did on it.
    std::function<void(SettingsSheetModel&)> settingsAct = {};
    // For the fingerprint prompt: the check that shows it.
    std::function<void(BiometricPromptModel&)> promptAct = {};
    // For the main window: what the user did in it.
    std::function<void(app::MainWindowModel&)> windowAct = {};
    // A view of its own: makes its model (kept in `model`) and the scene that shows it.
    std::function<std::unique_ptr<SceneHarness>(StoreFixture&, int appearance, std::unique_ptr<QObject>& model)>
        makeScene = {};
};

// The settings sheet shown over a given master-password state; `prompt` also shows the
// master-password input.
AppState settings(MasterPasswordState masterPassword, bool prompt) {
    AppState state;
    state.masterPasswordState = masterPassword;
    state.navigationState.showSettings = true;
    state.navigationState.masterPassInputState.isShown = prompt;
    // Any state other than disabled also records tpm as the PIN cache's protection.
    if (masterPassword != MasterPasswordState::disabled) {
        state.pinCacheState.protection = DeviceKeyBackend::tpm;
    }
    return state;
}

// The login sheet on a given display; the display is moved into the state, and the master password
// stays disabled unless the caller passes a state.
AppState login(Display display, MasterPasswordState masterPassword = MasterPasswordState::disabled) {
    AppState state;
    state.loginViewState.loginDisplayViewState = std::move(display);
    state.masterPasswordState = masterPassword;
    return state;
}

// The three tokens the login shots list. The last one is the one named unsupported, and its final
// field is false where the other two have true.
const TokenInfo first{"", "Varnel 3 NFC", "0A1B2C3D", "3.1.5.0", 65536, 40000, true};
const TokenInfo second{"", "Varnel Bio", "77F00D42", "2.0.1.1", 65536, 51200, true};
const TokenInfo unsupported{"", "Смарт-карта ГОСТ", "D00D0001", "1.0.0.0", 32768, 1000, false};

// Two tokens with passkeys and one without, as the main window lists them.
AppState withPasskeys() {
    // Three passkeys carry the first token's serial and three carry the second's. None carries the
    // unsupported token's serial, so that token lists no passkeys.
    AppState state;
    // A copy of `first` that differs only in its first field, so the list shows that field for
    // this token.
    const TokenInfo labelled{"Рабочий", "Varnel 3 NFC", "0A1B2C3D", "3.1.5.0", 65536, 40000, true};
    state.credentialListState.tokens = {labelled, second, unsupported};
    // The one-byte id fills both Bytes fields. The serial ties the passkey to the token whose
    // third field matches it.
    const auto passkey = [](std::uint8_t id, const std::string& serial, const char* site, const char* user) {
        return PasskeyCredentials{Bytes{id}, site, user, Bytes{id}, serial};
    };
    state.credentialListState.credentials = {
        passkey(1, "0A1B2C3D", "mail.example.com", "alice@example.com"),
        passkey(2, "0A1B2C3D", "shop.example.org", "alice"),
        passkey(3, "0A1B2C3D", "bank.example", "Алиса Петрова"),
        passkey(4, "77F00D42", "code.example.net", "alice.dev"),
        passkey(5, "77F00D42", "video.example", "a.petrova"),
        // Too long for its row: it shows its end, which names the site.
        passkey(6, "77F00D42",
                "sso.eu-west.login.accounts.an-uncommonly-long-subdomain-chosen-by-the-site-for-its-sign-ins."
                "identity.example.net",
                "a.petrova"),
    };
    return state;
}

// Sends each byte of a zero-terminated string as one key click, in order; an empty string sends
// nothing.
void type(SceneHarness& scene, const char* text) {
    for (const char* c = text; *c != 0; ++c) {
        QTest::keyClick(&scene.window(), *c);
    }
}

// The login, settings, fingerprint-prompt and main-window shots; onboardingShots adds the rest.
std::vector<Shot> shots() {
    // Builds an `act` that reports the given tokens as connected in one batch. An empty list still
    // drives a report, which is what separates login_no-token from login_looking-for-tokens.
    const auto connected = [](std::vector<TokenInfo> tokens) {
        // Captures the tokens by value, because the returned callback outlives this call.
        return [tokens](StoreFixture& fixture, SceneHarness&) {
            std::vector<TokenMonitoringEvent> events;
            for (const auto& token : tokens) {
                events.push_back(TokenMonitoringEvent::addConnectedToken{token});
            }
            fixture.driveTokenEvents(std::move(events));
        };
    };
    return {
        // Before the sheet's first token report; its words fade in once the wait lasts.
        {"login_looking-for-tokens", [] { return login(Display::waitForAnyToken{}); },
         [](StoreFixture&, SceneHarness&) { QTest::qWait(500); }},
        {"login_no-token", [] { return login(Display::waitForAnyToken{}); }, connected({})},
        {"login_token-list", [] { return login(Display::tokenList{}); }, connected({first, second, unsupported})},
        {"login_token-list-unfolded", [] { return login(Display::tokenList{}); },
         [connected](StoreFixture& fixture, SceneHarness& scene) {
             // Connects the tokens first so the fold button exists, then emits its clicked signal
             // directly. If no item has that name, the list is drawn folded.
             connected({first, second, unsupported})(fixture, scene);
             if (auto* fold = scene.find("unsupportedFoldButton")) {
                 fold->metaObject()->invokeMethod(fold, "clicked");
             }
         }},
        {"login_token-list-unsupported-only", [] { return login(Display::tokenList{}); }, connected({unsupported})},
        {"login_token-wait", [] { return login(Display::waitForSpecificToken{first}); }, connected({})},
        {"login_token-wait-other-token", [] { return login(Display::waitForSpecificToken{first}); },
         [connected](StoreFixture& fixture, SceneHarness& scene) {
             // With the second token connected while the sheet waits for the first, advancing the
             // fake clock by one noticeStep lets the sheet react to the other token before the
             // picture.
             connected({second})(fixture, scene);
             fixture.executor.advance(LoginSheetModel::noticeStep);
         }},
        {"login_pin", [] { return login(Display::enterPin{first}); }},
        {"login_pin-wrong", [] { return login(Display::enterPin{first}); },
         [](StoreFixture& fixture, SceneHarness& scene) {
             // The wrong-PIN status goes in before typing, so the picture shows the error together
             // with four typed digits.
             fixture.drive(AppAction::updatePinVerificationStatus{PinVerificationStatus::incorrect{2}});
             type(scene, "1234");
         }},
        // The master password unlocked the cache, which keeps no PIN of this token.
        {"login_pin-not-saved",
         [] {
             // Starts from the PIN display with the master password enabled, then marks the login
             // as passed by it while the stored PIN is absent.
             auto state = login(Display::enterPin{first}, MasterPasswordState::enabled);
             state.loginViewState.authStatus = LoginAuthStatus::passedByMasterPassword;
             state.loginViewState.storedPinState = StoredPinState::absent;
             return state;
         }},
        {"login_master-password", [] { return login(Display::enterMasterPassword{first}, MasterPasswordState::enabled); },
         [](StoreFixture&, SceneHarness& scene) { type(scene, "123"); }},
        {"login_master-password-wrong",
         [] {
             // A master-password display with the invalidPass error set directly in the state
             // instead of reached by typing.
             auto state = login(Display::enterMasterPassword{first}, MasterPasswordState::enabled);
             state.loginViewState.masterPassAuthError = MasterPassAuthError::invalidPass{3};
             return state;
         }},
        {"login_touch", [] { return login(Display::waitForTouch{30}); }},
        {"settings_off", [] { return settings(MasterPasswordState::disabled, false); }, {}, [](SettingsSheetModel&) {}},
        {"settings_on", [] { return settings(MasterPasswordState::enabledWithBio, false); }, {}, [](SettingsSheetModel&) {}},
        // Tab has taken the keyboard to the biometry switch: its ring round the track.
        {"settings_on-switch-keyboard", [] { return settings(MasterPasswordState::enabledWithBio, false); },
         [](StoreFixture&, SceneHarness& scene) { (void)scene.tabTo(scene.find(QStringLiteral("biometrySwitch"))); },
         [](SettingsSheetModel&) {}},
        {"settings_prompt",
         [] {
             // Shows the master-password input over the settings sheet, with the invalidPass error
             // already set.
             auto state = settings(MasterPasswordState::enabled, true);
             state.navigationState.masterPassInputState.error = MasterPassAuthError::invalidPass{4};
             return state;
         },
         {}, [](SettingsSheetModel&) {}},
        {"settings_new-password", [] { return settings(MasterPasswordState::disabled, false); }, {},
         [](SettingsSheetModel& sheet) {
             // Turns the password on, then types into the double input the sheet makes for it.
             sheet.turnOn();
             sheet.doubleInput()->type(QStringLiteral("1234"));
         }},
        {"settings_turn-off", [] { return settings(MasterPasswordState::enabled, false); }, {},
         [](SettingsSheetModel& sheet) { sheet.askToTurnOff(); }},
        {"biometric-prompt_waiting", [] { return AppState{}; }, {}, {},
         [](BiometricPromptModel& prompt) { prompt.show(LAContextWrapper::localizedReason, [] {}); }},
        {"login_alert-pin-locked",
         [] {
             auto state = login(Display::enterPin{first});
             state.navigationState.alert = AppAlert::pinLocked;
             return state;
         }},
        // The main window.
        {"window_empty", [] { return AppState{}; }, {}, {}, {}, [](app::MainWindowModel&) {}},
        {"window_synchronised-no-passkeys",
         [] {
             AppState state;
             state.credentialListState.tokens = {second};
             return state;
         },
         {}, {}, {}, [](app::MainWindowModel&) {}},
        {"window_passkeys", withPasskeys, {}, {}, {}, [](app::MainWindowModel&) {}},
        {"window_selection", withPasskeys, {}, {}, {},
         [](app::MainWindowModel& window) {
             // chooseRow followed by toggleRow on another index gives the selection this picture
             // shows.
             window.chooseRow(1);
             window.toggleRow(3);
         }},
        // The keyboard on a selected passkey: the ring inside the selection.
        {"window_selection-keyboard", withPasskeys,
         [](StoreFixture&, SceneHarness& scene) {
             // Focus is forced with Qt::TabFocusReason, the reason a Tab press gives, and Return
             // then acts on the row that holds focus. If the list is not found, the picture is
             // taken without any key.
             if (auto* list = scene.find(QStringLiteral("passkeyList"))) {
                 list->forceActiveFocus(Qt::TabFocusReason);
                 QTest::keyClick(&scene.window(), Qt::Key_Return);
             }
         },
         {}, {}, [](app::MainWindowModel&) {}},
        // Tab has taken the keyboard to the destructive button, now drawn as the default.
        {"window_delete-confirmation-keyboard", withPasskeys,
         [](StoreFixture&, SceneHarness& scene) {
             // Return and Delete on the focused list bring up the confirmation. render lays out a
             // frame so its buttons are in place before Tab moves focus among them.
             if (auto* list = scene.find(QStringLiteral("passkeyList"))) {
                 list->forceActiveFocus(Qt::TabFocusReason);
                 QTest::keyClick(&scene.window(), Qt::Key_Return);
                 QTest::keyClick(&scene.window(), Qt::Key_Delete);
                 scene.render();
                 QTest::keyClick(&scene.window(), Qt::Key_Tab);
             }
         },
         {}, {}, [](app::MainWindowModel&) {}},
        {"window_menu", withPasskeys,
         [](StoreFixture&, SceneHarness& scene) {
             // The Down key goes to the menu button only after it holds focus.
             if (auto* button = scene.find(QStringLiteral("menuButton"))) {
                 button->forceActiveFocus();
                 QTest::keyClick(&scene.window(), Qt::Key_Down);
             }
         },
         {}, {}, [](app::MainWindowModel&) {}},
        {"window_tooltip", withPasskeys,
         [](StoreFixture&, SceneHarness& scene) {
             // hover renders and moves the pointer in from outside the button; the 800 ms wait is
             // real time, because the tooltip delay is not run on the fixture's executor.
             if (auto* button = scene.find(QStringLiteral("syncButton"))) {
                 scene.hover(button);
                 QTest::qWait(800); // the pause before a tooltip shows
             }
         },
         {}, {}, [](app::MainWindowModel&) {}},
        {"window_search-not-found", withPasskeys, {}, {}, {},
         [](app::MainWindowModel& window) { window.setSearchText(QStringLiteral("nowhere")); }},
        {"window_token-details", withPasskeys, {}, {}, {}, [](app::MainWindowModel& window) { window.chooseCard(1); }},
        {"window_token-without-passkeys", withPasskeys, {}, {}, {},
         [](app::MainWindowModel& window) { window.chooseCard(3); }},
        {"window_delete-confirmation", withPasskeys, {}, {}, {},
         [](app::MainWindowModel& window) {
             // Selects rows and presses delete through the model, so the confirmation appears
             // without any key.
             window.chooseRow(1);
             window.toggleRow(2);
             window.deletePressed();
         }},
        {"window_token-delete-confirmation", withPasskeys, {}, {}, {},
         [](app::MainWindowModel& window) {
             // Chooses a token card and asks for deletion through that card's details model.
             window.chooseCard(2);
             window.tokenDetails()->deletePressed();
         }},
        {"window_alert-file",
         [] {
             // The passkey list behind a file-error alert whose long path tests how the alert
             // wraps.
             auto state = withPasskeys();
             state.navigationState.alert = AppAlert(AnyError(FileError(
                 "/home/alice/.local/share/keyvane/group.Keyvane.shared/credential-identities.json",
                 "is a symbolic link; refused", FileError::Kind::symbolicLink)));
             return state;
         },
         {}, {}, {}, [](app::MainWindowModel&) {}},
        {"window_alert",
         [] {
             auto state = withPasskeys();
             state.navigationState.alert = AppAlert::connectionLost;
             return state;
         },
         {}, {}, {}, [](app::MainWindowModel&) {}},
    };
}

// A view of the main window's module over its model.
std::unique_ptr<SceneHarness> mainWindowScene(const QString& viewType, QObject* model, QSize size, int appearance) {
    // A harness over the Keyvane.MainWindow module: its install function registers the module's
    // types on the harness's engine, and the model is the only property passed. The raw pointer
    // must outlive the harness; each caller keeps the owner in `model`.
    return std::make_unique<SceneHarness>(
        QStringLiteral("Keyvane.MainWindow"), [](QQmlEngine& engine) { app::installMainWindowViews(engine); }, viewType,
        QVariantMap{{QStringLiteral("model"), QVariant::fromValue(model)}}, size, appearance);
}

// The onboarding layer at each step, and the About sheet.
class OnboardingScene : public QObject {
public:
    // `port` is declared before `model`, so it is built first and is ready when the model is
    // constructed with it. Deriving from QObject lets the pair be held in the QObject slot that
    // render keeps.
    explicit OnboardingScene(StoreFixture& fixture) : port(fixture.store), model(port, fixture.executor) {}
    app::StoreOnboardingPort<AppState, AppAction> port;
    app::OnboardingViewModel model;
};

// Takes every address, or none (a desktop without a program for the address's scheme).
class NoOpener final : public app::UrlOpener {
public:
    // Defaults to taking every address.
    explicit NoOpener(bool takes = true) : takes_(takes) {}
    // Reports whether the address was taken, without opening anything.
    bool open(const QUrl&) override { return takes_; }

private:
    bool takes_;
};

// The About sheet over an opener that takes addresses or not; `act` presses what it says.
auto aboutScene(bool opens, std::function<void(app::AboutViewModel&)> act = {}) {
    // The two openers are static, so they outlive every AboutViewModel that refers to one of them,
    // across all shots and appearances.
    return [opens, act](StoreFixture&, int appearance, std::unique_ptr<QObject>& model) {
        static NoOpener takes(true);
        static NoOpener refuses(false);
        // The model is built and acted on before its view exists, so the view first appears
        // already in the state that `act` left.
        auto about = std::make_unique<app::AboutViewModel>(
            app::BuildInfo{"0.1.0", "151", "5547086bc8"},
            app::AboutConfiguration{"docs.placeholder-address.example", "0", "privacy.placeholder-address.example",
                                    "terms.placeholder-address.example", "+1 (555) 010-0100"},
            opens ? static_cast<app::UrlOpener&>(takes) : refuses);
        if (act) {
            act(*about);
        }
        // The harness gets a raw pointer; ownership then passes to `model`, which render keeps
        // until the harness is gone.
        auto harness = mainWindowScene(QStringLiteral("MacAboutView"), about.get(), QSize(416, 464), appearance);
        model = std::move(about);
        return harness;
    };
}

std::vector<Shot> onboardingShots() {
    // Builds a makeScene for one onboarding step. The biometry type and the first launch are
    // driven into the store before the model exists, and the optional status after them.
    const auto onboarding = [](std::optional<OnboardingStatus> status, BiometryType biometry,
                               std::function<void(app::OnboardingViewModel&)> act = {}) {
        return [status, biometry, act](StoreFixture& fixture, int appearance, std::unique_ptr<QObject>& model) {
            fixture.drive(AppAction::updateBiometryType{biometry});
            fixture.drive(AppAction::firstLaunch{});
            if (status) {
                fixture.drive(AppAction::updateOnboardingStatus{*status});
            }
            // Constructed after the store holds the driven state.
            auto scene = std::make_unique<OnboardingScene>(fixture);
            // Advances the fake clock by a second so the logo's first-start sequence is over
            // before any action or picture.
            fixture.executor.advance(std::chrono::seconds(1)); // the logo's first-start sequence
            if (act) {
                act(scene->model);
            }
            // The view is given the model inside OnboardingScene, and the whole scene object is
            // handed to `model` so both stay alive.
            auto harness = mainWindowScene(QStringLiteral("MacOnboardingView"), &scene->model, QSize(720, 520), appearance);
            model = std::move(scene);
            return harness;
        };
    };
    return {
        {"onboarding_1-extension", [] { return AppState{}; }, {}, {}, {}, {},
         onboarding(OnboardingStatus::enableExtension, BiometryType::touchID)},
        {"onboarding_2-pay-attention", [] { return AppState{}; }, {}, {}, {}, {},
         onboarding(OnboardingStatus::payAttention, BiometryType::touchID)},
        {"onboarding_3-master-password", [] { return AppState{}; }, {}, {}, {}, {},
         onboarding(OnboardingStatus::masterPassword, BiometryType::touchID)},
        {"onboarding_3-master-password-sheet", [] { return AppState{}; }, {}, {}, {}, {},
         onboarding(OnboardingStatus::masterPassword, BiometryType::touchID,
                    [](app::OnboardingViewModel& model) {
                        // pressPrimary opens the master-password sheet, and typing into its input
                        // shows three typed characters.
                        model.pressPrimary();
                        model.masterPasswordInput()->type(QStringLiteral("123"));
                    })},
        {"onboarding_4-biometry", [] { return AppState{}; }, {}, {}, {}, {},
         onboarding(OnboardingStatus::biometry, BiometryType::touchID)},
        {"onboarding_4-biometry-no-sensor", [] { return AppState{}; }, {}, {}, {}, {},
         onboarding(OnboardingStatus::biometry, BiometryType::none)},
        {"onboarding_5-completed", [] { return AppState{}; }, {}, {}, {}, {},
         onboarding(OnboardingStatus::completed, BiometryType::touchID)},
        {"about", [] { return AppState{}; }, {}, {}, {}, {}, aboutScene(true)},
        // No program takes the address: the note over the sheet, with the address to copy.
        {"about-no-phone-program", [] { return AppState{}; }, {}, {}, {}, {},
         aboutScene(false, [](app::AboutViewModel& about) { about.call(); })},
        {"about-no-browser", [] { return AppState{}; }, {}, {}, {}, {},
         aboutScene(false, [](app::AboutViewModel& about) { about.openLink(0); })},
        // The window of a start refused on a damaged records file, with a long folder path.
        {"startup-refusal", [] { return AppState{}; }, {}, {}, {}, {},
         [](StoreFixture&, int appearance, std::unique_ptr<QObject>& model) {
             // A SQLite error and a long folder path are given directly to the refusal model; the
             // store plays no part in this view.
             auto refusal = std::make_unique<app::StartupRefusalModel>(
                 SqliteError(SQLITE_NOTADB, "file is not a database"),
                 "/home/someone-with-a-long-name/.local/share/keyvane/group.Keyvane.shared");
             auto harness = mainWindowScene(QStringLiteral("StartupRefusalView"), refusal.get(), QSize(440, 260),
                                            appearance);
             model = std::move(refusal);
             return harness;
         }},
    };
}

// render and check both build this same list, so check expects exactly the names render writes.
std::vector<Shot> allShots() {
    auto all = shots();
    for (auto& shot : onboardingShots()) {
        all.push_back(std::move(shot));
    }
    return all;
}

// The name used in file names, and the Theme.Appearance value given to the harness (1 light, 2
// dark).
const std::vector<std::pair<QString, int>> appearances = {{"light", 1}, {"dark", 2}};

// For example, login_pin in dark gives "login_pin_dark.png".
QString fileName(const Shot& shot, const QString& appearance) {
    return shot.name + "_" + appearance + ".png";
}

// Writes one picture per shot and appearance and prints each path. It returns 1 at the first
// picture that cannot be saved, so the pictures after it are not written.
int render(const QDir& folder) {
    for (const auto& shot : allShots()) {
        for (const auto& [appearance, value] : appearances) {
            // Every picture gets its own store seeded from the shot's state, so one shot's actions
            // never reach another.
            StoreFixture fixture(shot.state());
            std::unique_ptr<QObject> model;
            // Declared after `model`, so the harness is always destroyed before the model it
            // shows.
            std::unique_ptr<SceneHarness> harness;
            // The order of these tests is the order of precedence described on Shot.
            if (shot.makeScene) {
                harness = shot.makeScene(fixture, value, model);
            } else if (shot.windowAct) {
                // The model is made and acted on before the harness, so the main view appears
                // already showing the result of windowAct.
                auto window = std::make_unique<app::MainWindowModel>(fixture.windowPort, fixture.executor);
                shot.windowAct(*window);
                harness = std::make_unique<SceneHarness>(
                    QStringLiteral("Keyvane.MainWindow"), [](QQmlEngine& engine) { app::installMainWindowViews(engine); },
                    QStringLiteral("MacMainView"), QVariantMap{{QStringLiteral("model"), QVariant::fromValue(window.get())}},
                    sceneSize(window_sizes::mainWindow), value);
                model = std::move(window);
            } else if (shot.promptAct) {
                auto prompt = std::make_unique<BiometricPromptModel>(fixture.executor);
                shot.promptAct(*prompt);
                harness = std::make_unique<SceneHarness>(QStringLiteral("BiometricPromptView"),
                                                         QVariantMap{{QStringLiteral("prompt"), QVariant::fromValue(prompt.get())}},
                                                         sceneSize(window_sizes::biometricPrompt), value);
                model = std::move(prompt);
            } else if (shot.settingsAct) {
                // Uses the fixture's main port and its settings port, and acts before the view
                // exists.
                auto sheet = std::make_unique<SettingsSheetModel>(fixture.port, fixture.settingsPort, fixture.executor);
                shot.settingsAct(*sheet);
                harness = std::make_unique<SceneHarness>(QStringLiteral("MasterPasswordSettingsSheet"),
                                                         QVariantMap{{QStringLiteral("model"), QVariant::fromValue(sheet.get())}},
                                                         QSize(464, 512), value);
                model = std::move(sheet);
            } else {
                // The fallback: a login sheet whose model reads the seeded store through the
                // fixture's port.
                auto sheet = std::make_unique<LoginSheetModel>(fixture.port, fixture.executor);
                harness = std::make_unique<SceneHarness>(QStringLiteral("LoginSheet"),
                                                         QVariantMap{{QStringLiteral("model"), QVariant::fromValue(sheet.get())}},
                                                         QSize(416, 395), value);
                model = std::move(sheet);
            }
            auto& scene = *harness;
            // Runs the work queued while the model and view were made before `act` runs, then
            // again for whatever `act` queued.
            fixture.executor.runUntilIdle();
            if (shot.act) {
                shot.act(fixture, scene);
            }
            fixture.executor.runUntilIdle();
            // Let the views' own transitions finish before the picture.
            QTest::qWait(300);
            const QString path = folder.filePath(fileName(shot, appearance));
            // render draws a fresh frame, which is then saved as a PNG file chosen by its
            // extension.
            if (!scene.render().save(path)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(path));
                return 1;
            }
            std::printf("%s\n", qPrintable(path));
            // Drops the scene explicitly before the next iteration builds another window.
            harness.reset();
        }
    }
    return 0;
}

// Checks every expected file instead of stopping at the first bad one; pictureDrawn prints a line
// for each one that is missing or blank. For example, two bad files give missing = 2 and an answer
// of 1.
int check(const QDir& folder) {
    int missing = 0;
    for (const auto& shot : allShots()) {
        for (const auto& [appearance, value] : appearances) {
            missing += pictureDrawn(folder.filePath(fileName(shot, appearance))) ? 0 : 1;
        }
    }
    return missing == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Both variables are set before QGuiApplication exists, because the platform and the
    // scene-graph backend are chosen when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    // Chooses the test context for dependencies before any model is made.
    Dependencies::setContext(DependencyContext::test);
    QGuiApplication application(argc, argv);
    // One pinned font that covers Latin and Cyrillic, so pictures look the same everywhere.
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    // The arguments include the program's name, so "--check FOLDER" makes three entries and a
    // plain FOLDER makes two.
    const auto arguments = QGuiApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--check")) {
        return check(QDir(arguments[2]));
    }
    // Any other count is a usage error, answered with 2 so it can be told apart from a failed
    // render.
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: keyvane_screenshots [--check] FOLDER\n");
        return 2;
    }
    QDir folder(arguments[1]);
    // mkpath(".") creates the folder and any missing parents, and succeeds if the folder already
    // exists.
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(arguments[1]));
        return 1;
    }
    // A picture drawn while QML warned may show a broken view: the run fails.
    int warnings = 0;
    // Counts QML warnings across the whole render without stopping it, so every picture is still
    // written.
    failOnQmlWarnings([&warnings](const QString&) { ++warnings; });
    const int status = render(folder);
    // The run fails if a picture could not be written or if any QML warning was counted.
    return status != 0 || warnings > 0 ? 1 : 0;
}
