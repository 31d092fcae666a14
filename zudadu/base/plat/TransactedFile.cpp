/*
 * Writes a replacement for a file under a temporary name beside it and renames it into place on
 * commit. tempPath_ tells the destructor what is left to remove: it is set while the temporary
 * file exists and cleared after the rename, so a commit that throws before the rename still has
 * its temporary file removed.
 */
#include "zudadu/base/plat/TransactedFile.h"

#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Time.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace plat {

namespace {

LogSrc& tfLog() {
  static LogSrc* src = new LogSrc("TransactedFile");
  return *src;
}

[[maybe_unused]] const bool tfLogCreated = (tfLog(), true);

// Tries before giving up on finding a free temporary name.
const int kMaxNameTries = 100;

uint64_t nameBits() {
  uint64_t v = 0;
  if (getrandom(&v, sizeof(v), GRND_NONBLOCK) == (ssize_t)sizeof(v)) return v;
  // No kernel randomness yet: the name only has to differ, O_EXCL keeps it
  // safe.
  static std::atomic<uint64_t> counter{0};
  v = (uint64_t)timeNow() ^ ((uint64_t)getpid() << 32) ^ (counter++ * 0x9e3779b97f4a7c15ull);
  return v;
}

// Syncs the directory holding path so that the rename itself is durable.
void syncParentDir(const char* path) {
  String dir = pathDirName(path);
  int fd = openCloexec(dir.c_str(), O_RDONLY | O_DIRECTORY);
  // Best effort: the rename has already happened when this runs, so a failure is not reported.
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

} // namespace

TransactedFile::TransactedFile(const char* path, int flags) : path_("%s", path ? path : "") {
  mode_t mode = (flags & FlagPrivate) ? 0600 : 0664;
  int fd = -1;
  int err = 0;
  // Only EEXIST leads to another name; any other error ends the loop at once.
  for (int i = 0; i < kMaxNameTries; i++) {
    tempPath_.clear();
    tempPath_.format("%s.%016llx.tmp", path_.c_str(), (unsigned long long)nameBits());
    fd = openCloexec(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd >= 0) break;
    err = errno;
    if (err != EEXIST) break;
  }
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    if (fd >= 0) {
      // Saved first, because close() and the removal may change errno.
      err = errno;
      close(fd);
      fileRemoveNoThrow(tempPath_.c_str());
    }
    tempPath_.clear();
    if (flags & FlagNoThrow) return;
    throw SystemExceptionFmt("Error opening \"%s\"", err, path_.c_str());
  }
  reset(f, true);

  try {
    if (fileCopyPerms(path_.c_str(), fd) && (flags & FlagPrivate))
      fileMakePrivate(fd, tempPath_.c_str());
  } catch (Exception& e) {
    tfLog().error("%s", e.message);
  }
}

TransactedFile::~TransactedFile() {
  // Closing can throw and a destructor must not, so a failure is logged and the removal still
  // runs.
  try {
    reset(nullptr, false);
  } catch (Exception& e) {
    tfLog().error("%s", e.message);
  }
  if (!tempPath_.empty()) fileRemoveNoThrow(tempPath_.c_str());
}

void TransactedFile::commit() {
  if (!isOpen()) return;
  flush();
  // Has to come before the rename: after a crash the target's name could otherwise lead to data
  // that never reached the disk.
  if (fsync(fileno(get())) != 0) throw SystemExceptionFmt("fsync(%s)", errno, tempPath_.c_str());
  reset(nullptr, false);
  fileRename(tempPath_.c_str(), path_.c_str());
  tempPath_.clear();
  syncParentDir(path_.c_str());
}

} // namespace plat
