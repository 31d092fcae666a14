/*
 * Creates and duplicates descriptors so that they come out close-on-exec, and prepares the process
 * for select() and for writes to closed peers. The creating and duplicating calls first try the
 * form that sets the flag atomically and, when the kernel rejects it, fall back to a plain call
 * followed by fcntl. Process-wide flags remember some of these rejections, so later calls go
 * straight to the fallback. Making a socket or a socket pair runs capFdLimitOnce first, and the
 * limit saved there is what resetInChild puts back before an exec.
 */
#include "zudadu/base/os/Fd.h"

#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/SystemException.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace os {

namespace {

// Created on first use and never deleted, so logging works during static initialisation and
// destruction in whatever order they run.
plat::LogSrc& fdLog() {
  static plat::LogSrc* src = new plat::LogSrc("SocketUtil");
  return *src;
}

// Process-wide, set once on the main thread before other threads start.
struct rlimit savedLimit;
// True only once getrlimit has filled savedLimit; resetInChild relies on it before applying those
// values.
bool limitSaved = false;
bool limitsInitialised = false;
// Shared by makeSocket and makeSocketPair: a rejection seen by one switches both to the plain
// call.
bool cloexecFlagsSupported = true;
bool dupfdCloexecSupported = true;

constexpr rlim_t SelectCeiling = 1024;

} // namespace

void capFdLimitOnce() {
  if (limitsInitialised) return;
  limitsInitialised = true;
  struct sigaction old;
  // A handler the program already installed is kept. The SA_SIGINFO test comes first because
  // sa_handler has a meaning only without that flag.
  if (sigaction(SIGPIPE, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
      old.sa_handler == SIG_DFL)
    signal(SIGPIPE, SIG_IGN);
  if (getrlimit(RLIMIT_NOFILE, &savedLimit) != 0) {
    // errno is copied at once, since building and logging the message may change it.
    int e = errno;
    fdLog().error("%s", plat::SystemException("getrlimit(RLIMIT_NOFILE)", e).message);
    return;
  }
  limitSaved = true;
  if (savedLimit.rlim_cur != RLIM_INFINITY && savedLimit.rlim_cur <= SelectCeiling) return;
  // Only the soft limit changes: 4096 becomes 1024 and 256 is left alone above. The hard limit
  // stays, so a child can raise the soft one again without privilege.
  struct rlimit lowered = savedLimit;
  lowered.rlim_cur = SelectCeiling;
  if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
    int e = errno;
    fdLog().error("%s", plat::SystemException("setrlimit(RLIMIT_NOFILE)", e).message);
  }
}

void resetFdLimitStateForTest() {
  limitsInitialised = false;
  limitSaved = false;
}

void resetInChild(bool restoreLimit) {
  // An ignored signal stays ignored across exec, so without this the new program would inherit
  // SIG_IGN.
  signal(SIGPIPE, SIG_DFL);
  if (restoreLimit && limitSaved) setrlimit(RLIMIT_NOFILE, &savedLimit);
}

bool setInheritableNoThrow(int fd, bool inheritable, bool closeOnFailure) {
  int fl = fcntl(fd, F_GETFD);
  if (fl >= 0) {
    int want = inheritable ? (fl & ~FD_CLOEXEC) : (fl | FD_CLOEXEC);
    if (want == fl || fcntl(fd, F_SETFD, want) == 0) return true;
  }
  if (closeOnFailure) {
    // close may overwrite errno, and the caller needs the fcntl failure.
    int e = errno;
    close(fd);
    errno = e;
  }
  return false;
}

void setInheritable(int fd, bool inheritable, bool closeOnFailure) {
  if (!setInheritableNoThrow(fd, inheritable, closeOnFailure))
    throw plat::SystemException("setInheritable", errno);
}

bool getInheritable(int fd) {
  int fl = fcntl(fd, F_GETFD);
  if (fl < 0) throw plat::SystemException("getInheritable", errno);
  return !(fl & FD_CLOEXEC);
}

void setBlocking(int fd, bool blocking) {
  if (fcntl(fd, F_SETFL, blocking ? 0 : O_NONBLOCK) != 0)
    throw plat::SystemException("setBlocking", errno);
}

int dupCloseOnExec(int fd) {
  if (dupfdCloexecSupported) {
    int r = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (r >= 0) return r;
    if (errno != EINVAL) throw plat::SystemException("fcntl(F_DUPFD_CLOEXEC)", errno);
    dupfdCloexecSupported = false;
  }
  int r = dup(fd);
  if (r < 0) throw plat::SystemException("dup", errno);
  setInheritable(r, false, true);
  return r;
}

bool dupOntoNoThrow(int oldFd, int newFd) {
  // dup2 would accept equal descriptors while dup3 refuses them; testing here makes both paths
  // behave alike.
  if (oldFd == newFd) {
    errno = EINVAL;
    return false;
  }
  for (;;) {
    if (dup3(oldFd, newFd, O_CLOEXEC) >= 0) return true;
    if (errno == EINTR) continue;
    if (errno != ENOSYS) return false;
    break;
  }
  while (dup2(oldFd, newFd) < 0)
    if (errno != EINTR) return false;
  return setInheritableNoThrow(newFd, false, true);
}

bool writeAllNoThrow(int fd, const void* data, size_t len) {
  const char* p = (const char*)data;
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno and could repeat forever, so it is turned into an
      // error.
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    len -= (size_t)n;
  }
  return true;
}

void dupOnto(int oldFd, int newFd) {
  if (!dupOntoNoThrow(oldFd, newFd)) throw plat::SystemException("dup2", errno);
}

namespace {
// Both ends close-on-exec, or both closed and the failure thrown.
void closeOnExecPairOrClose(int fds[2]) {
  for (int i = 0; i < 2; i++) {
    // If either end fails, both are closed, so the caller has nothing to clean up after the throw.
    if (!setInheritableNoThrow(fds[i], false)) {
      int e = errno;
      close(fds[0]);
      close(fds[1]);
      throw plat::SystemException("setInheritable", e);
    }
  }
}
} // namespace

void makePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) == 0) return;
  if (errno != ENOSYS) throw plat::SystemException("pipe2", errno);
  if (pipe(fds) != 0) throw plat::SystemException("pipe", errno);
  closeOnExecPairOrClose(fds);
}

void makeSocketPair(int fds[2]) {
  capFdLimitOnce();
  if (cloexecFlagsSupported) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) return;
    if (errno != EPROTONOSUPPORT && errno != EINVAL)
      throw plat::SystemException("socketpair", errno);
    cloexecFlagsSupported = false;
  }
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
    throw plat::SystemException("socketpair", errno);
  closeOnExecPairOrClose(fds);
}

int makeSocket(int domain, int type, int protocol) {
  capFdLimitOnce();
  if (cloexecFlagsSupported) {
    int fd = socket(domain, type | SOCK_CLOEXEC, protocol);
    if (fd >= 0) return fd;
    if (errno != EPROTONOSUPPORT && errno != EINVAL) return -1;
    // EINVAL may also mean a bad argument: only a plain call that works
    // proves the flag is the problem.
    int plain = socket(domain, type, protocol);
    if (plain < 0) return -1;
    cloexecFlagsSupported = false;
    return setInheritableNoThrow(plain, false, true) ? plain : -1;
  }
  int fd = socket(domain, type, protocol);
  if (fd < 0) return -1;
  return setInheritableNoThrow(fd, false, true) ? fd : -1;
}

OwnedFd::~OwnedFd() {
  if (fd >= 0) ::close(fd);
}

} // namespace os
