#include "credential_ext/host/ProgramAnswer.h"

#include "credential_ext/host/HostExtensionContext.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace keyvane::ext {

namespace {

// Neither has a destructor to run at exit: they stay usable by the last handler of all.
std::mutex answerMutex;
bool answerWritten = false;

// The early exit's answer, made beforehand and never freed, so that writing it at exit needs
// nothing that exit may have torn down.
int earlyExitDescriptor = -1;
const std::string* earlyExitLine = nullptr;

[[noreturn]] void answerAndEnd() {
    writeProgramAnswer(earlyExitDescriptor, *earlyExitLine);
    std::_Exit(EXIT_FAILURE);
}

void answerAtExit() { answerAndEnd(); }

// exit() destroys the objects of its own thread's storage (the latest made first) before any
// object of static storage and before any function registered with atexit, whenever those
// were made or registered: on the thread that holds this object, exit answers before it tears
// down anything that another thread may be using.
struct AnswerFirstOnExit {
    AnswerFirstOnExit() = default;
    AnswerFirstOnExit(const AnswerFirstOnExit&) = delete;
    AnswerFirstOnExit& operator=(const AnswerFirstOnExit&) = delete;
    ~AnswerFirstOnExit() { answerAndEnd(); }
};

} // namespace

void writeProgramAnswer(int fileDescriptor, const std::string& line) {
    std::lock_guard lock(answerMutex);
    if (answerWritten) {
        return;
    }
    answerWritten = true;
    if (!writeAll(fileDescriptor, line)) {
        std::fprintf(stderr, "keyvane-credential-ext: the answer could not be written\n");
    }
}

void answerOnEarlyExit(int fileDescriptor, std::string line) {
    earlyExitDescriptor = fileDescriptor;
    earlyExitLine = new std::string(std::move(line));
    thread_local AnswerFirstOnExit first;
    // An exit() on another thread, and quick_exit(), which destroys nothing of a thread.
    std::atexit(answerAtExit);
    std::at_quick_exit(answerAtExit);
}

} // namespace keyvane::ext
