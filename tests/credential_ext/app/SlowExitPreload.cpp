// Preloaded (LD_PRELOAD) into keyvane-credential-ext by extension_end_to_end.py, so that a race
// of the program's way out happens on every run instead of once in many: a pool worker holding
// a lock file while Qt's exit(1) tears the process down. Each lock taken with flock is held a
// while longer, and exit runs each function registered with atexit (a static object's
// destructor among them) a little later, so the worker goes on while exit destroys what it uses.
#include <dlfcn.h>
#include <sys/file.h>

#include <ctime>

namespace {

constexpr long lockHeldLongerMs = 400;
constexpr long exitHandlerLaterMs = 3;

void pause(long milliseconds) {
    const timespec duration{milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
    ::nanosleep(&duration, nullptr);
}

struct ExitHandler {
    void (*function)(void*);
    void* argument;
};

void runLater(void* handler) {
    pause(exitHandlerLaterMs);
    const auto* registered = static_cast<const ExitHandler*>(handler);
    registered->function(registered->argument);
}

} // namespace

extern "C" int flock(int fileDescriptor, int operation) noexcept {
    static const auto next = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
    const int result = next(fileDescriptor, operation);
    if (result == 0 && (operation & LOCK_UN) == 0) {
        pause(lockHeldLongerMs);
    }
    return result;
}

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* library) noexcept {
    static const auto next =
        reinterpret_cast<int (*)(void (*)(void*), void*, void*)>(::dlsym(RTLD_NEXT, "__cxa_atexit"));
    // Kept until the process ends: exit may run it at any time until then.
    return next(runLater, new ExitHandler{function, argument}, library);
}
