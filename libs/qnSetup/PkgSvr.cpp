/*
 * Runs the server component's helper commands as three chains whose results meet in cmdFinished,
 * which tells them apart by the address of the RunCmdHelper reporting. After the package is
 * installed, the service start leads to waylandCheck, which may run one more command before
 * installDone. A join writes the token file, runs the join command, removes the file, queries the
 * capability features and ends in tokenApplied. The status dialog's command reports nothing beyond
 * the log. tokenFile holds the path of a written token until its removal is queued, so a join that
 * fails still leaves the path to clean up.
 */
#include "libs/qnSetup/PkgSvr.h"

#include "libs/qnSetup/MessageBoxHook.h"
#include "libs/qnSetup/SetupParams.h"
#include "zudadu/base/loc/Format.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/Elevate.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Regex.h"
#include "zudadu/base/plat/SystemException.h"

#include <cerrno>

#include <cstdio>
#include <fstream>
#include <string>

namespace qnSetup {

AdminHelperClient::FeatureSet PkgSvr::serverCapsFeatures;

const char* const PkgSvr::customConfPaths[2] = {"/etc/gdm3/custom.conf", "/etc/gdm/custom.conf"};

void PkgSvr::RunCmdHelper::cmdResult(int code, const plat::Exception& error) {
  owner->cmdFinished(this, code, error);
}

void PkgSvr::RunCmdHelper::cmdOutput(int length, const uint8_t* bytes) {
  owner->serviceCmdOutput(length, bytes);
}

PkgSvr::PkgSvr(AdminHelperClient* h, http::HttpClient* c)
  : Pkg(h, c, params::svrUri().getValuePtr(), "Zezuvuz Server") {
  ticketName = plat::String("server");
  tokenType = plat::String("server-join");
}

PkgSvr::~PkgSvr() {
  if (tokenFile.get()) removeLater(tokenFile.get(), logs::pkgSvr());
}

void PkgSvr::serviceCmdOutput(int length, const uint8_t* bytes) {
  // The output comes with a length, so it is copied into a string to give the log the
  // null-terminated text it takes.
  std::string text((const char*)bytes, (size_t)length);
  logs::pkgSvr().writeMultiline(plat::LogLevelDebug, text.c_str());
}

bool PkgSvr::postInstall() {
  // Returning true holds back the success report: installDone comes from cmdFinished or
  // waylandCheck once this command has ended.
  helperClient->runCmd({plat::String("/etc/ziz/quzservice"), plat::String("startnostatus"),
                        plat::String("vuzozudor-x11-serviced")},
                       &serviceHelper);
  return true;
}

void PkgSvr::applyToken() {
  logs::pkgSvr().info("Applying join token");
  plat::String exe = findExe("ZIZ Server", "vuzozudor-x11");
  // A missing executable is thrown to the caller; failures in the callback below go to
  // tokenApplied instead.
  if (!exe.get()) throw plat::Exception("No server exe found");
  logs::pkgSvr().info("Joining server to cloud");
  if (tokenFile.get()) removeLater(tokenFile.get(), logs::pkgSvr());
  tokenFile = plat::String();
  // The join starts once the token's file is written (on the disk worker).
  writeTokenFileLater("svrToken", [this, exe](const plat::String& path, const plat::Exception& error) {
    diskJob.reset();
    if (!path.get()) {
      char buf[256];
      logs::pkgSvr().error("Error applying token: %s", plat::formatException(buf, error));
      applyTokenCb->tokenApplied(this, error);
      return;
    }
    tokenFile = path;
    // runCmd may throw here; tokenFile then stays set, and the next applyToken or the destructor
    // removes the file.
    try {
      helperClient->runCmd({exe, plat::String("-service"), plat::String("-joincloud"), tokenFile},
                           &joinHelper);
    } catch (plat::Exception& e) {
      char buf[256];
      logs::pkgSvr().error("Error applying token: %s", plat::formatException(buf, e));
      applyTokenCb->tokenApplied(this, e);
    }
  });
}

bool PkgSvr::launch(LaunchCallback*) {
  plat::String exe = findExe("ZIZ Server", "vuzozudor-x11");
  if (!exe.get()) throw plat::Exception("No server executable found");
  logs::pkgSvr().info("Showing server status dialog");
  helperClient->runCmd({exe, plat::String("-service"), plat::String("-showexistingstatus")},
                       &statusHelper);
  return false;
}

void PkgSvr::cmdFinished(RunCmdHelper* helper, int code, const plat::Exception& error) {
  // An exception with a type but no message still counts as a failure; code is read only when both
  // are empty.
  bool failed = error.message[0] || error.typeName[0];
  if (failed) {
    char buf[256];
    logs::pkgSvr().error("RunCmd failed: %s", plat::formatException(buf, error));
  } else {
    logs::pkgSvr().debug("RunCmd exit status %d", code);
  }

  if (helper == &joinHelper) {
    if (failed) {
      applyTokenCb->tokenApplied(this, error);
      return;
    }
    // Whatever the exit code: the capability query decides, once the
    // token's file is gone (removed on the disk worker).
    std::string path = tokenFile.get() ? tokenFile.get() : "";
    // Cleared before the job is posted, so that the destructor does not queue a second removal of
    // the same path.
    tokenFile = plat::String();
    diskJob = io::DiskWorker::post(
      [path] {
        // A file already gone (ENOENT) counts as removed. Another failure is thrown to the report
        // below, which only logs it and goes on to the query.
        if (!path.empty() && !plat::fileRemoveNoThrow(path.c_str()) && errno != ENOENT)
          throw plat::SystemExceptionFmt("Error removing %s", errno, path.c_str());
      },
      [this](const plat::Exception& error) {
        diskJob.reset();
        char buf[256];
        if (error.message[0]) logs::pkgSvr().error("%s", plat::formatException(buf, error));
        try {
          helperClient->getCapsFeatures(this);
        } catch (plat::Exception& e) {
          applyTokenCb->tokenApplied(this, e);
        }
      });
    return;
  }
  if (helper == &statusHelper) return;

  // The service start or the login-screen edit.
  if (failed) {
    // Even an empty message is a non-null pointer, so it still reports a failure; only null means
    // success.
    installCb->installDone(this, error.message);
    return;
  }
  if (code != 0) {
    plat::DString text;
    loc::FormatArg arg((int32_t)code);
    loc::format(text, loc::translate("qnSetup_linux_errorcode_fmt", nullptr, 0, true), &arg);
    installCb->installDone(this, text.get());
    return;
  }
  // The edit is the last command; without this return the check would run again after it.
  if (helper == &waylandHelper) {
    installCb->installDone(this, nullptr);
    return;
  }
  waylandCheck();
}

plat::String PkgSvr::waylandEditLine(const char* path) {
  // Turns "# WaylandEnable = false" into "WaylandEnable=false", replacing the rest of the line
  // after the equals sign; -i.bak keeps the previous file beside it with ".bak" appended.
  return os::shellQuoteWords({plat::String("sed"), plat::String("-i.bak"),
                              plat::String("s/^#\\s*WaylandEnable\\s*=.*/WaylandEnable=false/"),
                              plat::String(path)});
}

void PkgSvr::waylandCheck() {
  const char* candidate = nullptr;
  const char* found = nullptr;
  // Only the first file that exists counts: with /etc/gdm3/custom.conf present, the other is not
  // read even when the first has no matching line.
  for (const char* p : customConfPaths) {
    if (plat::fileExistsNoThrow(p)) {
      found = p;
      break;
    }
  }
  if (found) {
    try {
      // Only a commented-out line matches: "#WaylandEnable=false" leads to the question, an
      // uncommented one does not. A file that cannot be opened yields no lines, hence no question.
      plat::Regex re("^#\\s*WaylandEnable\\s*=\\s*false", 0);
      std::ifstream in(found);
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (re.test(line.c_str())) {
          candidate = found;
          break;
        }
      }
    } catch (plat::Exception&) {
      candidate = nullptr;
    }
  }
  logs::pkgSvr().debug("Wayland conf %s", candidate ? candidate : "<null>");
  if (!candidate) {
    installCb->installDone(this, nullptr);
    return;
  }
  plat::DString question =
    loc::translateFormat("qnSetup_linux_disable_wayland_fmt", candidate);
  // Declining the edit still reports the installation as a success.
  if (showMessageBox(question.get(), MbYesNoQuestion) != MbYes) {
    installCb->installDone(this, nullptr);
    return;
  }
  logs::pkgSvr().debug("Disabling Wayland");
  helperClient->runCmd({plat::String("/bin/sh"), plat::String("-c"), waylandEditLine(candidate)},
                       &waylandHelper);
}

void PkgSvr::capsFeaturesResult(const plat::Exception& error,
                                const AdminHelperClient::FeatureSet& features) {
  bool failed = error.message[0] || error.typeName[0];
  // A failed query empties the set, so that an earlier join's features do not linger; it is stored
  // first so that tokenApplied can already read it.
  serverCapsFeatures = failed ? AdminHelperClient::FeatureSet() : features;
  applyTokenCb->tokenApplied(this, error);
}

} // namespace qnSetup
