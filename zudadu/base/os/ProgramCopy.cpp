#include "zudadu/base/os/ProgramCopy.h"

#include "zudadu/base/crypto/Sha.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/os/MountPoint.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/HomePlace.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/RefusalJudge.h"
#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/strUtil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace os {

namespace {

using Fd = OwnedFd;

const int kDigestBits = 256;

// A digest in lowercase hexadecimal.
std::string digestHex(crypto::Sha& sha) {
  unsigned char digest[kDigestBits / 8];
  sha.final(digest, sizeof(digest));
  static const char hexDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    hex += hexDigits[b >> 4];
    hex += hexDigits[b & 15];
  }
  return hex;
}

// Writes the running image to out (a new, empty file), size bytes, and
// gives the SHA-256 digest of the bytes written (sha256, in lowercase
// hexadecimal), taken as they pass: the copy is read once. False with
// errno.
bool copyImage(int in, int out, long long size, std::string& sha256) {
  crypto::Sha sha(kDigestBits);
  std::vector<char> buf(1 << 20);
  long long done = 0;
  while (done < size) {
    size_t want = (size_t)std::min<long long>(size - done, (long long)buf.size());
    ssize_t n = read(in, buf.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;  // the image ended early
      return false;
    }
    sha.update((size_t)n, buf.data());
    for (ssize_t off = 0; off < n;) {
      ssize_t w = write(out, buf.data() + off, (size_t)(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        if (w == 0) errno = EIO;
        return false;
      }
      off += w;
    }
    done += n;
  }
  sha256 = digestHex(sha);
  return true;
}

// What a record holds: the copy's content as written (its length and
// SHA-256 digest, in lowercase hexadecimal), or, in records of the earlier
// form, the file as written (device, inode, length, modification time to
// the nanosecond).
struct CopyRecord {
  bool earlierForm = false;
  long long size = 0;
  std::string sha256;
  unsigned long long dev = 0, ino = 0;
  long long mtimeSec = 0, mtimeNsec = 0;
};

std::string recordName(const char* name) { return std::string(".") + name + ".copy"; }

// The record's one line.
std::string recordText(const CopyRecord& r) {
  char text[160];
  if (r.earlierForm)
    snprintf(text, sizeof(text), "copy dev=%llu ino=%llu size=%lld mtime=%lld.%09lld\n", r.dev,
             r.ino, r.size, r.mtimeSec, r.mtimeNsec);
  else
    snprintf(text, sizeof(text), "copy size=%lld sha256=%s\n", r.size, r.sha256.c_str());
  return text;
}

// The SHA-256 digest of the first size bytes of fd (read from its start),
// in lowercase hexadecimal; false with errno when they cannot be read
// (EIO: the file holds fewer).
bool contentDigest(int fd, long long size, std::string& hex) {
  crypto::Sha sha(kDigestBits);
  std::vector<char> buf(1 << 20);
  long long done = 0;
  while (done < size) {
    size_t want = (size_t)std::min<long long>(size - done, (long long)buf.size());
    ssize_t n = pread(fd, buf.data(), want, (off_t)done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    sha.update((size_t)n, buf.data());
    done += n;
  }
  hex = digestHex(sha);
  return true;
}

// The copies this process has written and named, each as it was once
// named: its device and inode, length, modification and change time, and
// the digest its record holds. Within the process, the file at a copy's
// place that is still that file, unchanged (a write, a truncation, a
// change of mode or of its links moves its change time, and nothing sets
// that back), is that copy: a record holding its digest names it without
// the file being read again. Any other file (one renamed in, a leftover of
// an earlier run, a copy changed since) is judged by its content.
struct KnownCopy {
  unsigned long long dev = 0, ino = 0;
  long long size = 0;
  struct timespec mtime = {}, ctime = {};
  std::string sha256;
};

std::mutex& knownLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: the disk worker outlives statics
  return *lock;
}
std::vector<KnownCopy>& knownCopies() {
  static std::vector<KnownCopy>* list = new std::vector<KnownCopy>;
  return *list;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Forgets the copy that was the file st describes (removed, or replaced).
void forgetCopy(const struct stat& st) {
  std::lock_guard<std::mutex> hold(knownLock());
  std::vector<KnownCopy>& list = knownCopies();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const KnownCopy& k) {
                              return k.dev == (unsigned long long)st.st_dev &&
                                     k.ino == (unsigned long long)st.st_ino;
                            }),
             list.end());
}

// The most coarse clock ticks rememberCopy waits for a copy's change time
// to fall behind the clock.
const int kTickWaits = 4;

long long nanoseconds(const struct timespec& t) {
  return (long long)t.tv_sec * 1000000000LL + (long long)t.tv_nsec;
}

// The copy this process has just named (out, open; st as named) is known
// from now on, unless it changed meanwhile or no look at its times can
// tell a change: true when it is. Times kept in whole milliseconds or
// coarser (whole seconds on ext2 and on ext4 with small inodes, 10 ms and
// 2 s on FAT) stay as they are through a change within that span, and no
// short wait serves. A finer file system's two times fall on a whole
// millisecond together about once in 10^6, not once in 10^12: they are one
// stamp, or stamps whole clock ticks (1, 4 or 10 ms) apart, mostly the time
// of the kernel's last tick, and a machine keeps its ticks' place within
// the millisecond for long (until its clock is slewed, or the next boot).
// So on about one machine in 10^6 no copy is known, for a while, rather
// than one copy in 10^12 anywhere. Finer times come from a clock that moves
// a tick at a time: a change within the tick of the copy's own last change
// could leave its change time as it was (on ramfs, or wherever no one had
// looked at the times in between), so the copy is looked at again once the
// clock has passed its change time by a tick (two ticks at most), from
// when on every change moves its change time; a change before then is
// told by watch (watchOpens, set before the copy had a name): any open of
// the copy by another process, or a change of it without one, and the copy
// is not known. A change time still ahead of the clock after a few ticks
// (a file server whose clock runs ahead) tells nothing either. Such a copy
// is not known: it is judged by its content as anything else.
bool rememberCopy(int out, const struct stat& st, const std::string& sha256, int watch) {
  if (st.st_mtim.tv_nsec % 1000000 == 0 && st.st_ctim.tv_nsec % 1000000 == 0) return false;
  struct timespec tick = {0, 0};
  if (clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0 || nanoseconds(tick) <= 0)
    tick = {0, 10000000};
  for (int waits = 0;; waits++) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (nanoseconds(now) > nanoseconds(st.st_ctim) + nanoseconds(tick)) break;
    if (waits == kTickWaits) return false;
    nanosleep(&tick, nullptr);
  }
  alignas(struct inotify_event) char events[sizeof(struct inotify_event) + NAME_MAX + 1];
  if (read(watch, events, sizeof(events)) >= 0 || errno != EAGAIN) return false;
  struct stat now;
  if (fstat(out, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino ||
      now.st_size != st.st_size || !sameTime(now.st_mtim, st.st_mtim) ||
      !sameTime(now.st_ctim, st.st_ctim))
    return false;
  forgetCopy(st);
  KnownCopy k;
  k.dev = (unsigned long long)st.st_dev;
  k.ino = (unsigned long long)st.st_ino;
  k.size = (long long)st.st_size;
  k.mtime = st.st_mtim;
  k.ctime = st.st_ctim;
  k.sha256 = sha256;
  std::lock_guard<std::mutex> hold(knownLock());
  knownCopies().push_back(k);
  return true;
}

// An inotify descriptor (non-blocking) that is told of every open of the
// file behind fd from now on, by any process, and of every change of it
// (one made without an open: a truncation by path); -1 where none can be
// had.
int watchOpens(int fd) {
  Fd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  char self[64];
  snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
  if (watch.fd < 0 || inotify_add_watch(watch.fd, self, IN_OPEN | IN_MODIFY) < 0) return -1;
  int out = watch.fd;
  watch.fd = -1;
  return out;
}

// Whether there (a regular file) is a copy this process wrote, unchanged
// since it was named, whose digest is sha256.
bool isKnownCopy(const struct stat& there, const std::string& sha256) {
  std::lock_guard<std::mutex> hold(knownLock());
  for (const KnownCopy& k : knownCopies())
    if (k.dev == (unsigned long long)there.st_dev && k.ino == (unsigned long long)there.st_ino)
      return k.size == (long long)there.st_size && sameTime(k.mtime, there.st_mtim) &&
             sameTime(k.ctime, there.st_ctim) && k.sha256 == sha256;
  return false;
}

enum class Record { none, names, unreadable };

// The record beside name in the folder behind dirFd: none, what it names
// (out), or unreadable (not a regular file, or in neither form).
Record readRecord(int dirFd, const char* name, CopyRecord& out) {
  Fd fd(openat(dirFd, recordName(name).c_str(),
               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.fd < 0) return errno == ENOENT ? Record::none : Record::unreadable;
  struct stat st;
  char text[160];
  if (fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= (off_t)sizeof(text))
    return Record::unreadable;
  ssize_t n;
  do {
    n = read(fd.fd, text, sizeof(text) - 1);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return Record::unreadable;
  text[n] = 0;
  CopyRecord r;
  char digest[65];
  if (sscanf(text, "copy size=%lld sha256=%64[0-9a-f]", &r.size, digest) == 2) {
    r.sha256 = digest;
  } else {
    r.earlierForm = true;
    if (sscanf(text, "copy dev=%llu ino=%llu size=%lld mtime=%lld.%lld", &r.dev, &r.ino, &r.size,
               &r.mtimeSec, &r.mtimeNsec) != 5)
      return Record::unreadable;
  }
  if (recordText(r) != text || (!r.earlierForm && r.sha256.size() != 64))
    return Record::unreadable;
  out = r;
  return Record::names;
}

void dropRecord(int dirFd, const char* name) { unlinkat(dirFd, recordName(name).c_str(), 0); }

// Writes the record r beside name, whole on the disk; false with errno
// (and no record) when it cannot be.
bool writeRecord(int dirFd, const char* name, const CopyRecord& r) {
  std::string rec = recordName(name), text = recordText(r);
  if (unlinkat(dirFd, rec.c_str(), 0) != 0 && errno != ENOENT) return false;
  Fd fd(openat(dirFd, rec.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.fd < 0) return false;
  bool ok = writeAllNoThrow(fd.fd, text.data(), text.size()) && fsync(fd.fd) == 0;
  int code = errno;
  int f = fd.fd;
  fd.fd = -1;
  if (::close(f) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    unlinkat(dirFd, rec.c_str(), 0);
    errno = code;
  }
  return ok;
}

// Whether the regular file at name (there) is the copy r records: its
// content (the length, then the digest of that many bytes; a copy this
// process wrote, unchanged since, by what the process knows of it), or for
// a record of the earlier form its inode, length and modification time
// (not its device number, which may have changed since). Throws when the
// file cannot be read.
bool isRecordedCopy(int dirFd, const char* dirPath, const char* name, const struct stat& there,
                    const CopyRecord& r) {
  if ((long long)there.st_size != r.size) return false;
  if (r.earlierForm)
    return (unsigned long long)there.st_ino == r.ino &&
           (long long)there.st_mtim.tv_sec == r.mtimeSec &&
           (long long)there.st_mtim.tv_nsec == r.mtimeNsec;
  if (isKnownCopy(there, r.sha256)) return true;
  Fd fd(openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (fd.fd < 0 || fstat(fd.fd, &st) != 0)
    throw plat::SystemExceptionFmt("Reading %s/%s", errno, dirPath, name);
  if (!S_ISREG(st.st_mode) || (long long)st.st_size != r.size) return false;
  std::string digest;
  if (!contentDigest(fd.fd, r.size, digest))
    throw plat::SystemExceptionFmt("Reading %s/%s", errno, dirPath, name);
  return digest == r.sha256;
}

// What lies at a copy's place.
enum class AtPlace {
  nothing,
  ourCopy,  // the copy its record names
  running,  // the running program itself (the user keeps it there)
  other,    // anything this program did not write, or no longer as written
};

// What lies at name in the folder behind dirFd (its status to there);
// running, when known, is the running image. A record is dropped only when
// nothing lies at its place. Throws when the place cannot be examined.
AtPlace lookAtPlace(int dirFd, const char* dirPath, const char* name, const struct stat* running,
                    struct stat& there) {
  bool present = fstatat(dirFd, name, &there, AT_SYMLINK_NOFOLLOW) == 0;
  if (!present && errno != ENOENT)
    throw plat::SystemExceptionFmt("Examining %s/%s", errno, dirPath, name);
  if (present && running && there.st_dev == running->st_dev && there.st_ino == running->st_ino)
    return AtPlace::running;
  CopyRecord r;
  Record record = readRecord(dirFd, name, r);
  if (!present) {
    if (record != Record::none) dropRecord(dirFd, name);
    return AtPlace::nothing;
  }
  if (record == Record::names && S_ISREG(there.st_mode) &&
      isRecordedCopy(dirFd, dirPath, name, there, r))
    return AtPlace::ourCopy;
  return AtPlace::other;
}

// Errors of an O_TMPFILE open that mean the file system cannot make an
// unnamed file.
bool noUnnamedFiles(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT;
}

// The copy in the folder behind dirFd; throws with the reason, and for a
// file at the copy's place that stays or a write the folder refused, the
// kind of fault in refusal. The file as written goes to written, and
// whether this process knows it from now on (rememberCopy) to known.
void copyInto(int dirFd, const char* dirPath, const char* name, plat::TrustRefusal& refusal,
              struct stat& written, bool& known) {
  Fd in(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  struct stat src;
  if (in.fd < 0 || fstat(in.fd, &src) != 0)
    throw plat::SystemException("Reading the running program", errno);
  plat::String file = plat::pathJoin(dirPath, name);
  // A removal, a making or a write at the copy's place refused with code:
  // the kind of fault from the code and the folder.
  auto refused = [&](const char* what, int code) {
    // Judged at the folder, named as it was (plat::judgeRefusal).
    plat::String at = refusal.path;
    refusal = plat::judgeRefusal(dirPath, code, plat::RefusedCall::writing);
    refusal.path = at;
    // The reason whole, however long the path (a message is cut).
    char text[plat::Exception::MessageSize];
    if (!plat::strError(code, text, sizeof text)) snprintf(text, sizeof text, "Unknown error");
    refusal.text = plat::strFormat("%s %s: %s (%d)", what, file.c_str(), text, code);
    return plat::SystemExceptionFmt("%s %s", code, what, file.c_str());
  };
  // Only a copy this program wrote is replaced. The running program kept
  // there by the user is never removed or written over (the removal at the
  // end would then take the copy, and the user's program with it), nor is
  // any other file of theirs.
  struct stat there;
  switch (lookAtPlace(dirFd, dirPath, name, &src, there)) {
  case AtPlace::running:
    refusal.fault = plat::TrustFault::keptProgram;
    refusal.path = file;
    throw plat::ExceptionFmt("%s is the running program itself, which no copy replaces",
                             file.c_str());
  case AtPlace::other:
    refusal.fault = plat::TrustFault::occupied;
    refusal.path = file;
    throw plat::ExceptionFmt("%s is a file this program did not write, which no copy replaces",
                             file.c_str());
  case AtPlace::ourCopy:
    if (unlinkat(dirFd, name, 0) != 0 && errno != ENOENT)
      throw refused("Removing", errno);
    forgetCopy(there);
    dropRecord(dirFd, name);
    break;
  case AtPlace::nothing:
    break;
  }
  // Written unnamed where the file system can, and named only once whole
  // and recorded: a process ended half-way leaves no partial copy, and a
  // record naming nothing is dropped by the next look. Elsewhere written at
  // its name (O_EXCL) and recorded once whole. The record holds the digest
  // of the bytes as they were written.
  Fd out(openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0700));
  bool unnamed = out.fd >= 0;
  if (!unnamed) {
    if (!noUnnamedFiles(errno)) throw refused("Creating", errno);
    out.fd = openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (out.fd < 0) throw refused("Creating", errno);
  }
  struct stat st = {};
  CopyRecord record;
  bool ok = copyImage(in.fd, out.fd, (long long)src.st_size, record.sha256) &&
            fchmod(out.fd, 0700) == 0 && fsync(out.fd) == 0 && fstat(out.fd, &st) == 0;
  int code = errno;
  if (ok && (st.st_size != src.st_size || st.st_uid != geteuid() || !S_ISREG(st.st_mode))) {
    ok = false;
    code = EIO;
  }
  record.size = (long long)st.st_size;
  if (ok && !writeRecord(dirFd, name, record)) {
    ok = false;
    code = errno;
  }
  bool named = !unnamed;
  // Watched from before it has a name, so that no other process can have
  // opened it by its name unseen (only through this process's descriptor
  // in /proc, as the user's own processes could); a copy written at its
  // name (no unnamed files here) may have been, and is not known.
  Fd watch(ok && unnamed ? watchOpens(out.fd) : -1);
  if (ok && unnamed) {
    char self[64];
    snprintf(self, sizeof(self), "/proc/self/fd/%d", out.fd);
    if (linkat(AT_FDCWD, self, dirFd, name, AT_SYMLINK_FOLLOW) == 0) {
      named = true;
    } else {
      ok = false;
      code = errno;
      dropRecord(dirFd, name);
    }
  }
  // As named (the link moved its change time): what this process knows it
  // by from now on.
  if (ok && fstat(out.fd, &st) != 0) {
    ok = false;
    code = errno;
  }
  known = ok && watch.fd >= 0 && rememberCopy(out.fd, st, record.sha256, watch.fd);
  if (ok) {
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) {
      ok = false;
      code = errno;
    }
  }
  if (!ok) {
    if (named) {
      unlinkat(dirFd, name, 0);
      dropRecord(dirFd, name);
    }
    if (known) forgetCopy(st);
    throw refused("Writing", code);
  }
  written = st;
}

// The mount point of the noexec mount dir lies on (noexec is a flag of
// the mount, which a bind mount has of its own); dir itself when it cannot
// be resolved.
plat::String noexecMountOf(const char* dir) {
  plat::String mount = mountPointOf(dir);
  return mount.get() ? mount : plat::String(dir);
}

// Whether the folder that holds link (a path; "" for none) lets programs
// run.
bool letsProgramsRunBeside(const std::string& link) {
  if (link.empty()) return false;
  struct statvfs vfs;
  return statvfs(plat::pathDirName(link.c_str()).c_str(), &vfs) == 0 && !(vfs.f_flag & ST_NOEXEC);
}

} // namespace

plat::String getUserProgramDir() {
  plat::String home = plat::realHome();
  struct stat st;
  if (!home.get() || stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw plat::Exception("HOME dir not found");
  plat::DString dir;
  dir.format("%s%s.local/share/%s", home.c_str(), strcmp(home.c_str(), "/") ? "/" : "",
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
      text.format("%s%s", i ? "; " : "", places[i].refusal.text.c_str());
    else
      text.format("; the program's own path: %s", places[i].refusal.text.c_str());
  }
  plat::strCatCutAtWord(message, sizeof(message), text.c_str());
}

plat::String copyOwnProgram(const std::vector<plat::String>& dirs, const char* name,
                            WrittenCopy* written) {
  std::vector<ProgramRefused::Place> tried;
  for (const plat::String& dir : dirs) {
    plat::String why;  // the walk's, as refusal.text
    plat::TrustRefusal refusal;
    plat::String userLink;  // the user's link onto the folder's file system
    Fd folder(plat::openTrustedFolder(dir.c_str(), true, why, &refusal, &userLink));
    if (folder.fd >= 0) {
      struct statvfs vfs;
      refusal.path.assign(dir.c_str());
      if (fstatvfs(folder.fd, &vfs) != 0) {
        refusal.text = plat::strFormat("%s cannot be examined", dir.c_str());
      } else if (vfs.f_flag & ST_NOEXEC) {
        // Named at the mount's mount point: where that is HOME or a folder
        // above it, no folder of the user's below HOME is free of it.
        // Reached through a link of the user's that lies where programs may
        // run (so on another mount, whatever its device), the link is named
        // (the user may replace it with a folder of their own there), with
        // the folder it leads to as related and the mount point in the text.
        refusal.fault = plat::TrustFault::noexec;
        plat::String mount = noexecMountOf(dir.c_str());
        std::string link = plat::lastUserLink(dir.c_str()).get();
        char target[PATH_MAX];
        if (letsProgramsRunBeside(link) && realpath(link.c_str(), target)) {
          refusal.path.assign(link.c_str());
          refusal.related.assign(target);
          if (strcmp(target, mount.c_str()) == 0)
            refusal.text = plat::strFormat("%s leads to %s, which does not let programs run (noexec)",
                                           link.c_str(), target);
          else
            refusal.text = plat::strFormat(
              "%s leads to %s, whose mount %s does not let programs run (noexec)", link.c_str(),
              target, mount.c_str());
        } else {
          refusal.path = mount;
          refusal.text = plat::strFormat("%s does not let programs run (noexec)", mount.c_str());
        }
      } else {
        try {
          struct stat st;
          bool known = false;
          refusal.text = plat::String();
          copyInto(folder.fd, dir.c_str(), name, refusal, st, known);
          // Only a copy this process knows as it wrote it: any other is
          // left to a removal that judges it by its content.
          if (written) *written = WrittenCopy();
          if (written && known) {
            WrittenCopy copy;
            copy.folder = folder.fd;
            folder.fd = -1;
            copy.name.assign(name);
            copy.dev = (unsigned long long)st.st_dev;
            copy.ino = (unsigned long long)st.st_ino;
            copy.size = (long long)st.st_size;
            copy.ctimeSec = (long long)st.st_ctim.tv_sec;
            copy.ctimeNsec = (long long)st.st_ctim.tv_nsec;
            *written = std::move(copy);
          }
          return plat::pathJoin(dir.c_str(), name);
        } catch (plat::Exception& e) {
          // A full disk, say: the next folder.
          if (!refusal.text.get()) refusal.text.assign(e.message);
          // No room for the copy: the user's link onto that file system
          // may be replaced too.
          if (refusal.fault == plat::TrustFault::full && userLink.get() && *userLink.get())
            refusal.related = userLink;
        }
      }
    }
    tried.push_back({dir, refusal});
  }
  throw ProgramRefused(std::move(tried));
}

plat::String trustedOwnProgramPath(plat::TrustRefusal& refusal) {
  refusal = plat::TrustRefusal();
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path));
  Fd running(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  struct stat image;
  if (n <= 0 || n >= (ssize_t)sizeof(path) || running.fd < 0 || fstat(running.fd, &image) != 0) {
    refusal.text.assign("the running program cannot be examined");
    return plat::String();
  }
  path[n] = 0;
  plat::String why;  // the walk's, as refusal.text
  Fd file(plat::openTrustedFile(path, why, &refusal));
  if (file.fd < 0) return plat::String();
  struct stat st;
  if (fstat(file.fd, &st) != 0 || st.st_dev != image.st_dev || st.st_ino != image.st_ino) {
    refusal.fault = plat::TrustFault::other;
    refusal.path.assign(path);
    refusal.text.assign(plat::strFormat("%s is not the running program", path).c_str());
    return plat::String();
  }
  return plat::String(path);
}

plat::String programForOthers(const std::vector<plat::String>& dirs, const char* name,
                              bool& copied, WrittenCopy* written) {
  copied = false;
  plat::TrustRefusal ownRefusal;
  plat::String own = trustedOwnProgramPath(ownRefusal);
  if (own.get()) return own;
  try {
    plat::String path = copyOwnProgram(dirs, name, written);
    copied = true;
    return path;
  } catch (ProgramRefused& e) {
    std::vector<ProgramRefused::Place> tried = std::move(e.places);
    tried.push_back({plat::String(), ownRefusal});
    throw ProgramRefused(std::move(tried));
  } catch (plat::Exception& e) {
    throw plat::ExceptionFmt("%s; the program's own path: %s", e.message, ownRefusal.text.c_str());
  }
}

void removeOwnProgramCopies(const std::vector<plat::String>& dirs, const char* name) {
  struct stat image;
  bool known = stat("/proc/self/exe", &image) == 0;
  for (const plat::String& dir : dirs) {
    plat::String why;
    Fd folder(plat::openTrustedFolder(dir.c_str(), false, why));
    if (folder.fd < 0) continue;
    try {
      // Only the copy this program wrote, as it wrote it; never the running
      // program itself (started from where its copy goes). The record goes
      // once the copy has.
      struct stat there;
      if (lookAtPlace(folder.fd, dir.c_str(), name, known ? &image : nullptr, there) ==
            AtPlace::ourCopy &&
          unlinkat(folder.fd, name, 0) == 0) {
        forgetCopy(there);
        dropRecord(folder.fd, name);
      }
    } catch (plat::Exception&) {
    }
  }
}

WrittenCopy::~WrittenCopy() {
  if (folder >= 0) ::close(folder);
}

WrittenCopy::WrittenCopy(WrittenCopy&& other) noexcept { *this = std::move(other); }

WrittenCopy& WrittenCopy::operator=(WrittenCopy&& other) noexcept {
  if (this == &other) return *this;
  if (folder >= 0) ::close(folder);
  folder = other.takeFolder();
  name = other.name;
  dev = other.dev;
  ino = other.ino;
  size = other.size;
  ctimeSec = other.ctimeSec;
  ctimeNsec = other.ctimeNsec;
  return *this;
}

int WrittenCopy::takeFolder() {
  int fd = folder;
  folder = -1;
  return fd;
}

} // namespace os
