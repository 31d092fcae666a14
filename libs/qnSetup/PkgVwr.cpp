#include "libs/qnSetup/PkgVwr.h"

#include "libs/qnSetup/SetupParams.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/os/MountPoint.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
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

// Whether path is folder or lies below it.
bool atOrBelow(const std::string& path, const std::string& folder) {
  size_t n = folder.size();
  while (n > 1 && folder[n - 1] == '/') n--;
  if (n == 0 || path.compare(0, n, folder, 0, n) != 0) return false;
  return path.size() == n || path[n] == '/' || n == 1;
}

// path with HOME (as given, or with its links resolved) at its start
// written "~"; path itself where it lies in neither.
std::string withTilde(const std::string& path, const char* home, const char* realHome) {
  for (const char* h : {home, realHome}) {
    if (!atOrBelow(path, h)) continue;
    size_t n = strlen(h);
    while (n > 0 && h[n - 1] == '/') n--;
    std::string out("~");
    out.append(path, n, std::string::npos);
    return out;
  }
  return path;
}

// The nearest of path's folders that is there, with its stat.
std::string nearestFolder(const std::string& path, struct stat& st) {
  std::string dir = plat::pathDirName(path.c_str()).c_str();
  st = {};
  while (stat(dir.c_str(), &st) != 0 && dir != "/") dir = plat::pathDirName(dir.c_str()).c_str();
  return dir;
}

// path's real path; "" where it cannot be resolved.
std::string realPathOf(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) ? real : "";
}

// Whether the folder at path lies in HOME (home as given, realHome its
// real path) by its real path and is reached from there without a link:
// its real path is realHome followed by the rest of path.
bool directlyInHome(const std::string& path, const char* home, const char* realHome) {
  const std::string real = realPathOf(path);
  if (real.empty()) return false;
  for (const char* h : {home, realHome}) {
    if (!atOrBelow(path, h)) continue;
    size_t n = strlen(h);
    while (n > 1 && h[n - 1] == '/') n--;
    std::string rest = path.substr(n);
    while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
    if (rest == "/") rest.clear();
    std::string direct = strcmp(realHome, "/") == 0 && !rest.empty() ? rest : realHome + rest;
    return real == direct;
  }
  return false;
}

// What kept the settings file at path from being saved, where the user can
// change it, the failure being error (reading: the file there could not be
// read; else the new one could not be written or put in its place). The
// entry at the file's place is judged itself (lstat): a symbolic link
// there is named as a link with what it holds, never as the file it leads
// to. The kind is plat::writeFaultOf's, with the mount's read-only flag of
// the nearest of the file's folders that is there. Where that folder is
// not on a read-only mount and the entry at fault (the file, or the
// folder) lies outside HOME by its real path and was reached through a
// link of the user's (plat::lastUserLink), that link is named (userLink):
// the user replaces it. Else, a read refused (EACCES, EPERM; EISDIR for a
// folder) of an entry that is there, in a folder the user may write and
// search, names the entry: a link or a folder at the file's place, or the
// file, not the user's (rootOwned, otherOwner) or not readable for the
// user (notWritable); removable tells whether the user may remove it (the
// folder is not sticky, or it is the user's, or the entry is, which counts
// for a link or folder: a regular file of the user's is notWritable).
// Else the folder is named: for a read-only or full file system the mount
// point of the mount holding that folder (what "mount -o remount,rw"
// takes, and where space is to be freed, wherever it lies: HOME, a folder
// in it, or one above it); for a refused read or write that folder
// itself, told root's, another user's, or not writable or not searchable
// for the user. foreign where a file or folder told root's or another
// user's is not directly in HOME (directlyInHome). The system's reason is
// "Error reading \"<path>\": <text> (<code>)" where the read failed, else
// "Error writing ..."; where the entry named is HOME or lies in it, the
// path in the reason starts with "~" for HOME, so that the page spells
// HOME once. Null for any other fault. Disk worker.
std::optional<SettingsNotSaved> settingsNotSavedFor(const std::string& path,
                                                    const zududi::ConfigFileError& error) {
  const int code = error.getErrorCode();
  SettingsNotSaved out;
  struct stat st = {};
  const std::string dir = nearestFolder(path, st);
  const char* home = getenv("HOME");
  char realHome[PATH_MAX];
  const bool haveHome = home && home[0] == '/' && realpath(home, realHome);
  struct statvfs vfs;
  const bool readOnlyFs = statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
  const bool refused = code == EACCES || code == EPERM;
  const bool isDir = error.reading && code == EISDIR;
  struct stat entry = {};
  const bool there = lstat(path.c_str(), &entry) == 0;
  if (!readOnlyFs && (refused || isDir) && haveHome) {
    const std::string real = realPathOf(dir);
    plat::String link;
    if (!real.empty() && !atOrBelow(real, realHome)) link = plat::lastUserLink(dir.c_str());
    if (link.get() && *link.get()) {
      out.kind = SettingsNotSaved::Kind::userLink;
      out.folder = link.get();
      out.target = realPathOf(out.folder);
      if (out.target.empty()) out.target = real;
    }
  }
  const bool folderUsable = faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  const bool mayRemove = !(st.st_mode & S_ISVTX) || st.st_uid == geteuid() ||
                         (there && !S_ISREG(entry.st_mode) && entry.st_uid == geteuid());
  if (out.kind == SettingsNotSaved::Kind::userLink) {
    // Named above.
  } else if (error.reading && (refused || isDir) && there && !readOnlyFs && folderUsable) {
    out.folder = path;
    out.removable = mayRemove;
    if (S_ISLNK(entry.st_mode)) {
      out.kind = SettingsNotSaved::Kind::link;
      char target[PATH_MAX];
      ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
      out.target.assign(target, n > 0 ? n : 0);
    } else if (S_ISDIR(entry.st_mode)) {
      out.kind = SettingsNotSaved::Kind::folder;
    } else if (refused) {
      out.file = true;
      switch (plat::writeFaultOf(code, entry, false)) {
      case plat::TrustFault::rootOwned: out.kind = SettingsNotSaved::Kind::rootOwned; break;
      case plat::TrustFault::otherOwner: out.kind = SettingsNotSaved::Kind::otherOwner; break;
      case plat::TrustFault::notWritable: out.kind = SettingsNotSaved::Kind::notWritable; break;
      default: return std::nullopt;
      }
      out.foreign = !haveHome || !directlyInHome(dir, home, realHome);
    } else {
      return std::nullopt;
    }
  } else {
    // A folder at the file's place the user may not remove or rename: its
    // folder refuses that.
    switch (plat::writeFaultOf(isDir ? EACCES : code, st, readOnlyFs)) {
    case plat::TrustFault::readOnly: out.kind = SettingsNotSaved::Kind::readOnly; break;
    case plat::TrustFault::full: out.kind = SettingsNotSaved::Kind::full; break;
    case plat::TrustFault::rootOwned: out.kind = SettingsNotSaved::Kind::rootOwned; break;
    case plat::TrustFault::otherOwner: out.kind = SettingsNotSaved::Kind::otherOwner; break;
    case plat::TrustFault::notWritable:
      out.kind = faccessat(AT_FDCWD, dir.c_str(), X_OK, AT_EACCESS) == 0
                   ? SettingsNotSaved::Kind::notWritable
                   : SettingsNotSaved::Kind::notSearchable;
      break;
    default: return std::nullopt;
    }
    if (out.kind == SettingsNotSaved::Kind::readOnly || out.kind == SettingsNotSaved::Kind::full) {
      plat::String mount = os::mountPointOf(dir.c_str());
      out.folder = mount.get() ? mount.get() : dir;
    } else {
      out.folder = dir;
      out.foreign = !haveHome || !directlyInHome(dir, home, realHome);
    }
  }
  std::string shown = path;
  if (haveHome && (atOrBelow(out.folder, realHome) || atOrBelow(out.folder, home)))
    shown = withTilde(path, home, realHome);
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
  // place); the installation is reported once it is.
  diskJob = io::DiskWorker::post(
    [p, notSaved] {
      try {
        zududi::ConfigFile(p.c_str()).set("EulaAccepted", "1");
      } catch (zududi::ConfigFileError& e) {
        *notSaved = settingsNotSavedFor(p, e);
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
