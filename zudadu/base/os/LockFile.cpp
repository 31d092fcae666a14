/*
 * Takes or tests a POSIX record lock and tells the outcome through fd. When creating, a descriptor
 * is kept only with the lock, and path is then set, which marks the file as the destructor's to
 * remove. When testing, a descriptor is kept only if another process has the lock, and path stays
 * null. Such locks belong to the process, so closing any other descriptor of the same file in the
 * holding process drops the lock too.
 */
#include "zudadu/base/os/LockFile.h"

#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/SystemException.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {
plat::LogSrc& lockLog() {
  static plat::LogSrc* src = new plat::LogSrc("LockFile");
  return *src;
}
} // namespace

LockFile::LockFile(const char* p, const char* contents, bool openExisting, bool priv) {
  mode_t mode = priv ? 0600 : 0644;
  if (openExisting) {
    fd = open(p, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ENOENT) return;
      throw plat::SystemExceptionFmt("open(%s)", errno, p);
    }
    // F_TEST also gives 0 for a lock of the calling process itself, so a process that tests its
    // own lock file sees it as free.
    if (lockf(fd, F_TEST, 0) == 0) {
      close(fd);
      fd = -1;
    }
    return;
  }

  fd = open(p, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) throw plat::SystemExceptionFmt("open(%s)", errno, p);
  if (fchmod(fd, mode) != 0) {
    int e = errno;
    close(fd);
    fd = -1;
    throw plat::SystemException("fchmod", e);
  }
  // The file is emptied only past this point. The open has no O_TRUNC, so a process that finds the
  // lock taken leaves the holder's contents intact.
  if (lockf(fd, F_TLOCK, 0) != 0) {
    int e = errno;
    close(fd);
    fd = -1;
    if (e == EAGAIN || e == EACCES) return;
    throw plat::SystemException("lockf", e);
  }
  path = plat::String(p);
  if (contents && *contents) {
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0 ||
        !writeAllNoThrow(fd, contents, strlen(contents))) {
      int e = errno;
      lockLog().error("Failed to write lockfile contents: %s",
                      plat::SystemException("", e).message);
    }
  } else if (ftruncate(fd, 0) != 0) {
    int e = errno;
    lockLog().error("Failed to write lockfile contents: %s",
                    plat::SystemException("", e).message);
  }
  if (!priv) fchmod(fd, mode | 0044);
}

LockFile::~LockFile() {
  if (fd < 0) return;
  if (path) {
    struct stat own;
    if (fstat(fd, &own) == 0) {
      plat::String dir = plat::pathDirName(path.get());
      DIR* d = opendir(dir.c_str());
      if (d) {
        // Matching by inode removes the file even after a rename within the directory, and spares
        // a newer file under the old name. The descriptor stays open until the end, so the inode
        // number cannot be reused meanwhile.
        while (struct dirent* e = readdir(d)) {
          if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
          if (e->d_ino != own.st_ino) continue;
          plat::DString full("%s/%s", dir.c_str(), e->d_name);
          struct stat st;
          if (lstat(full.get(), &st) == 0 && st.st_ino == own.st_ino &&
              st.st_dev == own.st_dev)
            unlink(full.get());
        }
        closedir(d);
      }
    }
  }
  close(fd);
}

void LockFile::release() {
  if (fd >= 0) close(fd);
  fd = -1;
  path = plat::String();
}

std::unique_ptr<LockFile> LockFile::createPidFile(const char* p) {
  char buf[32];
  snprintf(buf, sizeof buf, "%ld\n", (long)getpid());
  return std::make_unique<LockFile>(p, buf, false, false);
}

} // namespace os
