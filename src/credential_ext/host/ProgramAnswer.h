#pragma once

// The host program's one answer, whichever way out gives it: the request's context, a handler
// of a fatal error, or an exit() that something else starts (Qt's X11 platform calls exit(1)
// when the display goes away). The first answer is written; every later one is dropped.

#include <string>

namespace keyvane::ext {

// Writes `line` to `fileDescriptor` as the program's answer unless one was written already, by
// any thread; waits for an answer being written meanwhile to be complete. A descriptor that
// refuses the line (the caller went away) is reported on standard error.
void writeProgramAnswer(int fileDescriptor, const std::string& line);

// From here on, an exit() or quick_exit() that something else starts writes `line` as the
// answer (unless one was written) and ends the process at once with status 1 (_Exit), so that
// a detached worker still running never meets a static object destroyed under it. An exit() on
// the thread that called this (call it on the main thread) writes the answer before it
// destroys any static object or runs any exit handler, whatever was made or registered later:
// only that thread's own thread_local objects made later go first. An exit() on another
// thread, or quick_exit(), runs what was registered later than this call first. Call once,
// after the last way out that may end the program without an answer (the command line's
// options): an exit that follows is an early end, never a normal one.
void answerOnEarlyExit(int fileDescriptor, std::string line);

} // namespace keyvane::ext
