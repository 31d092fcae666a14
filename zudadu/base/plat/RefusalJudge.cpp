#include "zudadu/base/plat/RefusalJudge.h"

#include "zudadu/base/plat/HomePlace.h"
#include "zudadu/base/plat/Path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace plat {

namespace {

std::string str(const String& s) { return s.get() ? s.get() : ""; }

std::string dirOf(const std::string& path) { return str(pathDirName(path.c_str())); }

// Whether the user may write and search the folder at dir.
bool takesEntries(const std::string& dir) {
  return faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Whether the user may rename the entry named name in the folder at dir
// (its real path): the user writes and searches the folder, and it is not
// a sticky folder of another's, unless the entry is the user's.
bool userMayRename(const std::string& dir, const std::string& name) {
  struct stat up, st;
  if (stat(dir.c_str(), &up) != 0 || !takesEntries(dir)) return false;
  if (!(up.st_mode & S_ISVTX) || up.st_uid == geteuid()) return true;
  const std::string at = dir == "/" ? "/" + name : dir + "/" + name;
  return lstat(at.c_str(), &st) == 0 && st.st_uid == geteuid();
}

// Where a link at path leads, as a path from "/" (its folder resolved);
// "" where it cannot be read.
std::string targetOf(const std::string& link) {
  char target[PATH_MAX];
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return "";
  target[n] = 0;
  if (target[0] == '/') return str(pathNormalise(target));
  std::string up = str(pathReal(dirOf(link).c_str()));
  if (up.empty()) up = dirOf(link);
  return str(pathNormalise(pathJoin(up.c_str(), target).c_str()));
}

// The first entry there (lstat) from path up, when it is a link leading
// to nothing; "" otherwise.
std::string missingLinkAbove(const std::string& path) {
  std::string at = path;
  struct stat st;
  while (lstat(at.c_str(), &st) != 0) {
    if (errno != ENOENT || at == "/" || at == ".") return "";
    at = dirOf(at);
  }
  if (!S_ISLNK(st.st_mode) || stat(at.c_str(), &st) == 0 || errno != ENOENT) return "";
  return at;
}

void refuse(TrustRefusal& r, TrustFault fault, Remedy remedy, bool byAdmin = false) {
  r.fault = fault;
  r.remedy = remedy;
  r.byAdmin = byAdmin;
}

// The folder at dir (there) refused an entry with code.
TrustRefusal judgeFolder(const std::string& dir, int code, MountPointLookup mountPointOf) {
  TrustRefusal r;
  r.path.assign(dir.c_str());
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return r;
  struct statvfs vfs;
  const bool readOnlyFs = statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
  r.fault = writeFaultOf(code, st, readOnlyFs);
  switch (r.fault) {
    case TrustFault::readOnly:
    case TrustFault::full: {
      String mount = mountPointOf ? mountPointOf(dir.c_str()) : String();
      if (mount.get()) r.path = mount;
      r.remedy = r.fault == TrustFault::readOnly ? Remedy::remountWritable : Remedy::freeSpace;
      struct stat at;
      r.shared = r.fault == TrustFault::full && code == ENOSPC &&
                 !(stat(r.path.c_str(), &at) == 0 && at.st_uid == geteuid() &&
                   (at.st_mode & (S_IWGRP | S_IWOTH)) == 0);
      return r;
    }
    case TrustFault::notWritable:
      r.noSearch = !(st.st_mode & S_IXUSR);
      r.remedy = Remedy::makeWritable;
      return r;
    case TrustFault::rootOwned:
    case TrustFault::otherOwner: judgeOwnersRemedy(r); return r;
    default: return r;
  }
}

} // namespace

void judgeOwnersRemedy(TrustRefusal& r, const char* linkFollowed) {
  if ((r.fault != TrustFault::rootOwned && r.fault != TrustFault::otherOwner) || !r.path.get() ||
      !*r.path.get())
    return;
  const std::string at = r.path.get();
  struct stat st;
  if (stat(at.c_str(), &st) != 0) return;
  r.file = !S_ISDIR(st.st_mode);
  // Something mounted from HOME down to it: renaming a mount point fails,
  // and a new folder in its place would be the mounted one's.
  r.mount = homeMountOver(at.c_str());
  if (r.mount.get()) {
    refuse(r, r.fault, Remedy::unmount, true);
    return;
  }
  r.mayBeMadeOwn =
    !r.file && r.fault == TrustFault::rootOwned && folderMayBeMadeOwn(at.c_str());
  if (r.mayBeMadeOwn) {
    refuse(r, r.fault, Remedy::makeOwn);
    return;
  }
  const std::string real = str(pathReal(at.c_str()));
  std::string link = r.related.get() && *r.related.get() ? r.related.get() : "";
  if (link.empty()) link = str(lastUserLink(at.c_str()));
  if (!r.file && !homePlace(at.c_str()).inside) {
    // A folder outside HOME: the link that leads there is replaced; by the
    // administrator where it is not the user's to remove.
    bool users = !link.empty();
    if (!users) link = linkFollowed && *linkFollowed ? linkFollowed : str(lastLinkOf(at.c_str()));
    if (!link.empty()) {
      r.related.assign(link.c_str());
      if (!real.empty()) r.path.assign(real.c_str());
      refuse(r, r.fault, Remedy::replaceLink, !users);
      return;
    }
  }
  if (r.file && !link.empty()) {
    r.related.assign(link.c_str());
    if (!real.empty()) r.path.assign(real.c_str());
  }
  r.movable = !real.empty() && userMayRename(dirOf(real), str(pathBaseName(real.c_str())));
  refuse(r, r.fault, Remedy::moveAside, !r.movable);
}

void judgeRemedy(TrustRefusal& r, const char* linkFollowed) {
  if (r.remedy != Remedy::none) return;
  switch (r.fault) {
    case TrustFault::link: {
      const std::string link = str(r.path);
      const std::string up = str(pathReal(dirOf(link).c_str()));
      r.movable = !up.empty() && userMayRename(up, str(pathBaseName(link.c_str())));
      refuse(r, r.fault, Remedy::replaceLink, !r.movable);
      return;
    }
    case TrustFault::linkMissing: r.remedy = Remedy::mountOrReplace; return;
    case TrustFault::readOnly: r.remedy = Remedy::remountWritable; return;
    case TrustFault::full: r.remedy = Remedy::freeSpace; return;
    case TrustFault::notWritable: r.remedy = Remedy::makeWritable; return;
    case TrustFault::rootOwned:
    case TrustFault::otherOwner: judgeOwnersRemedy(r, linkFollowed); return;
    default: return;
  }
}

TrustRefusal judgeRefusal(const char* path, int code, RefusedCall call,
                          MountPointLookup mountPointOf) {
  TrustRefusal r;
  if (!path || !*path) return r;
  const std::string given = path;
  // Another user's link on the way (the walk never follows one): the link
  // is at fault, replaced by whoever may remove it.
  const std::string anyLink = str(lastLinkOf(path));
  struct stat lst, st;
  if (!anyLink.empty() && lstat(anyLink.c_str(), &lst) == 0 && lst.st_uid != 0 &&
      lst.st_uid != geteuid()) {
    r.path.assign(anyLink.c_str());
    const std::string up = str(pathReal(dirOf(anyLink).c_str()));
    r.movable = !up.empty() && userMayRename(up, str(pathBaseName(anyLink.c_str())));
    // At a file's own place the link is removed, not replaced by a folder.
    struct stat target;
    const bool folderLink = stat(anyLink.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    struct stat at;
    const bool itself = lstat(path, &at) == 0 && at.st_dev == lst.st_dev && at.st_ino == lst.st_ino;
    const bool atFile = itself && call != RefusedCall::making &&
                        !(call == RefusedCall::writing && folderLink);
    refuse(r, TrustFault::link, atFile ? Remedy::removeLink : Remedy::replaceLink, !r.movable);
    return r;
  }
  const bool there = lstat(path, &lst) == 0;
  if (!there || call == RefusedCall::making || (S_ISLNK(lst.st_mode) && stat(path, &st) != 0)) {
    const std::string link = missingLinkAbove(given);
    if (!link.empty() && (code == ENOENT || code == EEXIST)) {
      r.path.assign(link.c_str());
      r.related.assign(targetOf(link).c_str());
      refuse(r, TrustFault::linkMissing, Remedy::mountOrReplace);
      return r;
    }
    if (code == ENOENT && call != RefusedCall::making) return r;
    return judgeFolder(str(pathNearestExisting(path)), code, mountPointOf);
  }
  if (stat(path, &st) != 0) return r;
  if (call == RefusedCall::writing && S_ISDIR(st.st_mode))
    return judgeFolder(given, code, mountPointOf);
  // A file's place: its folder first.
  const std::string dir = dirOf(given);
  struct statvfs vfs;
  const bool readOnlyFs = statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
  if (readOnlyFs || !takesEntries(dir)) {
    int folderCode = readOnlyFs ? EROFS : (takesEntries(dir) ? code : errno);
    if (folderCode != EROFS && folderCode != EACCES && folderCode != EPERM) folderCode = EACCES;
    return judgeFolder(dir, folderCode, mountPointOf);
  }
  if (code == EROFS || code == ENOSPC || code == EDQUOT) return judgeFolder(dir, code, mountPointOf);
  // A folder of root's or another's outside HOME that the user's link led
  // to: that link first (the user replaces it), whatever lies in it.
  struct stat dirSt;
  if (stat(dir.c_str(), &dirSt) == 0 && dirSt.st_uid != geteuid() &&
      !homePlace(dir.c_str()).inside && !str(lastUserLink(dir.c_str())).empty())
    return judgeFolder(dir, EACCES, mountPointOf);
  const bool refused = code == EACCES || code == EPERM;
  if (!refused && code != EISDIR) return r;
  r.path.assign(given.c_str());
  const std::string real = str(pathReal(path));
  const std::string realDir = str(pathReal(dir.c_str()));
  if (S_ISDIR(st.st_mode)) {
    // A folder at a file's place: moved aside, unmounted where mounted.
    r.fault = TrustFault::occupied;
    r.mount = homeMountOver(path);
    if (r.mount.get() && st.st_uid != geteuid()) {
      refuse(r, r.fault, Remedy::unmount, true);
      return r;
    }
    if (S_ISLNK(lst.st_mode)) {
      r.related.assign(given.c_str());
      r.fileLink = true;
      r.movable = userMayRename(realDir, str(pathBaseName(given.c_str())));
      refuse(r, r.fault, Remedy::removeLink, !r.movable);
      return r;
    }
    r.movable = userMayRename(realDir, str(pathBaseName(given.c_str())));
    refuse(r, r.fault, Remedy::moveAside, !r.movable);
    return r;
  }
  r.fault = writeFaultOf(code, st, false);
  r.file = true;
  if (r.fault == TrustFault::notWritable) {
    r.remedy = Remedy::makeWritable;
    return r;
  }
  if (r.fault != TrustFault::rootOwned && r.fault != TrustFault::otherOwner) return r;
  if (S_ISLNK(lst.st_mode)) {
    // The link at the file's own place: removed, never its target.
    r.path.assign(real.empty() ? given.c_str() : real.c_str());
    r.related.assign(given.c_str());
    r.fileLink = true;
    r.mount = homeMountOver(path);
    r.movable = userMayRename(realDir, str(pathBaseName(given.c_str())));
    refuse(r, r.fault, Remedy::removeLink, !r.movable);
    return r;
  }
  judgeOwnersRemedy(r);
  return r;
}

} // namespace plat
