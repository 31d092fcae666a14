/*
 * Supplies random bytes, repairs and closes descriptors, looks up accounts and splits KEY=value
 * lines. Two of these jobs fall back step by step: getEntropy goes from getrandom to a device
 * file, and closeFdsFrom from close_range to a listing of /proc/self/fd to plain counting. The
 * closing code keeps to system calls and stack buffers because it may run between fork and exec,
 * and it reports no errors to its callers. The functions share no state.
 */
#include "zudadu/base/os/UnixUtil.h"

#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/rdr/InStream.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace os {

// --- entropy

namespace {

void entropyFromDevice(void* buf, size_t len) {
  const char* path = "/dev/urandom";
  int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    path = "/dev/random";
    fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) throw plat::Exception("/dev/random not supported");
  }
  if (fd < 0) throw plat::SystemExceptionFmt("open(%s)", errno, path);
  size_t got = 0;
  while (got < len) {
    ssize_t n = read(fd, (char*)buf + got, len - got);
    if (n < 0 && errno == EINTR) continue;
    // End of file has to stop the loop as well, since a read of 0 bytes would repeat forever.
    if (n <= 0) {
      int e = errno;
      close(fd);
      if (n == 0) throw plat::Exception("no bytes from read(random)");
      throw plat::SystemException("read(random)", e);
    }
    got += (size_t)n;
  }
  close(fd);
}

} // namespace

void getEntropy(void* buf, size_t len) {
  ssize_t rv;
  do {
    rv = getrandom(buf, len, 0);
  } while (rv < 0 && errno == EINTR);
  // Requests of up to 256 bytes are filled whole once the kernel's pool is ready, so a short count
  // is not continued here. Only a kernel without the call may reach the device fallback.
  if (rv == (ssize_t)len) return;
  PLAT_ASSERT_TEXT(rv == -1 && errno == ENOSYS, "rv == -1 && errno == ENOSYS");
  entropyFromDevice(buf, len);
}

// --- standard descriptors

void ensureStdDescriptors() {
  int devNull = -1;
  for (int fd = 0; fd <= 2; fd++) {
    struct stat st;
    // Only EBADF means that the number is free; after any other fstat error the descriptor is left
    // alone.
    if (fstat(fd, &st) == 0 || errno != EBADF) continue;
    if (devNull < 0) {
      // open returns the lowest free number, so it normally lands on the gap itself and needs no
      // dup2. With 0 and 2 closed, it returns 0, which is then duplicated onto 2.
      devNull = open("/dev/null", O_RDWR);
      if (devNull < 0) throw plat::SystemExceptionFmt("open(%s)", errno, "/dev/null");
    }
    if (devNull != fd && dup2(devNull, fd) < 0) {
      int e = errno;
      if (devNull > 2) close(devNull);
      throw plat::SystemException("dup2", e);
    }
    setInheritable(fd, true);
  }
  // A number from 0 to 2 is now a standard descriptor and must stay open; only a higher one is
  // spare.
  if (devNull > 2) close(devNull);
}

// --- closing descriptors

namespace {

// The record layout that getdents64 writes. The name runs on past its one declared byte up to a
// NUL, so records are stepped by reclen and not by sizeof.
struct LinuxDirent64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

// Parses a decimal descriptor number; -1 for anything else.
int direntFd(const char* name) {
  uint64_t v;
  // scanDecimal must stop at the end of the text: "12" gives 12, while "." and ".." give -1, which
  // is below any start that closeFdsFrom passes.
  if (!*name || *plat::scanDecimal(name, nullptr, v) || v > INT_MAX) return -1;
  return (int)v;
}

void closeRangeSlow(int from, int to) {
  for (int fd = from; fd <= to; fd++) close(fd);
}

} // namespace

namespace detail {

bool closeFdsByRange(int from) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, (unsigned)from, ~0u, 0u) == 0) return true;
#else
  (void)from;
#endif
  return false;
}

bool closeFdsByListing(int from) {
  int dfd = (int)syscall(SYS_openat, AT_FDCWD, "/proc/self/fd",
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  alignas(8) char buf[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, dfd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      auto* d = (LinuxDirent64*)(buf + off);
      int fd = direntFd(d->name);
      // dfd is itself in the listing; closing it here would end the scan early, so it goes last.
      if (fd >= from && fd != dfd) close(fd);
      off += d->reclen;
    }
  }
  close(dfd);
  return true;
}

void closeFdsByCount(int from) {
  long max = sysconf(_SC_OPEN_MAX);
  // Also covers the -1 that sysconf gives when there is no fixed limit. The upper bound keeps a
  // huge limit from costing millions of close calls.
  if (max < 1024) max = 1024;
  if (max > 100000) max = 100000;
  closeRangeSlow(from, (int)max);
}

} // namespace detail

void closeFdsFrom(int n) {
  if (n < 0) n = 0;
  if (detail::closeFdsByRange(n)) return;
  // Frees a slot first, so that /proc/self/fd can be opened even when the descriptor table is
  // full.
  close(n);
  int from = n < 1 ? 1 : n;
  if (!detail::closeFdsByListing(from)) detail::closeFdsByCount(from);
}

void closeFdsFromExcept(int n, const std::set<int>& keep) {
  if (n < 0) n = 0;
  int next = n;
  // Relies on the set's ascending order to close the gaps between kept numbers. With n = 5 and
  // keep = {3, 7, 9}, 3 is skipped, 5 to 6 and then 8 are closed, and closeFdsFrom(10) does the
  // rest.
  for (int k : keep) {
    if (k < next) continue;
    if (k > next) {
#ifdef SYS_close_range
      if (syscall(SYS_close_range, (unsigned)next, (unsigned)(k - 1), 0u) != 0)
#endif
        closeRangeSlow(next, k - 1);
    }
    // Nothing lies above INT_MAX, and k + 1 would overflow.
    if (k == INT_MAX) return;
    next = k + 1;
  }
  closeFdsFrom(next);
}

// --- users

namespace {
// A system error whose text is the call and the reason (no errno text).
plat::SystemException userError(const char* what, const char* reason, int code) {
  plat::SystemException e("", code);
  snprintf(e.message, sizeof e.message, "%s: %s", what, reason);
  return e;
}
} // namespace

UserInfo lookupUser(bool byName, const char* name, uid_t uid) {
  char what[64];
  if (byName)
    snprintf(what, sizeof what, "getpwnam(%.40s)", name ? name : "<null>");
  else
    snprintf(what, sizeof what, "getpwuid(%u)", (unsigned)uid);
  if (byName && !name) throw userError(what, "null name", EINVAL);
  std::vector<char> buf(1024);
  struct passwd pw;
  struct passwd* res = nullptr;
  for (;;) {
    // These calls return the error code instead of setting errno. ERANGE means the buffer is too
    // small: it doubles from 1024 bytes up to 16 MiB, after which ERANGE is thrown like other
    // errors.
    int rc = byName ? getpwnam_r(name, &pw, buf.data(), buf.size(), &res)
                    : getpwuid_r(uid, &pw, buf.data(), buf.size(), &res);
    if (rc == ERANGE && buf.size() < (1u << 24)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0) throw plat::SystemException(what, rc);
    break;
  }
  // A return code of 0 with a null result means that the search worked but found no such account.
  if (!res) throw userError(what, "account not found", ENOENT);
  UserInfo u;
  u.name = plat::String(pw.pw_name);
  u.uid = pw.pw_uid;
  u.gid = pw.pw_gid;
  u.home = plat::String(pw.pw_dir);
  u.shell = plat::String(pw.pw_shell);
  return u;
}

plat::String userNameOrDefault(uid_t uid, const char* def) {
  try {
    return lookupUser(false, nullptr, uid).name;
  } catch (plat::Exception&) {
    return plat::String(def);
  }
}

// --- KEY=value lines

const char* readShellAssignment(rdr::InStream& in, plat::DString& line) {
  line.clear();
  in.readLine(line);
  char* s = line.buf();
  if (!s) return nullptr;
  char* eq = strchr(s, '=');
  if (!eq) return nullptr;
  *eq = 0;
  char* v = eq + 1;
  char q = *v;
  if (q != '"' && q != '\'') return v;
  size_t len = strlen(v);
  // A lone quote character would otherwise match itself as its own closing quote.
  if (len < 2 || v[len - 1] != q) return nullptr;
  v[len - 1] = 0;
  v++;
  if (q == '\'') return v;
  char* out = v;
  for (char* p = v; *p; p++) {
    // Unescapes in place, as out never overtakes p. A backslash is dropped only before one of the
    // listed characters: a\$b becomes a$b, but a\nb keeps its backslash. The test of p[1] is
    // needed because strchr also finds the terminating NUL.
    if (*p == '\\' && p[1] && strchr("\\`\"$'", p[1])) p++;
    *out++ = *p;
  }
  *out = 0;
  return v;
}

} // namespace os
