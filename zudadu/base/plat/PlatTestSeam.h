#pragma once
// The test seam of the platform core (module plat): hooks that let tests
// replace a system service or reset process-wide state. Only tests and the
// files that implement the hooks include this header; production code
// never calls them.

#include <cstdint>
#include <pthread.h>

namespace plat {

// Thread.cpp: the function that creates POSIX threads (null restores
// pthread_create).
using ThreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
void setThreadCreateFnForTest(ThreadCreateFn fn);

// Time.cpp: a replacement for the monotonic clock (null restores the system
// clock). Returns the previous one.
using MonotonicClockFn = int64_t (*)(int64_t limit, bool* jumped);
MonotonicClockFn setMonotonicClock(MonotonicClockFn fn);

// Log.cpp: returns the process to its start-up state (no routing override,
// start-up not done, empty store, every source unattached at the largest
// level).
void resetLoggingForTest();

// UserDb.cpp: the account and group databases, two files in the formats of
// /etc/passwd and /etc/group in which every entry counts as listed (null:
// the system's again). The answers known so far are dropped: the next call
// of each question asks again.
void setUserDatabaseForTest(const char* passwdFile, const char* groupFile);

// UserDb.cpp: how long one groupHolding decision may ask the databases
// (negative: the default again); the answers known so far are dropped.
void setGroupHoldingBoundForTest(int milliseconds);

// UserDb.cpp: waits until every worker that asked the databases has ended
// (a hung one never does), at most milliseconds; whether they all have.
bool waitForUserDbWorkersForTest(int milliseconds);

} // namespace plat
