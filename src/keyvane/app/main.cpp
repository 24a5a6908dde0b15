#include "flowkeep/QtMainExecutor.h"
#include "keyvane/app/DisplayCheck.h"
#include "keyvane/app/ProgramWindow.h"
#include "keyvane/uitesting/TestsLauncher.h"
#include "keyvane/uitesting/UiTestProbe.h"
#include "keyvane/uitesting/UiTestSandbox.h"
#include "shared/command_line/CommandLine.h"
#include "shared/errors/Error.h"
#include "shared/pkcs11/ModuleLocations.h"
#include "shared/utils/StandardDescriptors.h"
#include "shared/utils/TerminationSignals.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const keyvane::CommandLineProgram commandLine{
    "keyvane",
    "Manages the passkeys kept on PKCS#11 hardware tokens, in a window.",
    {{keyvane::app::uiTestingArgument,
      "play the user-interface test scenario that UI_TEST_CASE names,\n"
      "in a folder and on a virtual token of the run's own"}},
    {},
};

// SIGTERM and SIGINT end the event loop like closing the window, so the program shuts down
// the same orderly way in both cases.
void quitOnTerminationSignals(QGuiApplication& application) {
    const int signalPipe = keyvane::watchTerminationSignals();
    if (signalPipe < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe, QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] { QGuiApplication::quit(); });
}

// The one way out once the services may exist, on failure as at the end: the run's folder
// goes, and no destructor of a static runs. Those would finish the token library on the token
// executor's thread while the program's other statics are being torn down under it.
[[noreturn]] void leaveProgram(std::optional<keyvane::app::UiTestSandbox>& sandbox, int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (sandbox) {
        sandbox->removeAndExit(status);
    }
    std::_Exit(status);
}

// While the application object starts: the run's folder and the line that tells a start
// without a display.
std::optional<keyvane::app::UiTestSandbox>* startingSandbox = nullptr;
std::string noDisplayLine;
QtMessageHandler handlerBeforeStart = nullptr;

// Qt ends a program whose display cannot be reached (one named that is gone, a platform that
// cannot start) with a fatal message from the application object's constructor, and then
// aborts it. The program says why and leaves with status 1 instead, as from any start that
// cannot go on, its run's folder gone. Qt's own lines before it (which display, which
// platform) are written as usual.
void refuseFatalStart(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (handlerBeforeStart != nullptr) {
            handlerBeforeStart(type, context, message);
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(message));
        }
        return;
    }
    std::fprintf(stderr, "%s\n", noDisplayLine.c_str());
    leaveProgram(*startingSandbox, EXIT_FAILURE);
}

} // namespace

int main(int argc, char** argv) {
    // Before anything opens a file: with standard output or error closed by the caller, the log
    // would otherwise be written into whatever took that number next (Qt's X connection).
    if (!keyvane::openClosedStandardDescriptors()) {
        return EXIT_FAILURE;
    }
    // --help and --version answer before anything else: no window, no file of the user's.
    const auto commandLineAnswer = keyvane::answerCommandLine(commandLine, argc, argv);
    if (commandLineAnswer.status) {
        return *commandLineAnswer.status;
    }
    // The launch arguments that the program goes by: its own words as the command line read
    // them, without Qt's options and their values (in "-session UI-Testing" the word names a
    // session). The test mode's folder and the test mode itself are decided on this one list.
    std::vector<std::string> arguments{argv[0]};
    arguments.insert(arguments.end(), commandLineAnswer.operands.begin(), commandLineAnswer.operands.end());

    // Without a display, Qt would abort the program (status 134) with a message about
    // reinstalling it: the program says what is missing and leaves with status 1 first, before
    // the test mode's folder is made. The line is read now, before any application object,
    // which a lookup from inside its constructor would send a language change to.
    noDisplayLine = keyvane::app::noDisplayRefusal().toLocal8Bit().toStdString();
    if (keyvane::app::hasNoDisplay(std::vector<std::string>(argv, argv + argc),
                                   [](const char* name) -> const char* { return std::getenv(name); })) {
        std::fprintf(stderr, "%s\n", noDisplayLine.c_str());
        return EXIT_FAILURE;
    }

    // Under the user-interface test mode everything the run writes goes to a folder of its own,
    // made before anything (Qt included) reads the environment and removed when it ends, also
    // when Qt aborts it (no display to show the window on).
    std::optional<keyvane::app::UiTestSandbox> sandbox;
    if (keyvane::app::isUiTesting(arguments)) {
        try {
            // Never empty: an empty module would fall back to the user's default module.
            const auto virtualToken = keyvane::ModuleLocations::ofThisProgram().virtualToken;
            if (virtualToken.empty()) {
                throw std::runtime_error("the virtual token shipped with the program cannot be found");
            }
            sandbox.emplace(virtualToken);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Keyvane: the test run's folder could not be made: %s\n", error.what());
            return EXIT_FAILURE;
        }
        sandbox->removeWhenAborting();
    }

    startingSandbox = &sandbox;
    handlerBeforeStart = qInstallMessageHandler(refuseFatalStart);
    QGuiApplication application(argc, argv);
    qInstallMessageHandler(handlerBeforeStart);
    keyvane::app::ProgramWindow::setUpApplication();
    quitOnTerminationSignals(application);

    // Made before the store and never destroyed while it runs: the process leaves through
    // _Exit below, so pool work still running at exit never meets a destroyed executor.
    flowkeep::QtMainExecutor executor;

    keyvane::app::ProgramWindow program(executor);
    try {
        program.start(arguments);
    } catch (const keyvane::app::TestNotImplemented& error) {
        std::fprintf(stderr, "Keyvane: %s\n", error.what());
        leaveProgram(sandbox, EXIT_FAILURE);
    } catch (const std::exception&) {
        // The records cannot be opened on the group folder: a user who started the program from
        // the desktop sees why in a window too, before it leaves with status 1.
        leaveProgram(sandbox, program.refuseToStart(keyvane::AnyError::fromCurrentException()));
    }

    QQuickWindow* window = program.load();
    if (window == nullptr) {
        std::fprintf(stderr, "Keyvane: the window could not be built\n");
        leaveProgram(sandbox, EXIT_FAILURE);
    }
    std::unique_ptr<keyvane::app::UiTestProbe> probe;
    if (const char* folder = std::getenv(keyvane::app::UiTestProbe::folderVariable);
        program.app().uiTesting() && folder != nullptr && *folder != '\0') {
        probe = std::make_unique<keyvane::app::UiTestProbe>(*window, QString::fromLocal8Bit(folder));
    }
    // Middleware tasks may still hold services on pool threads; leave without running the
    // destructors of statics under them.
    leaveProgram(sandbox, QGuiApplication::exec());
}
