#include "credential_ext/host/HostExtensionContext.h"
#include "credential_ext/host/ProgramAnswer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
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
    // A library's or plug-in's own thread: exit runs there while the main thread goes on using
    // what exit would destroy.
    {"exit() on another thread",
     [] {
         makeALaterStaticAndExitHandler();
         std::thread([] { std::exit(3); }).join();
     },
     "^cancelled at exit\n$"},
    {"quick_exit()",
     [] {
         std::at_quick_exit([] { say("a later quick exit handler ran\n"); });
         std::quick_exit(3);
     },
     "^cancelled at exit\n$"},
};

// A pipe whose ends close with it; the write end non-blocking, as a caller may hand it over.
struct Pipe {
    Pipe() {
        EXPECT_EQ(::pipe(ends), 0);
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeEnd(int end) {
        if (ends[end] >= 0) {
            ::close(ends[end]);
            ends[end] = -1;
        }
    }
    // Fills the pipe until it takes no more; answers what it took.
    std::string fill() {
        std::string filler;
        const std::string chunk(4096, 'f');
        while (true) {
            const auto count = ::write(ends[1], chunk.data(), chunk.size());
            if (count <= 0) {
                return filler;
            }
            filler.append(chunk, 0, static_cast<std::size_t>(count));
        }
    }
    // Everything until the write end closes.
    std::string readAll() {
        std::string all;
        char buffer[65536];
        while (true) {
            const auto count = ::read(ends[0], buffer, sizeof buffer);
            if (count <= 0) {
                return all;
            }
            all.append(buffer, static_cast<std::size_t>(count));
        }
    }
    int ends[2] = {-1, -1};
};

// SIGPIPE ignored while it lives, as the program ignores it: a reader gone is an error to see.
struct NoSigpipe {
    NoSigpipe() { previous = std::signal(SIGPIPE, SIG_IGN); }
    ~NoSigpipe() { std::signal(SIGPIPE, previous); }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;
    void (*previous)(int) = SIG_DFL;
};

} // namespace

// Qt's X11 platform calls exit(1) when the display goes away, and a library may call exit on a
// thread of its own: the caller's answer comes before exit destroys anything (the main thread
// or a detached worker may still be using it), and nothing runs after it.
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

// A caller that has not read yet may hand over a full, non-blocking pipe: the line waits for
// room and arrives whole after what was in the pipe, rather than being cut at EAGAIN.
TEST(ProgramAnswer, AFullNonBlockingOutputIsWaitedFor) {
    Pipe pipe;
    const auto filler = pipe.fill();
    ASSERT_FALSE(filler.empty());
    const std::string line = std::string(1 << 20, 'a') + "\n"; // many times what the pipe holds
    std::string received;
    std::thread reader([&] { received = pipe.readAll(); });
    const bool written = writeAll(pipe.ends[1], line);
    pipe.closeEnd(1);
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(received == filler + line) << received.size() << " bytes of " << filler.size() + line.size();
}

// A reader gone (EPIPE) and a reader that takes nothing for the whole patience both lose the
// line: said, not waited for without end.
TEST(ProgramAnswer, AnOutputThatTakesNothingLosesTheLineWithinThePatience) {
    const NoSigpipe ignored;
    using namespace std::chrono_literals;
    {
        Pipe gone;
        gone.closeEnd(0);
        EXPECT_FALSE(writeAll(gone.ends[1], "line\n", 10s)) << "the reader went away";
    }
    Pipe full;
    full.fill();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(writeAll(full.ends[1], "line\n", 50ms)) << "nobody reads";
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

// The exit status says whether the caller has its answer: 0 only when the line was written
// whole, 1 when it was lost (the reader gone) or none was given.
TEST(ProgramAnswer, TheExitStatusIsZeroOnlyForAnAnswerWrittenWhole) {
    EXPECT_EXIT(
        {
            writeProgramAnswer(STDERR_FILENO, "the answer\n");
            std::_Exit(exitStatusOfAnswer());
        },
        ::testing::ExitedWithCode(0), "^the answer\n$");
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_IGN);
            int ends[2];
            if (::pipe(ends) != 0) {
                std::_Exit(9);
            }
            ::close(ends[0]);
            writeProgramAnswer(ends[1], "the answer\n");
            writeProgramAnswer(STDERR_FILENO, "a second answer\n");
            std::_Exit(exitStatusOfAnswer());
        },
        ::testing::ExitedWithCode(1), "^keyvane-credential-ext: the answer could not be written whole\n$");
    EXPECT_EXIT(std::_Exit(exitStatusOfAnswer()), ::testing::ExitedWithCode(1), "^$");
}
