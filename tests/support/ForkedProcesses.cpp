/*
 * Runs test work in forked children and collects each child's text report through a pipe of its
 * own. A child stores what its work returned, or a "failed:" text when the work threw, writes it
 * to the pipe and ends with _exit. The parent reads that pipe to end of file, reaps the child, and
 * reportOf lets a signal or a non-zero exit status replace the text. runInForkedProcesses keeps
 * its children blocked on a shared go pipe until the parent closes it after the last fork;
 * runInForkedProcessWithin polls its one pipe against a deadline and kills a child that outlasts
 * it.
 */
#include "ForkedProcesses.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace keyvane::test_support {

namespace {

// Partial writes are resumed from done, and EINTR is retried. A failed or zero-byte write ends the
// child with status 3, which reportOf turns into "failed: exit status 3".
void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            ::_exit(3);
        }
        done += static_cast<std::size_t>(written);
    }
}

// Stops at end of file or at an error; either way the text gathered so far is answered, and the
// child's exit status decides the report.
std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Nothing is ever written to go, so the read returns 0 only once every write end is closed. That
// is why each child closes its own copy of go[1] before it gets here.
[[noreturn]] void runChild(int index, int go, int report, const std::function<std::string(int)>& work) {
    char start = 0;
    // Released when the parent closes its end, after the last fork.
    while (::read(go, &start, 1) < 0 && errno == EINTR) {
    }
    std::string text;
    try {
        text = work(index);
    } catch (const std::exception& error) {
        text = std::string("failed: ") + error.what();
    } catch (...) {
        text = "failed: an exception that is no std::exception";
    }
    writeAll(report, text);
    ::_exit(0);
}

// The child's report from its status once it has ended.
std::string reportOf(std::string text, int status) {
    // A signal overrides any text already read, even a complete one.
    if (WIFSIGNALED(status)) {
        return "failed: killed by signal " + std::to_string(WTERMSIG(status));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "failed: exit status " + std::to_string(WEXITSTATUS(status));
    }
    return text;
}

} // namespace

std::string runInForkedProcessWithin(std::chrono::milliseconds limit, const std::function<std::string()>& work) {
    int report[2];
    if (::pipe(report) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    if (child == 0) {
        ::close(report[0]);
        std::string text;
        try {
            text = work();
        } catch (const std::exception& error) {
            text = std::string("failed: ") + error.what();
        } catch (...) {
            text = "failed: an exception that is no std::exception";
        }
        writeAll(report[1], text);
        ::_exit(0);
    }
    ::close(report[1]);
    // The report ends when the child's end of the pipe closes, at its exit at the latest.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    bool ended = false;
    while (!ended) {
        // The time left is recomputed on every pass, so restarts after EINTR never stretch the
        // limit: with a limit of 500 ms and 200 ms gone, poll waits at most 300.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd readable{report[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A timeout loops back, where left is now zero or less and the loop breaks with ended
        // still false.
        if (ready <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(report[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of file means every write end is closed, which here is the child's own end once it
        // exits.
        if (got <= 0) {
            ended = true;
        } else {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(report[0]);
    // The kill comes before waitpid, so a child that hangs cannot block the wait, and either way
    // it is reaped.
    if (!ended) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) {
        return "failed: still running after " + std::to_string(limit.count()) + " ms";
    }
    return reportOf(std::move(text), status);
}

std::vector<std::string> runInForkedProcesses(int count, const std::function<std::string(int index)>& work) {
    int go[2];
    if (::pipe(go) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    std::vector<pid_t> children;
    std::vector<int> reports;
    std::exception_ptr failure;
    // When a pipe or fork fails, forking stops, but the children already running are still
    // released and reaped before the error is rethrown.
    for (int index = 0; index < count; ++index) {
        int report[2];
        if (::pipe(report) != 0) {
            failure = std::make_exception_ptr(std::system_error(errno, std::generic_category(), "pipe"));
            break;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(go[1]);
            ::close(report[0]);
            // These are the read ends of earlier children's pipes, inherited from the parent; the
            // child keeps only its own write end.
            for (const int earlier : reports) {
                ::close(earlier);
            }
            runChild(index, go[0], report[1], work);
        }
        ::close(report[1]);
        if (child < 0) {
            ::close(report[0]);
            failure = std::make_exception_ptr(std::system_error(errno, std::generic_category(), "fork"));
            break;
        }
        children.push_back(child);
        reports.push_back(report[0]);
    }
    ::close(go[0]);
    ::close(go[1]);

    std::vector<std::string> results;
    // Reports are read one child at a time, in index order, which keeps results aligned with
    // work(index).
    for (std::size_t i = 0; i < children.size(); ++i) {
        std::string text = readAll(reports[i]);
        ::close(reports[i]);
        int status = 0;
        while (::waitpid(children[i], &status, 0) < 0 && errno == EINTR) {
        }
        results.push_back(reportOf(std::move(text), status));
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return results;
}

} // namespace keyvane::test_support
