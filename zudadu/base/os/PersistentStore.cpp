/*
 * Keeps each value in a file of its own, named after the key, inside dir. read, write and remove
 * all get their path from pathOf, which throws for a bad key or an unset directory; read turns
 * that into false, while the other two let it through. write fills a temporary file and renames it
 * over the target.
 */
#include "zudadu/base/os/PersistentStore.h"

#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/SystemException.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace os {

PersistentStoreFile::PersistentStoreFile(const char* directory) : dir(directory) {
  PLAT_ASSERT(directory && *directory);
}

PersistentStoreFile::PersistentStoreFile() = default;

void PersistentStoreFile::setDirectory(const char* directory) {
  PLAT_ASSERT(directory && *directory);
  dir = plat::String(directory);
}

bool PersistentStoreFile::isValidKey(const char* key) {
  // "." needs a test of its own because strstr only catches two dots in a row.
  return key && *key && strcmp(key, ".") != 0 && !strchr(key, '/') && !strstr(key, "..");
}

plat::String PersistentStoreFile::pathOf(const char* key) {
  if (!isValidKey(key))
    throw plat::ExceptionFmt("Invalid persistent store key \"%.100s\"", key ? key : "");
  if (!dir.get() || !*dir.get()) throw plat::Exception("Persistent store has no directory");
  return plat::strFormat("%s/%s", dir.get(), key);
}

bool PersistentStoreFile::read(const char* key, plat::MBuf<unsigned char>& out) {
  // Emptied first, so a failed read does not leave an earlier value behind.
  out.assign(0, nullptr);
  try {
    plat::String p = pathOf(key);
    // O_NOFOLLOW makes the open fail when the key's file is a symbolic link.
    int fd = open(p.get(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    std::vector<unsigned char> data;
    unsigned char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // The total has to fit the int length passed to assign below.
      if (n < 0 || data.size() + (size_t)n > 0x7fffffff) {
        close(fd);
        return false;
      }
      if (n == 0) break;
      data.insert(data.end(), buf, buf + n);
    }
    close(fd);
    out.assign((int)data.size(), data.data());
    return true;
  } catch (plat::Exception&) {
    return false;
  }
}

void PersistentStoreFile::write(const char* key, const unsigned char* data, int len) {
  plat::String p = pathOf(key);
  PLAT_ASSERT(len >= 0 && (data || len == 0));
  plat::mkDirRecursive(dir.get(), true);
  // The temporary name lies beside the target because rename cannot cross file systems.
  plat::DString tmp("%s.XXXXXX", p.get());
  int fd = mkostemp(tmp.buf(), O_CLOEXEC);
  if (fd < 0) throw plat::SystemExceptionFmt("mkstemp(%s)", errno, tmp.get());
  // e keeps the first error. The descriptor is closed in any case, but the rename happens only
  // after writing, fsync and close have all succeeded, so a failure leaves the old value in place.
  int e = writeAllNoThrow(fd, data, (size_t)len) ? 0 : errno;
  if (!e && fsync(fd) != 0) e = errno;
  if (close(fd) != 0 && !e) e = errno;
  if (!e && rename(tmp.get(), p.get()) != 0) e = errno;
  if (e) {
    unlink(tmp.get());
    throw plat::SystemExceptionFmt("write(%s)", e, p.get());
  }
}

void PersistentStoreFile::remove(const char* key) {
  plat::String p = pathOf(key);
  if (unlink(p.get()) != 0 && errno != ENOENT)
    throw plat::SystemExceptionFmt("fileRemove(%s)", errno, p.get());
}

void PersistentStoreFile::removeStore() {
  if (!dir.get() || !*dir.get()) return;
  if (plat::fileExistsNoThrow(dir.get())) plat::rmDir(dir.get(), true);
}

} // namespace os
