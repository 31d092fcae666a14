#include "libs/qnSetup/PkgVwr.h"

#include "libs/qnSetup/SetupParams.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/os/MountPoint.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/zududi/ConfigFile.h"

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

// What kept the settings file at path from being written, the write having
// failed with code, where the user can change it: a read-only mount, a full
// file system (or a quota used up), or a folder on the way that the user
// may not write. Names the folder to change, found from the nearest of the
// file's folders that is there: for a read-only or full file system the
// mount point of the mount holding that folder (what "mount -o
// remount,rw" takes, and where space is to be freed, wherever it lies:
// HOME, a folder in it, or one above it); for a refused write that folder
// itself, told root's (owned by root) or not writable for the user. The
// system's reason is "Error writing \"<path>\": <text> (<code>)"; where the
// folder named is HOME or lies in it, the path in the reason starts with
// "~" for HOME, so that the page spells HOME once. Null for any other
// code. Disk worker.
std::optional<SettingsNotSaved> settingsNotSavedFor(const std::string& path, int code) {
  SettingsNotSaved out;
  switch (code) {
  case EROFS: out.kind = SettingsNotSaved::Kind::readOnly; break;
  case ENOSPC:
  case EDQUOT: out.kind = SettingsNotSaved::Kind::full; break;
  case EACCES:
  case EPERM: out.kind = SettingsNotSaved::Kind::notWritable; break;
  default: return std::nullopt;
  }
  std::string dir = plat::pathDirName(path.c_str()).c_str();
  struct stat st = {};
  while (stat(dir.c_str(), &st) != 0 && dir != "/") dir = plat::pathDirName(dir.c_str()).c_str();
  if (out.kind == SettingsNotSaved::Kind::notWritable) {
    out.folder = dir;
    if (st.st_uid == 0 && geteuid() != 0) out.kind = SettingsNotSaved::Kind::rootOwned;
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
  out.reason = "Error writing \"" + shown + "\": " + text + " (" + std::to_string(code) + ")";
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
      } catch (plat::SystemException& e) {
        *notSaved = settingsNotSavedFor(p, e.getErrorCode());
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
