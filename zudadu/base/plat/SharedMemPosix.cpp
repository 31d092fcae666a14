/*
 * Maps POSIX shared-memory objects, or a region of an existing file, into this process. The
 * constructors set size, name and position, map() opens and maps the memory, and releaseAll()
 * undoes whatever was reached, on failure as well as at destruction. A creating object also holds
 * a locked file named after the object. The kernel drops that lock when the process ends, which is
 * how cleanUpStale() in a later process tells an abandoned object from one in use.
 */
#include "zudadu/base/plat/SharedMem.h"

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/SharedMemImpl.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace plat {

using shm::vlog;

// A file held open with a lockf lock while its owner lives; a second
// process only tests whether somebody holds it.
struct shm::LockFile {
  int fd = -1;
  String path;  // set when this object created the file

  // Creates path (mode 0600) and locks it; fd stays -1 when another process
  // holds the lock.
  static LockFile* create(const char* p) {
    LockFile* lf = new LockFile;
    lf->fd = open(p, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lf->fd < 0) {
      int err = errno;
      delete lf;
      throw SystemExceptionFmt("open(%s)", err, p);
    }
    // The mode given to open() applies only to a new file, so fchmod() also covers a leftover one.
    // F_TLOCK fails at once instead of waiting when another process holds the lock.
    if (fchmod(lf->fd, 0600) != 0 || lockf(lf->fd, F_TLOCK, 0) != 0) {
      int err = errno;
      delete lf;
      throw SystemException("lockf", err);
    }
    // Set only once the lock is held: on the failure paths above, the destructor closes the
    // descriptor but leaves a file that may belong to another process.
    lf->path.assign(p);
    return lf;
  }

  // Whether a live process holds the lock on p.
  static bool isHeld(const char* p) {
    int f = open(p, O_RDONLY | O_CLOEXEC);
    if (f < 0) return false;
    // F_TEST does not report the calling process's own locks, and closing any descriptor of a file
    // drops that process's locks on it, so ask this only about files of other processes.
    bool held = lockf(f, F_TEST, 0) != 0 && (errno == EAGAIN || errno == EACCES);
    close(f);
    return held;
  }

  ~LockFile() {
    if (fd >= 0) {
      struct stat mine, there;
      // Removed only while the name still refers to this very file.
      if (path && fstat(fd, &mine) == 0 && stat(path.c_str(), &there) == 0 &&
          mine.st_ino == there.st_ino && mine.st_dev == there.st_dev)
        unlink(path.c_str());
      close(fd);
    }
  }
};

namespace {

// Removes objects whose creator has gone (nobody holds their lock file).
void cleanUpStale() {
  if (shm::cleanedPosix.exchange(true)) return;
  try {
    String dir = shm::markerDir("Posix");
    for (const std::string& entry : shm::listDir(dir.c_str())) {
      std::string objName = "/" + entry;
      if (!SharedMemPosix::isOwnObjectName(objName.c_str())) continue;
      DString path("%s/%s", dir.c_str(), entry.c_str());
      if (shm::LockFile::isHeld(path.get())) continue;
      vlog.info("Cleaning old shared memory %s", objName.c_str());
      // The lock file goes last: if this process stops in between, it remains for a later clean-up
      // to find.
      shm_unlink(objName.c_str());
      unlink(path.get());
    }
  } catch (Exception&) {
    // Clean-up is best effort.
  }
}

bool allDigits(const char* s, size_t n) {
  if (n == 0 || n > 20) return false;
  for (size_t i = 0; i < n; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

} // namespace

// With a pathComp() of "app", "/app-1234-7" passes: pid points at "1234-7" and the dash splits it
// into two runs of digits. "/app-1234" and "/app-1234-7x" fail. A name that ends early fails a
// comparison at its terminator, so no index runs past it.
bool SharedMemPosix::isOwnObjectName(const char* n) {
  if (!n || n[0] != '/') return false;
  const char* comp = shm::pathComp();
  size_t compLen = strlen(comp);
  if (strncmp(n + 1, comp, compLen) != 0 || n[1 + compLen] != '-') return false;
  const char* pid = n + 2 + compLen;
  const char* dash = strchr(pid, '-');
  if (!dash || !allDigits(pid, dash - pid)) return false;
  return allDigits(dash + 1, strlen(dash + 1));
}

SharedMemPosix::SharedMemPosix(uint32_t size_)
    : isFile(false), position(0), mapOffset(0), fd(-1), ownsFd(true), lockFile(nullptr),
      mapStart(nullptr), mapLength(0) {
  size = size_;
  DString n("/%s-%ld-%lld", shm::pathComp(), static_cast<long>(getpid()),
            static_cast<long long>(serial));
  name.assign(n.get());
  cleanUpStale();
  vlog.debug("Create %s size %#x", name.c_str(), size);
  try {
    map(true);
    String dir = shm::markerDir("Posix");
    shm::makeDirs(dir.c_str());
    DString path("%s%s", dir.c_str(), name.c_str());
    lockFile = shm::LockFile::create(path.get());
  } catch (...) {
    releaseAll();
    throw;
  }
}

SharedMemPosix::SharedMemPosix(const char* path, uint64_t position_, uint32_t size_)
    : name(path), isFile(true), position(position_), mapOffset(0), fd(-1), ownsFd(true),
      lockFile(nullptr), mapStart(nullptr), mapLength(0) {
  size = size_;
  vlog.debug("Open file %s size %#x pos %#llx", name.c_str(), size,
             static_cast<unsigned long long>(position));
  try {
    // With create false, unlinkName and lockFile stay unset, so releaseAll() unmaps and closes but
    // leaves the file in place.
    map(false);
  } catch (...) {
    releaseAll();
    throw;
  }
}

SharedMemPosix::SharedMemPosix(rdr::InStream* is)
    : isFile(false), position(0), mapOffset(0), fd(-1), ownsFd(true), lockFile(nullptr),
      mapStart(nullptr), mapLength(0) {
  size = is->readU32();
  uint32_t nameLen = is->readU32();
  // Checked before the cast to int and before the name is read, which bounds what a peer can make
  // this process read.
  if (nameLen > 1024) throw rdr::StringTooLongException();
  name = is->readStringOfLength(static_cast<int>(nameLen), false);
  bool nameHasNul = static_cast<uint32_t>(name.length()) != nameLen;
  isFile = is->readU8() != 0;
  uint64_t hi = is->readU32();
  position = hi << 32 | is->readU32();
  vlog.debug("Receive %s size %#x pos %#llx isFile %d", name.c_str(), size,
             static_cast<unsigned long long>(position), isFile ? 1 : 0);
  // A peer names only shared-memory objects of this program: never a file
  // path, nothing outside the shared-memory namespace.
  if (isFile || nameHasNul || !isOwnObjectName(name.c_str())) throw Exception("Bad SharedMemPosix name");
  try {
    map(false);
  } catch (...) {
    releaseAll();
    throw;
  }
}

void SharedMemPosix::map(bool create) {
  PLAT_ASSERT(!isFile || !create);
  if (fd >= 0 && ownsFd) close(fd);
  fd = -1;
  if (isFile)
    fd = open(name.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
  else
    fd = shm_open(name.c_str(), O_RDWR | (create ? O_CREAT | O_EXCL : 0), 0600);
  if (fd < 0) throw SystemException("open/shm_open failed", errno);
  ownsFd = true;

  if (create) {
    // Recorded only after O_EXCL has proved that this object made the name, so a failed shm_open()
    // does not lead to removing somebody else's object.
    unlinkName.assign(name.c_str());
    if (ftruncate(fd, size) != 0)
      throw SystemExceptionFmt("ftruncate(%d) failed", errno, static_cast<int>(size));
  } else {
    // The object or file must hold every byte the mapping promises.
    struct stat st;
    if (fstat(fd, &st) != 0) throw SystemException("fstat", errno);
    // The first test keeps position + size from overflowing in the second. Position 4096 with size
    // 8192 needs at least 12288 bytes.
    if (position > static_cast<uint64_t>(INT64_MAX) - size ||
        static_cast<uint64_t>(st.st_size) < position + size)
      throw Exception("invalid shared memory size");
  }

  long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) page = 4096;
  // mmap() needs a page-aligned file offset. With 4096-byte pages, position 5000 gives mapOffset
  // 904: the mapping starts at 4096, is size + 904 bytes long, and address points 904 bytes into
  // it.
  mapOffset = static_cast<size_t>(position % static_cast<uint64_t>(page));
  size_t len = size + mapOffset;
  void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                 static_cast<off_t>(position - mapOffset));
  if (p == MAP_FAILED) throw SystemException("mmap failed", errno);
  mapStart = p;
  mapLength = len;
  address = static_cast<char*>(p) + mapOffset;
  vlog.debug("Map %s = %p", name.c_str(), address);
}

// C++ runs no destructor for an object whose constructor threw, hence the calls from the catch
// blocks. Each resource is tested and then cleared, so a repeated call does nothing.
void SharedMemPosix::releaseAll() noexcept {
  if (mapStart) {
    vlog.debug("Unmap %s %p", name.c_str(), address);
    if (munmap(mapStart, mapLength) != 0) {
      char buf[256];
      vlog.error("%s", formatException(buf, SystemException("munmap", errno)));
    }
    mapStart = nullptr;
    address = nullptr;
  }
  if (unlinkName) {
    shm_unlink(unlinkName.c_str());
    unlinkName.replaceBuf(nullptr);
  }
  delete lockFile;
  lockFile = nullptr;
  if (fd >= 0 && ownsFd) close(fd);
  fd = -1;
}

SharedMemPosix::~SharedMemPosix() { releaseAll(); }

void SharedMemPosix::send(rdr::OutStream* os) {
  os->writeU8(0);
  os->writeU32(size);
  os->writeString(name.c_str());
  os->writeU8(isFile ? 1 : 0);
  // High half first, as the stream constructor reads it: position 0x100002000 goes out as 1, then
  // 0x2000.
  os->writeU32(static_cast<uint32_t>(position >> 32));
  os->writeU32(static_cast<uint32_t>(position));
}

} // namespace plat
