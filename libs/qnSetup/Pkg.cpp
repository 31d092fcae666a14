/*
 * Carries one package through its download, install and token steps; each is started by a call
 * that stores a callback and reports its end through it. A download passes from the HTTP request
 * to a file name chosen on the disk worker, then to BodySaver, and leaves filePath for the install
 * step. Installing hands a command to the elevated helper, whose output and exit code come back
 * through cmdOutput and cmdResult. A token is redeemed from the package's ticket and passed to
 * applyToken. Exceptions caught along the way become failing callbacks.
 */
#include "libs/qnSetup/Pkg.h"

#include "libs/hosted/HostedException.h"
#include "libs/qnSetup/ErrorPage.h"
#include "libs/qnSetup/MessageBoxHook.h"
#include "libs/qnSetup/SetupParams.h"
#include "zudadu/base/http/native/NativeHttpClient.h"
#include "zudadu/base/loc/Format.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/MountPoint.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Json.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/RefusalJudge.h"
#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/strUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnSetup {

namespace {

// Null means the real lookup; when set, it alone decides which package tools exist.
testseam::ToolLookup toolLookup = nullptr;

bool toolExists(const char* path) {
  if (toolLookup) return toolLookup(path);
  return os::findInPath(path, false).get() != nullptr;
}

// Keeps every word an element of its own, so a file path with blanks remains one argument. The
// file comes last.
std::vector<plat::String> words(std::initializer_list<const char*> list, const char* file) {
  std::vector<plat::String> out;
  for (const char* w : list) out.emplace_back(w);
  out.emplace_back(file);
  return out;
}

const char* tagged(char (&buf)[256], const plat::Exception& e) {
  return plat::formatException(buf, e);
}

} // namespace

// Why the file could not be made or written in the folder dir (made when
// missing) with code, where the user can change it: plat::judgeRefusal's
// answer for making dir; null for a fault the page does not name. Disk
// worker.
std::optional<DownloadNotSaved> downloadNotSavedFor(const std::string& dir, int code,
                                                    const char* reason) {
  const plat::TrustRefusal r =
    plat::judgeRefusal(dir.c_str(), code, plat::RefusedCall::making, os::mountPointOf);
  if (r.remedy == plat::Remedy::none) return std::nullopt;
  // Names what the user has to act on: the mount point for an unmount, r.related when a link must
  // be replaced or removed but the fault is not the link itself, and otherwise the refused path.
  std::string named = r.path.c_str();
  if (r.remedy == plat::Remedy::unmount) named = r.mount.c_str();
  if ((r.remedy == plat::Remedy::replaceLink || r.remedy == plat::Remedy::removeLink) &&
      r.fault != plat::TrustFault::link)
    named = r.related.c_str();
  return DownloadNotSaved{r.fault, named, reason, r.shared, r.remedy, r.byAdmin};
}

namespace testseam {
void setToolLookup(ToolLookup lookup) { toolLookup = lookup; }
} // namespace testseam

// The file's suffix picks the family and the first tool found wins: an .rpm where only zypper and
// rpm exist gives "/usr/bin/zypper in -y" and the file. Null, another suffix or no tool gives an
// empty list, which callers treat as an error.
std::vector<plat::String> installCommandFor(const char* file) {
  if (!file) return {};
  if (plat::strEndsWith(file, ".deb")) {
    if (toolExists("/usr/bin/dpkg")) return words({"/usr/bin/dpkg", "-i"}, file);
  } else if (plat::strEndsWith(file, ".rpm")) {
    // yum and zypper are tried before rpm, which does not fetch missing dependencies itself.
    if (toolExists("/usr/bin/yum")) return words({"/usr/bin/yum", "localinstall", "-y"}, file);
    if (toolExists("/usr/bin/zypper")) return words({"/usr/bin/zypper", "in", "-y"}, file);
    if (toolExists("/usr/bin/rpm")) return words({"/usr/bin/rpm", "-U"}, file);
  }
  return {};
}

Pkg::Pkg(AdminHelperClient* h, http::HttpClient* c, const char* u, const char* name)
  : displayName(name), helperClient(h), httpClient(c), uri(u ? u : "") {
  exeDirs.emplace_back("/usr/bin");
}

Pkg::~Pkg() {
  // Released explicitly while all other members still exist, instead of in reverse order of
  // declaration; several of them call back into this object.
  naming_.reset();
  diskJob.reset();
  saver.reset();
  downloadObj.reset();
  redeemer.reset();
}

void Pkg::InstallCallback::installToolRunning(Pkg*, bool) {}

void Pkg::removeFile() {
  // A tool that outlives its answer (the helper gone) may still read it.
  if (!filePath.get() || toolRunning_) return;
  removeLater(filePath.get(), log());
}

// Copies the path but keeps only a pointer to the log source, which must therefore outlive the
// job; the package need not. A file that is already gone (ENOENT) is no error.
void Pkg::removeLater(const char* path, plat::LogSrc& log) {
  std::string p = path;
  plat::LogSrc* l = &log;
  io::DiskWorker::post(
    [p, l] {
      if (plat::fileRemoveNoThrow(p.c_str()))
        l->info("Removed %s", p.c_str());
      else if (errno != ENOENT)
        l->error("Error removing %s: %s", p.c_str(), strerror(errno));
    },
    nullptr);
}

plat::LogSrc& Pkg::log() { return logs::pkg(); }

// ---------------------------------------------------------------- download

void Pkg::download(DownloadCallback* cb) {
  log().info("Downloading %s from %s", displayName.c_str(), uri.c_str());
  downloadCb = cb;
  // An explanation left by an earlier attempt must not appear with this one.
  downloadNotSaved_.reset();
  try {
    naming_.reset();
    saver.reset();
    // Released before the next line constructs its successor; reset with the new object alone
    // would keep both alive for a moment.
    downloadObj.reset();
    downloadObj.reset(new Download(this, httpClient, uri.c_str()));
  } catch (plat::Exception& e) {
    char buf[256];
    log().error("Error starting download: %s", tagged(buf, e));
    // Reported from inside download() itself, so the caller must be ready for downloadDone before
    // this call returns.
    downloadCb->downloadDone(this, e);
  }
}

void Pkg::progress(http::HttpRequest*, int64_t received, int64_t total) {
  if (downloadCb) downloadCb->downloadProgress(this, received, total);
}

void Pkg::requestComplete(http::HttpRequest* request) {
  // Ends the progress at full, whatever totals were reported before.
  downloadCb->downloadProgress(this, 1, 1);
  try {
    // The last segment of the address's path names the file.
    std::string path = uri.c_str();
    // Query and fragment go first, as they may hold a "/": "/d/app.deb?x=a/b" gives "app.deb",
    // where searching the whole address would give "b".
    size_t cut = path.find_first_of("?#");
    if (cut != std::string::npos) path.resize(cut);
    // Without a "/" rfind returns npos, and adding 1 wraps to 0, so the whole text is the name. A
    // trailing "/" leaves no name and ends the download with an error.
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty()) throw plat::ExceptionFmt("No file name in %s", uri.c_str());
    std::string dir = ErrorPage::downloadDirPath().get();
    // Kept for saveFailed, which examines this folder to explain a failure.
    downloadDir_ = dir;
    // The folder made and a free name chosen on the disk worker; the save
    // starts once they are.
    auto target = std::make_shared<plat::String>();
    // Captured by the completion, which then needs nothing from the request.
    http::ResponseBody body = request->responseBody();
    saver.reset();
    naming_ = io::DiskWorker::post(
      [dir, name, target] {
        // Runs on the disk worker, so it uses only its own copies and target, not the package.
        plat::mkDirRecursive(dir.c_str(), true);
        *target = plat::makeUniqueFileName(dir.c_str(), name.c_str(), "(", ")", 99);
      },
      [this, target, body](const plat::Exception& error) {
        // Cleared first because saveFailed may put a new job in naming_.
        naming_.reset();
        // An exception with neither message nor type name stands for success, here and in the
        // other completions.
        if (error.message[0] || error.typeName[0]) {
          saveFailed(error);
          return;
        }
        saver = std::make_unique<BodySaver>(target->get(), body, this);
      });
  } catch (plat::Exception& e) {
    char buf[256];
    log().error("Error getting file: %s", tagged(buf, e));
    downloadCb->downloadDone(this, e);
  }
}

void Pkg::bodySaved(BodySaver* done, const plat::Exception& error) {
  if (error.message[0] || error.typeName[0]) {
    saveFailed(error);
    return;
  }
  try {
    // Set before the check, so that removeFile can still delete a file no tool can install.
    filePath = plat::String(done->path());
    checkInstallCmd();
  } catch (plat::Exception& e) {
    char buf[256];
    log().error("Error getting file: %s", tagged(buf, e));
    downloadCb->downloadDone(this, e);
    return;
  }
  // Outside the try, so that an exception from the callback does not cause a second downloadDone.
  downloadCb->downloadDone(this, plat::Exception());
}

// An error without a code is passed on at once. With a code the folder is examined on the disk
// worker first, and downloadDone waits for the answer so that the explanation is in place when the
// callback runs.
void Pkg::saveFailed(const plat::Exception& error) {
  char buf[256];
  log().error("Error getting file: %s", tagged(buf, error));
  const int code = error.getErrorCode();
  if (!code) {
    downloadCb->downloadDone(this, error);
    return;
  }
  std::string dir = downloadDir_, reason = error.message;
  auto notSaved = std::make_shared<std::optional<DownloadNotSaved>>();
  naming_ = io::DiskWorker::post(
    [dir, code, reason, notSaved] { *notSaved = downloadNotSavedFor(dir, code, reason.c_str()); },
    [this, error, notSaved](const plat::Exception&) {
      naming_.reset();
      // If the examination itself fails, notSaved is still empty and the original error is
      // reported without an explanation.
      downloadNotSaved_ = *notSaved;
      downloadCb->downloadDone(this, error);
    });
}

void Pkg::requestFailed(http::HttpRequest*, const plat::Exception& error) {
  char buf[256];
  log().error("HTTP error: %s", tagged(buf, error));
  downloadCb->downloadDone(this, error);
}

// Called as soon as the file is saved, so a missing tool shows up before installation starts. The
// user sees a box, and the exception makes bodySaved report the same text.
void Pkg::checkInstallCmd() {
  if (installCommandFor(filePath.get()).empty()) {
    const char* text = loc::translate("qnSetup_error_no_install_cmd");
    showMessageBox(text, MbOkError);
    throw plat::Exception(text);
  }
}

plat::String Pkg::findExe(const char*, const char* exeName) {
  // Directories are tried in order and the first match wins; no match gives an empty String.
  for (const plat::String& dir : exeDirs) {
    plat::String path = plat::pathJoin(dir.c_str(), exeName);
    if (plat::fileExistsNoThrow(path.c_str())) return path;
  }
  return plat::String();
}

// ---------------------------------------------------------------- install

void Pkg::install(InstallCallback* cb) {
  log().info("Installing %s from %s", displayName.c_str(), filePath.get() ? filePath.get() : "");
  installCb = cb;
  settingsNotSaved_.reset();
  try {
    doInstall();
  } catch (plat::Exception& e) {
    char buf[256];
    log().error("doInstall failed: %s", tagged(buf, e));
    // Like a failed start of a download, this reaches the callback before install() returns.
    installCb->installDone(this, e.message);
  }
}

void Pkg::doInstall() {
  // Looked up again, not kept from the download, so the tools present now decide.
  std::vector<plat::String> command = installCommandFor(filePath.get());
  if (command.empty()) throw plat::Exception("No suitable install command found");
  // With echo in front the helper prints the command line instead of running the package tool,
  // while output and result take the usual path.
  if (params::noInstall()) command.insert(command.begin(), plat::String("/bin/echo"));
  helperClient->runCmd(command, this);
  // Set only after runCmd returned: if it throws, no tool counts as running and install() reports
  // the failure.
  toolRunning_ = true;
  if (installCb) installCb->installToolRunning(this, true);
}

// False lets reportInstalled report success at once. An override that returns true takes over the
// duty of calling installDone.
bool Pkg::postInstall() { return false; }

void Pkg::cmdOutput(int length, const uint8_t* bytes) {
  // The chunk is bounded by length, not by a null, so the log gets a terminated copy.
  std::string text((const char*)bytes, (size_t)length);
  log().writeMultiline(plat::LogLevelDebug, text.c_str());
  if (installCb) installCb->installOutput(this, length, (const char*)bytes);
}

void Pkg::cmdResult(int code, const plat::Exception& error) {
  // Cleared before any callback, so that a removeFile called from one is no longer held back.
  toolRunning_ = false;
  bool failed = error.message[0] || error.typeName[0];
  if (failed) {
    char buf[256];
    log().error("install pkg error: %s", tagged(buf, error));
  } else {
    log().info("Install %s done, rc %d", displayName.c_str(), code);
  }
  // A close that waited for the tool goes ahead only after a success: a
  // failure must be seen.
  if (failed || code != 0) stopAfterTool_ = false;
  // The package must survive this callback, since its members are read right after.
  if (installCb) installCb->installToolRunning(this, false);
  // A requested stop after a success ends here: neither postInstall nor installDone follows, so
  // the call above is the last the callback hears.
  if (stopAfterTool_) return;
  if (failed) {
    reportInstalled(error.message);
    return;
  }
  if (code == 0) {
    reportInstalled(nullptr);
    return;
  }
  // The helper worked but the tool returned a nonzero code; the user gets a translated text with
  // that number.
  plat::DString text;
  loc::FormatArg arg((int32_t)code);
  loc::format(text, loc::translate("qnSetup_install_errorcode_fmt", nullptr, 0, true), &arg);
  reportInstalled(text.get());
}

// Null text means the tool succeeded. Then postInstall runs, and an exception from it still turns
// the result into a failure.
void Pkg::reportInstalled(const char* text) {
  if (text) {
    installCb->installDone(this, text);
    return;
  }
  bool later;
  try {
    later = postInstall();
  } catch (plat::Exception& e) {
    log().error("postInstall failed: %s", e.message);
    installCb->installDone(this, e.message);
    return;
  }
  // Outside the try, so only postInstall's own exceptions count as its failure.
  if (!later) installCb->installDone(this, nullptr);
}

// ---------------------------------------------------------------- token

void Pkg::getToken(ApplyTokenCallback* cb, zedizazedevevavuru::CapsClient* capsClient,
                   const Tickets& tickets) {
  log().info("Getting token for %s", displayName.c_str());
  applyTokenCb = cb;
  try {
    auto it = tickets.find(ticketName);
    // A missing ticket, a null one and an empty one all end in the same error.
    const char* ticket = it == tickets.end() ? nullptr : it->second.get();
    if (!ticket || !ticket[0]) throw plat::ExceptionFmt("No ticket for %s", ticketName.c_str());
    redeemer.reset();
    redeemer.reset(new zedizazedevevavuru::TicketRedeemer(capsClient, this));
    redeemer->redeem(ticket);
  } catch (plat::Exception& e) {
    char buf[256];
    log().error("Error starting ticket redeem: %s", tagged(buf, e));
    applyTokenCb->tokenApplied(this, e);
  }
}

void Pkg::redeemComplete(const plat::JsonObject& reply) { ticketRedeemed(reply); }

void Pkg::redeemFailed(const hosted::HostedException& error) { ticketRedeemFailed(error); }

void Pkg::ticketRedeemed(const plat::JsonObject& result) {
  // A malformed answer or a failing applyToken must end the step with an
  // error: nothing above this call would report it.
  try {
    plat::String type(result.get("type")->asString().c_str());
    plat::String value(result.get("value")->asString().c_str());
    // Checked before token is assigned, so a reply of the wrong type leaves the earlier token in
    // place.
    if (strcmp(type.c_str(), tokenType.c_str()) != 0) {
      log().error("Unexpected ticket redeem type: %s", type.c_str());
      applyTokenCb->tokenApplied(this, plat::Exception("Bad ticket redeem type"));
      return;
    }
    token = value;
    // Logs the length only, keeping the token itself out of the log.
    log().info("Got %s token (%d bytes)", type.c_str(), (int)strlen(token.c_str()));
    // No success is reported here; that is left to applyToken.
    applyToken();
  } catch (plat::Exception& e) {
    char buf[256];
    log().error("Error applying token: %s", tagged(buf, e));
    applyTokenCb->tokenApplied(this, e);
  }
}

void Pkg::ticketRedeemFailed(const plat::Exception& error) {
  char buf[256];
  log().error("Error redeeming ticket: %s", tagged(buf, error));
  applyTokenCb->tokenApplied(this, error);
}

// Writes the token to a new file in the download folder on the disk worker. Name and token are
// copied beforehand, so later changes to the package do not affect the job. The callback gets the
// file's path, or an empty String together with the error.
void Pkg::writeTokenFileLater(
  const char* name, std::function<void(const plat::String&, const plat::Exception&)> done) {
  std::string dir = ErrorPage::downloadDirPath().get(), file = name;
  std::string bytes = token.get() ? token.get() : "";
  auto path = std::make_shared<plat::String>();
  diskJob = io::DiskWorker::post(
    [dir, file, bytes, path] {
      plat::mkDirRecursive(dir.c_str(), true);
      plat::String p = plat::makeUniqueFileName(dir.c_str(), file.c_str(), "(", ")", 99);
      BodySaver::writeFile(p.get(), bytes.data(), bytes.size());
      *path = p;
    },
    [path, done](const plat::Exception& error) {
      bool failed = error.message[0] || error.typeName[0];
      done(failed ? plat::String() : *path, error);
    });
}

} // namespace qnSetup
