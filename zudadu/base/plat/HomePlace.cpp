#include "zudadu/base/plat/HomePlace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {

namespace {

// Whether path is folder or lies below it, by their texts.
bool atOrBelow(const std::string& path, const std::string& folder) {
  size_t n = folder.size();
  while (n > 1 && folder[n - 1] == '/') n--;
  if (n == 0 || path.compare(0, n, folder, 0, n) != 0) return false;
  return path.size() == n || path[n] == '/' || n == 1;
}

std::string realOf(const char* path) {
  char real[PATH_MAX];
  return path && realpath(path, real) ? real : "";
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
  const char* home = getenv("HOME");
  String realHomeS = realHome();
  if (!path || !realHomeS.get() || strcmp(realHomeS.get(), "/") == 0) return place;
  const std::string rh = realHomeS.get();
  const std::string real = realOf(path);
  if (real.empty()) return place;
  place.inside = atOrBelow(real, rh);
  if (place.inside) {
    const std::string given = path;
    for (const std::string& h : {std::string(home), rh}) {
      if (!atOrBelow(given, h)) continue;
      size_t n = h.size();
      while (n > 1 && h[n - 1] == '/') n--;
      std::string rest = given.substr(n);
      while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
      if (rest == "/") rest.clear();
      place.direct = real == rh + rest;
      break;
    }
  }
  struct stat st, homeSt, upSt;
  uint64_t id = 0, homeId = 0, upId = 0;
  if (stat(real.c_str(), &st) != 0) return place;
  const bool haveId = mountIdOf(real.c_str(), id);
  if (stat(rh.c_str(), &homeSt) == 0 && st.st_dev == homeSt.st_dev)
    place.homeMount = haveId ? mountIdOf(rh.c_str(), homeId) && homeId == id : true;
  if (real != rh && real != "/") {
    const size_t slash = real.rfind('/');
    const std::string up = slash == 0 || slash == std::string::npos ? std::string("/")
                                                                    : real.substr(0, slash);
    if (stat(up.c_str(), &upSt) != 0 || upSt.st_dev != st.st_dev)
      place.mountPoint = true;
    else if (haveId)
      place.mountPoint = !mountIdOf(up.c_str(), upId) || upId != id;
  }
  return place;
}

bool insideHome(const char* path) { return homePlace(path).inside; }

bool folderMayBeMadeOwn(const char* path) {
  HomePlace place = homePlace(path);
  struct stat st;
  return place.inside && place.homeMount && !place.mountPoint && stat(path, &st) == 0 &&
         S_ISDIR(st.st_mode);
}

String homeMountOver(const char* path) {
  String rhS = realHome();
  if (!path || !rhS.get()) return String();
  const std::string rh = rhS.get();
  std::string at = realOf(path);
  if (rh == "/" || at.empty() || at == rh || !atOrBelow(at, rh)) return String();
  HomePlace place = homePlace(at.c_str());
  if (place.homeMount && !place.mountPoint) return String();
  while (at.size() > rh.size() && atOrBelow(at, rh)) {
    if (homePlace(at.c_str()).mountPoint) return String(at.c_str());
    at.resize(at.rfind('/'));
  }
  return String();
}

String homeTilde(const char* path) {
  if (!path) return String();
  const char* home = getenv("HOME");
  String rh = realHome();
  const std::string p = path;
  for (const char* h : {home, rh.get()}) {
    if (!h || h[0] != '/' || !atOrBelow(p, h)) continue;
    size_t n = strlen(h);
    while (n > 0 && h[n - 1] == '/') n--;
    std::string out("~");
    out.append(p, n, std::string::npos);
    return String(out.c_str());
  }
  return String(path);
}

} // namespace plat
