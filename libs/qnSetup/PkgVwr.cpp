#include "libs/qnSetup/PkgVwr.h"

#include "libs/qnSetup/SetupParams.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/zududi/ConfigFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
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

// The folder to name when writing the file at path failed on a file system
// mounted read-only: the nearest of its folders that is there; where that
// lies in HOME, the highest folder up to HOME on the same file system (the
// folder mounted read-only, or HOME itself), which is what the user or the
// administrator can mount again. Disk worker.
std::string readOnlyFolder(const std::string& path) {
  std::string dir = plat::pathDirName(path.c_str()).c_str();
  struct stat st;
  while (stat(dir.c_str(), &st) != 0 && dir != "/") dir = plat::pathDirName(dir.c_str()).c_str();
  const char* home = getenv("HOME");
  if (!home || home[0] != '/' || !atOrBelow(dir, home)) return dir;
  struct stat up;
  while (!atOrBelow(home, dir)) {
    std::string parent = plat::pathDirName(dir.c_str()).c_str();
    if (stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    dir = parent;
  }
  return dir;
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
  // The folder to name when the file system is read-only (found on the
  // disk worker, read once the report comes).
  auto readOnly = std::make_shared<std::string>();
  // Written on the disk worker (the file is synced and renamed into
  // place); the installation is reported once it is.
  diskJob = io::DiskWorker::post(
    [p, readOnly] {
      try {
        zududi::ConfigFile(p.c_str()).set("EulaAccepted", "1");
      } catch (plat::SystemException& e) {
        if (e.getErrorCode() == EROFS) *readOnly = readOnlyFolder(p);
        throw;
      }
    },
    [this, p, readOnly](const plat::Exception& error) {
      diskJob.reset();
      if (error.message[0] || error.typeName[0]) {
        log().error("postInstall failed: %s", error.message);
        if (readOnly->empty()) {
          installCb->installDone(this, error.message);
          return;
        }
        // What the user can do, then the system's reason.
        plat::DString text =
          loc::translateFormat("qnSetup_error_read_only_fmt", readOnly->c_str());
        text.append("\n\n");
        text.append(error.message);
        installCb->installDone(this, text.get());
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
