#pragma once
// Descriptor set-up: close-on-exec everywhere, the 1024-descriptor ceiling of
// select(), SIGPIPE, duplication and pipes. Failures of the throwing forms
// are plat::SystemException carrying the failing call's name and errno.

#include <cstddef>

namespace os {

// First call only: ignores SIGPIPE when its disposition is the default,
// saves the RLIMIT_NOFILE values and lowers a soft limit above 1024 to 1024,
// so that every descriptor fits a select() set. Failures are logged.
void capFdLimitOnce();
// Tests only: forgets that capFdLimitOnce ran.
void resetFdLimitStateForTest();
// In a child before exec: SIGPIPE back to the default and, when asked and
// the limits were saved, the soft descriptor limit back to its saved value.
// Makes only system calls (safe between fork and exec).
void resetInChild(bool restoreLimit);

// Clears (inheritable) or sets FD_CLOEXEC. On failure closes fd when asked
// (errno kept) and returns false.
bool setInheritableNoThrow(int fd, bool inheritable, bool closeOnFailure = false);
// Throws "setInheritable".
void setInheritable(int fd, bool inheritable, bool closeOnFailure = false);
// Throws "getInheritable".
bool getInheritable(int fd);
// File status flags become exactly O_NONBLOCK or 0 ("setBlocking").
void setBlocking(int fd, bool blocking);

// A close-on-exec duplicate ("fcntl(F_DUPFD_CLOEXEC)", "dup").
int dupCloseOnExec(int fd);
// dup3(O_CLOEXEC) of oldFd onto newFd (dup2 plus close-on-exec when the
// kernel lacks dup3). oldFd == newFd is EINVAL. False on every failure.
bool dupOntoNoThrow(int oldFd, int newFd);
// Throws "dup2".
void dupOnto(int oldFd, int newFd);

// Writes all len bytes, retrying after signals. False with errno set (EIO
// when a write wrote nothing) on failure. Makes only system calls (safe
// between fork and exec).
bool writeAllNoThrow(int fd, const void* data, size_t len);

// Close-on-exec pipe ("pipe2", or "pipe"/"setInheritable"; nothing is left
// open on failure). fds[0] reads, fds[1] writes.
void makePipe(int fds[2]);
// AF_UNIX stream pair, close-on-exec ("socketpair", "setInheritable").
void makeSocketPair(int fds[2]);
// capFdLimitOnce, then a close-on-exec socket; -1 with errno on failure.
int makeSocket(int domain, int type, int protocol);

// A descriptor closed with its holder (-1: none). Move-free: one scope owns
// it; fd may be taken by setting it to -1.
struct OwnedFd {
  int fd = -1;
  explicit OwnedFd(int n) : fd(n) {}
  ~OwnedFd();
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
};

} // namespace os
