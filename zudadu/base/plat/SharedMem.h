#pragma once
// Shared-memory segments that can be described to a peer process on a byte
// stream: System V segments and POSIX shared-memory objects (or a mapped
// region of a file).
//
// Descriptor on the stream (big-endian): a kind byte (0 POSIX, 1 System V);
// System V: u32 size, u32 shmid; POSIX: u32 size, u32 length + name bytes,
// u8 isFile, u64 position.
//
// The creator of a segment keeps a marker (System V) or lock file (POSIX)
// under "<runtime dir>/shm/SysV" or "/shm/Posix" while it lives, so that the
// next process that creates a segment of the same flavour can remove what a
// dead process left behind.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zudadu/base/plat/String.h"

namespace rdr {
class InStream;
class OutStream;
} // namespace rdr

namespace plat {

namespace shm {
struct LockFile;
} // namespace shm

class SharedMem {
public:
  virtual ~SharedMem();
  SharedMem(const SharedMem&) = delete;
  SharedMem& operator=(const SharedMem&) = delete;

  // Writes this segment's descriptor.
  virtual void send(rdr::OutStream* os) = 0;

  // A new POSIX segment of size bytes, removed when the object goes.
  static std::unique_ptr<SharedMem> create(uint32_t size);
  // Reads a descriptor (kind byte first) and maps the segment it names.
  // Throws plat::Exception "Unsupported memory type received" for an
  // unknown kind; a segment smaller than the stated size, a System V id of
  // 0xFFFFFFFF or a POSIX name not of this program's own form is refused.
  static std::unique_ptr<SharedMem> receive(rdr::InStream* is);

  void* getAddress() const { return address; }
  uint32_t getSize() const { return size; }
  // 1 for the first segment object of the process, then 2, 3, ...
  uint64_t getSerial() const { return serial; }

protected:
  SharedMem();

  void* address;
  uint32_t size;
  uint64_t serial;
};

class SharedMemSysV : public SharedMem {
public:
  // Creates, attaches and registers a new segment.
  explicit SharedMemSysV(uint32_t size);
  // How a new segment goes.
  enum class Removal {
    // When the object goes; a marker meanwhile (see above).
    WithObject,
    // Marked for removal as soon as this process has attached it: the
    // kernel removes it when the last process attached to it detaches or
    // ends, however this one ends. Linux lets other processes attach it
    // while one still is (the X server, told its id, does); no marker is
    // kept and no stale segment looked for, so nothing touches the disk.
    WhenDetached,
  };
  SharedMemSysV(uint32_t size, Removal removal);
  // Reads size and id (the kind byte already read) and attaches; never
  // removes the segment.
  explicit SharedMemSysV(rdr::InStream* is);
  ~SharedMemSysV() override;

  void send(rdr::OutStream* os) override;
  int getShmid() const { return shmid; }

private:
  void attach();
  void releaseAll() noexcept;

  int shmid;
  int removeId;
  String markerPath;
  void* attachAddr;
};

class SharedMemPosix : public SharedMem {
public:
  // A new shared-memory object "/<pathComp>-<pid>-<serial>" (SharedMem::create).
  explicit SharedMemPosix(uint32_t size);
  // size bytes of an existing file at position; the file is not created.
  SharedMemPosix(const char* path, uint64_t position, uint32_t size);
  // Reads the descriptor (the kind byte already read) and maps it. Only
  // shared-memory objects named in this program's own form are accepted.
  explicit SharedMemPosix(rdr::InStream* is);
  ~SharedMemPosix() override;

  void send(rdr::OutStream* os) override;

  const char* getName() const { return name.c_str(); }
  bool getIsFile() const { return isFile; }
  uint64_t getPosition() const { return position; }
  // Bytes between the page-aligned mapping start and getAddress().
  size_t getMapOffset() const { return mapOffset; }

  // Whether name has the form of this program's shared-memory objects.
  static bool isOwnObjectName(const char* name);

private:
  void map(bool create);
  void releaseAll() noexcept;

  String name;
  bool isFile;
  uint64_t position;
  size_t mapOffset;
  int fd;
  bool ownsFd;
  shm::LockFile* lockFile;
  String unlinkName;
  void* mapStart;
  size_t mapLength;
};

} // namespace plat
