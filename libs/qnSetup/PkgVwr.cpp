#include "libs/qnSetup/PkgVwr.h"

#include "libs/qnSetup/SetupParams.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/os/MountPoint.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/HomePlace.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/RefusalJudge.h"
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

// What a symbolic link at path holds; "" where it cannot be read.
std::string linkText(const std::string& path) {
  char target[PATH_MAX];
  ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, n) : std::string();
}

} // namespace

// What kept the settings file at path from being saved, where the user can
// change it, the failure being error (reading: the file there could not be
// read; else the new one could not be written or put in its place, which
// its folder refused): plat::judgeRefusal's answer, which this page only
// names. The system's reason is "Error reading \"<path>\": <text> (<code>)"
// where the read failed, else "Error writing ..."; where the entry named
// is HOME or lies in it, the path in the reason starts with "~" for HOME
// (plat::homeTilde), so that the page spells HOME once. Null for a fault
// the page does not name. Disk worker.
std::optional<SettingsNotSaved> settingsNotSavedFor(const std::string& path,
                                                    const zududi::ConfigFileError& error) {
  using Kind = SettingsNotSaved::Kind;
  using plat::Remedy;
  using plat::TrustFault;
  const int code = error.getErrorCode();
  const std::string dir = plat::pathDirName(path.c_str()).c_str();
  const plat::TrustRefusal r =
    error.reading ? plat::judgeRefusal(path.c_str(), code, plat::RefusedCall::reading, os::mountPointOf)
                  : plat::judgeRefusal(dir.c_str(), code, plat::RefusedCall::writing, os::mountPointOf);
  SettingsNotSaved out;
  out.folder = r.path.c_str();
  out.removable = !r.byAdmin;
  out.file = r.file;
  // The link to replace: the entry itself where it is another user's link.
  const std::string related = r.fault == plat::TrustFault::link ? r.path.c_str() : r.related.c_str();
  switch (r.remedy) {
  case Remedy::mountOrReplace:
    out.kind = Kind::linkMissing;
    out.target = related;
    break;
  case Remedy::removeLink:
    out.kind = Kind::link;
    out.folder = related;
    out.target = linkText(related);
    out.file = false;
    break;
  case Remedy::unmount:
    out.kind = Kind::mounted;
    out.folder = r.mount.c_str();
    out.file = false;
    break;
  case Remedy::replaceLink: {
    out.kind = r.byAdmin ? Kind::adminLink : Kind::userLink;
    out.folder = related;
    const plat::String real = plat::pathReal(related.c_str());
    out.target = real.get() ? real.get() : r.path.c_str();
    out.file = false;
    break;
  }
  case Remedy::moveAside:
    if (r.fault == TrustFault::occupied) {
      out.kind = Kind::folder;
      break;
    }
    out.kind = r.fault == TrustFault::rootOwned ? Kind::rootOwned : Kind::otherOwner;
    out.foreign = !r.file && r.byAdmin;
    out.movable = !r.file && !r.byAdmin;
    break;
  case Remedy::makeOwn: out.kind = Kind::rootOwned; break;
  case Remedy::makeWritable:
    out.kind = !r.file && r.noSearch ? Kind::notSearchable : Kind::notWritable;
    break;
  case Remedy::remountWritable: out.kind = Kind::readOnly; break;
  case Remedy::freeSpace: out.kind = Kind::full; break;
  case Remedy::none: return std::nullopt;
  }
  // A file is named as the save reached it.
  if (out.file) out.folder = path;
  const plat::String tilde = plat::homeTilde(out.folder.c_str());
  const std::string shown =
    tilde.get() && tilde.get()[0] == '~' ? plat::homeTilde(path.c_str()).get() : path;
  char text[plat::Exception::MessageSize];
  if (!plat::strError(code, text, sizeof text)) snprintf(text, sizeof text, "Unknown error");
  out.reason = std::string(error.reading ? "Error reading \"" : "Error writing \"") + shown +
               "\": " + text + " (" + std::to_string(code) + ")";
  return out;
}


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
