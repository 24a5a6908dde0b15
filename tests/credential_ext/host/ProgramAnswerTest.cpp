#include "credential_ext/host/HostExtensionContext.h"
#include "credential_ext/host/ProgramAnswer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <optional>
#include <poll.h>
#include <string_view>
#include <utility>
#include <sys/socket.h>
#include <sys/syscall.h>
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

// The caller's end of standard output and the end it reads, both closed with it: a pipe or a
// socket pair, its writing end in the mode that the caller chose. That mode belongs to the open
// file description, shared with everyone holding it: the program leaves it as it is.
struct Output {
    enum class Kind { pipe, socketPair };
    struct Shape {
        const char* name;
        Kind kind;
        bool blocking;
    };

    explicit Output(const Shape& shape = {"a non-blocking pipe", Kind::pipe, false}) : blocking(shape.blocking) {
        if (shape.kind == Kind::pipe) {
            EXPECT_EQ(::pipe(ends), 0);
        } else {
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        }
        setBlocking(ends[1], blocking);
    }
    ~Output() {
        closeEnd(0);
        closeEnd(1);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    static void setBlocking(int descriptor, bool block) {
        const int flags = ::fcntl(descriptor, F_GETFL);
        ::fcntl(descriptor, F_SETFL, block ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
    }
    void closeEnd(int end) {
        if (ends[end] >= 0) {
            ::close(ends[end]);
            ends[end] = -1;
        }
    }
    // Fills the output until it takes no more (non-blocking for that while, as a caller can
    // fill its own pipe); answers what it took.
    std::string fill() {
        setBlocking(ends[1], false);
        std::string filler;
        const std::string chunk(4096, 'f');
        while (true) {
            const auto count = ::write(ends[1], chunk.data(), chunk.size());
            if (count <= 0) {
                setBlocking(ends[1], blocking);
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
    // Reads whatever comes until `done` holds, so that a writer blocked in write() can end.
    template <class Done>
    void readUntil(Done done) {
        setBlocking(ends[0], false);
        char buffer[65536];
        while (!done()) {
            [[maybe_unused]] const auto count = ::read(ends[0], buffer, sizeof buffer);
            pollfd readable{ends[0], POLLIN, 0};
            ::poll(&readable, 1, 10);
        }
    }

    int ends[2] = {-1, -1};
    bool blocking;
};

const Output::Shape outputShapes[] = {
    {"a non-blocking pipe", Output::Kind::pipe, false},
    {"a blocking pipe", Output::Kind::pipe, true},
    {"a blocking socket pair", Output::Kind::socketPair, true},
};

using Clock = std::chrono::steady_clock;

struct WriteOutcome {
    bool written;
    Clock::duration took;
};

// Far more than any patience that these tests give: a write still going then is taken to be
// blocked for good.
constexpr auto stuck = std::chrono::seconds(5);

// writeAll on a thread of its own, whose id (as /proc/self/task names it) goes to `writerThread`
// when one is given, before it writes. A write that has not returned within `stuck` fails the
// test (none), and its output is then read until it returns, so that the test can end.
template <class... Options>
std::optional<WriteOutcome> writeWatched(std::atomic<pid_t>* writerThread, Output& output, const std::string& line,
                                         Options... options) {
    std::promise<WriteOutcome> outcome;
    auto returned = outcome.get_future();
    std::thread writer([&] {
        if (writerThread != nullptr) {
            writerThread->store(::gettid());
        }
        const auto start = Clock::now();
        const bool written = writeAll(output.ends[1], line, options...);
        outcome.set_value({written, Clock::now() - start});
    });
    if (returned.wait_for(stuck) == std::future_status::timeout) {
        output.readUntil([&] { return returned.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        writer.join();
        return std::nullopt;
    }
    writer.join();
    return returned.get();
}

// Whether the thread of this process is blocked in poll or ppoll, as its system call file tells
// (the call's number while it waits in one, "running" while it runs).
bool isWaitingInPoll(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    file >> number;
#ifdef SYS_poll
    if (number == SYS_poll) {
        return true;
    }
#endif
    return number == SYS_ppoll;
}

// Waits until the thread whose id `thread` comes to hold is blocked in poll; false when `over`
// comes first, or `stuck` has passed.
bool waitUntilInPoll(const std::atomic<pid_t>& thread, const std::atomic<bool>& over) {
    const auto giveUpAt = Clock::now() + stuck;
    while (!over && Clock::now() < giveUpAt) {
        if (const pid_t id = thread; id != 0 && isWaitingInPoll(id)) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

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

// A caller that has not read yet may hand over a full output, blocking or not: the line waits
// for room and arrives whole after what was in the output, rather than being cut at EAGAIN.
TEST(ProgramAnswer, AFullOutputIsWaitedFor) {
    const std::string line = std::string(1 << 20, 'a') + "\n"; // many times what the output holds
    for (const auto& shape : outputShapes) {
        SCOPED_TRACE(shape.name);
        Output output(shape);
        const auto filler = output.fill();
        ASSERT_FALSE(filler.empty());
        std::string received;
        std::thread reader([&] { received = output.readAll(); });
        const bool written = writeAll(output.ends[1], line);
        output.closeEnd(1);
        reader.join();
        EXPECT_TRUE(written);
        EXPECT_TRUE(received == filler + line) << received.size() << " bytes of " << filler.size() + line.size();
    }
}

// A reader gone (EPIPE) and a reader that takes nothing for the whole patience both lose the
// line: said, not waited for without end. A blocking output too, whose write() would wait for
// the reader for good.
TEST(ProgramAnswer, AnOutputThatTakesNothingLosesTheLineWithinThePatience) {
    const NoSigpipe ignored;
    using namespace std::chrono_literals;
    {
        Output gone;
        gone.closeEnd(0);
        EXPECT_FALSE(writeAll(gone.ends[1], "line\n", 10s)) << "the reader went away";
    }
    for (const auto& shape : outputShapes) {
        SCOPED_TRACE(shape.name);
        Output full(shape);
        const auto filler = full.fill();
        const auto outcome = writeWatched(nullptr, full, std::string(10000, 'a') + "\n", 50ms);
        if (!outcome) {
            ADD_FAILURE() << "the write still waited after " << stuck.count() << " s";
            continue;
        }
        EXPECT_FALSE(outcome->written) << "nobody reads";
        EXPECT_GE(outcome->took, 50ms);
        full.closeEnd(1);
        EXPECT_EQ(full.readAll().size(), filler.size()) << "none of the line went into the full output";
    }
}

// Once the program is told to end (its termination signals' pipe readable, before the write or
// while it waits), the line no longer waits for room: an output that takes it at once gets it
// whole; a full one, blocking or not, loses it at once rather than after the patience. "While it
// waits" is told only once the writer is blocked in poll, so that a stop looked at only before
// the wait would not pass for one that ends it.
TEST(ProgramAnswer, AnAnswerToldToEndWaitsNoLongerForRoom) {
    using namespace std::chrono_literals;
    const std::string line = std::string(10000, 'a') + "\n"; // more than one pipe buffer's worth
    for (const auto& shape : outputShapes) {
        SCOPED_TRACE(shape.name);
        {
            Output stop;
            ASSERT_EQ(::write(stop.ends[1], "s", 1), 1);
            Output roomy(shape);
            std::string received;
            std::thread reader([&] { received = roomy.readAll(); });
            EXPECT_TRUE(writeAll(roomy.ends[1], line, 10s, stop.ends[0])) << "the output had room";
            roomy.closeEnd(1);
            reader.join();
            EXPECT_TRUE(received == line) << received.size() << " bytes";
        }
        for (const bool signalledFirst : {true, false}) {
            SCOPED_TRACE(signalledFirst ? "told to end before the write" : "told to end while it waits");
            Output stop;
            if (signalledFirst) {
                ASSERT_EQ(::write(stop.ends[1], "s", 1), 1);
            }
            Output full(shape);
            full.fill();
            // The patience is far more than `stuck`: only the stop ends this write in time.
            std::atomic<pid_t> writer{0};
            std::atomic<bool> over{false};
            bool waited = false;
            std::thread signal([&] {
                if (!signalledFirst) {
                    waited = waitUntilInPoll(writer, over);
                    [[maybe_unused]] const auto written = ::write(stop.ends[1], "s", 1);
                }
            });
            const auto outcome = writeWatched(&writer, full, line, 60s, stop.ends[0]);
            over = true;
            signal.join();
            EXPECT_EQ(waited, !signalledFirst) << "the writer was never seen waiting in poll";
            ASSERT_TRUE(outcome) << "the write still waited after " << stuck.count() << " s";
            EXPECT_FALSE(outcome->written);
        }
    }
}

// Every way out of the program writes its answer through the same wait: told to end, neither
// the request's answer nor the early exit's waits for a full blocking output. Both say that the
// answer was lost and end with status 1.
TEST(ProgramAnswer, ToldToEndNoWayOutWaitsForAFullBlockingOutput) {
    const std::pair<const char*, void (*)(int)> waysOut[] = {
        {"the request's answer",
         [](int output) {
             writeProgramAnswer(output, "the request's answer\n");
             std::_Exit(exitStatusOfAnswer());
         }},
        {"an early exit",
         [](int output) {
             answerOnEarlyExit(output, "cancelled at exit\n");
             std::exit(3);
         }},
    };
    for (const auto& [name, wayOut] : waysOut) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(
            {
                Output full({"a blocking pipe", Output::Kind::pipe, true});
                full.fill();
                Output stop;
                if (::write(stop.ends[1], "s", 1) != 1) {
                    std::_Exit(9);
                }
                stopAnswerWaitingWhenReadable(stop.ends[0]);
                wayOut(full.ends[1]);
            },
            ::testing::ExitedWithCode(1), "^keyvane-credential-ext: the answer could not be written whole\n$");
    }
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
