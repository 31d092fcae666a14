/*
 * Holds what both kinds of shared-memory segment have in common: the serial number of each object,
 * the per-user directory for markers and lock files, and the flags that limit stale clean-up to
 * one run per flavour. create() picks the POSIX flavour, while receive() reads the kind byte and
 * leaves the rest of the descriptor to the matching constructor. Redirecting the directory for
 * tests also lets clean-up run again.
 */
#include "zudadu/base/plat/SharedMem.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/plat/PlatSysTestSeam.h"

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Mutex.h"
#include "zudadu/base/plat/SharedMemImpl.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/rdr/InStream.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace plat {

namespace shm {

LogSrc vlog("SharedMem");
std::atomic<bool> cleanedSysV{false};
std::atomic<bool> cleanedPosix{false};

namespace {
// Allocated once and never freed, so it stays usable while static objects are being destroyed at
// exit.
Mutex& dirMutex() {
  static Mutex* m = new Mutex;
  return *m;
}
String runtimeDirOverride;
} // namespace

const char* pathComp() { return os::AppInfo::getPathComp(); }

// The per-user runtime directory, created private.
static String runtimeDir() {
  {
    Lock l(dirMutex());
    if (runtimeDirOverride) return runtimeDirOverride;
  }
  // The per-user temporary directory refuses one planted by somebody else.
  return os::getUserTmpDir();
}

String markerDir(const char* flavour) {
  String base = runtimeDir();
  DString dir("%s/shm/%s", base.c_str(), flavour);
  return String(dir.get());
}

void makeDirs(const char* dir) { mkDirRecursive(dir, true); }

std::vector<std::string> listDir(const char* dir) {
  // Names are gathered before the caller acts on them, so its unlink() calls do not disturb an
  // open directory stream.
  std::vector<std::string> out;
  DIR* d = opendir(dir);
  if (!d) return out;
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  closedir(d);
  return out;
}

} // namespace shm

namespace {
std::atomic<uint64_t> serialCounter{0};
} // namespace

void setSharedMemRuntimeDirForTest(const char* dir) {
  Lock l(shm::dirMutex());
  shm::runtimeDirOverride.assign(dir);
  // Another directory may hold stale segments of its own.
  shm::cleanedSysV = false;
  shm::cleanedPosix = false;
}

// Received and file-backed objects take a number too, so the serials in created POSIX names can
// have gaps.
SharedMem::SharedMem() : address(nullptr), size(0), serial(++serialCounter) {}

SharedMem::~SharedMem() = default;

std::unique_ptr<SharedMem> SharedMem::create(uint32_t size) {
  return std::make_unique<SharedMemPosix>(size);
}

std::unique_ptr<SharedMem> SharedMem::receive(rdr::InStream* is) {
  uint8_t kind = is->readU8();
  switch (kind) {
  case 0:
    return std::make_unique<SharedMemPosix>(is);
  case 1:
    return std::make_unique<SharedMemSysV>(is);
  default:
    throw Exception("Unsupported memory type received");
  }
}

} // namespace plat
