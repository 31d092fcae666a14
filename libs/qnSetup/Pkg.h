#pragma once
// qnSetup::Pkg: the package object of one installable component (server or
// viewer). It downloads the component's package file into the run's
// download directory, has the elevated helper install it with the
// distribution's package tool, redeems the component's sign-in ticket for a
// token and applies it; each step reports to the page that started it.
// The components (PkgSvr, PkgVwr) add what follows the installation, how
// the token is applied and how the component is launched.
//
// Every step reports failure through its callback and never throws to its
// caller.

#include "libs/qnSetup/AdminHelperClient.h"
#include "libs/qnSetup/BodySaver.h"
#include "libs/qnSetup/Download.h"
#include "libs/zedizazedevevavuru/TicketRedeemer.h"
#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/StringSet.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace http {
class HttpClient;
}
namespace zedizazedevevavuru {
class CapsClient;
}

namespace qnSetup {

// The install command for a package file by its ending (case-sensitive):
// ".deb" with "/usr/bin/dpkg" "-i"; ".rpm" with "/usr/bin/yum"
// "localinstall" "-y", else "/usr/bin/zypper" "in" "-y", else
// "/usr/bin/rpm" "-U", whichever tool exists first; empty when none fits.
std::vector<plat::String> installCommandFor(const char* file);

namespace testseam {
// Whether a tool exists, instead of looking (null: look again).
using ToolLookup = bool (*)(const char* path);
void setToolLookup(ToolLookup lookup);
} // namespace testseam

// A component's settings that could not be saved once its package was
// installed, for a cause the user can change (PkgVwr): the entry to name,
// the system's reason, and the cause. Where the settings file there could
// not be read in a folder the user may write, the entry is that file
// (file): root's, another user's, or the user's own without read access;
// a symbolic link at the file's place (link, target being what the link
// holds) or a folder there (folder); removable when the user may remove
// or rename it (the folder holding it is not sticky, or the user owns it
// or the entry). A file is never offered to be made the user's own: it
// may be another's through a hard link, which no name tells. mounted:
// something is mounted at the entry named, anywhere from HOME (itself
// included) down to the file or the folder that refused the write, which
// is root's or another user's; the administrator unmounts it. linkMissing: the entry is a link on the way to the file
// that leads to nothing (target: where it leads, as a path from "/").
// Else the entry is a folder: for readOnly and full the mount point of
// the file system holding the settings; for rootOwned, otherOwner,
// notWritable and notSearchable (the user's own folder, without the
// search permission for the user) the nearest folder there of the
// settings file, which refused it. userLink: that folder, root's or
// another user's, lies outside HOME by its real path and was reached
// through a link of the user's, which is named (target: where it leads,
// resolved); replacing that link is the remedy. foreign: a rootOwned or
// otherOwner folder that may not be offered to be made the user's own
// (plat::folderMayBeMadeOwn: outside HOME by its real path, on another
// mount than HOME's own folder); it is to be moved aside instead, by the
// administrator. movable: such a folder the user may move aside
// (rename) in its folder. adminLink: as userLink, a link that is not the
// user's to remove (root's link in root's folder); the administrator
// replaces it. targetFolderThere: for linkMissing, the folder that should
// hold the missing one is there and holds entries (a drive mounted there,
// holding no such folder, which the user may not make in it), as the
// save's walk saw it (zududi::ConfigFileError): the page says so instead
// of asking whether a drive is not mounted. Decided by plat::judgeRefusal
// (RefusalJudge.h); this names its answer.
struct SettingsNotSaved {
  enum class Kind {
    readOnly,
    full,
    rootOwned,
    otherOwner,
    notWritable,
    notSearchable,
    link,
    folder,
    userLink,
    mounted,
    linkMissing,
    adminLink,
  };
  std::string folder;
  std::string reason;
  Kind kind = Kind::readOnly;
  bool file = false;
  bool removable = false;
  bool foreign = false;
  std::string target = std::string();
  bool targetFolderThere = false;
  bool movable = false;
};

// A package file that could not be written into the download folder for
// a cause the user can change, as plat::writeFaultOf judges it at the
// nearest folder of the file that is there: readOnly and full name the
// mount point of that folder's mount; rootOwned, otherOwner and
// notWritable (the user's own folder without write or search access) name
// the folder. reason: the system's text of the failure. shared: full, with
// no room left on a file system that other users may fill (its mount point
// is not a folder of the user's that only the user may write in, as /tmp):
// its room is not all the user's to free. byAdmin: rootOwned or
// otherOwner that the administrator moves aside; else the user may rename
// it in its folder (as in the user's own /tmp/.ziz-<uid>). Decided by
// plat::judgeRefusal (RefusalJudge.h); this names its answer (remedy).
struct DownloadNotSaved {
  plat::TrustFault fault = plat::TrustFault::full;
  std::string folder;
  std::string reason;
  bool shared = false;
  plat::Remedy remedy = plat::Remedy::none;
  bool byAdmin = true;
};

// Why a package file could not be made or written in the folder dir
// (made when missing) with code: plat::judgeRefusal's answer for making
// dir, as the download page names it; null for a fault the page does not
// name. reason: the failure's text. Reads the disk: disk worker.
std::optional<DownloadNotSaved> downloadNotSavedFor(const std::string& dir, int code,
                                                    const char* reason);

class Pkg : public Download::Callback,
            public AdminHelperClient::RunCmdCallback,
            public zedizazedevevavuru::TicketRedeemer::Callback,
            public BodySaver::Callback {
public:
  class DownloadCallback {
  public:
    virtual ~DownloadCallback() = default;
    virtual void downloadProgress(Pkg* pkg, int64_t received, int64_t total) = 0;
    virtual void downloadDone(Pkg* pkg, const plat::Exception& error) = 0;
  };
  class InstallCallback {
  public:
    virtual ~InstallCallback() = default;
    // Null text: success.
    virtual void installDone(Pkg* pkg, const char* errorText) = 0;
    virtual void installOutput(Pkg* pkg, int length, const char* bytes) = 0;
    // The package tool has started (running) or ended. Meanwhile nothing
    // may stop it: a tool stopped half-way leaves the package
    // half-installed.
    virtual void installToolRunning(Pkg* pkg, bool running);
  };
  class ApplyTokenCallback {
  public:
    virtual ~ApplyTokenCallback() = default;
    virtual void tokenApplied(Pkg* pkg, const plat::Exception& error) = 0;
  };
  class LaunchCallback {
  public:
    virtual ~LaunchCallback() = default;
    // Empty error: the component has been started. From the loop, never
    // from inside launch; the package may be deleted inside.
    virtual void launched(Pkg* pkg, const plat::Exception& error) = 0;
  };

  Pkg(AdminHelperClient* helperClient, http::HttpClient* httpClient, const char* uri,
      const char* displayName);
  ~Pkg() override;
  Pkg(const Pkg&) = delete;
  Pkg& operator=(const Pkg&) = delete;

  void download(DownloadCallback* cb);
  void install(InstallCallback* cb);
  // The callback URI's tickets by name ("server", "viewer").
  using Tickets = std::map<plat::String, plat::String, plat::StringLess>;
  void getToken(ApplyTokenCallback* cb, zedizazedevevavuru::CapsClient* capsClient,
                const Tickets& tickets);

  // Download::Callback. A complete body is saved across loop turns
  // (BodySaver); downloadDone follows once the file is on disk, or with
  // the failure that stopped it (the partial file then removed; a file or
  // folder the system refused is judged on the disk worker first, see
  // downloadNotSaved).
  void requestComplete(http::HttpRequest* request) override;
  void requestFailed(http::HttpRequest* request, const plat::Exception& error) override;
  void progress(http::HttpRequest* request, int64_t received, int64_t total) override;

  // BodySaver::Callback
  void bodySaved(BodySaver* saver, const plat::Exception& error) override;

  // Starts the component. Throws plat::Exception when it cannot begin;
  // returns true when the outcome comes later through cb (what the start
  // needs is written on the disk worker first, say), false when it has
  // been started already.
  virtual bool launch(LaunchCallback* cb) = 0;
  // Throws plat::Exception "No suitable install command found" (after the
  // message box) when the downloaded file has no install command.
  virtual void checkInstallCmd();
  // The first of exeDirs holding exeName, or a null String.
  virtual plat::String findExe(const char* displayName, const char* exeName);
  virtual void doInstall();
  // True: the component reports the installation itself later.
  virtual bool postInstall();
  virtual void applyToken() = 0;

  // AdminHelperClient::RunCmdCallback (the install command)
  void cmdResult(int exitCode, const plat::Exception& error) override;
  void cmdOutput(int length, const uint8_t* bytes) override;

  // The redemption's answer: a JSON object with the strings "type" and
  // "value"; every failure is reported through tokenApplied.
  void ticketRedeemed(const plat::JsonObject& result);
  void ticketRedeemFailed(const plat::Exception& error);
  // zedizazedevevavuru::TicketRedeemer::Callback
  void redeemComplete(const plat::JsonObject& reply) override;
  void redeemFailed(const hosted::HostedException& error) override;

  // The package tool runs: from doInstall until its result.
  bool toolRunning() const { return toolRunning_; }
  // Once the package tool has ended, nothing more of this installation
  // happens: no postInstall, no installDone (the wizard is closing). Not
  // when the tool fails (or could not run): that is reported as always,
  // and stoppingAfterTool is false again when installToolRunning(false)
  // comes.
  void stopAfterTool() { stopAfterTool_ = true; }
  bool stoppingAfterTool() const { return stopAfterTool_; }
  // Removes the downloaded file (on the disk worker) unless the package
  // tool may still be reading it; a file already gone is no error, other
  // failures are only logged. (The wizard does it once the package is
  // installed, and when it lets go of its packages.)
  void removeFile();
  // Removes path on the disk worker, logging the outcome on source log
  // there; nobody hears of it (nor waits).
  static void removeLater(const char* path, plat::LogSrc& log);

  // With a failure installDone reports: what kept the component's settings
  // from being saved where that was all that failed (the package itself
  // installed); null otherwise.
  const SettingsNotSaved* settingsNotSaved() const {
    return settingsNotSaved_ ? &*settingsNotSaved_ : nullptr;
  }

  // With a failure downloadDone reports: why the package file could not
  // be written, where the user can change it; null otherwise.
  const DownloadNotSaved* downloadNotSaved() const {
    return downloadNotSaved_ ? &*downloadNotSaved_ : nullptr;
  }

  const char* getDisplayName() const { return displayName.c_str(); }
  const char* getFilePath() const { return filePath.get(); }
  const char* getToken() const { return token.get(); }

protected:
  // Reports an install failure text, or success after postInstall.
  void reportInstalled(const char* text);
  // Writes the token into a new file of that name in the download
  // directory (made when missing), on the disk worker: every write and the
  // close checked, nothing left on a failure ("Error writing <path>:
  // ..."). done gets the file's path, or the failure (with an empty path),
  // from the loop. Replaces diskJob.
  void writeTokenFileLater(const char* name,
                           std::function<void(const plat::String& path, const plat::Exception& error)> done);
  plat::LogSrc& log();

  plat::String displayName;
  plat::String filePath;
  AdminHelperClient* helperClient;
  http::HttpClient* httpClient;
  plat::String uri;
  DownloadCallback* downloadCb = nullptr;
  InstallCallback* installCb = nullptr;
  ApplyTokenCallback* applyTokenCb = nullptr;
  std::unique_ptr<Download> downloadObj;
  // The save of the finished download (kept once ended; a running one
  // goes, its partial file removed, with the next download or the package).
  std::unique_ptr<BodySaver> saver;
  std::unique_ptr<zedizazedevevavuru::TicketRedeemer> redeemer;
  // The package's own write on the disk worker that the next step waits
  // for (a settings file, a token file); its report goes with the package.
  std::unique_ptr<io::DiskWorker::Job> diskJob;
  std::vector<plat::String> exeDirs;
  plat::String ticketName;
  plat::String tokenType;
  plat::String token;
  // Set by postInstall before it reports such a failure; cleared by
  // install.
  std::optional<SettingsNotSaved> settingsNotSaved_;

private:
  // Reports a download whose file could not be made or written (error),
  // once the fault has been judged on the disk worker.
  void saveFailed(const plat::Exception& error);

  // The finished download's file name chosen and its folder made, on the
  // disk worker; the save starts on its report. Also the judging of a
  // failed save.
  std::unique_ptr<io::DiskWorker::Job> naming_;
  std::optional<DownloadNotSaved> downloadNotSaved_;
  // The folder the finished download is saved in.
  std::string downloadDir_;
  bool toolRunning_ = false;
  bool stopAfterTool_ = false;
};

} // namespace qnSetup
