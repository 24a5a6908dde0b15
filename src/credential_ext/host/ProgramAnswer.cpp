#include "credential_ext/host/ProgramAnswer.h"

#include "credential_ext/host/HostExtensionContext.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace keyvane::ext {

namespace {

// None has a destructor to run at exit: they stay usable by the last handler of all.
std::mutex answerMutex;
bool answerGiven = false;
bool answerWrittenWhole = false;
std::atomic<int> stopWaitingDescriptor{-1};

// The early exit's answer, made beforehand and never freed, so that writing it at exit needs
// nothing that exit may have torn down.
std::atomic<bool> earlyExitArmed{false};
int earlyExitDescriptor = -1;
const std::string* earlyExitLine = nullptr;

[[noreturn]] void answerAndEnd() {
    writeProgramAnswer(earlyExitDescriptor, *earlyExitLine);
    std::_Exit(EXIT_FAILURE);
}

void answerAtExit() { answerAndEnd(); }

// The C library's own function of that name, for a program that has not armed the early exit.
template <class Function>
[[noreturn]] void callNext(const char* name, int status) {
    static const auto next = reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
    if (next != nullptr) {
        next(status);
    }
    std::_Exit(status);
}

} // namespace

bool writeProgramAnswer(int fileDescriptor, const std::string& line) {
    std::lock_guard lock(answerMutex);
    if (answerGiven) {
        return false;
    }
    answerGiven = true;
    if (!writeAll(fileDescriptor, line, answerPatience, stopWaitingDescriptor)) {
        std::fprintf(stderr, "keyvane-credential-ext: the answer could not be written whole\n");
        return false;
    }
    answerWrittenWhole = true;
    return true;
}

int exitStatusOfAnswer() {
    std::lock_guard lock(answerMutex);
    return answerWrittenWhole ? EXIT_SUCCESS : EXIT_FAILURE;
}

void stopAnswerWaitingWhenReadable(int descriptor) { stopWaitingDescriptor = descriptor; }

void answerOnEarlyExit(int fileDescriptor, std::string line) {
    earlyExitDescriptor = fileDescriptor;
    earlyExitLine = new std::string(std::move(line));
    earlyExitArmed = true;
    // An exit that the C library starts itself, past the functions below (none is expected once
    // armed): answered after whatever was registered later.
    std::atexit(answerAtExit);
    std::at_quick_exit(answerAtExit);
}

} // namespace keyvane::ext

// exit() runs the handlers registered with atexit and destroys static objects, the latest first,
// on the thread that calls it while every other thread runs on: an exit handler of the answer,
// registered at start, would come after the statics that Qt, OpenSSL and a worker's first lock
// make later, which the main thread and the workers are still using (it crashed there). These
// take the place of the C library's functions for every caller in the process (Qt's exit(1),
// a library's thread), so the armed answer comes before anything is destroyed.
// (Their first declaration, the C library's, says they never return; the GNU spelling of that
// attribute may be repeated here, the standard one may not.)
extern "C" __attribute__((noreturn)) void exit(int status) noexcept {
    if (keyvane::ext::earlyExitArmed) {
        keyvane::ext::answerAndEnd();
    }
    keyvane::ext::callNext<void(int)>("exit", status);
}

extern "C" __attribute__((noreturn)) void quick_exit(int status) noexcept {
    if (keyvane::ext::earlyExitArmed) {
        keyvane::ext::answerAndEnd();
    }
    keyvane::ext::callNext<void(int)>("quick_exit", status);
}
