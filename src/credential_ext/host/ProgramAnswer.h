#pragma once

// The host program's one answer, whichever way out gives it: the request's context, a handler
// of a fatal error, or an exit() that something else starts (Qt's X11 platform calls exit(1)
// when the display goes away; a library or plug-in may call it on a thread of its own). The
// first answer is written; every later one is dropped.

#include <string>

namespace keyvane::ext {

// Writes `line` to `fileDescriptor` as the program's answer unless one was given already, by
// any thread; waits for an answer being written meanwhile to be complete. True when this call
// wrote the line whole. A descriptor that refuses the line (the caller went away, read nothing
// for answerPatience, or has no room once the program is told to end) loses the answer, which
// is reported on standard error. No way out waits longer than that, whatever the descriptor's
// blocking mode.
bool writeProgramAnswer(int fileDescriptor, const std::string& line);

// From here on the answer waits for room no longer once `descriptor` is readable (the pipe of
// the termination signals, which nobody reads: readable from the first signal on). Whichever
// thread writes the answer and whichever thread the signal lands on, a SIGTERM or SIGINT then
// ends the wait for a caller that does not read: what the output takes at once is written, a
// line it cannot take whole is lost. The descriptor is polled, never read.
void stopAnswerWaitingWhenReadable(int descriptor);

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
