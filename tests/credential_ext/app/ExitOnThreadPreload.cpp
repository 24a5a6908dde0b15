// Preloaded (LD_PRELOAD) into keyvane-credential-ext by extension_end_to_end.py: a library with
// a thread of its own that calls exit(3) when the test sends the program SIGUSR1, while the
// program's main thread and workers go on (a plug-in giving up, say). With SlowExitPreload.cpp
// beside it, exit destroys each later static object a while after the last, under them.
#include <pthread.h>
#include <signal.h>

#include <cstdlib>

namespace {

sigset_t told() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGUSR1);
    return set;
}

void* exitWhenTold(void*) {
    const auto set = told();
    int signal = 0;
    while (::sigwait(&set, &signal) != 0) {
    }
    std::exit(3);
}

// Before main: blocked on this thread, SIGUSR1 stays blocked on every thread made later, so
// only the thread below takes it.
__attribute__((constructor)) void startExitingThread() {
    const auto set = told();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, exitWhenTold, nullptr) == 0) {
        ::pthread_detach(thread);
    }
}

} // namespace
