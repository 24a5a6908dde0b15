// run-read-only FOLDER PROGRAM [ARGUMENT]...: runs the program with the folder read-only for it
// alone (ReadOnlyFolder.h), for script tests of what a program does on a folder that takes no
// writes. Exit status 77 (a skipped test's, to ctest) when this machine cannot make the mount,
// with the reason on standard error; 2 for a wrong command line.
#include "ReadOnlyFolder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: run-read-only FOLDER PROGRAM [ARGUMENT]...\n");
        return 2;
    }
    if (const auto problem = keyvane::test_support::makeFolderReadOnlyForThisProcess(argv[1])) {
        std::fprintf(stderr, "run-read-only: %s %s\n", keyvane::test_support::cannotMakeReadOnlyMount, problem->c_str());
        return 77;
    }
    ::execvp(argv[2], argv + 2);
    std::fprintf(stderr, "run-read-only: %s: %s\n", argv[2], std::strerror(errno));
    return 127;
}
