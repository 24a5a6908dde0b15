#include "credential_ext/host/ProgramAnswer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>
#include <thread>
#include <unistd.h>

using namespace keyvane::ext;

namespace {

// What the program would have torn down or run at exit, had exit gone on: each says so on
// standard error, where the answer also goes in these tests.
void say(std::string_view text) { [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size()); }

struct SaysWhenDestroyed {
    ~SaysWhenDestroyed() { say("a static object was destroyed\n"); }
};

// Made after the answer on exit was set up, as Qt, OpenSSL and a worker's first lock make
// theirs while the program runs: exit would destroy it before anything registered earlier.
void makeALaterStaticAndExitHandler() {
    static SaysWhenDestroyed later;
    std::atexit([] { say("a later exit handler ran\n"); });
}

struct EarlyExit {
    const char* name;
    void (*end)();
    const char* standardError; // the whole of it, as a regular expression
};

const EarlyExit earlyExits[] = {
    {"exit() on the main thread",
     [] {
         makeALaterStaticAndExitHandler();
         std::exit(3);
     },
     "^cancelled at exit\n$"},
    {"exit() on the main thread once the request has its answer",
     [] {
         writeProgramAnswer(STDERR_FILENO, "the request's answer\n");
         makeALaterStaticAndExitHandler();
         std::exit(3);
     },
     "^the request's answer\n$"},
    {"exit() on another thread", [] { std::thread([] { std::exit(3); }).join(); }, "^cancelled at exit\n$"},
    {"quick_exit()", [] { std::quick_exit(3); }, "^cancelled at exit\n$"},
};

} // namespace

// Qt's X11 platform calls exit(1) when the display goes away: the caller's answer comes before
// exit destroys anything (a detached worker may still be using it), and nothing runs after it.
TEST(ProgramAnswer, AnEarlyExitAnswersFirstAndEndsWithStatusOne) {
    for (const auto& early : earlyExits) {
        SCOPED_TRACE(early.name);
        EXPECT_EXIT(
            {
                answerOnEarlyExit(STDERR_FILENO, "cancelled at exit\n");
                early.end();
            },
            ::testing::ExitedWithCode(1), early.standardError);
    }
}
