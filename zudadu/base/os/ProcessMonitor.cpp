/*
 * Follows child processes to their end and reports how they ended. PidCleanup owns one pid and its
 * reap is the common way to collect it; ProcessMonitor wraps one and calls its owner back from
 * SIGCHLD or a start-up timer, while waitForExit polls with a time limit. A child still running
 * when its holder is destroyed passes to PidManager through reapInBackground if the thread has a
 * loop, and is otherwise waited for.
 */
#include "zudadu/base/os/ProcessMonitor.h"

#include "zudadu/base/io/FdManager.h"
#include "zudadu/base/os/PidManager.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Time.h"

#include <algorithm>
#include <cerrno>
#include <signal.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace os {

static plat::LogSrc vlog("ProcessMonitor");

// Exit status 3 gives 3, and death by SIGKILL gives -9.
int exitCodeFromStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

void logChildExit(pid_t pid, const char* name, int status) {
  if (!name) name = "<unknown>";
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    const char* sname = signalName(sig);
    // Declared outside the inner block because sname may point into it when logging.
    char num[16];
    if (!sname) {
      snprintf(num, sizeof num, "%d", sig);
      sname = num;
    }
    vlog.debug("child %lu (%s) exited with %s %s", (unsigned long)pid, name, "signal", sname);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    char num[16];
    snprintf(num, sizeof num, "%d", WEXITSTATUS(status));
    vlog.debug("child %lu (%s) exited with %s %s", (unsigned long)pid, name, "status", num);
  }
}

void killPid(pid_t pid, int sig) {
  PLAT_ASSERT(pid > 0);
  if (::kill(pid, sig) == 0) return;
  // Saved at once, since later calls may change errno.
  int err = errno;
  const char* sname = signalName(sig);
  if (sname) throw plat::SystemExceptionFmt("kill(%ld,%s)", err, (long)pid, sname);
  throw plat::SystemExceptionFmt("kill(%ld,%d)", err, (long)pid, sig);
}

void reapInBackground(pid_t pid) {
  if (pid <= 0 || !io::FdManager::current()) return;
  PidManager::getInstance()->addPid(pid);
}

// --- PidCleanup

PidCleanup::~PidCleanup() { cleanUp(); }

// The pid has to be a held one: waitpid with -1 would collect any child of the process. False
// comes back only with WNOHANG, when the child still runs.
bool PidCleanup::reap(int* status, int options) {
  int st = 0;
  pid_t rv;
  do {
    rv = waitpid(pid, &st, options);
  } while (rv < 0 && errno == EINTR);
  if (rv < 0) {
    int err = errno;
    // Cleared before the throw, so the destructor does not wait for the same pid again.
    pid = -1;
    throw plat::SystemException("waitpid", err);
  }
  if (rv == 0) return false;
  if (status) *status = st;
  logChildExit(pid, name.get(), st);
  // Once reaped, the number may be given to a new process, so it must not be kept.
  pid = -1;
  return true;
}

bool PidCleanup::reapIfHeld(int* status, int options) {
  if (pid <= 0) return false;
  return reap(status, options);
}

pid_t PidCleanup::release() {
  pid_t p = pid;
  pid = -1;
  return p;
}

void PidCleanup::cleanUp() {
  if (pid <= 0) return;
  try {
    if (reap(nullptr, WNOHANG)) return;
    // Still running: never wait for it on a thread with a loop.
    if (io::FdManager::current()) {
      reapInBackground(release());
      return;
    }
    reap(nullptr, 0);
  } catch (plat::Exception& e) {
    char buf[256];
    vlog.error("~PidCleanup: %s", plat::formatException(buf, e));
  }
}

// --- ProcessMonitor

ProcessMonitor::ProcessMonitor(pid_t pid, Callback* cb, const char* name)
  : child(pid, name), callback(cb), timer(this) {
  SignalHandler::getInstance()->setHandler(SIGCHLD, this, true);
  // A child that ended before the handler was set sends no further SIGCHLD; the zero timer makes
  // one check through timerExpired for that case.
  timer.start(0);
}

ProcessMonitor::~ProcessMonitor() {
  SignalHandler::getInstance()->setHandler(SIGCHLD, this, false);
  timer.cancel();
  // child's destructor hands a running child to the background reaper.
}

void ProcessMonitor::handleSignal(int) {
  if (!child.held()) return;
  int code = -1;
  try {
    int status = 0;
    if (!child.reap(&status, WNOHANG)) return;
    code = exitCodeFromStatus(status);
  } catch (plat::Exception& e) {
    // The child is gone from under us (reaped elsewhere): still tell the
    // owner once, with the unknown code, rather than leave it waiting.
    char buf[256];
    vlog.error("%s", plat::formatException(buf, e));
  }
  // The callback is taken out first, so the owner is told at most once. After the call only locals
  // and vlog are used, because this may be gone.
  Callback* cb = callback;
  callback = nullptr;
  if (!cb) return;
  try {
    cb->processExited(this, code);  // may delete this
  } catch (plat::Exception& e) {
    char buf[256];
    vlog.error("%s", plat::formatException(buf, e));
  }
}

bool ProcessMonitor::timerExpired(plat::Timer*) {
  handleSignal(0);
  return false;
}

void ProcessMonitor::kill(int sig) {
  if (!child.held()) return;
  try {
    killPid(child.pid, sig);
  } catch (plat::Exception& e) {
    char buf[256];
    vlog.error("%s", plat::formatException(buf, e));
    // After a failed kill the owner gets no processExited; the pid leaves this object for the
    // background reaper.
    callback = nullptr;
    reapInBackground(child.release());
  }
}

int ProcessMonitor::pollInterval(int timeoutMs) {
  // About a tenth of the timeout, kept between 50 and 1000 ms: 300 gives 50, 5000 gives 500, 60000
  // gives 1000.
  if (timeoutMs > 9999) return 1000;
  if (timeoutMs <= 509) return 50;
  return timeoutMs / 10;
}

bool ProcessMonitor::waitForExit(PidCleanup& child, int* status, int timeoutMs) {
  // A negative timeout blocks until the child ends, and zero looks just once.
  if (timeoutMs < 0) return child.reapIfHeld(status, 0);
  if (timeoutMs == 0) return child.reapIfHeld(status, WNOHANG);
  if (!child.held()) return false;
  int interval = pollInterval(timeoutMs);
  int64_t start = plat::monotonicNow();
  // Where the kernel offers it, a process descriptor wakes each sleep as
  // soon as the child ends (a thread without a loop has no SIGCHLD
  // handler to interrupt it).
  int pidFd = -1;
#ifdef SYS_pidfd_open
  // On failure this is -1, which selects the sleep with select below.
  pidFd = (int)syscall(SYS_pidfd_open, child.pid, 0);
#endif
  struct FdCloser {
    int fd;
    ~FdCloser() {
      if (fd >= 0) close(fd);
    }
  } closer{pidFd};
  bool first = true;
  for (;;) {
    // With the SIGCHLD handler in place the child's exit interrupts the
    // sleep below.
    if (io::FdManager::current()) PidManager::getInstance();
    // The first pass skips the sleep, so a child that has already ended is collected without
    // delay.
    if (!first) {
      int rv;
      if (pidFd >= 0) {
        struct pollfd pf = {pidFd, POLLIN, 0};
        rv = poll(&pf, 1, interval);
      } else {
        struct timeval tv;
        tv.tv_sec = interval / 1000;
        tv.tv_usec = (interval % 1000) * 1000;
        rv = select(0, nullptr, nullptr, nullptr, &tv);
      }
      // EINTR is the expected wake-up by a signal and goes on to the reap below.
      if (rv < 0 && errno != EINTR) throw plat::SystemException(pidFd >= 0 ? "poll" : "select", errno);
    }
    first = false;
    if (child.reapIfHeld(status, WNOHANG)) return true;
    if (!child.held()) return false;
    // Time is counted in units of 10000 to the millisecond, and 9999 rounds the rest up so that
    // the wait does not end early. With a timeout of 100 ms and 70 ms gone, 1000000 + 9999 -
    // 700000 = 309999, so the next sleep is at most 30 ms.
    int64_t remaining = start + (int64_t)timeoutMs * 10000 + 9999 - plat::monotonicNow();
    int64_t next = std::min<int64_t>(remaining / 10000, interval);
    if (next <= 0 || remaining < -9999) return false;
    interval = (int)next;
  }
}

} // namespace os
