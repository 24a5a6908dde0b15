// The shared pool at process exit, in a test program of its own: the child process below must
// be the first to use the shared pool, so no other test may have touched it in this program.
#include "flowkeep/TaskPool.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace {

int markerPipe = -1;

// Stands for the per-thread state that libraries free when a thread ends (OpenSSL's, Qt's):
// its clean-up must not run while the process is leaving, when those libraries may already be
// torn down.
struct ThreadState {
    ~ThreadState() {
        const char mark = 'x';
        [[maybe_unused]] const auto written = ::write(markerPipe, &mark, 1);
    }
};

void lingerAtExit() {
    // Registered before the pool exists, so it runs after anything the pool does at exit:
    // a worker woken then has time to end and clean up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST(TaskPoolExitTest, LeavingTheProcessDoesNotWakeIdleWorkersToCleanUp) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        markerPipe = fds[1];
        std::atexit(lingerAtExit);
        std::promise<void> ran;
        flowkeep::TaskPool::shared().spawn([&ran] {
            static thread_local ThreadState state;
            static_cast<void>(state);
            ran.set_value();
        });
        ran.get_future().wait();
        std::exit(0); // a normal exit, with every exit handler and static destructor
    }
    ::close(fds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::string marks;
    char buffer[16];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        marks.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(marks, "") << "an idle worker ended during exit and ran its thread clean-up";
}

} // namespace
