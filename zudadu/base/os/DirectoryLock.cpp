/*
 * Holds an exclusive flock on a folder for the life of the object, trying about once a millisecond
 * until a deadline. The outcome is left in held_ and error_.
 */
#include "zudadu/base/os/DirectoryLock.h"

#include "zudadu/base/plat/Time.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace os {

DirectoryLock::DirectoryLock(int dirFd) : fd_(dirFd), owned_(false) { take(); }

DirectoryLock::DirectoryLock(const char* dirPath)
  : fd_(open(dirPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC)), owned_(true) {
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  take();
}

void DirectoryLock::take() {
  // The clock has 10000 units per millisecond, so this is 2000 ms.
  int64_t deadline = plat::monotonicNow() + 2000LL * 10000;
  while (flock(fd_, LOCK_EX | LOCK_NB) < 0) {
    int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK || plat::monotonicNow() > deadline) {
      error_ = err;
      errno = err;
      return;
    }
    struct timespec ts = {0, 1000000};
    nanosleep(&ts, nullptr);
  }
  held_ = true;
}

DirectoryLock::~DirectoryLock() {
  int saved = errno;
  // A borrowed descriptor stays open after this object, so its lock must be released explicitly.
  if (held_ && !owned_) flock(fd_, LOCK_UN);
  if (owned_ && fd_ >= 0) close(fd_);  // the lock goes with the last close
  errno = saved;
}

} // namespace os
