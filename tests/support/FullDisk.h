#pragma once

#include "NoFileGrows.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <optional>

namespace keyvane::testing {

// While it lives, no file of the process takes one more byte, as on a full disk:
// - SQLite's writes fail with ENOSPC, through the system calls of its own file layer, so SQLite
//   answers SQLITE_FULL exactly as it does on a full disk;
// - every other write to a file fails with EFBIG (NoFileGrows).
// Creating, opening, locking and reading files still work. Unlike a read-only folder it holds for
// root too (tests may run as root, who ignores permissions), and unlike a small file system it
// needs no mount. SQLite connections are opened before it: a first connection sizes its shared
// memory with a write.
class FullDisk {
public:
    FullDisk() : vfs_(sqlite3_vfs_find(nullptr)) {
        for (const auto& call : writeCalls()) {
            vfs_->xSetSystemCall(vfs_, call.name, call.failing);
        }
        noFileGrows_.emplace();
    }
    ~FullDisk() {
        noFileGrows_.reset();
        for (const auto& call : writeCalls()) {
            vfs_->xSetSystemCall(vfs_, call.name, nullptr); // back to the real call
        }
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    static ssize_t noSpace() {
        errno = ENOSPC;
        return -1;
    }
    static ssize_t failedWrite(int, const void*, std::size_t) { return noSpace(); }
    static ssize_t failedPwrite(int, const void*, std::size_t, off_t) { return noSpace(); }
    static ssize_t failedPwrite64(int, const void*, std::size_t, off64_t) { return noSpace(); }

    // The calls SQLite's unix layer may write with (which one depends on how it was built).
    struct Call {
        const char* name;
        sqlite3_syscall_ptr failing;
    };
    static const std::array<Call, 3>& writeCalls() {
        static const std::array<Call, 3> calls{{
            {"write", reinterpret_cast<sqlite3_syscall_ptr>(&failedWrite)},
            {"pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&failedPwrite)},
            {"pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&failedPwrite64)},
        }};
        return calls;
    }

    sqlite3_vfs* vfs_;
    std::optional<NoFileGrows> noFileGrows_;
};

// While it lives, SQLite's files take no byte beyond their ends, as on a disk that filled up to
// them: a write within a file's size lands, one that would make the file longer fails with
// ENOSPC (SQLite answers SQLITE_FULL). Other files are not concerned. SQLite connections are
// opened before it, as for FullDisk.
class DiskFullUpToTheFiles {
public:
    DiskFullUpToTheFiles() : vfs_(sqlite3_vfs_find(nullptr)) {
        real().pwrite = reinterpret_cast<decltype(&::pwrite)>(vfs_->xGetSystemCall(vfs_, "pwrite"));
        real().pwrite64 = reinterpret_cast<decltype(&::pwrite64)>(vfs_->xGetSystemCall(vfs_, "pwrite64"));
        real().write = reinterpret_cast<decltype(&::write)>(vfs_->xGetSystemCall(vfs_, "write"));
        vfs_->xSetSystemCall(vfs_, "pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&boundedPwrite));
        vfs_->xSetSystemCall(vfs_, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&boundedPwrite64));
        vfs_->xSetSystemCall(vfs_, "write", reinterpret_cast<sqlite3_syscall_ptr>(&boundedWrite));
    }
    ~DiskFullUpToTheFiles() {
        for (const char* call : {"pwrite", "pwrite64", "write"}) {
            vfs_->xSetSystemCall(vfs_, call, nullptr); // back to the real call
        }
    }
    DiskFullUpToTheFiles(const DiskFullUpToTheFiles&) = delete;
    DiskFullUpToTheFiles& operator=(const DiskFullUpToTheFiles&) = delete;

private:
    struct RealCalls {
        decltype(&::pwrite) pwrite = nullptr;
        decltype(&::pwrite64) pwrite64 = nullptr;
        decltype(&::write) write = nullptr;
    };
    static RealCalls& real() {
        static RealCalls calls;
        return calls;
    }
    // Whether count bytes at offset stay within the file.
    static bool fits(int fd, off64_t offset, std::size_t count) {
        struct stat64 info {};
        return ::fstat64(fd, &info) == 0 && offset + static_cast<off64_t>(count) <= info.st_size;
    }
    static ssize_t noSpace() {
        errno = ENOSPC;
        return -1;
    }
    static ssize_t boundedPwrite(int fd, const void* data, std::size_t count, off_t offset) {
        return fits(fd, offset, count) ? real().pwrite(fd, data, count, offset) : noSpace();
    }
    static ssize_t boundedPwrite64(int fd, const void* data, std::size_t count, off64_t offset) {
        return fits(fd, offset, count) ? real().pwrite64(fd, data, count, offset) : noSpace();
    }
    static ssize_t boundedWrite(int fd, const void* data, std::size_t count) {
        return fits(fd, ::lseek64(fd, 0, SEEK_CUR), count) ? real().write(fd, data, count) : noSpace();
    }

    sqlite3_vfs* vfs_;
};

} // namespace keyvane::testing
