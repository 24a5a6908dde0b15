#include "credential_ext/host/HostExtensionContext.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keyvane::ext {

HostExtensionContext::HostExtensionContext(std::function<void(const std::string&)> write,
                                           std::function<void()> answered)
    : write_(std::move(write)), answered_(std::move(answered)) {}

void HostExtensionContext::completeRegistrationRequest(const ASPasskeyRegistrationCredential& credential) {
    complete(credential);
}

void HostExtensionContext::completeAssertionRequest(const ASPasskeyAssertionCredential& credential) {
    complete(credential);
}

void HostExtensionContext::cancelRequest(ASExtensionErrorCode code) { complete(code); }

bool HostExtensionContext::isAnswered() const {
    std::lock_guard lock(mutex_);
    return answer_.has_value();
}

std::optional<HostAnswer> HostExtensionContext::answer() const {
    std::lock_guard lock(mutex_);
    return answer_;
}

void HostExtensionContext::complete(HostAnswer answer) {
    {
        // The write happens under the lock, so a second answer racing the first can neither
        // overtake it nor interleave with its bytes.
        std::lock_guard lock(mutex_);
        if (answer_) {
            return;
        }
        answer_ = answer;
        if (write_) {
            write_(writeHostAnswer(answer));
        }
    }
    if (answered_) {
        answered_();
    }
}

namespace {

// At most one pipe buffer's worth of the line, into a descriptor that poll has just called
// writable, without waiting in the kernel for a reader. The blocking mode (O_NONBLOCK) belongs
// to the open file description that the caller shares with everyone holding the pipe, so it is
// left as it is. Instead:
// - a pipe or FIFO that poll calls writable has a free buffer, of at least PIPE_BUF bytes, and
//   takes a write of at most PIPE_BUF bytes at once (and whole) even when blocking;
// - a socket is told not to wait, for this call alone (MSG_DONTWAIT);
// - a regular file or /dev/null waits for no reader;
// - a terminal that poll calls writable has room, but perhaps less than PIPE_BUF bytes: one
//   whose reader stops at that very point (a pseudo-terminal's master) can still hold a write,
//   until a signal on this thread interrupts it.
// Another holder of the pipe that fills it between the poll and the write can hold it too.
ssize_t writeWithoutWaiting(int fileDescriptor, bool socket, const char* data, std::size_t size) {
    const auto step = std::min<std::size_t>(size, PIPE_BUF);
    return socket ? ::send(fileDescriptor, data, step, MSG_DONTWAIT) : ::write(fileDescriptor, data, step);
}

} // namespace

bool writeAll(int fileDescriptor, const std::string& line, std::chrono::milliseconds patience, int stopDescriptor) {
    using Clock = std::chrono::steady_clock;
    struct stat status {};
    if (::fstat(fileDescriptor, &status) != 0) {
        return false;
    }
    const bool socket = S_ISSOCK(status.st_mode);
    std::size_t written = 0;
    auto giveUpAt = Clock::now() + patience;
    while (written < line.size()) {
        // The caller's pipe may be full until it reads: wait for room rather than lose the rest
        // of the line. poll ignores a negative stop descriptor.
        const auto left = std::max(std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - Clock::now()),
                                   std::chrono::milliseconds(0));
        pollfd watched[] = {{fileDescriptor, POLLOUT, 0}, {stopDescriptor, POLLIN, 0}};
        if (::poll(watched, 2, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (watched[0].revents == 0) {
            if (watched[1].revents != 0 || left.count() == 0) {
                return false; // no room, and no more waiting for it
            }
            continue;
        }
        // Writable, or in error (a reader gone, a descriptor not open): the write says which.
        const auto result = writeWithoutWaiting(fileDescriptor, socket, line.data() + written, line.size() - written);
        if (result > 0) {
            written += static_cast<std::size_t>(result);
            giveUpAt = Clock::now() + patience;
            continue;
        }
        if (result == 0) {
            return false; // takes nothing, and says no more
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
    }
    return true;
}

} // namespace keyvane::ext
