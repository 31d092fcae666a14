#include "libs/qnSetup/PkgVwr.h"

#include "libs/qnSetup/SetupParams.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/zududi/ConfigFile.h"

#include <string>

namespace qnSetup {

PkgVwr::PkgVwr(AdminHelperClient* h, http::HttpClient* c)
  : Pkg(h, c, params::vwrUri().getValuePtr(), "Zezuvuz Viewer") {
  ticketName = plat::String("viewer");
  tokenType = plat::String("viewer-session");
}

bool PkgVwr::postInstall() {
  plat::String path = zududi::configPath("quzviewer");
  std::string p = path.get();
  // Written on the disk worker (the file is synced and renamed into
  // place); the installation is reported once it is.
  diskJob = io::DiskWorker::post([p] { zududi::ConfigFile(p.c_str()).set("EulaAccepted", "1"); },
                                 [this, p](const plat::Exception& error) {
                                   diskJob.reset();
                                   if (error.message[0] || error.typeName[0]) {
                                     log().error("postInstall failed: %s", error.message);
                                     installCb->installDone(this, error.message);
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
