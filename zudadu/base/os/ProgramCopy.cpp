#include "zudadu/base/os/ProgramCopy.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/strUtil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace os {

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int n) : fd(n) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Writes the running image to out (a new, empty file); false with errno.
bool copyImage(int in, int out, long long size) {
  long long done = 0;
  while (done < size) {
    size_t want = (size_t)std::min<long long>(size - done, 1 << 30);
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) &&
        done == 0)
      break;  // not between these file systems: plain reads and writes
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;  // the image ended early
      return false;
    }
    done += n;
  }
  if (done == size) return true;
  char buf[1 << 16];
  while (done < size) {
    ssize_t n = read(in, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    for (ssize_t off = 0; off < n;) {
      ssize_t w = write(out, buf + off, (size_t)(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      off += w;
    }
    done += n;
  }
  return true;
}

// The copy in the folder behind dirFd; throws with the reason.
void copyInto(int dirFd, const char* dirPath, const char* name) {
  Fd in(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  struct stat src;
  if (in.fd < 0 || fstat(in.fd, &src) != 0)
    throw plat::SystemException("Reading the running program", errno);
  // The user may keep the program itself where its copy goes: it is never
  // removed or written over (the removal at the end would then take the
  // copy, and the user's program with it).
  struct stat there;
  if (fstatat(dirFd, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == src.st_dev &&
      there.st_ino == src.st_ino)
    throw plat::ExceptionFmt("%s/%s is the running program itself, which no copy replaces", dirPath,
                             name);
  if (unlinkat(dirFd, name, 0) != 0 && errno != ENOENT)
    throw plat::SystemExceptionFmt("Removing %s/%s", errno, dirPath, name);
  Fd out(openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (out.fd < 0) throw plat::SystemExceptionFmt("Creating %s/%s", errno, dirPath, name);
  struct stat st;
  bool ok = copyImage(in.fd, out.fd, (long long)src.st_size) && fchmod(out.fd, 0700) == 0 &&
            fsync(out.fd) == 0 && fstat(out.fd, &st) == 0;
  int code = errno;
  if (ok && (st.st_size != src.st_size || st.st_uid != geteuid() || !S_ISREG(st.st_mode))) {
    ok = false;
    code = EIO;
  }
  if (ok) {
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) {
      ok = false;
      code = errno;
    }
  }
  if (!ok) {
    unlinkat(dirFd, name, 0);
    throw plat::SystemExceptionFmt("Writing %s/%s", code, dirPath, name);
  }
}

} // namespace

plat::String getUserProgramDir() {
  const char* home = getenv("HOME");
  char resolved[PATH_MAX];
  struct stat st;
  if (!home || !*home || !realpath(home, resolved) || stat(resolved, &st) != 0 ||
      !S_ISDIR(st.st_mode))
    throw plat::Exception("HOME dir not found");
  plat::DString dir;
  dir.format("%s%s.local/share/%s", resolved, strcmp(resolved, "/") ? "/" : "",
             AppInfo::getApp());
  return plat::String(dir.c_str());
}

plat::String getUserTmpProgramDir() {
  plat::DString dir;
  dir.format("/tmp/.%s-%u", AppInfo::getPathComp(), (unsigned)geteuid());
  return plat::String(dir.c_str());
}

ProgramRefused::ProgramRefused(std::vector<Place> tried) : places(std::move(tried)) {
  plat::DString text;
  text.append("No private folder to run the program from: ");
  for (size_t i = 0; i < places.size(); i++) {
    if (places[i].path.get())
      text.format("%s%s", i ? "; " : "", places[i].why.c_str());
    else
      text.format("; the program's own path: %s", places[i].why.c_str());
  }
  plat::strCatCutAtWord(message, sizeof(message), text.c_str());
}

plat::String copyOwnProgram(const std::vector<plat::String>& dirs, const char* name) {
  std::vector<ProgramRefused::Place> tried;
  for (const plat::String& dir : dirs) {
    plat::String why;
    plat::TrustRefusal refusal;
    Fd folder(plat::openTrustedFolder(dir.c_str(), true, why, &refusal));
    if (folder.fd >= 0) {
      struct statvfs vfs;
      refusal.path.assign(dir.c_str());
      if (fstatvfs(folder.fd, &vfs) != 0) {
        why.assign(plat::strFormat("%s cannot be examined", dir.c_str()).c_str());
      } else if (vfs.f_flag & ST_NOEXEC) {
        refusal.fault = plat::TrustFault::noexec;
        why.assign(plat::strFormat("%s does not let programs run (noexec)", dir.c_str()).c_str());
      } else {
        try {
          copyInto(folder.fd, dir.c_str(), name);
          return plat::pathJoin(dir.c_str(), name);
        } catch (plat::Exception& e) {
          why.assign(e.message);  // a full disk, say: the next folder
        }
      }
    }
    tried.push_back({dir, refusal, why});
  }
  throw ProgramRefused(std::move(tried));
}

plat::String trustedOwnProgramPath(plat::String& why) {
  why.assign("");
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path));
  Fd running(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  struct stat image;
  if (n <= 0 || n >= (ssize_t)sizeof(path) || running.fd < 0 || fstat(running.fd, &image) != 0) {
    why.assign("the running program cannot be examined");
    return plat::String();
  }
  path[n] = 0;
  Fd file(plat::openTrustedFile(path, why));
  if (file.fd < 0) return plat::String();
  struct stat st;
  if (fstat(file.fd, &st) != 0 || st.st_dev != image.st_dev || st.st_ino != image.st_ino) {
    why.assign(plat::strFormat("%s is not the running program", path).c_str());
    return plat::String();
  }
  return plat::String(path);
}

plat::String programForOthers(const std::vector<plat::String>& dirs, const char* name,
                              bool& copied) {
  copied = false;
  plat::String whyOwn;
  plat::String own = trustedOwnProgramPath(whyOwn);
  if (own.get()) return own;
  try {
    plat::String path = copyOwnProgram(dirs, name);
    copied = true;
    return path;
  } catch (ProgramRefused& e) {
    std::vector<ProgramRefused::Place> tried = std::move(e.places);
    tried.push_back({plat::String(), plat::TrustRefusal(), whyOwn});
    throw ProgramRefused(std::move(tried));
  } catch (plat::Exception& e) {
    throw plat::ExceptionFmt("%s; the program's own path: %s", e.message, whyOwn.c_str());
  }
}

void removeOwnProgramCopies(const std::vector<plat::String>& dirs, const char* name) {
  struct stat image;
  bool known = stat("/proc/self/exe", &image) == 0;
  for (const plat::String& dir : dirs) {
    plat::String why;
    Fd folder(plat::openTrustedFolder(dir.c_str(), false, why));
    if (folder.fd < 0) continue;
    // Never the running program itself (started from where its copy goes).
    struct stat st;
    if (known && fstatat(folder.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == image.st_dev && st.st_ino == image.st_ino)
      continue;
    unlinkat(folder.fd, name, 0);
  }
}

} // namespace os
