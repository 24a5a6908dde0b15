#pragma once

#include <sys/resource.h>

#include <csignal>

namespace keyvane::testing {

// While it lives, no file of the process takes one more byte: a write that would make a file
// longer fails with EFBIG, as the process's file-size limit is 0 (SIGXFSZ is ignored meanwhile,
// or the first such write would end the process). Creating, opening, locking and reading files
// still work. A full disk for the files that are not SQLite's (FullDisk adds SQLite's), and for
// root too, who ignores permissions.
class NoFileGrows {
public:
    NoFileGrows() {
        ::getrlimit(RLIMIT_FSIZE, &previousLimit_);
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = previousLimit_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoFileGrows() {
        ::setrlimit(RLIMIT_FSIZE, &previousLimit_);
        std::signal(SIGXFSZ, previousSignal_);
    }
    NoFileGrows(const NoFileGrows&) = delete;
    NoFileGrows& operator=(const NoFileGrows&) = delete;

private:
    rlimit previousLimit_{};
    void (*previousSignal_)(int) = SIG_DFL;
};

} // namespace keyvane::testing
