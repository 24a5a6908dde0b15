#pragma once

// The host program's one answer, whichever way out gives it: the request's context, a handler
// of a fatal error, or an exit() that something else starts (Qt's X11 platform calls exit(1)
// when the display goes away; a library or plug-in may call it on a thread of its own). The
// first answer is written; every later one is dropped.

#include <string>

namespace keyvane::ext {

// Writes `line` to `fileDescriptor` as the program's answer unless one was given already, by
// any thread; waits for an answer being written meanwhile to be complete. True when this call
// wrote the line whole. A descriptor that refuses the line (the caller went away, or read
// nothing for answerPatience) loses the answer, which is reported on standard error.
bool writeProgramAnswer(int fileDescriptor, const std::string& line);

// The program's exit status for the answer given so far: 0 once an answer was written whole,
// 1 when none was, or the one given could not be written whole.
int exitStatusOfAnswer();

// From here on, an exit() or quick_exit() that anything else calls, on any thread, writes
// `line` as the answer (unless one was given) and ends the process at once with status 1
// (_Exit), before it destroys any object or runs any exit handler: neither a detached worker
// nor the main thread, both still running, ever meets an object destroyed under it. Call once,
// after the last way out that may end the program without an answer (the command line's
// options): an exit that follows is an early end, never a normal one.
void answerOnEarlyExit(int fileDescriptor, std::string line);

} // namespace keyvane::ext
