#include "zudadu/base/os/StaleFiles.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/DirectoryLock.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/os/Socket.h"
#include "zudadu/base/os/UnixIo.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace os {

static plat::LogSrc vlog("StaleFiles");

namespace {

// Whether field number index (0-based) of the "."-separated entry name
// equals want.
bool fieldEquals(const char* entry, int index, const char* want) {
  const char* p = entry;
  for (int i = 0; i < index; i++) {
    p = strchr(p, '.');
    if (!p) return false;
    p++;
  }
  size_t len = strcspn(p, ".");
  return strlen(want) == len && strncmp(p, want, len) == 0;
}

enum class Probe { Stale, Alive, Unknown };

// Connects to the socket entry through the pinned directory descriptor.
Probe probeSocket(int dirFd, const char* entry) {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dirFd, entry);
  struct sockaddr_un addr;
  if (!makeUnixAddress(path, &addr)) return Probe::Unknown;
  int fd = makeSocket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) return Probe::Unknown;
  int r = connectRestarting(fd, (struct sockaddr*)&addr, sizeof addr);
  int e = errno;
  close(fd);
  if (r == 0) return Probe::Alive;
  if (e == EINPROGRESS || e == EAGAIN) return Probe::Alive;
  if (e == ECONNREFUSED || e == ENOENT || e == EDESTADDRREQ) return Probe::Stale;
  return Probe::Unknown;
}

// What a scan of a directory does with the sockets that match.
enum class Scan {
  removeStale,  // removes the ones nobody serves
  findServed,   // stops at the first one a process serves (or may serve)
};

// Scans one directory, opened without following a link; with checkOwner,
// the directory and the sockets must belong to wantUid. Returns the number
// of sockets removed (removeStale), or 1 when a served one was found
// (findServed: a socket whose probe cannot tell, or a directory whose lock
// stays taken, counts as served).
int scanDir(const char* dirPath, const char* name, const char* prefix, bool checkOwner,
            uid_t wantUid, Scan scan) {
  int dirFd = open(dirPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return 0;
  struct stat st;
  if (fstat(dirFd, &st) != 0 || !S_ISDIR(st.st_mode) || (checkOwner && st.st_uid != wantUid)) {
    if (checkOwner) vlog.info("%s: not owned by uid %u, skipped", dirPath, (unsigned)wantUid);
    close(dirFd);
    return 0;
  }
  int listFd = dup(dirFd);
  DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (!d) {
    if (listFd >= 0) close(listFd);
    close(dirFd);
    return 0;
  }
  int count = 0;
  while (struct dirent* de = readdir(d)) {
    const char* entry = de->d_name;
    if (strcmp(entry, ".") == 0 || strcmp(entry, "..") == 0) continue;
    if (prefix && !fieldEquals(entry, 0, prefix)) continue;
    if (name && !fieldEquals(entry, 1, name)) continue;
    struct stat es;
    if (fstatat(dirFd, entry, &es, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(es.st_mode)) continue;
    if (checkOwner && es.st_uid != wantUid) continue;
    // Under the lock a listener binds and starts listening with: a socket
    // bound a moment ago and not yet listening refuses connections too.
    DirectoryLock lock(dirFd);
    if (!lock.held()) {
      vlog.info("%s: locked by another process; left as it is", dirPath);
      if (scan == Scan::findServed) count = 1;
      break;
    }
    Probe probe = probeSocket(dirFd, entry);
    if (scan == Scan::findServed) {
      if (probe != Probe::Stale) {
        count = 1;
        break;
      }
    } else if (probe == Probe::Stale && unlinkat(dirFd, entry, 0) == 0) {
      vlog.debug("removed stale socket %s/%s", dirPath, entry);
      count++;
    }
  }
  closedir(d);
  close(dirFd);
  return count;
}

} // namespace

namespace detail {

int cleanStaleFiles(const char* name, const char* prefix, const char* base, bool allUsers) {
  try {
    if (!allUsers) {
      plat::String dir = getUserTmpDir(nullptr, base);
      return scanDir(dir.c_str(), name, prefix, true, geteuid(), Scan::removeStale);
    }
    const char* root = base ? base : getTmpDir();
    plat::DString lead;
    lead.format(".%s-", AppInfo::getPathComp());
    DIR* d = opendir(root);
    if (!d) return 0;
    int removed = 0;
    while (struct dirent* de = readdir(d)) {
      if (strncmp(de->d_name, lead.c_str(), (size_t)lead.length()) != 0) continue;
      // The directory's name carries its user's uid.
      const char* suffix = de->d_name + lead.length();
      if (!*suffix || suffix[0] == '-') continue;
      uid_t uid;
      if (!parseUid(suffix, uid)) continue;
      plat::DString dir;
      dir.format("%s/%s", root, de->d_name);
      removed += scanDir(dir.c_str(), name, prefix, true, uid, Scan::removeStale);
    }
    closedir(d);
    return removed;
  } catch (plat::Exception& e) {
    char buf[320];
    vlog.error("cleaning stale files: %s", plat::formatException(buf, e));
    return 0;
  }
}

bool anyServedSocket(const char* name, const char* prefix, const char* base) {
  try {
    plat::String dir = getUserTmpDir(nullptr, base);
    return scanDir(dir.c_str(), name, prefix, true, geteuid(), Scan::findServed) > 0;
  } catch (plat::Exception& e) {
    char buf[320];
    vlog.error("looking for served sockets: %s", plat::formatException(buf, e));
    return false;
  }
}

} // namespace detail

bool anyServedSocket(const char* name, const char* prefix) {
  return detail::anyServedSocket(name, prefix, nullptr);
}

int cleanStaleFiles(const char* name, const char* prefix) {
  return detail::cleanStaleFiles(name, prefix, nullptr, geteuid() == 0);
}

} // namespace os
