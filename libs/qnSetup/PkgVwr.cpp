#include "libs/qnSetup/PkgVwr.h"

#include "libs/qnSetup/SetupParams.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/os/MountPoint.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/HomePlace.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/zududi/ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace qnSetup {

namespace {

// path's real path; "" where it cannot be resolved.
std::string realPathOf(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) ? real : "";
}

// What a symbolic link at path holds; "" where it cannot be read.
std::string linkText(const std::string& path) {
  char target[PATH_MAX];
  ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, n) : std::string();
}

// The kind of a refusal of the entry whose stat is st (plat::writeFaultOf),
// notWritable told apart from notSearchable by searchable; null for a kind
// the page does not name.
std::optional<SettingsNotSaved::Kind> kindOf(int code, const struct stat& st, bool readOnlyFs,
                                             bool searchable = true) {
  using Kind = SettingsNotSaved::Kind;
  switch (plat::writeFaultOf(code, st, readOnlyFs)) {
  case plat::TrustFault::readOnly: return Kind::readOnly;
  case plat::TrustFault::full: return Kind::full;
  case plat::TrustFault::rootOwned: return Kind::rootOwned;
  case plat::TrustFault::otherOwner: return Kind::otherOwner;
  case plat::TrustFault::notWritable: return searchable ? Kind::notWritable : Kind::notSearchable;
  default: return std::nullopt;
  }
}

// The last link of the user's that resolving path follows
// (plat::lastUserLink); "" where there is none.
std::string userLinkTo(const std::string& path) {
  plat::String link = plat::lastUserLink(path.c_str());
  return link.get() ? link.get() : "";
}

// The link on the way to the settings file at path that leads to nothing
// (a drive not mounted): from the file's folder up, the first entry there
// by lstat, where it is a link whose target is not there. "" where the
// first entry there is anything else.
std::string missingLinkOn(const std::string& path) {
  std::string at = plat::pathDirName(path.c_str()).c_str();
  struct stat st;
  while (lstat(at.c_str(), &st) != 0) {
    if (errno != ENOENT || at == "/" || at == ".") return "";
    at = plat::pathDirName(at.c_str()).c_str();
  }
  if (!S_ISLNK(st.st_mode) || stat(at.c_str(), &st) == 0 || errno != ENOENT) return "";
  return at;
}

// What kept the settings file at path from being saved, where the user can
// change it, the failure being error (reading: the file there could not be
// read; else the new one could not be written or put in its place).
//
// A remedy the page gives is followed literally, by the user or by root,
// on whatever the name reaches: a link, a hard link, a mount. So the page
// never asks to change the owner of a file (a file of the user's folder
// may be root's or another user's file through a hard link, which no name
// tells): the user may write in its folder, so moving the file aside
// (renaming it) serves, and what is another's is moved aside, never
// removed. A folder is offered to be made the user's own only where
// plat::folderMayBeMadeOwn says so (inside HOME by its real path, on the
// mount of HOME's own folder, nothing mounted at it); root's or another
// user's folder elsewhere is to be moved aside by the administrator, and
// an entry with something mounted at it (a file or folder bound there, a
// file system) is named as a mount, to be unmounted. The one thing no
// judging here covers: an entry swapped after the page is shown (by the
// user, or by another member of a folder shared with a group) is what the
// remedy then reaches; the page names what was there when it was judged.
//
// The entry at the file's place is judged itself (lstat): a symbolic link
// there is named as a link with what it holds, never as the file it leads
// to. The kind is plat::writeFaultOf's, with the mount's read-only flag of
// the nearest of the file's folders that is there (plat::pathNearestExisting).
// A folder missing on the way (ENOENT) where a link leads to nothing names
// that link and its target (linkMissing). Where that folder is not on a
// read-only mount, is root's or another user's, lies outside HOME by its
// real path and was reached through a link of the user's
// (plat::lastUserLink), that link is named (userLink): the user replaces
// it (the user's own folder there keeps its own remedy, "make it
// writable"). Else, a read refused (EACCES, EPERM; EISDIR for a folder) of
// an entry that is there, in a folder the user may write and search, names
// the entry: a link or a folder at the file's place, or the file, not the
// user's (rootOwned, otherOwner; mounted where something is mounted at
// it) or not readable for the user (notWritable); removable tells whether
// the user may remove or rename it (the folder is not sticky, or it is the
// user's, or the entry is, which counts for a link or folder: a regular
// file of the user's is notWritable). Else the folder is named: for a
// read-only or full file system the mount point of the mount holding that
// folder (what "mount -o remount,rw" takes, and where space is to be
// freed, wherever it lies: HOME, a folder in it, or one above it); for a
// refused read or write that folder itself, told root's, another user's
// (mounted where something is mounted at it; foreign where it may not be
// made the user's own), or not writable or not searchable for the user.
// The system's reason is "Error reading \"<path>\": <text> (<code>)" where
// the read failed, else "Error writing ..."; where the entry named is HOME
// or lies in it, the path in the reason starts with "~" for HOME
// (plat::homeTilde), so that the page spells HOME once. Null for any other
// fault. Disk worker.
std::optional<SettingsNotSaved> settingsNotSavedFor(const std::string& path,
                                                    const zududi::ConfigFileError& error) {
  using Kind = SettingsNotSaved::Kind;
  const int code = error.getErrorCode();
  SettingsNotSaved out;
  const std::string dir =
    plat::pathNearestExisting(plat::pathDirName(path.c_str()).c_str()).c_str();
  struct stat st = {};
  if (stat(dir.c_str(), &st) != 0) return std::nullopt;
  const plat::String realHome = plat::realHome();
  const bool haveHome = realHome.get() && strcmp(realHome.get(), "/") != 0;
  struct statvfs vfs;
  const bool readOnlyFs = statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
  const bool refused = code == EACCES || code == EPERM;
  const bool isDir = error.reading && code == EISDIR;
  struct stat entry = {};
  const bool there = lstat(path.c_str(), &entry) == 0;
  const bool folderUsable = faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  const bool mayRemove = !(st.st_mode & S_ISVTX) || st.st_uid == geteuid() ||
                         (there && !S_ISREG(entry.st_mode) && entry.st_uid == geteuid());
  // The folder's kind (a folder at the file's place the user may not
  // remove or rename counts as a refused write: its folder refuses that).
  const std::optional<Kind> folderKind =
    kindOf(isDir ? EACCES : code, st, readOnlyFs,
           faccessat(AT_FDCWD, dir.c_str(), X_OK, AT_EACCESS) == 0);
  const bool othersFolder =
    folderKind && (*folderKind == Kind::rootOwned || *folderKind == Kind::otherOwner);
  // Root's or another user's folder outside HOME, reached through a link
  // of the user's: that link.
  std::string userLink;
  if (!readOnlyFs && (refused || isDir) && haveHome && othersFolder &&
      !realPathOf(dir).empty() && !plat::homePlace(dir.c_str()).inside)
    userLink = userLinkTo(dir);
  if (code == ENOENT && !error.reading) {
    const std::string link = missingLinkOn(path);
    if (link.empty()) return std::nullopt;
    out.kind = Kind::linkMissing;
    out.folder = link;
    out.target = linkText(link);
    if (!out.target.empty() && out.target[0] != '/') {
      std::string up = realPathOf(plat::pathDirName(link.c_str()).c_str());
      if (up.empty()) up = plat::pathDirName(link.c_str()).c_str();
      out.target = plat::pathNormalise(plat::pathJoin(up.c_str(), out.target.c_str()).get()).get();
    }
  } else if (!userLink.empty()) {
    out.kind = Kind::userLink;
    out.folder = userLink;
    out.target = realPathOf(out.folder);
    if (out.target.empty()) out.target = realPathOf(dir);
  } else if (error.reading && (refused || isDir) && there && !readOnlyFs && folderUsable) {
    out.folder = path;
    out.removable = mayRemove;
    if (S_ISLNK(entry.st_mode)) {
      out.kind = Kind::link;
      out.target = linkText(path);
    } else if (S_ISDIR(entry.st_mode)) {
      // (Where something not the user's is mounted there, renaming it
      // fails: it is to be unmounted.)
      out.kind = entry.st_uid != geteuid() && plat::homePlace(path.c_str()).mountPoint
                   ? Kind::mounted
                   : Kind::folder;
    } else if (refused) {
      out.file = true;
      const std::optional<Kind> kind = kindOf(code, entry, false);
      if (!kind || (*kind != Kind::rootOwned && *kind != Kind::otherOwner &&
                    *kind != Kind::notWritable))
        return std::nullopt;
      out.kind = *kind;
      if (*kind != Kind::notWritable && plat::homePlace(path.c_str()).mountPoint) {
        out.kind = Kind::mounted;
        out.file = false;
      }
    } else {
      return std::nullopt;
    }
  } else {
    if (!folderKind) return std::nullopt;
    out.kind = *folderKind;
    if (out.kind == Kind::readOnly || out.kind == Kind::full) {
      plat::String mount = os::mountPointOf(dir.c_str());
      out.folder = mount.get() ? mount.get() : dir;
    } else {
      out.folder = dir;
      if (othersFolder && plat::homePlace(dir.c_str()).mountPoint)
        out.kind = Kind::mounted;
      else
        out.foreign = othersFolder && !plat::folderMayBeMadeOwn(dir.c_str());
    }
  }
  const plat::String tilde = plat::homeTilde(out.folder.c_str());
  const std::string shown =
    tilde.get() && tilde.get()[0] == '~' ? plat::homeTilde(path.c_str()).get() : path;
  char text[plat::Exception::MessageSize];
  if (!plat::strError(code, text, sizeof text)) snprintf(text, sizeof text, "Unknown error");
  out.reason = std::string(error.reading ? "Error reading \"" : "Error writing \"") + shown +
               "\": " + text + " (" + std::to_string(code) + ")";
  return out;
}

} // namespace

PkgVwr::PkgVwr(AdminHelperClient* h, http::HttpClient* c)
  : Pkg(h, c, params::vwrUri().getValuePtr(), "Zezuvuz Viewer") {
  ticketName = plat::String("viewer");
  tokenType = plat::String("viewer-session");
}

bool PkgVwr::postInstall() {
  plat::String path = zududi::configPath("quzviewer");
  std::string p = path.get();
  // What kept the settings from being saved, where the user can change it
  // (found on the disk worker, read once the report comes).
  auto notSaved = std::make_shared<std::optional<SettingsNotSaved>>();
  // Written on the disk worker (the file is synced and renamed into
  // place, in the folder the checked walk opened, its missing folders made
  // on the way: zududi::ConfigFile); the installation is reported once it
  // is.
  diskJob = io::DiskWorker::post(
    [p, notSaved] {
      try {
        zududi::ConfigFile(p.c_str()).set("EulaAccepted", "1");
      } catch (zududi::ConfigFileError& e) {
        *notSaved = settingsNotSavedFor(p, e);
        // What the walk found where the link leads.
        if (*notSaved && (*notSaved)->kind == SettingsNotSaved::Kind::linkMissing)
          (*notSaved)->targetFolderThere = e.targetFolderThere;
        throw;
      }
    },
    [this, p, notSaved](const plat::Exception& error) {
      diskJob.reset();
      if (error.message[0] || error.typeName[0]) {
        log().error("postInstall failed: %s", error.message);
        if (!*notSaved) {
          installCb->installDone(this, error.message);
          return;
        }
        // The package is installed: only its settings are missing.
        settingsNotSaved_ = **notSaved;
        installCb->installDone(this, settingsNotSaved_->reason.c_str());
        return;
      }
      logs::pkgVwr().info("Set EulaAccepted in %s", p.c_str());
      installCb->installDone(this, nullptr);
    });
  return true;
}

void PkgVwr::applyToken() { applyTokenCb->tokenApplied(this, plat::Exception()); }

bool PkgVwr::launch(LaunchCallback* cb) {
  plat::String exe = findExe("ZIZ Viewer", "quzviewer");
  if (!exe.get()) throw plat::Exception("No viewer executable found");
  if (!token.get()) {
    start(exe, plat::String());
    return false;
  }
  writeTokenFileLater("vwrToken", [this, cb, exe](const plat::String& path, const plat::Exception& error) {
    diskJob.reset();
    if (!path.get()) {
      char buf[256];
      logs::pkgVwr().error("Error writing the token: %s", plat::formatException(buf, error));
      cb->launched(this, error);
      return;
    }
    try {
      start(exe, path);
    } catch (plat::Exception& e) {
      cb->launched(this, e);
      return;
    }
    cb->launched(this, plat::Exception());
  });
  return true;
}

void PkgVwr::start(const plat::String& exe, const plat::String& tokenFile) {
  os::LaunchProcess::Config cfg;
  cfg.args.push_back(exe);
  if (tokenFile.get()) {
    cfg.args.emplace_back("-signInToken");
    cfg.args.push_back(tokenFile);
  }
  cfg.dl = 2;
  os::LaunchProcess lp(cfg);
  lp.start();
  logs::pkgVwr().info("Launched %s", exe.get());
}

} // namespace qnSetup
