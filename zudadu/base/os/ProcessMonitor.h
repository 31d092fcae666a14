#pragma once
// Watching child processes from the event loop: os::ProcessMonitor reports
// one child's exit through SIGCHLD, os::PidCleanup holds a child to reap,
// and children nobody watches any more go to the background reaper
// (os::reapInBackground, served by the loop).
//
// Exit codes: the exit status 0..255 for a normal exit, minus the signal
// number for a child ended by a signal, -1 otherwise.

#include "zudadu/base/os/SignalHandler.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Timer.h"

#include <sys/types.h>

namespace os {

// The exit code of a waitpid status (see above).
int exitCodeFromStatus(int status);

// Logs "child %lu (%s) exited with %s %s" at debug level when the child was
// killed by a signal or exited with a non-zero status. A null name logs
// "<unknown>".
void logChildExit(pid_t pid, const char* name, int status);

// kill(); asserts "pid > 0". Failure throws plat::SystemExceptionFmt
// "kill(<pid>,<signal name or number>)".
void killPid(pid_t pid, int sig);

// Hands a child nobody waits for to the background reaper served by the
// thread's loop (SIGCHLD). Without a descriptor manager on the thread it
// does nothing (the child is not reaped).
void reapInBackground(pid_t pid);

// One child to reap. The destructor never blocks while the child runs and
// the thread has a loop: a child still running then goes to the
// background reaper; without a loop it is waited for.
class PidCleanup {
public:
  explicit PidCleanup(pid_t pid = -1, const char* name = nullptr) : pid(pid), name(name) {}
  ~PidCleanup();
  PidCleanup(const PidCleanup&) = delete;
  PidCleanup& operator=(const PidCleanup&) = delete;

  // waitpid on the held pid (EINTR repeated); the status goes to status
  // when given. False with WNOHANG while the child runs. When the child has
  // ended the pid is forgotten (and the exit logged) and the result is
  // true. Other failures forget the pid and throw plat::SystemException
  // "waitpid".
  bool reap(int* status, int options);
  // As reap, but false at once when no pid is held.
  bool reapIfHeld(int* status, int options);
  // Forgets the pid without reaping it; returns it.
  pid_t release();
  // A still-running child goes to the background reaper (or is waited for
  // when the thread has no loop); an ended one is reaped. Never throws.
  void cleanUp();

  bool held() const { return pid > 0; }

  pid_t pid;
  plat::String name;
};

class ProcessMonitor : public SignalHandler::Callback, public plat::Timer::Callback {
public:
  class Callback {
  public:
    virtual ~Callback() = default;
    // Called once when the child has ended. The monitor may be deleted
    // inside the call.
    virtual void processExited(ProcessMonitor* monitor, int code) = 0;
  };

  // Registers for SIGCHLD and checks the child at once (from a zero timer),
  // so a child that ended already is reported too. Needs the thread's
  // descriptor manager.
  ProcessMonitor(pid_t pid, Callback* callback, const char* name);
  // Returns at once: a child still running goes to the background reaper.
  ~ProcessMonitor() override;
  ProcessMonitor(const ProcessMonitor&) = delete;
  ProcessMonitor& operator=(const ProcessMonitor&) = delete;

  void handleSignal(int sig) override;
  bool timerExpired(plat::Timer* timer) override;

  // Sends sig to the child. When that fails the error is logged, the
  // callback dropped and the child handed to the background reaper.
  void kill(int sig);

  pid_t getPid() const { return child.pid; }
  const char* getName() const { return child.name.c_str(); }

  // Waits for child to end: timeoutMs < 0 blocks, 0 checks once, above 0
  // polls (see pollInterval) until the time-out has passed. True when the
  // child was reaped (status filled when given); false on time-out or when
  // no pid is held.
  static bool waitForExit(PidCleanup& child, int* status, int timeoutMs);
  // The polling period of waitForExit: 1000 ms above 9999, 50 ms up to
  // 509, else timeoutMs / 10.
  static int pollInterval(int timeoutMs);

private:
  PidCleanup child;
  Callback* callback;
  plat::Timer timer;
};

} // namespace os
