#include "zudadu/base/os/MountPoint.h"

#include "zudadu/base/plat/Path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace os {

namespace {

// The id of the mount holding path; false when the system tells none.
bool mountIdOf(const char* path, uint64_t& id) {
  struct statx stx;
  if (statx(AT_FDCWD, path, 0, STATX_MNT_ID, &stx) == 0 && (stx.stx_mask & STATX_MNT_ID)) {
    id = stx.stx_mnt_id;
    return true;
  }
  // Kernels before 5.8: the id that comes with a file handle (the same
  // numbers).
  alignas(struct file_handle) unsigned char room[sizeof(struct file_handle) + MAX_HANDLE_SZ];
  auto* handle = reinterpret_cast<struct file_handle*>(room);
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mountId = 0;
  if (name_to_handle_at(AT_FDCWD, path, handle, &mountId, 0) != 0) return false;
  id = static_cast<uint64_t>(mountId);
  return true;
}

} // namespace

plat::String mountPointOf(const char* path) {
  char real[PATH_MAX];
  if (!path || !realpath(path, real)) return plat::String();
  std::string at = real;
  uint64_t id = 0;
  if (!mountIdOf(at.c_str(), id)) return plat::String(real);
  while (at != "/") {
    std::string up = plat::pathDirName(at.c_str()).c_str();
    uint64_t upId = 0;
    if (!mountIdOf(up.c_str(), upId) || upId != id) break;
    at = up;
  }
  return plat::String(at.c_str());
}

} // namespace os
