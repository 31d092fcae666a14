/*
 * Creates, attaches and describes System V shared-memory segments. Creating and receiving both go
 * through attach(), which also checks the segment's real size, and releaseAll() undoes what was
 * reached on failure or at destruction. removeId is set only for a segment this object has to
 * remove, so a received one is merely detached. A segment that lives with its object has a marker
 * file named after its id, and cleanUpStale() uses those files to find segments nobody is attached
 * to.
 */
#include "zudadu/base/plat/SharedMem.h"

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/SharedMemImpl.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace plat {

using shm::vlog;

namespace {

// Removes segments whose marker outlived the process that made them: a
// segment nobody has attached any more (or one already gone).
void cleanUpStale() {
  if (shm::cleanedSysV.exchange(true)) return;
  try {
    String dir = shm::markerDir("SysV");
    for (const std::string& entry : shm::listDir(dir.c_str())) {
      // The largest id, 2147483647, has ten digits. Ten digits can still exceed it, as 4294967295
      // does, so the value is tested again below.
      if (entry.empty() || entry.size() > 10 ||
          entry.find_first_not_of("0123456789") != std::string::npos)
        continue;
      long id = strtol(entry.c_str(), nullptr, 10);
      if (id > 0x7fffffff) continue;
      struct shmid_ds ds;
      // An id that cannot be queried counts as gone and loses only its marker file.
      bool exists = shmctl(static_cast<int>(id), IPC_STAT, &ds) == 0;
      if (exists && ds.shm_nattch > 0) continue;
      vlog.info("Cleaning old shared memory %d", static_cast<int>(id));
      if (exists) shmctl(static_cast<int>(id), IPC_RMID, nullptr);
      DString path("%s/%s", dir.c_str(), entry.c_str());
      unlink(path.get());
    }
  } catch (Exception&) {
    // Clean-up is best effort.
  }
}

} // namespace

SharedMemSysV::SharedMemSysV(uint32_t size_) : SharedMemSysV(size_, Removal::WithObject) {}

SharedMemSysV::SharedMemSysV(uint32_t size_, Removal removal)
    : shmid(-1), removeId(-1), attachAddr(nullptr) {
  size = size_;
  if (removal == Removal::WhenDetached) {
    shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shmid < 0) throw SystemExceptionFmt("shmget(%d) failed", errno, static_cast<int>(size));
    vlog.trace("Create %d size %#x, removed when detached", shmid, size);
    // Set before attach(), so a failure there still removes the new segment.
    removeId = shmid;
    try {
      // Attached before the removal mark, because a marked segment with no process attached is
      // destroyed at once.
      attach();
    } catch (...) {
      releaseAll();
      throw;
    }
    // Should the mark fail, the segment goes with the object instead.
    if (shmctl(shmid, IPC_RMID, nullptr) == 0) removeId = -1;
    return;
  }
  cleanUpStale();
  shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (shmid < 0) throw SystemExceptionFmt("shmget(%d) failed", errno, static_cast<int>(size));
  vlog.trace("Create %d size %#x", shmid, size);
  removeId = shmid;
  try {
    // Attached before the marker exists, so a concurrent clean-up never
    // sees a marker for a live segment with no process attached.
    attach();
    String dir = shm::markerDir("SysV");
    shm::makeDirs(dir.c_str());
    DString path("%s/%d", dir.c_str(), shmid);
    int mfd = open(path.get(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (mfd < 0) throw SystemExceptionFmt("open(%s)", errno, path.get());
    close(mfd);
    markerPath.assign(path.get());
  } catch (...) {
    releaseAll();
    throw;
  }
}

SharedMemSysV::SharedMemSysV(rdr::InStream* is)
    : shmid(-1), removeId(-1), attachAddr(nullptr) {
  size = is->readU32();
  uint32_t id = is->readU32();
  // 0xFFFFFFFF would become -1, the value shmid and removeId hold when there is no segment.
  if (id == 0xFFFFFFFFu) throw ExceptionFmt("Bad SharedMemSysV id %d", static_cast<int>(id));
  shmid = static_cast<int>(id);
  vlog.debug("Receive %d size %#x", shmid, size);
  try {
    attach();
  } catch (...) {
    releaseAll();
    throw;
  }
}

void SharedMemSysV::attach() {
  void* p = shmat(shmid, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) throw SystemException("shmat failed", errno);
  // Stored before the size check, so releaseAll() can detach when that check throws.
  attachAddr = p;
  address = p;
  vlog.trace("Attached %d = %p", shmid, p);
  struct shmid_ds ds;
  if (shmctl(shmid, IPC_STAT, &ds) != 0) throw SystemException("shmctl(IPC_STAT)", errno);
  if (ds.shm_segsz < size) throw Exception("invalid shared memory size");
}

void SharedMemSysV::releaseAll() noexcept {
  // The marker goes before the detach. In the other order a concurrent clean-up could find it with
  // an attach count of 0 and remove the segment itself.
  if (markerPath) {
    unlink(markerPath.c_str());
    markerPath.replaceBuf(nullptr);
  }
  if (attachAddr) {
    vlog.trace("Detaching %p", attachAddr);
    shmdt(attachAddr);
    attachAddr = nullptr;
    address = nullptr;
  }
  // While other processes are still attached, IPC_RMID only marks the segment, which is then
  // destroyed at the last detach.
  if (removeId != -1) {
    vlog.trace("Removing %d", removeId);
    shmctl(removeId, IPC_RMID, nullptr);
    removeId = -1;
  }
}

SharedMemSysV::~SharedMemSysV() { releaseAll(); }

void SharedMemSysV::send(rdr::OutStream* os) {
  vlog.debug("sending %d size %#x", shmid, size);
  os->writeU8(1);
  os->writeU32(size);
  os->writeU32(static_cast<uint32_t>(shmid));
}

} // namespace plat
