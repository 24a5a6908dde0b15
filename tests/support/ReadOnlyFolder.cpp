#include "ReadOnlyFolder.h"

#include "ForkedProcesses.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace keyvane::test_support {

namespace fs = std::filesystem;

namespace {

std::string failure(const std::string& call) { return call + ": " + std::strerror(errno); }

bool writeProcFile(const char* path, const std::string& content) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    return written;
}

// A mount namespace of this process's own: root's directly; anyone else's (and a root's
// without the right to, in a container) inside a user namespace where it is root, mapped to
// itself outside, so its files stay its own.
std::optional<std::string> enterMountNamespace() {
    if (::unshare(CLONE_NEWNS) == 0) {
        return std::nullopt;
    }
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return failure("unshare of a user and mount namespace");
    }
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return failure("mapping the user namespace's root");
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> makeFolderReadOnlyForThisProcess(const fs::path& folder) {
    if (auto problem = enterMountNamespace()) {
        return problem;
    }
    // What is mounted here stays here: nothing propagates back to the namespace left.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return failure("making the mounts private");
    }
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return failure("binding " + folder.string());
    }
    struct statvfs mounted {};
    if (::statvfs(folder.c_str(), &mounted) != 0) {
        return failure("statvfs");
    }
    // In a user namespace the flags of a mount made outside it are locked: the remount restates
    // them, changing only read-only.
    unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
    const struct {
        unsigned long shown;
        unsigned long flag;
    } kept[] = {{ST_NOSUID, MS_NOSUID},       {ST_NODEV, MS_NODEV},         {ST_NOEXEC, MS_NOEXEC},
                {ST_NOATIME, MS_NOATIME},     {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME}};
    for (const auto& each : kept) {
        if ((mounted.f_flag & each.shown) != 0) {
            flags |= each.flag;
        }
    }
    if (::mount(nullptr, folder.c_str(), nullptr, flags, nullptr) != 0) {
        return failure("remounting " + folder.string() + " read-only");
    }
    if (::access(folder.c_str(), W_OK) == 0 || errno != EROFS) {
        return "the folder still takes writes after its read-only mount";
    }
    return std::nullopt;
}

std::string runWithReadOnlyFolder(const fs::path& folder, const std::function<std::string()>& work) {
    return runInForkedProcesses(1, [&](int) {
        if (const auto problem = makeFolderReadOnlyForThisProcess(folder)) {
            return std::string(cannotMakeReadOnlyMount) + " " + *problem;
        }
        return work();
    })
        .front();
}

} // namespace keyvane::test_support
