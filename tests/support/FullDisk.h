#pragma once

#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>

namespace keyvane::testing {

// While it lives, no file of the process takes one more byte, as on a full disk:
// - SQLite's writes fail with ENOSPC, through the system calls of its own file layer, so SQLite
//   answers SQLITE_FULL exactly as it does on a full disk;
// - every other write to a file fails with EFBIG: the process's file-size limit is 0 (SIGXFSZ is
//   ignored meanwhile, or the first write would end the process).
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
        ::getrlimit(RLIMIT_FSIZE, &previousLimit_);
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = previousLimit_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &previousLimit_);
        std::signal(SIGXFSZ, previousSignal_);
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
    rlimit previousLimit_{};
    void (*previousSignal_)(int) = SIG_DFL;
};

} // namespace keyvane::testing
