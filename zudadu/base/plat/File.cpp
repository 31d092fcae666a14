/*
 * Wraps POSIX calls on paths, descriptors and stdio streams in two styles: throwing functions that
 * put errno into a SystemException, and quiet ones that answer with false or -1. Directory
 * creation runs through mkDirWithMode, which mkDirTree retries after creating missing parents.
 * Recursive removal works through directory descriptors instead of rebuilt paths. Nothing is
 * remembered between calls, so a result describes the file system only at the moment of the call.
 */
#include "zudadu/base/plat/File.h"

#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Time.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// ENOTDIR counts as missing too: when "a" is a regular file, stat on "a/b" fails with ENOTDIR, and
// nothing can exist at that path.
bool isMissing(int err) { return err == ENOENT || err == ENOTDIR; }

// fmt must hold exactly one %s, which receives path. st is filled only when this returns.
void statOrThrow(const char* path, struct stat& st, const char* fmt) {
  if (stat(path, &st) < 0) throw SystemExceptionFmt(fmt, errno, path);
}

// Removes everything inside the open directory dirFd, never following a
// symbolic link; failures are ignored. Takes ownership of dirFd.
void removeContents(int dirFd) {
  // On success the DIR owns dirFd and closedir releases it; only after a failed fdopendir must it
  // be closed directly.
  DIR* d = fdopendir(dirFd);
  if (!d) {
    close(dirFd);
    return;
  }
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    // Not following links makes a link to a directory show up as a link, so it takes the plain
    // unlinkat branch and its target stays untouched.
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) < 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW is repeated because the entry may have become a link since fstatat. Each
      // nesting level keeps one more descriptor open until its closedir.
      int sub = openat(dirFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) removeContents(sub);
      // Works only if the recursion emptied the directory. If not, it stays, and the final rmdir
      // in rmDir reports the failure.
      unlinkat(dirFd, e->d_name, AT_REMOVEDIR);
    } else {
      unlinkat(dirFd, e->d_name, 0);
    }
  }
  closedir(d);
}

} // namespace

bool fileExists(const char* path) {
  struct stat st;
  if (stat(path, &st) == 0) return true;
  if (isMissing(errno)) return false;
  throw SystemExceptionFmt("fileExists(%s)", errno, path);
}

bool fileExistsNoThrow(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0;
}

bool fileIsDir(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t fileGetSize(const char* path) {
  struct stat st;
  statOrThrow(path, st, "fileGetSize(%s)");
  return st.st_size;
}

int64_t fileGetTime(const char* path) {
  struct stat st;
  statOrThrow(path, st, "fileGetTime(%s)");
  return timeFromUnix(st.st_mtime);
}

// Setting the flag within open leaves no gap in which another thread's fork and exec could inherit
// the descriptor. mode matters only when flags can create a file.
int openCloexec(const char* path, int flags, mode_t mode) {
  return open(path, flags | O_CLOEXEC, mode);
}

int fileOpenFd(const char* path, int flags, mode_t mode) {
  int fd = openCloexec(path, flags, mode);
  if (fd < 0) throw SystemExceptionFmt("fileOpenFd(%s)", errno, path);
  return fd;
}

// remove() also deletes an empty directory, not just files.
void fileRemove(const char* path) {
  if (remove(path) < 0) throw SystemExceptionFmt("fileRemove(%s)", errno, path);
}

bool fileRemoveNoThrow(const char* path) { return path && remove(path) == 0; }

void fileRename(const char* oldPath, const char* newPath) {
  if (rename(oldPath, newPath) < 0)
    throw SystemExceptionFmt("fileRename(%s,%s)", errno, oldPath, newPath);
}

bool fileRenameNoThrow(const char* oldPath, const char* newPath) {
  return oldPath && newPath && rename(oldPath, newPath) == 0;
}

void chDir(const char* path) {
  if (chdir(path) < 0) throw SystemExceptionFmt("chDir(%s)", errno, path);
}

bool chDirNoThrow(const char* path) { return path && chdir(path) == 0; }

void rmDir(const char* path, bool recursive) {
  if (recursive) {
    // A symbolic link given as path is not entered: its rmdir below fails.
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) removeContents(fd);
  }
  if (rmdir(path) < 0) throw SystemExceptionFmt("rmDir(%s)", errno, path);
}

namespace {

bool mkDirWithMode(const char* path, mode_t mode, bool priv, bool fixIfExists) {
  if (mkdir(path, mode) == 0) return true;
  // Saved first, because the stat inside fileIsDir may overwrite errno before the exception is
  // built.
  int err = errno;
  if (!fileIsDir(path)) throw SystemExceptionFmt("mkDir(%s)", err, path);
  if (priv && fixIfExists) {
    // Making a symbolic link "private" would change its target instead.
    struct stat st;
    if (lstat(path, &st) < 0 || !S_ISDIR(st.st_mode))
      throw SystemExceptionFmt("mkDir(%s)", EEXIST, path);
    // The -1 descriptor selects the path branch of fileMakePrivate.
    fileMakePrivate(-1, path);
  }
  return false;
}

// Tries the full path first and climbs only on ENOENT. For "a/b/c" with just "a" present, "a/b/c"
// fails, "a/b" is created by the recursive call, and the last line then creates "a/b/c".
bool mkDirTree(const char* path, mode_t mode, bool priv, bool fixIfExists) {
  try {
    return mkDirWithMode(path, mode, priv, fixIfExists);
  } catch (SystemException& e) {
    if (e.errorCode != ENOENT || !pathIsNotRoot(path)) throw;
    String parent = pathDirName(path);
    // "." or ".." cannot be missing; stop rather than loop.
    if (strcmp(parent.c_str(), path) == 0) throw;
    // fixIfExists is false here, so parents that already exist keep their permissions; only the
    // directory asked for may be tightened.
    mkDirTree(parent.c_str(), mode, priv, false);
  }
  return mkDirWithMode(path, mode, priv, fixIfExists);
}

} // namespace

bool mkDir(const char* path, bool priv, bool fixIfExists) {
  return mkDirWithMode(path, priv ? 0700 : 0777, priv, fixIfExists);
}

bool mkDirRecursive(const char* path, bool priv, bool fixIfExists) {
  return mkDirTree(path, priv ? 0700 : 0777, priv, fixIfExists);
}

bool mkDirRecursiveMode(const char* path, unsigned mode) {
  return mkDirTree(path, (mode_t)mode, false, false);
}

bool mkDirMatchParent(const char* path, bool priv) {
  // Created with 0700 so that nobody else can enter before owner and mode are settled. An existing
  // directory returns here unchanged.
  if (!mkDir(path, true, false)) return false;
  String parent = pathDirName(path);
  struct stat st;
  if (stat(parent.c_str(), &st) < 0) throw SystemException("mkDirMatchParent/stat", errno);
  // The owner is changed before the mode, since chown may clear the set-user-ID and set-group-ID
  // bits that chmod then applies.
  if (chown(path, st.st_uid, st.st_gid) < 0)
    throw SystemException("mkDirMatchParent/chown", errno);
  // With a parent of mode 0775, the result is 0700 when priv and 0755 otherwise.
  if (chmod(path, st.st_mode & (priv ? 07700 : 07755)) < 0)
    throw SystemException("mkDirMatchParent/chmod", errno);
  return true;
}

// Changes only what is needed: a file already owned by the effective user and closed to others
// sees no chown or chmod. A group of -1 leaves the group as it is. Mode 0644 becomes 0600, because
// 07700 keeps the owner and special bits.
void fileMakePrivate(int fd, const char* path) {
  struct stat st;
  uid_t me = geteuid();
  if (fd >= 0) {
    if (fstat(fd, &st) < 0) throw SystemException("fileMakePrivate/fstat", errno);
    if (st.st_uid != me && fchown(fd, me, (gid_t)-1) < 0)
      throw SystemException("fileMakePrivate/fchown", errno);
    if ((st.st_mode & 077) && fchmod(fd, st.st_mode & 07700) < 0)
      throw SystemException("fileMakePrivate/fchmod", errno);
    return;
  }
  statOrThrow(path, st, "fileMakePrivate/stat(%s)");
  if (st.st_uid != me && chown(path, me, (gid_t)-1) < 0)
    throw SystemExceptionFmt("fileMakePrivate/chown(%s)", errno, path);
  if ((st.st_mode & 077) && chmod(path, st.st_mode & 07700) < 0)
    throw SystemExceptionFmt("fileMakePrivate/chmod(%s)", errno, path);
}

void fileMakePrivateStream(FILE* f, const char* path) { fileMakePrivate(f ? fileno(f) : -1, path); }

// Unlike the mode given to open, fchmod ignores the umask, so the bits arrive exactly as they are
// on path.
bool fileCopyPerms(const char* path, int fd) {
  struct stat st;
  if (stat(path, &st) < 0) {
    if (isMissing(errno)) return false;
    throw SystemExceptionFmt("fileCopyPerms/stat(%s)", errno, path);
  }
  if (fchmod(fd, st.st_mode & 07777) < 0) throw SystemException("fileCopyPerms/fchmod", errno);
  return true;
}

bool fileCopyPermsStream(const char* path, FILE* f) { return fileCopyPerms(path, f ? fileno(f) : -1); }

void fileMakeSticky(const char* path) {
  struct stat st;
  statOrThrow(path, st, "fileMakeSticky/stat(%s)");
  if (st.st_mode & S_ISVTX) return;
  if (chmod(path, (st.st_mode & 07777) | S_ISVTX) < 0)
    throw SystemExceptionFmt("fileMakeSticky/chmod(%s)", errno, path);
}

bool fileIsSameAsFd(int fd, const char* path) {
  struct stat a, b;
  if (fstat(fd, &a) < 0) throw SystemException("fileIsSameAsFd/fstat", errno);
  if (stat(path, &b) < 0) {
    if (isMissing(errno)) return false;
    throw SystemExceptionFmt("fileIsSameAsFd/stat(%s)", errno, path);
  }
  // An inode number is unique only within its device, so both must match. Two hard links to one
  // file compare as the same.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void fileTruncate(FILE* f, int64_t length) {
  int r;
  do {
    // Acts on the descriptor below the stream, so the caller should flush buffered output first. A
    // null stream becomes -1 and ends in the exception.
    r = ftruncate(f ? fileno(f) : -1, (off_t)length);
  } while (r < 0 && errno == EINTR);
  if (r < 0) throw SystemException("fileTruncate()", errno);
}

int64_t streamTellNoThrow(FILE* f) { return f ? ftello(f) : -1; }

int64_t streamTell(FILE* f) {
  if (!f) throw SystemException("fileTell", EBADF);
  int64_t r = ftello(f);
  if (r < 0) throw SystemException("fileTell", errno);
  return r;
}

bool streamSeekNoThrow(FILE* f, int64_t offset, int whence) {
  return f && fseeko(f, (off_t)offset, whence) == 0;
}

void streamSeek(FILE* f, int64_t offset, int whence) {
  if (!f) throw SystemException("fileSeek", EBADF);
  if (fseeko(f, (off_t)offset, whence) < 0) throw SystemException("fileSeek", errno);
}

// Needs a seekable stream: on a pipe the first streamTell already throws. The old position is
// restored before returning.
int64_t streamGetSize(FILE* f) {
  int64_t pos = streamTell(f);
  streamSeek(f, 0, SEEK_END);
  int64_t size = streamTell(f);
  streamSeek(f, pos, SEEK_SET);
  return size;
}

} // namespace plat
