/*
 * Takes and releases fcntl record locks covering a whole file, which belong to the process, not
 * the stream: closing any descriptor of that file in the process drops them.
 */
#include "zudadu/base/plat/FileLock.h"

#include "zudadu/base/plat/SystemException.h"

#include <cerrno>
#include <fcntl.h>

namespace plat {

namespace {
struct flock wholeFile(short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  // Length 0 reaches to the end of the file, however far it grows.
  fl.l_len = 0;
  return fl;
}
} // namespace

bool fileLock(FILE* f, bool wait) {
  struct flock fl = wholeFile(F_WRLCK);
  int fd = f ? fileno(f) : -1;
  int r;
  if (wait) {
    do {
      r = fcntl(fd, F_SETLKW, &fl);
    } while (r < 0 && errno == EINTR);
  } else {
    r = fcntl(fd, F_SETLK, &fl);
  }
  if (r == 0) return true;
  // POSIX allows either code for a lock held elsewhere.
  if (errno == EAGAIN || errno == EACCES) return false;
  throw SystemException("fileLock", errno);
}

void fileUnlock(FILE* f) {
  struct flock fl = wholeFile(F_UNLCK);
  if (fcntl(f ? fileno(f) : -1, F_SETLK, &fl) < 0) throw SystemException("fileUnlock", errno);
}

} // namespace plat
