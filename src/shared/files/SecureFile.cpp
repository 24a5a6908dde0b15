#include "shared/files/SecureFile.h"
#include "shared/utils/Bytes.h"

#include "shared/files/FileError.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace keyvane {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, const std::string& what,
                       FileError::Kind kind = FileError::Kind::failed) {
    const int number = errno;
    FileError error(path.string(), what + ": " + std::strerror(number), kind);
    error.systemError = number;
    throw error;
}

[[noreturn]] void refuseLink(const fs::path& path) {
    throw FileError(path.string(), "is a symbolic link; refused", FileError::Kind::symbolicLink);
}

std::atomic<int> injectedDirectorySyncError{0};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// What stands at a path that is no regular file (nor a link, which is refused as such).
std::pair<FileError::Found, const char*> typeFound(mode_t mode) {
    using Found = FileError::Found;
    if (S_ISDIR(mode)) {
        return {Found::folder, "a directory"};
    }
    if (S_ISFIFO(mode)) {
        return {Found::pipe, "a FIFO"};
    }
    if (S_ISSOCK(mode)) {
        return {Found::socket, "a socket"};
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return {Found::device, "a device"};
    }
    return {Found::other, "of an unknown type"};
}

// Owner and mode of a file: ours, a regular file, nothing for group or others.
void checkPrivate(const fs::path& path, const struct stat& info) {
    if (S_ISLNK(info.st_mode)) {
        refuseLink(path);
    }
    if (!S_ISREG(info.st_mode)) {
        // Named as found, in the log as to the user: "not a plain file" alone leaves them to
        // guess what to look for.
        const auto [found, name] = typeFound(info.st_mode);
        FileError error = FileError::refused(path.string(), std::string("not a regular file (") + name + ")",
                                             FileError::Refusal::wrongType);
        error.found = found;
        throw error;
    }
    if (info.st_uid != ::geteuid()) {
        throw FileError::refused(path.string(), "owned by another user", FileError::Refusal::ownedByAnotherUser);
    }
    if ((info.st_mode & 0077) != 0) {
        throw FileError::refused(path.string(), "readable or writable by other users; refused",
                                 FileError::Refusal::openToOthers);
    }
}

void checkPrivate(const fs::path& path, int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fail(path, "fstat");
    }
    checkPrivate(path, info);
}

void writeAll(const fs::path& path, int fd, std::string_view content) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(path, "write");
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// After a rename or unlink has landed: a failure here leaves the change in place, with its
// durability unknown, and says so.
void syncDirectory(const fs::path& directory) {
    if (const int injected = injectedDirectorySyncError.load()) {
        errno = injected;
        fail(directory, "fsync of the directory", FileError::Kind::landedNotDurable);
    }
    Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
        fail(directory, "fsync of the directory", FileError::Kind::landedNotDurable);
    }
}

fs::path directoryOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

} // namespace

std::optional<std::string> readSecureFile(const fs::path& path) {
    return readSecureFile(path, std::numeric_limits<std::size_t>::max());
}

std::optional<std::string> readSecureFile(const fs::path& path, std::size_t maxSize) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        if (errno == ELOOP) {
            refuseLink(path);
        }
        // A socket (or a device without its driver) cannot be opened at all: it is refused for
        // what stands there, as the check after an open refuses any other kind.
        const int number = errno;
        struct stat info {};
        if ((number == ENXIO || number == ENODEV) && ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            checkPrivate(path, info);
        }
        errno = number;
        fail(path, "open");
    }
    checkPrivate(path, fd.get());
    const auto tooLarge = [&] {
        throw FileError(path.string(), "larger than " + std::to_string(maxSize) + " bytes; refused");
    };
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        fail(path, "fstat");
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxSize) {
        tooLarge();
    }
    std::string content;
    char buffer[8192];
    // Some of these files hold key material: leave no copy on the stack.
    struct WipeBuffer {
        char* data;
        std::size_t size;
        ~WipeBuffer() { ::explicit_bzero(data, size); }
    } wipeBuffer{buffer, sizeof buffer};
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(path, "read");
        }
        if (got == 0) {
            break;
        }
        if (static_cast<std::size_t>(got) > maxSize - content.size()) {
            tooLarge(); // it grew since the check
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

void writeSecureFile(const fs::path& path, std::string_view content) {
    const fs::path directory = directoryOf(path);
    std::string leaf = ".";
    leaf += path.filename().string();
    leaf += ".tmp-XXXXXX";
    const std::string pattern = (directory / leaf).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    Descriptor fd(::mkostemp(name.data(), O_CLOEXEC)); // mkostemp creates it 0600
    if (fd.get() < 0) {
        fail(path, "create a temporary file");
    }
    const fs::path temporary(name.data());
    // A failure names the file written, which the user knows: the temporary file is removed
    // before anyone reads the error.
    try {
        if (::fchmod(fd.get(), 0600) != 0) {
            fail(path, "fchmod");
        }
        writeAll(path, fd.get(), content);
        if (::fsync(fd.get()) != 0) {
            fail(path, "fsync");
        }
        if (::close(fd.release()) != 0) {
            fail(path, "close");
        }
        // rename replaces a symbolic link at the target itself, never the file it points to.
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            fail(path, "rename");
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    syncDirectory(directory);
}

namespace {

// The name that writeSecureFile gives the temporary file of a write of the file: "." and the
// file's name, ".tmp-", then the six characters that mkstemp puts in place of its XXXXXX.
constexpr std::string_view temporaryInfix = ".tmp-";
constexpr std::size_t temporarySuffixLength = 6;

bool isTemporaryNameOf(std::string_view candidate, std::string_view fileName) {
    if (candidate.size() != 1 + fileName.size() + temporaryInfix.size() + temporarySuffixLength ||
        !candidate.starts_with('.')) {
        return false;
    }
    candidate.remove_prefix(1);
    if (!candidate.starts_with(fileName)) {
        return false;
    }
    candidate.remove_prefix(fileName.size());
    if (!candidate.starts_with(temporaryInfix)) {
        return false;
    }
    candidate.remove_prefix(temporaryInfix.size());
    // mkstemp draws from the ASCII letters and digits alone.
    return std::all_of(candidate.begin(), candidate.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

} // namespace

std::size_t removeLeftTemporaryFiles(const fs::path& path) {
    const std::string fileName = path.filename().string();
    if (fileName.empty()) {
        return 0;
    }
    // The folder as writeSecureFile reaches it; the entries are then taken by name inside it.
    Descriptor folderFd(::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0) {
        return 0; // the write that follows says what is wrong with the folder
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(folderFd.get()), ::closedir);
    if (!folder) {
        return 0;
    }
    folderFd.release(); // closed with the listing
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(folder.get())) {
        if (isTemporaryNameOf(entry->d_name, fileName)) {
            left.emplace_back(entry->d_name);
        }
    }
    std::size_t removed = 0;
    for (const auto& name : left) {
        // Looked at without following a link or opening anything; only our own regular files go.
        struct stat info {};
        if (::fstatat(::dirfd(folder.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            continue;
        }
        if (::unlinkat(::dirfd(folder.get()), name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

void ensurePrivateFile(const fs::path& path) {
    // Without O_NONBLOCK, the open of a FIFO would wait for a writer that never comes.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    if (fd.get() < 0) {
        const int number = errno;
        if (number == ELOOP) {
            refuseLink(path);
        }
        if (number == EISDIR) {
            checkPrivateFileIfPresent(path); // a folder stands there: refused as what was found
        }
        errno = number;
        fail(path, "open");
    }
    checkPrivate(path, fd.get());
}

void checkPrivateFileIfPresent(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return;
        }
        fail(path, "lstat");
    }
    checkPrivate(path, info);
}

bool removeSecureFile(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        fail(path, "unlink");
    }
    syncDirectory(directoryOf(path));
    return true;
}

fs::path lockPathFor(const fs::path& path) {
    fs::path lock = path;
    lock.replace_extension(".lock");
    return lock;
}

fs::path tokenLockPath(const fs::path& folder, std::string_view purpose, std::string_view serial) {
    return folder / (std::string(purpose) + '-' + toHex(serial, HexLetters::upper) + ".lock");
}

FileUpdate updateSecureFile(const fs::path& path, const FileChange& change, RefusedFile refused) {
    FileLock lock(lockPathFor(path));
    std::optional<std::string> current;
    try {
        current = readSecureFile(path);
    } catch (const FileError& error) {
        // A symbolic link is never replaced silently, whatever the caller allows.
        if (refused != RefusedFile::replace || error.kind != FileError::Kind::refused) {
            throw;
        }
    }
    auto next = change(current);
    if (!next) {
        return FileUpdate::unchanged;
    }
    removeLeftTemporaryFiles(path); // no writer of the file is under way: they all hold this lock
    writeSecureFile(path, *next);
    return FileUpdate::written;
}

DirectorySyncFailureForTesting::DirectorySyncFailureForTesting(int error) { injectedDirectorySyncError = error; }
DirectorySyncFailureForTesting::~DirectorySyncFailureForTesting() { injectedDirectorySyncError = 0; }

struct FileLock::State {
    std::unique_lock<std::mutex> threadLock;
    int fd = -1;
};

namespace {
std::mutex& mutexFor(const fs::path& lockPath) {
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> mutexes;
    std::lock_guard guard(registryMutex);
    auto& slot = mutexes[lockPath.lexically_normal().string()];
    if (!slot) {
        slot = std::make_unique<std::mutex>();
    }
    return *slot;
}
} // namespace

namespace {
// The lock file, opened for a lock of its own: a private regular file, never through a link.
Descriptor openLockFile(const fs::path& lockPath) {
    // O_NONBLOCK: the type is checked before anything could wait on what stands there; flock
    // still waits as asked (LOCK_NB alone makes it not wait).
    Descriptor fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    if (fd.get() < 0) {
        if (errno == ELOOP) {
            refuseLink(lockPath);
        }
        fail(lockPath, "open the lock file");
    }
    checkPrivate(lockPath, fd.get());
    return fd;
}
} // namespace

FileLock::FileLock(const fs::path& lockPath) : state_(std::make_unique<State>()) {
    state_->threadLock = std::unique_lock(mutexFor(lockPath));
    Descriptor fd = openLockFile(lockPath);
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            fail(lockPath, "flock");
        }
    }
    state_->fd = fd.release();
}

FileLock::~FileLock() {
    // Closing the only descriptor of the open file description releases the flock.
    ::close(state_->fd);
}

std::optional<SharedFileLock> SharedFileLock::lock(const fs::path& lockPath, Mode mode, bool wait) {
    Descriptor fd = openLockFile(lockPath);
    const int operation = (mode == Mode::shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    while (::flock(fd.get(), operation) != 0) {
        if (errno == EWOULDBLOCK && !wait) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            fail(lockPath, "flock");
        }
    }
    return SharedFileLock(fd.release());
}

SharedFileLock SharedFileLock::take(const fs::path& lockPath, Mode mode) {
    return std::move(*lock(lockPath, mode, true));
}

std::optional<SharedFileLock> SharedFileLock::tryTake(const fs::path& lockPath, Mode mode) {
    return lock(lockPath, mode, false);
}

SharedFileLock::SharedFileLock(SharedFileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

SharedFileLock::~SharedFileLock() {
    if (fd_ >= 0) {
        ::close(fd_); // the only descriptor of its open file description: the flock goes with it
    }
}

} // namespace keyvane
