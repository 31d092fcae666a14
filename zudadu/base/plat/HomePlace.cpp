#include "zudadu/base/plat/HomePlace.h"

#include "zudadu/base/plat/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace plat {

namespace {

std::string realOf(const char* path) {
  String real = pathReal(path);
  return real.get() ? real.get() : "";
}

// The mount table's line of the mount with id: its device, the folder of
// its file system it shows (root) and its mount point, as the table
// writes them (escaped alike).
struct MountLine {
  std::string dev, root, point;
};
bool mountLine(uint64_t id, MountLine& out) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream in(line);
    uint64_t lineId = 0, parent = 0;
    if (!(in >> lineId >> parent >> out.dev >> out.root >> out.point)) continue;
    if (lineId == id) return true;
  }
  return false;
}

// Whether the mount at real (a mount point whose mount id is id, in the
// folder up whose mount id is upId) shows the very folder that lies there
// on the mount below, as a folder bound onto itself does: nothing is
// brought there from elsewhere.
bool boundOntoItself(const std::string& real, uint64_t id, uint64_t upId) {
  MountLine at, below;
  if (!mountLine(id, at) || !mountLine(upId, below) || at.dev != below.dev) return false;
  if (!pathAtOrBelow(at.point.c_str(), below.point.c_str()) || at.point != real) return false;
  std::string rest = at.point.substr(below.point == "/" ? 0 : below.point.size());
  std::string shown = below.root == "/" ? rest : below.root + rest;
  return at.root == (shown.empty() ? "/" : shown);
}

} // namespace

String realHome() {
  const char* home = getenv("HOME");
  if (!home || home[0] != '/') return String();
  std::string real = realOf(home);
  return real.empty() ? String() : String(real.c_str());
}

bool statxMountIdOf(const char* path, uint64_t& id) {
  struct statx stx;
  if (statx(AT_FDCWD, path, 0, STATX_MNT_ID, &stx) != 0 || !(stx.stx_mask & STATX_MNT_ID)) return false;
  id = stx.stx_mnt_id;
  return true;
}

bool handleMountIdOf(const char* path, uint64_t& id) {
  alignas(struct file_handle) unsigned char room[sizeof(struct file_handle) + MAX_HANDLE_SZ];
  auto* handle = reinterpret_cast<struct file_handle*>(room);
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mountId = 0;
  if (name_to_handle_at(AT_FDCWD, path, handle, &mountId, AT_SYMLINK_FOLLOW) != 0) return false;
  id = static_cast<uint64_t>(mountId);
  return true;
}

bool mountIdOf(const char* path, uint64_t& id) {
  return statxMountIdOf(path, id) || handleMountIdOf(path, id);
}

HomePlace homePlace(const char* path) {
  HomePlace place;
  String realHomeS = realHome();
  if (!path || !realHomeS.get() || strcmp(realHomeS.get(), "/") == 0) return place;
  const std::string rh = realHomeS.get();
  const std::string real = realOf(path);
  if (real.empty()) return place;
  place.inside = pathAtOrBelow(real.c_str(), rh.c_str());
  struct stat st, homeSt, upSt;
  uint64_t id = 0, homeId = 0, upId = 0;
  if (stat(real.c_str(), &st) != 0) return place;
  const bool haveId = mountIdOf(real.c_str(), id);
  if (stat(rh.c_str(), &homeSt) == 0 && st.st_dev == homeSt.st_dev)
    place.homeMount = haveId ? mountIdOf(rh.c_str(), homeId) && homeId == id : true;
  // HOME's own folder is judged against its parent too, as any folder: a
  // folder bound onto itself alone brings nothing from elsewhere.
  if (real != "/") {
    const size_t slash = real.rfind('/');
    const std::string up = slash == 0 || slash == std::string::npos ? std::string("/")
                                                                    : real.substr(0, slash);
    if (stat(up.c_str(), &upSt) != 0 || upSt.st_dev != st.st_dev)
      place.mountPoint = true;
    else if (haveId)
      place.mountPoint = (!mountIdOf(up.c_str(), upId) || upId != id) &&
                         !(real == rh && boundOntoItself(real, id, upId));
  }
  return place;
}

bool insideHome(const char* path) { return homePlace(path).inside; }

bool folderMayBeMadeOwn(const char* path) {
  HomePlace place = homePlace(path);
  struct stat st;
  return place.inside && place.homeMount && !place.mountPoint && stat(path, &st) == 0 &&
         S_ISDIR(st.st_mode) && !homeMountOver(path).get();
}

String homeMountOver(const char* path) {
  String rhS = realHome();
  if (!path || !rhS.get()) return String();
  const std::string rh = rhS.get();
  std::string at = realOf(path);
  if (rh == "/" || at.empty() || !pathAtOrBelow(at.c_str(), rh.c_str())) return String();
  for (;;) {
    if (homePlace(at.c_str()).mountPoint) return String(at.c_str());
    if (at.size() <= rh.size()) return String();
    at.resize(at.rfind('/'));
  }
}

String homeTilde(const char* path) {
  if (!path) return String();
  const char* home = getenv("HOME");
  String rh = realHome();
  const std::string p = path;
  for (const char* h : {home, rh.get()}) {
    // HOME "/" holds every path: none is written "~" for it.
    if (!h || h[0] != '/' || !pathAtOrBelow(path, h)) continue;
    size_t n = strlen(h);
    while (n > 0 && h[n - 1] == '/') n--;
    if (n == 0) continue;
    std::string out("~");
    out.append(p, n, std::string::npos);
    return String(out.c_str());
  }
  return String(path);
}

} // namespace plat
