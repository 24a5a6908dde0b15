#include "keyvane/app/ProgramWindow.h"

#include "keyvane/app/ProgramInfo.h"
#include "keyvane/middlewares/ApplicationActivity.h"
#include "keyvane/uitesting/UiTestProbe.h"
#include "keyvane/viewmodels/StartupRefusalModel.h"
#include "keyvane/views/MainWindowViews.h"
#include "shared/files/GroupDirectory.h"
#include "shared/identities/CredentialIdentityStore.h"
#include "shared/redux/AppAlert.h"
#include "shared/viewmodels/ConfirmationBridge.h"
#include "shared/views/Views.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlComponent>
#include <QQuickWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace keyvane::app {

void ProgramWindow::setUpApplication() {
    QGuiApplication::setApplicationName("Keyvane");
    // The desktop entry's name (the window's application id on Wayland) and the program's logo
    // as the window's icon, so a desktop shows the program's own icon beside its window.
    QGuiApplication::setDesktopFileName(QStringLiteral(KEYVANE_APP_ID));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Keyvane/MainWindow/images/logo.svg")));
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
}

ProgramWindow::ProgramWindow(flowkeep::MainExecutor& executor)
    // Turning the extension on asks the user in the window: the middleware's pool task waits
    // for the dialog's answer, and the window going away answers no.
    : executor_(executor), confirmation_(new views::ConfirmationBridge(executor)) {
    auto* confirmation = confirmation_;
    if (auto helper = std::dynamic_pointer_cast<AutofillExtensionHelper>(Dependencies::get(autofillExtensionHelper))) {
        helper->setConfirmationHandler([confirmation] { return confirmation->ask(); });
    }
    QObject::connect(qGuiApp, &QGuiApplication::aboutToQuit, confirmation, [confirmation] { confirmation->close(); });
    // The views and the fingerprint prompt come before the store: the middlewares take the
    // biometric check, with its prompt, when they are made.
    installMainWindowViews(engine_);
    views::installBiometricPrompt(engine_, executor);
}

ProgramWindow::~ProgramWindow() = default;

void ProgramWindow::start(const std::vector<std::string>& arguments) {
    app_ = std::make_unique<KeyvaneApp>(arguments, executor_);

    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            ApplicationActivity::shared().postBecameActive();
        }
    });

    windowPort_ = std::make_unique<StoreMainWindowPort<AppState, AppAction>>(app_->store());
    model_ = std::make_unique<MainWindowModel>(*windowPort_, executor_);
    // The onboarding layer and the About sheet. Every address the window opens (the login
    // sheet's help, the About sheet's links and support line) goes to the desktop through
    // the one opener.
    onboardingPort_ = std::make_unique<StoreOnboardingPort<AppState, AppAction>>(app_->store());
    layers_ = std::make_unique<WindowLayersModel>(*onboardingPort_, executor_, *model_, desktop_, programBuildInfo(),
                                                  programAboutConfiguration());
    // The window's required properties: it reaches its models through these alone.
    engine_.setInitialProperties({{QStringLiteral("mainWindow"), QVariant::fromValue(model_.get())},
                                  {QStringLiteral("windowLayers"), QVariant::fromValue(layers_.get())},
                                  {QStringLiteral("extensionConfirmation"), QVariant::fromValue(confirmation_)},
                                  {QStringLiteral("uiTesting"), app_->uiTesting()}});
}

QQuickWindow* ProgramWindow::load() {
    engine_.load(QUrl(QStringLiteral("qrc:/keyvane/qml/Main.qml")));
    return engine_.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine_.rootObjects().first());
}

} // namespace keyvane::app

namespace keyvane::app {

int ProgramWindow::refuseToStart(const AnyError& failure) {
    std::filesystem::path folder;
    try {
        folder = groupDirectoryLocation();
    } catch (const std::exception&) {
        // No folder to name: the sentence alone.
    }
    // Never destroyed: the process leaves through _Exit.
    auto* refusal = new StartupRefusalModel(failure, folder);
    std::fprintf(stderr, "%s\n", refusal->line().toLocal8Bit().constData());
    qCWarning(userErrorLog).noquote() << QStringLiteral("The program cannot start: %1")
                                             .arg(QString::fromStdString(failure.description()));

    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Keyvane/MainWindow/StartupRefusalWindow.qml")));
    auto* window = qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("refusal"), QVariant::fromValue(refusal)}}));
    if (window == nullptr) {
        std::fprintf(stderr, "Keyvane: the window could not be built: %s\n", qPrintable(component.errorString()));
        return EXIT_FAILURE;
    }
    QObject::connect(refusal, &StartupRefusalModel::closed, qGuiApp, &QGuiApplication::quit, Qt::QueuedConnection);
    std::unique_ptr<UiTestProbe> probe;
    if (const char* probeFolder = std::getenv(UiTestProbe::folderVariable); probeFolder != nullptr && *probeFolder != '\0') {
        probe = std::make_unique<UiTestProbe>(*window, QString::fromLocal8Bit(probeFolder));
    }
    QGuiApplication::exec();
    return EXIT_FAILURE;
}

} // namespace keyvane::app
