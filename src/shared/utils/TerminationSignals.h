#pragma once

namespace keyvane {

// SIGTERM and SIGINT become one byte each on a pipe, so a program's event loop handles them as
// ordinary events (a socket notifier on the answer) instead of inside a signal handler. Answers
// the pipe's read end, or -1 when no pipe could be made (the signals then keep their default).
// Nothing reads the pipe: from the first signal on it stays readable, so a wait elsewhere in
// the program (one on another thread, which the event loop cannot reach) may watch it too. Call
// once per process.
int watchTerminationSignals();

} // namespace keyvane
