#include "zudadu/base/os/MountPoint.h"

#include "zudadu/base/plat/Path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace os {

namespace {

// The id of the mount holding path as statx tells it; false when it tells
// none.
bool statxMountIdOf(const char* path, uint64_t& id) {
  struct statx stx;
  if (statx(AT_FDCWD, path, 0, STATX_MNT_ID, &stx) != 0 || !(stx.stx_mask & STATX_MNT_ID)) return false;
  id = stx.stx_mnt_id;
  return true;
}

// The id that comes with a file handle (the numbering of the mount
// table's); false where the file system gives no handles (an overlay
// without them, for one).
bool handleMountIdOf(const char* path, uint64_t& id) {
  alignas(struct file_handle) unsigned char room[sizeof(struct file_handle) + MAX_HANDLE_SZ];
  auto* handle = reinterpret_cast<struct file_handle*>(room);
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mountId = 0;
  if (name_to_handle_at(AT_FDCWD, path, handle, &mountId, 0) != 0) return false;
  id = static_cast<uint64_t>(mountId);
  return true;
}

// A field of the mount table with its escapes (\040 for a space, \011,
// \012, \134: three octal digits) undone.
std::string unescapeField(const char* begin, const char* end) {
  std::string out;
  for (const char* p = begin; p < end; p++) {
    if (*p == '\\' && end - p >= 4 && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' &&
        p[3] >= '0' && p[3] <= '7') {
      out += static_cast<char>((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
      p += 3;
    } else {
      out += *p;
    }
  }
  return out;
}

// Whether the folder mount holds the real path real.
bool holds(const std::string& mount, const std::string& real) {
  if (mount == "/") return true;
  return real.compare(0, mount.size(), mount) == 0 &&
         (real.size() == mount.size() || real[mount.size()] == '/');
}

// The mount point of the mount holding the real path real as
// /proc/self/mountinfo tells it (see mountPointOf); empty where it cannot
// be read. id: the mount's id where one is known.
std::string mountPointFromTable(const std::string& real, bool idKnown, uint64_t id) {
  FILE* in = fopen("/proc/self/mountinfo", "re");
  if (!in) return std::string();
  std::string byId, longest;
  char* line = nullptr;
  size_t room = 0;
  ssize_t n;
  while ((n = getline(&line, &room, in)) > 0) {
    // "<id> <parent> <major:minor> <root> <mount point> ..."
    const char* fields[6] = {};
    const char* p = line;
    const char* end = line + n;
    int count = 0;
    while (count < 6 && p < end) {
      while (p < end && (*p == ' ' || *p == '\n')) p++;
      if (p >= end) break;
      fields[count++] = p;
      while (p < end && *p != ' ' && *p != '\n') p++;
    }
    if (count < 6) continue;
    char* idEnd = nullptr;
    unsigned long long lineId = strtoull(fields[0], &idEnd, 10);
    if (idEnd == fields[0] || *idEnd != ' ') continue;
    const char* pointEnd = fields[4];
    while (pointEnd < end && *pointEnd != ' ') pointEnd++;
    std::string point = unescapeField(fields[4], pointEnd);
    if (point.empty() || point[0] != '/' || !holds(point, real)) continue;
    if (idKnown && lineId == id) byId = point;
    if (point.size() >= longest.size()) longest = point;
  }
  free(line);
  fclose(in);
  return byId.empty() ? longest : byId;
}

} // namespace

plat::String mountPointOf(const char* path, bool statxMountId) {
  char real[PATH_MAX];
  if (!path || !realpath(path, real)) return plat::String();
  std::string at = real;
  uint64_t id = 0;
  if (!statxMountId || !statxMountIdOf(at.c_str(), id)) {
    bool idKnown = handleMountIdOf(at.c_str(), id);
    std::string point = mountPointFromTable(at, idKnown, id);
    return plat::String(point.empty() ? real : point.c_str());
  }
  while (at != "/") {
    std::string up = plat::pathDirName(at.c_str()).c_str();
    uint64_t upId = 0;
    if (!statxMountIdOf(up.c_str(), upId) || upId != id) break;
    at = up;
  }
  return plat::String(at.c_str());
}

plat::String mountPointOf(const char* path) { return mountPointOf(path, true); }

} // namespace os
