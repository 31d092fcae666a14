/*
 * Binds a socket at a path, records the device and inode of the file it made, and goes by that
 * pair when it removes the file at the end. The constructor and recreate both go through
 * createSocket; the refresh timer has the file looked at on the disk worker, and the completion
 * calls recreate when it is gone. A process-wide table of slots mirrors the live sockets' files,
 * so that a signal handler can remove them without reaching the objects. The descriptor,
 * haveSockId and the slot belong together: recreate clears all three before it binds anew.
 */
#include "zudadu/base/os/NamedPipeListener.h"

#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/os/DirectoryLock.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/os/Socket.h"
#include "zudadu/base/os/UnixIo.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/SystemException.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace os {

static plat::LogSrc vlog("NamedPipeListener");

static plat::IntParameter refreshInterval("_UnixSocketRefreshInterval", "", 3600, false,
                                          nullptr, 0, 2147483647);

int NamedPipeListener::refreshIntervalMs() {
  int s = refreshInterval;
  // Seconds become milliseconds in an int: 2147483 gives 2147483000, which fits, while 2147484
  // would give 2147484000, above INT_MAX (2147483647), so it is capped.
  if (s >= 2147484) return INT_MAX;
  return s * 1000;
}

static bool hasOwner(uid_t uid) { return uid != (uid_t)-1 && uid != (uid_t)-2; }

namespace {

// The umask belongs to the whole process, so files other threads create meanwhile get it too; keep
// the scope of such an object as short as possible.
class UmaskSetter {
public:
  explicit UmaskSetter(mode_t m) : old(umask(m)) {}
  ~UmaskSetter() { umask(old); }

private:
  mode_t old;
};

} // namespace

NamedPipeListener::NamedPipeListener(const char* path_, uid_t ownerUid_, bool makeDir_,
                                     bool priv_, bool noBoundCheck_, bool datagram_)
  : io::FdListener(-1), path(plat::String(path_)), ownerUid(ownerUid_), makeDir(makeDir_),
    priv(priv_), noBoundCheck(noBoundCheck_), datagram(datagram_), refreshTimer(this) {
  struct sockaddr_un addr;
  if (!path_ || !makeUnixAddress(path_, &addr))
    throw plat::SystemExceptionFmt("NamedPipeListener(%s)", ENAMETOOLONG, path_ ? path_ : "<null>");
  if (makeDir) prepareDirectory();
  createSocket(!noBoundCheck);
  int ms = refreshIntervalMs();
  if (ms > 0) refreshTimer.start(ms);
}

namespace {

// Only the file this object bound: never another instance's socket.
void removeIfOurs(const char* path, dev_t dev, ino_t ino) {
  // Device and inode are compared together because inode numbers are unique only within one file
  // system. lstat looks at the name itself, so a symbolic link put there does not match through
  // its target.
  struct stat st;
  if (lstat(path, &st) == 0 && st.st_dev == dev && st.st_ino == ino) unlink(path);
}

// removeIfOurs on the disk worker, reporting nothing.
void postRemoval(const char* path, dev_t dev, ino_t ino) {
  // The job gets its own copy of the path, since the listener may be destroyed before the worker
  // runs it.
  std::string p = path;
  io::DiskWorker::post([p, dev, ino] { removeIfOurs(p.c_str(), dev, ino); }, nullptr);
}

// The live listeners' socket files, in fixed slots that a signal handler
// can read: free, being filled, or armed.
enum { SlotFree = 0, SlotFilling = 1, SlotArmed = 2 };
// A slot goes from free to filling by compare-exchange, which gives one thread the right to write
// the fields, and then to armed by a release store, which publishes them. A reader that takes an
// armed slot therefore sees a complete path, dev and ino. The path is a plain array so that
// reading it needs no allocation.
struct EndSlot {
  std::atomic<int> state{SlotFree};
  char path[sizeof(((struct sockaddr_un*)nullptr)->sun_path)];
  dev_t dev;
  ino_t ino;
};
EndSlot endSlots[16];

} // namespace

// Drops the slot already held first, so a listener has at most one. When all 16 are taken, the
// listener works on without one and its file is removed only by the destructor.
void NamedPipeListener::armEndSlot() {
  disarmEndSlot();
  if (!haveSockId || path.length() >= (int)sizeof(endSlots[0].path)) return;
  for (int i = 0; i < (int)(sizeof(endSlots) / sizeof(endSlots[0])); i++) {
    int expected = SlotFree;
    if (!endSlots[i].state.compare_exchange_strong(expected, SlotFilling)) continue;
    memcpy(endSlots[i].path, path.c_str(), path.length() + 1);
    endSlots[i].dev = sockDev;
    endSlots[i].ino = sockIno;
    endSlots[i].state.store(SlotArmed, std::memory_order_release);
    endSlot_ = i;
    return;
  }
  vlog.debug("No slot left to remove %s at an abnormal end", path.c_str());
}

void NamedPipeListener::disarmEndSlot() {
  if (endSlot_ < 0) return;
  endSlots[endSlot_].state.store(SlotFree, std::memory_order_release);
  endSlot_ = -1;
}

void NamedPipeListener::removeFilesForAbnormalEnd() {
  for (EndSlot& slot : endSlots) {
    int expected = SlotArmed;
    // Taken, so that two ends racing remove each file once.
    if (!slot.state.compare_exchange_strong(expected, SlotFilling)) continue;
    removeIfOurs(slot.path, slot.dev, slot.ino);
  }
}

// Slots taken here stay in the filling state, so a later removeFilesForAbnormalEnd passes over
// them.
void NamedPipeListener::removeFilesLaterForExit() {
  for (EndSlot& slot : endSlots) {
    int expected = SlotArmed;
    if (!slot.state.compare_exchange_strong(expected, SlotFilling)) continue;
    postRemoval(slot.path, slot.dev, slot.ino);
  }
}

NamedPipeListener::~NamedPipeListener() {
  refreshTimer.cancel();
  refreshJob_.reset();
  disarmEndSlot();
  // Unset when the file could not be examined after the bind or the last recreate failed; there is
  // then no file known to be this object's.
  if (!haveSockId) return;
  if (!removeLater_) {
    removeIfOurs(path.c_str(), sockDev, sockIno);
    return;
  }
  postRemoval(path.c_str(), sockDev, sockIno);
}

void NamedPipeListener::prepareDirectory() {
  plat::String dir = plat::pathDirName(path.c_str());
  if (!hasOwner(ownerUid) || geteuid() != 0) {
    // The same rule as every private directory of this user.
    ensurePrivateDir(dir.c_str());
    return;
  }
  struct stat st;
  if (lstat(dir.c_str(), &st) < 0) {
    if (errno != ENOENT) throw plat::SystemException("lstat", errno);
  } else {
    // Never chown through a symbolic link or take over a file.
    if (!S_ISDIR(st.st_mode)) throw plat::SystemExceptionFmt("mkDir(%s)", ENOTDIR, dir.c_str());
    // Nothing to do when owner and mode already fit: 0700 & 077 is 0 and returns here, while 0750
    // leaves 050 and goes on.
    if (st.st_uid == ownerUid && (st.st_mode & 077) == 0) return;
  }
  plat::mkDir(dir.c_str(), true, true);
  if (lchown(dir.c_str(), ownerUid, (gid_t)-1) < 0)
    throw plat::SystemExceptionFmt("chown(%s,%d,%d)", errno, dir.c_str(), (int)ownerUid, -1);
}

void NamedPipeListener::createSocket(bool boundCheck) {
  struct sockaddr_un addr;
  if (!makeUnixAddress(path.c_str(), &addr))
    throw plat::SystemExceptionFmt("NamedPipeListener(%s)", ENAMETOOLONG, path.c_str());

  // Under the socket directory's lock; a directory that cannot be opened
  // is gone on without it (the bind then fails with the reason).
  plat::String dir = plat::pathDirName(path.c_str());
  // Held until the function returns, so it covers listen as well. Between bind and listen a stream
  // socket refuses connections and could pass for a dead one.
  DirectoryLock lock(dir.c_str());
  if (!lock.opened())
    vlog.debug("No bind lock on %s: %s", dir.c_str(), strerror(lock.error()));
  else if (!lock.held())
    throw plat::SystemExceptionFmt("flock(%s)", lock.error(), dir.c_str());
  if (boundCheck && UnixIo::isBound(path.c_str(), datagram))
    throw plat::SystemException("name already bound", EADDRINUSE);

  int s = os::makeSocket(AF_UNIX, datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (s < 0) throw plat::SystemException("socket", errno);
  try {
    int r;
    {
      // bind makes the file with 0777 less the umask: 0177 gives 0600 and 0111 gives 0666. The
      // mode is thus right from the first moment, with no later chmod.
      UmaskSetter um(priv ? 0177 : 0111);
      r = bind(s, (struct sockaddr*)&addr, sizeof(addr));
      if (r < 0 && errno == EADDRINUSE) {
        // A leftover of a process that is gone (a served name was refused
        // above): removed only when there is one, so that a fresh name
        // costs no removal.
        unlink(path.c_str());
        r = bind(s, (struct sockaddr*)&addr, sizeof(addr));
      }
    }
    if (r < 0) throw plat::SystemException("bind", errno);
    if (hasOwner(ownerUid) && geteuid() == 0 && lchown(path.c_str(), ownerUid, (gid_t)-1) < 0)
      throw plat::SystemExceptionFmt("chown(%s,%d,%d)", errno, path.c_str(), (int)ownerUid, -1);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
      sockDev = st.st_dev;
      sockIno = st.st_ino;
      haveSockId = true;
      armEndSlot();
    }
    // Not fatal: the socket works without the bit, and the refresh timer, when it runs, keeps the
    // file's times recent.
    try {
      plat::fileMakeSticky(path.c_str());
    } catch (plat::Exception& e) {
      vlog.debug("Failed to set sticky bit on %s: %s", path.c_str(), e.message);
    }
    if (!datagram && listen(s, 5) < 0) throw plat::SystemException("listen", errno);
  } catch (...) {
    close(s);
    throw;
  }
  // The old descriptor goes only once the new socket is complete; a failure above leaves fd as it
  // was.
  if (fd >= 0 && ownsFd) close(fd);
  fd = s;
  ownsFd = true;
}

io::Io* NamedPipeListener::acceptIo() {
  int nfd;
  try {
    nfd = acceptConnection(fd);
  } catch (plat::SystemException& e) {
    // The connection that could not be accepted stays queued, so the descriptor remains readable
    // and a loop still watching it would wake again at once. Without an acceptor there is nothing
    // to pause, and the caller gets the exception.
    if ((e.getErrorCode() == EMFILE || e.getErrorCode() == ENFILE) && acceptor) {
      vlog.debug("Out of descriptors, pausing: %s", e.message);
      pauseAccepting();
      return nullptr;
    }
    throw;
  }
  if (nfd < 0) return nullptr;
  return new UnixIo(path.c_str(), nfd, datagram);
}

bool NamedPipeListener::timerExpired(plat::Timer* timer) {
  if (timer != &refreshTimer) return io::FdListener::timerExpired(timer);
  refresh();
  return true;
}

void NamedPipeListener::refresh() {
  if (path.isNull() || refreshJob_) return;
  // The look and the touch wait for the disk: on the disk worker. A file
  // gone is made again here, where the socket is served.
  auto vanished = std::make_shared<bool>(false);
  std::string p = path.c_str();
  // The worker's part captures only the path copy and the shared flag, not this, so it does not
  // depend on the listener's lifetime. Only the completion touches the object.
  refreshJob_ = io::DiskWorker::post(
    [p, vanished] {
      struct stat st;
      // Only ENOENT counts as gone. After another error the touch is still tried and its result
      // ignored, so a passing fault does not replace a working socket.
      if (lstat(p.c_str(), &st) < 0 && errno == ENOENT)
        *vanished = true;
      else
        utimensat(AT_FDCWD, p.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    },
    [this, vanished](const plat::Exception&) {
      refreshJob_.reset();
      if (*vanished) recreate();
    });
}

void NamedPipeListener::recreate() {
  vlog.debug("Recreating socket: %s", path.c_str());
  // After a failed attempt acceptor is null and the one to restore is in savedAcceptor; reading
  // both keeps it through several failures in a row.
  io::IoAcceptor* previous = acceptor ? acceptor : savedAcceptor;
  setAcceptor(nullptr);
  if (fd >= 0 && ownsFd) close(fd);
  fd = -1;
  // Cleared before the attempt, so that after a failure the destructor does not go by the identity
  // of a file that is no longer this object's.
  haveSockId = false;
  disarmEndSlot();
  try {
    createSocket(!noBoundCheck);
  } catch (plat::Exception& e) {
    vlog.debug("Failed to recreate socket: %s", e.message);
    // fd is now -1 and nothing is accepted. The timer keeps running, and a later refresh that
    // finds the file still missing tries again.
    savedAcceptor = previous;  // restored by a later successful attempt
    return;
  }
  savedAcceptor = nullptr;
  setAcceptor(previous);
}

} // namespace os
