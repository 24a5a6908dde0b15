// keyvane-credential-ext: one credential request per process. Reads the request (JSON) from
// standard input, runs the extension's controller with its window, writes the one answer
// (JSON, one line) to standard output and exits 0 once it is written whole, 1 when it could
// not be (the caller went away, read nothing for 10 s, or a signal ended the wait for it) or
// when something else ended the program.
#include "credential_ext/app/ExtensionHost.h"
#include "credential_ext/host/HostAnswer.h"
#include "credential_ext/host/HostRequest.h"
#include "credential_ext/host/ProgramAnswer.h"
#include "credential_ext/views/ExtensionViews.h"
#include "flowkeep/QtMainExecutor.h"
#include "shared/command_line/CommandLine.h"
#include "shared/dependencies/DependencyRegistry.h"
#include "shared/files/FileError.h"
#include "shared/files/GroupDirectory.h"
#include "shared/identities/CredentialIdentityStoreProtocol.h"
#include "shared/identities/IdentityFile.h"
#include "shared/utils/StandardDescriptors.h"
#include "shared/utils/TerminationSignals.h"
#include "shared/views/Views.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QSocketNotifier>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace keyvane::ext;

const keyvane::CommandLineProgram commandLine{
    "keyvane-credential-ext",
    "Answers one passkey request for a browser bridge: reads it as JSON from\n"
    "standard input, shows its window and writes one answer, one line of JSON,\n"
    "to standard output.",
    {},
    "Without an option it reads its request at once; an option answers without reading it.",
};

// The one answer, whoever gives it: the request's context, or the handlers below while
// something else ends the program.
void writeAnswer(const std::string& line) { writeProgramAnswer(STDOUT_FILENO, line); }

QtMessageHandler qtMessageHandler = nullptr;

// Qt ends the program on a fatal error (among others, when there is no display to show the
// window on) by aborting once this returns: the caller gets its answer, the message goes to
// standard error, and the program ends as after any answer it gives, rather than aborting.
void answerBeforeFatalError(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        writeAnswer(writeHostAnswer(ASExtensionErrorCode::failed));
    }
    if (qtMessageHandler != nullptr) {
        qtMessageHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
    if (type == QtFatalMsg) {
        std::_Exit(exitStatusOfAnswer());
    }
}

// Standard input until one whole JSON object has arrived, not until its end: the caller may
// keep the pipe open for the answer. Reading also stops past the size limit, where the request
// is refused.
std::string readRequest() {
    std::string input;
    HostRequestFrame frame;
    char buffer[65536];
    while (!frame.isComplete()) {
        const auto count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        input.append(buffer, static_cast<std::size_t>(count));
        frame.take(std::string_view(buffer, static_cast<std::size_t>(count)));
    }
    return input;
}

// A request answered without a window: the answer is written, the program ends.
[[noreturn]] void answerAndExit(keyvane::ext::ASExtensionErrorCode code, const std::string& reason) {
    if (!reason.empty()) {
        std::fprintf(stderr, "keyvane-credential-ext: %s\n", reason.c_str());
    }
    writeAnswer(writeHostAnswer(code));
    std::_Exit(exitStatusOfAnswer());
}

// A system calls no extension that is turned off. keyvane makes the group folder before it can
// turn the extension on: without one the extension is off, and the answer leaves the folder as
// it was, not there. A folder that keyvane could not make either (no variable names one, or the
// folder above it takes no writes: a read-only mount, no permission) is answered as that, the
// real cause. A folder that is not ours to use (another user's, a symbolic link, one that
// other users could write to holding something not ours) is answered as that, not as an
// extension turned off: its flag cannot be read. So is an identity file that is not ours to read
// (a symbolic link, another user's, a FIFO), and a folder that takes no writes (a read-only
// mount): a sign-in there could keep neither its locks nor the PIN cache's count of wrong master
// passwords, a registration not its record, so none starts.
void answerUnlessTurnedOn() {
    constexpr const char* turnedOff = "the extension is not turned on (Keyvane, Synchronise)";
    std::filesystem::path folder;
    try {
        folder = keyvane::groupDirectoryLocation();
    } catch (const keyvane::FileError& error) {
        answerAndExit(ASExtensionErrorCode::failed, "no group folder can be named: " + error.description());
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 && errno == ENOENT) {
        try {
            keyvane::checkCanBeMade(folder);
        } catch (const keyvane::FileError& error) {
            answerAndExit(ASExtensionErrorCode::failed,
                          "the group folder " + folder.string() + " is not there and cannot be made: " +
                              error.description());
        }
        answerAndExit(ASExtensionErrorCode::failed, turnedOff);
    }
    try {
        keyvane::checkOwnDirectory(folder);
        keyvane::checkTakesWrites(folder);
        keyvane::ensurePrivateDirectory(folder);
        keyvane::IdentityFile().check();
    } catch (const keyvane::FileError& error) {
        answerAndExit(ASExtensionErrorCode::failed, "the group folder cannot be used: " + error.description());
    }
    if (!keyvane::Dependencies::get(keyvane::autofillExtensionHelper)->isEnabled()) {
        answerAndExit(ASExtensionErrorCode::failed, turnedOff);
    }
}

// The main executor and the host are made once and never destroyed: pool work that outlives
// the event loop meets neither destroyed (the process leaves through _Exit).
int run(QCoreApplication& application, QQmlEngine* engine, const HostRequest& request) {
    auto* executor = new flowkeep::QtMainExecutor;
    if (engine != nullptr) {
        // The fingerprint prompt comes before the store: the middlewares take the biometric
        // check, with its prompt, when they are made.
        keyvane::views::installBiometricPrompt(*engine, *executor);
    }
    auto* host = new ExtensionHost(*executor, engine, writeAnswer);
    QObject::connect(host, &ExtensionHost::answered, &application, &QCoreApplication::quit, Qt::QueuedConnection);

    // SIGTERM and SIGINT before an answer are the user's cancellation, like closing the window.
    // While an answer waits for a caller that does not read, they end the wait (the notifier
    // would not: the thread writing may be the main thread, and the main thread may wait for
    // the answer's lock), and the program with it, status 1.
    const int signalPipe = keyvane::watchTerminationSignals();
    if (signalPipe >= 0) {
        stopAnswerWaitingWhenReadable(signalPipe);
        auto* notifier = new QSocketNotifier(signalPipe, QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, host, [host] { host->cancelByUser(); });
    }

    host->start(request);
    if (!host->isAnswered()) {
        QCoreApplication::exec();
    }
    // The loop ended without an answer only if something went badly wrong: the caller still
    // gets one.
    host->context().cancelRequest(ASExtensionErrorCode::failed);
    std::fflush(stdout);
    std::_Exit(exitStatusOfAnswer());
}

} // namespace

int main(int argc, char** argv) {
    // Before anything opens a file: a caller that closed standard output or error would
    // otherwise find the answer or the log written into whatever took that number next (Qt's
    // X connection).
    if (!keyvane::openClosedStandardDescriptors()) {
        return EXIT_FAILURE;
    }
    // Options answer before the request is read and before anything answers the caller: a
    // command line that is not a request gets no JSON answer.
    if (const auto answer = keyvane::answerCommandLine(commandLine, argc, argv); answer.status) {
        return *answer.status;
    }
    // A caller that went away before the answer makes the write fail with EPIPE, which is
    // reported on standard error and ends the program with status 1; left at its default,
    // SIGPIPE would kill the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    // Every way out of the program that has answered goes through _Exit, so exit() means that
    // something ended it early: Qt's X11 platform calls exit(1) when the display goes away (the
    // X server ends, the user logs out) with the window open, and a library or plug-in may call
    // it on a thread of its own. The caller gets its answer before exit destroys anything that
    // the main thread or a worker still running may be using.
    answerOnEarlyExit(STDOUT_FILENO, writeHostAnswer(ASExtensionErrorCode::failed));
    qtMessageHandler = qInstallMessageHandler(answerBeforeFatalError);
    // The request is read and checked before anything else: a bad one touches no file of the
    // group folder and needs no display.
    const auto reading = readHostRequest(readRequest());
    if (const auto* bad = std::get_if<BadHostRequest>(&reading)) {
        answerAndExit(ASExtensionErrorCode::failed, bad->reason);
    }
    const auto& request = std::get<HostRequest>(reading);
    answerUnlessTurnedOn();

    if (std::holds_alternative<WithoutUserInteractionHostRequest>(request)) {
        // No window: the controller answers at once.
        QCoreApplication application(argc, argv);
        return run(application, nullptr, request);
    }

    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName("Keyvane");
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    // Closing the window answers the request; the loop ends on the answer, not on the window.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    auto* engine = new QQmlApplicationEngine;
    views::installExtensionViews(*engine);
    return run(application, engine, request);
}
