#include "libs/qnSetup/PkgVwr.h"

#include "libs/qnSetup/SetupParams.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/os/MountPoint.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/zududi/ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// What kept the settings file at path from being saved, where the user can
// change it, the failure being error (reading: the file there could not be
// read; else the new one could not be written or put in its place). The
// decision is plat::writeFaultOf's. A read refused (EACCES, EPERM) of a
// file that is there, in a folder the user may write, names the file: the
// folder is fine, the file is not the user's (rootOwned, otherOwner) or
// not readable for the user (notWritable), and removable tells whether the
// user may remove it (the folder is theirs or not sticky, or the file is
// theirs). Else the folder is named, found from the nearest of the file's
// folders that is there: for a read-only or full file system the mount
// point of the mount holding that folder (what "mount -o remount,rw" takes,
// and where space is to be freed, wherever it lies: HOME, a folder in it,
// or one above it); for a refused read or write that folder itself, told
// root's, another user's or not writable for the user. The system's reason
// is "Error reading \"<path>\": <text> (<code>)" where the read failed,
// else "Error writing ..."; where the entry named is HOME or lies in it,
// the path in the reason starts with "~" for HOME, so that the page spells
// HOME once. Null for any other fault. Disk worker.
std::optional<SettingsNotSaved> settingsNotSavedFor(const std::string& path,
                                                    const zududi::ConfigFileError& error) {
  const int code = error.getErrorCode();
  SettingsNotSaved out;
  struct stat st = {};
  std::string dir = nearestFolder(path, st);
  struct stat file = {};
  const bool refused = code == EACCES || code == EPERM;
  if (error.reading && refused && stat(path.c_str(), &file) == 0 &&
      faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
    out.folder = path;
    out.file = true;
    out.removable = !(st.st_mode & S_ISVTX) || st.st_uid == geteuid() || file.st_uid == geteuid();
    st = file;
  }
  switch (plat::writeFaultOf(code, st, false)) {
  case plat::TrustFault::readOnly: out.kind = SettingsNotSaved::Kind::readOnly; break;
  case plat::TrustFault::full: out.kind = SettingsNotSaved::Kind::full; break;
  case plat::TrustFault::rootOwned: out.kind = SettingsNotSaved::Kind::rootOwned; break;
  case plat::TrustFault::otherOwner: out.kind = SettingsNotSaved::Kind::otherOwner; break;
  case plat::TrustFault::notWritable: out.kind = SettingsNotSaved::Kind::notWritable; break;
  default: return std::nullopt;
  }
  if (out.file || refused) {
    if (!out.file) out.folder = dir;
  } else {
    plat::String mount = os::mountPointOf(dir.c_str());
    out.folder = mount.get() ? mount.get() : dir;
  }
  std::string shown = path;
  const char* home = getenv("HOME");
  char realHome[PATH_MAX];
  if (home && home[0] == '/' && realpath(home, realHome) && atOrBelow(out.folder, realHome))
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
