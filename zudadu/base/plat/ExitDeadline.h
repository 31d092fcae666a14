#pragma once
// The end of the process has one time limit for all its waits: the
// workers' drains, the log's last lines, in the program's own end and in
// the exit handlers alike. The first end to start sets the deadline; every
// wait at exit then takes what its own limit allows, cut to what is left
// of it. Until a deadline is set, the waits keep their own limits (a test
// that drains a worker, say).
//
// Thread-safe; exitWaitMs may be called from a signal handler.

namespace plat {

// The limit of an end of the process: every wait at exit together.
constexpr int kExitLimitMs = 10000;

// Sets the deadline limitMs from now, unless one is set already.
void startExitDeadline(int limitMs = kExitLimitMs);

// How long a wait at exit of at most timeoutMs may take: timeoutMs, less
// when the deadline comes sooner, 0 once it has passed; timeoutMs when no
// deadline is set.
int exitWaitMs(int timeoutMs);

} // namespace plat
