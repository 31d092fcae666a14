#include "zudadu/base/os/MountPoint.h"

#include "zudadu/base/plat/HomePlace.h"
#include "zudadu/base/plat/Path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace os {

namespace {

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

// A line of the mount table: the mount's id, its parent's, its mount point.
struct TableMount {
  uint64_t id = 0, parent = 0;
  std::string point;
};

// The mounts of /proc/self/mountinfo whose mount point holds the real path
// real (their ancestors do too: a mount point lies in its parent mount).
std::vector<TableMount> mountsHolding(const std::string& real) {
  std::vector<TableMount> mounts;
  FILE* in = fopen("/proc/self/mountinfo", "re");
  if (!in) return mounts;
  char* line = nullptr;
  size_t room = 0;
  ssize_t n;
  while ((n = getline(&line, &room, in)) > 0) {
    // "<id> <parent> <major:minor> <root> <mount point> ..."
    const char* fields[5] = {};
    const char* ends[5] = {};
    const char* p = line;
    const char* end = line + n;
    int count = 0;
    while (count < 5 && p < end) {
      while (p < end && (*p == ' ' || *p == '\n')) p++;
      if (p >= end) break;
      fields[count] = p;
      while (p < end && *p != ' ' && *p != '\n') p++;
      ends[count++] = p;
    }
    if (count < 5) continue;
    TableMount m;
    char* numberEnd = nullptr;
    m.id = strtoull(fields[0], &numberEnd, 10);
    if (numberEnd != ends[0]) continue;
    m.parent = strtoull(fields[1], &numberEnd, 10);
    if (numberEnd != ends[1]) continue;
    m.point = unescapeField(fields[4], ends[4]);
    if (!m.point.empty() && m.point[0] == '/' && holds(m.point, real)) mounts.push_back(std::move(m));
  }
  free(line);
  fclose(in);
  return mounts;
}

// Whether a is b or one of b's ancestors among mounts.
bool isAncestorOf(const std::vector<TableMount>& mounts, const TableMount& a, const TableMount& b) {
  uint64_t at = b.id;
  for (size_t steps = 0; steps <= mounts.size(); steps++) {
    if (at == a.id) return true;
    auto up = std::find_if(mounts.begin(), mounts.end(), [&](const TableMount& m) { return m.id == at; });
    if (up == mounts.end() || up->parent == at) return false;
    at = up->parent;
  }
  return false;
}

// The mount point of the mount holding the real path real as the mount
// table tells it (see mountPointOf); empty where it cannot be read. id: the
// mount's id where one is known. A mount is hidden where another that is
// not its ancestor was mounted at or above its mount point.
std::string mountPointFromTable(const std::string& real, bool idKnown, uint64_t id) {
  std::vector<TableMount> mounts = mountsHolding(real);
  for (const TableMount& m : mounts)
    if (idKnown && m.id == id) return m.point;
  std::string longest;
  for (const TableMount& m : mounts) {
    if (m.point.size() < longest.size()) continue;
    bool hidden = std::any_of(mounts.begin(), mounts.end(), [&](const TableMount& other) {
      return holds(other.point, m.point) && !isAncestorOf(mounts, other, m);
    });
    if (!hidden) longest = m.point;
  }
  return longest;
}

} // namespace

plat::String mountPointOf(const char* path, bool statxMountId) {
  char real[PATH_MAX];
  if (!path || !realpath(path, real)) return plat::String();
  std::string at = real;
  uint64_t id = 0;
  if (!statxMountId || !plat::statxMountIdOf(at.c_str(), id)) {
    bool idKnown = plat::handleMountIdOf(at.c_str(), id);
    std::string point = mountPointFromTable(at, idKnown, id);
    return plat::String(point.empty() ? real : point.c_str());
  }
  while (at != "/") {
    std::string up = plat::pathDirName(at.c_str()).c_str();
    uint64_t upId = 0;
    if (!plat::statxMountIdOf(up.c_str(), upId) || upId != id) break;
    at = up;
  }
  return plat::String(at.c_str());
}

plat::String mountPointOf(const char* path) { return mountPointOf(path, true); }

} // namespace os
