// Renders the extension's views in their main states, light and dark, to PNG files named
// VIEW_STATE_APPEARANCE.png: scripts/screenshots runs it beside the shared views' program, and
// a test checks that each picture was written and is not blank.
//
// Usage: keyvane_ext_screenshots FOLDER         render into FOLDER
//        keyvane_ext_screenshots --check FOLDER  answer 0 when every expected picture is there
#include "../viewmodels/ExtensionPortRecorder.h"
#include "ExtensionScene.h"
#include "../../shared/views/QmlWarnings.h"

#include "credential_ext/viewmodels/PasskeyChoiceModel.h"
#include "credential_ext/viewmodels/RegistrationModel.h"
#include "flowkeep/VirtualClockExecutor.h"
#include "shared/dependencies/DependencyRegistry.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace keyvane::ext::views;
using namespace keyvane::ext::views::testing;

// One picture's recipe. The name goes into the file name, and `registration` picks
// RegistrationModel with MacRegistrationView over PasskeyChoiceModel with MacAuthView. `slice` and
// `login` fill the two ports, and `act` runs on the new model before the scene is built. By
// default `act` does nothing and `login` is empty.
struct Shot {
    QString name;
    bool registration = false;
    std::function<ExtensionSlice()> slice;
    std::function<void(ExtensionRootModel&, ExtensionPortRecorder&)> act = [](ExtensionRootModel&, ExtensionPortRecorder&) {};
    std::function<LoginSlice()> login = [] { return LoginSlice{}; };
};

// The labels are empty, and the serials tie each passkey to its token.
const TokenInfo first{"", "Varnel 3 NFC", "0A1B2C3D", "3.1.5.0", 65536, 40000, true};
const TokenInfo second{"", "Varnel Bio", "77F00D42", "2.0.1.1", 65536, 51200, true};

// Three passkeys for one site: two on the first token and one on the second, so the choice shows
// two token sections. The third user name is not in Latin script.
ExtensionSlice passkeys() {
    ExtensionSlice slice;
    slice.tokens = {first, second};
    slice.credentials = {
        PasskeyCredentials{{1}, "example.com", "alice@example.com", {1}, first.serial},
        PasskeyCredentials{{2}, "example.com", "alice.work@example.com", {2}, first.serial},
        PasskeyCredentials{{3}, "example.com", "Алиса", {3}, second.serial},
    };
    return slice;
}

// A registration request without a purpose, so no login sheet shows.
ExtensionSlice registration() {
    ExtensionSlice slice;
    slice.hasRegistration = true;
    slice.registrationUserName = "alice@example.com";
    slice.registrationRelyingParty = "example.com";
    return slice;
}

// A registration whose login the token has taken, waiting on the token.
ExtensionSlice registrationWaiting(RegistrationWait wait) {
    auto slice = registration();
    slice.purpose = LoginPurposeKind::completeRegistration;
    slice.registrationWait = wait;
    return slice;
}

// The login sheet of a registration whose PIN the token has taken.
LoginSlice registrationLogin() {
    LoginSlice login;
    login.login.loginDisplayViewState = LoginDisplayViewState::enterPin{first};
    login.login.connectedTokens.insert(first);
    login.login.tokensReported = true;
    login.login.verificationStatus = PinVerificationStatus::success{};
    return login;
}

// A site's name too long for the labels: they show its end, which names the site.
const std::string longSite = "sso.eu-west.login.accounts.an-uncommonly-long-subdomain.identity.example.net";

// Thirteen shots, each rendered in both appearances, make 26 files. `check` walks this same list,
// so an entry added here is expected there too.
std::vector<Shot> shots() {
    return {
        {"auth_passkeys", false, passkeys,
         [](ExtensionRootModel& model, ExtensionPortRecorder&) { static_cast<PasskeyChoiceModel&>(model).moveChoice(1); }},
        {"auth_not-found", false, passkeys,
         [](ExtensionRootModel& model, ExtensionPortRecorder&) {
             // No user name or site in `passkeys()` contains "shop", so the choice shows its
             // not-found content.
             static_cast<PasskeyChoiceModel&>(model).setSearchText(QStringLiteral("shop"));
         }},
        {"auth_empty", false, [] { return ExtensionSlice{}; }},
        // Known tokens without a passkey for the site.
        {"auth_empty-no-site-passkey", false,
         [] {
             auto slice = passkeys();
             slice.credentials.clear();
             return slice;
         }},
        // A request naming a passkey that the known tokens do not hold, though they hold others
        // of the site: the alert over the choice that says so.
        {"auth_named-passkey-missing", false,
         [] {
             auto slice = passkeys();
             // The count is taken before the list is cleared, which would make it 0. The site
             // keeps three passkeys while none is offered.
             slice.sitePasskeys = slice.credentials.size();
             slice.credentials.clear();
             slice.alert = AppAlert::credsNotFound;
             return slice;
         }},
        {"auth_login", false,
         [] {
             auto slice = passkeys();
             // With the purpose `auth`, the login sheet is up over the choice; its PIN pane comes
             // from the `login` function below.
             slice.purpose = LoginPurposeKind::auth;
             return slice;
         },
         [](ExtensionRootModel&, ExtensionPortRecorder&) {},
         [] {
             LoginSlice login;
             login.login.loginDisplayViewState = LoginDisplayViewState::enterPin{first};
             return login;
         }},
        {"auth_alert", false,
         [] {
             auto slice = passkeys();
             slice.alert = AppAlert::connectionLost;
             return slice;
         }},
        {"auth_long-site", false,
         [] {
             auto slice = passkeys();
             for (auto& passkey : slice.credentials) {
                 // Every passkey gets the long site, so each row's label must cut it.
                 passkey.relyingPartyId = longSite;
             }
             return slice;
         }},
        {"registration_request", true, registration},
        {"registration_long-site", true,
         [] {
             auto slice = registration();
             slice.registrationRelyingParty = longSite;
             return slice;
         }},
        {"registration_waiting-other", true, [] { return registrationWaiting(RegistrationWait::otherRegistration); },
         [](ExtensionRootModel&, ExtensionPortRecorder&) {}, registrationLogin},
        {"registration_making-key", true, [] { return registrationWaiting(RegistrationWait::keyGeneration); },
         [](ExtensionRootModel&, ExtensionPortRecorder&) {}, registrationLogin},
        {"registration_alert-exists", true,
         [] {
             auto slice = registration();
             slice.alert = AppAlert::credsAlreadyExists;
             return slice;
         }},
    };
}

// Each name goes into the file name; the number beside it is passed to `extensionScene`.
const std::vector<std::pair<QString, int>> appearances = {{"light", 1}, {"dark", 2}};

// For example, "auth_passkeys" in "dark" gives extension_auth_passkeys_dark.png.
QString fileName(const Shot& shot, const QString& appearance) {
    return "extension_" + shot.name + "_" + appearance + ".png";
}

// Each picture gets a fresh executor, port and model, so nothing carries over between shots or
// appearances. The first save that fails returns 1, and the remaining pictures are not written.
int render(const QDir& folder) {
    for (const auto& shot : shots()) {
        for (const auto& [appearance, value] : appearances) {
            flowkeep::VirtualClockExecutor executor;
            ExtensionPortRecorder port(shot.slice());
            port.login.published.set(shot.login());
            std::unique_ptr<ExtensionRootModel> model;
            if (shot.registration) {
                model = std::make_unique<RegistrationModel>(port, executor);
            } else {
                model = std::make_unique<PasskeyChoiceModel>(port, executor);
            }
            // `act` runs before the size is chosen, because the size reads `loginSheetShown()`.
            shot.act(*model, port);
            // The registration view grows to hold the login sheet while it shows.
            const QSize size = !shot.registration ? QSize(464, 512)
                               : model->loginSheetShown() ? QSize(416, 395)
                                                          : QSize(352, 384);
            auto scene = extensionScene(shot.registration ? "MacRegistrationView" : "MacAuthView", model.get(), size,
                                        value, false);
            // Queued work on the virtual clock is drained, then Qt gets 100 ms of events, before
            // the scene is drawn.
            executor.runUntilIdle();
            QTest::qWait(100);
            const QString path = folder.filePath(fileName(shot, appearance));
            if (!scene.render().save(path)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(path));
                return 1;
            }
            // Each written path goes to stdout; failures go to stderr.
            std::printf("%s\n", qPrintable(path));
        }
    }
    return 0;
}

// A file counts as missing when `pictureDrawn` rejects it. Any missing picture makes the answer 1.
int check(const QDir& folder) {
    int missing = 0;
    for (const auto& shot : shots()) {
        for (const auto& appearance : appearances) {
            missing += keyvane::views::testing::pictureDrawn(folder.filePath(fileName(shot, appearance.first))) ? 0 : 1;
        }
    }
    return missing == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Both variables are set before QGuiApplication is constructed, which reads them, so rendering
    // needs no display and no GPU.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    keyvane::Dependencies::setContext(keyvane::DependencyContext::test);
    QGuiApplication application(argc, argv);
    // A fixed font, so the text in the pictures does not depend on the system's default font.
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    const auto arguments = QGuiApplication::arguments();
    // One argument renders and "--check FOLDER" checks; any other count of arguments prints the
    // usage and returns 2.
    const bool checking = arguments.size() == 3 && arguments[1] == QStringLiteral("--check");
    if (!checking && arguments.size() != 2) {
        std::fprintf(stderr, "usage: keyvane_ext_screenshots [--check] FOLDER\n");
        return 2;
    }
    QDir folder(arguments.last());
    if (checking) {
        return check(folder);
    }
    // `mkpath(".")` creates the folder and any missing parents. Only rendering needs it, since
    // checking reads what is there.
    if (!folder.mkpath(QStringLiteral("."))) {
        return 1;
    }
    // A picture drawn while QML warned may show a broken view: the run fails.
    int warnings = 0;
    // Every QML warning is counted during rendering.
    keyvane::views::testing::failOnQmlWarnings([&warnings](const QString&) { ++warnings; });
    const int status = render(folder);
    // A failed save or any warning fails the run, even though all pictures may have been written.
    return status != 0 || warnings > 0 ? 1 : 0;
}
