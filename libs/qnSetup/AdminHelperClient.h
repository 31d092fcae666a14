#pragma once
// qnSetup::AdminHelperClient: the wizard's side of the elevated helper. It
// starts the helper (this program with "-helper", the "_AdminArgs" words
// and "-Locale=<Locale>") through the launch pipe, which elevates when the
// wizard is not root, sends requests and hands each reply to the callback
// of its request. The program the helper runs is one that no other user
// can replace (os::programForOthers): the program's own path where only
// root and the user can change it, else a copy of the running image
// ("<app>-helper" in the user's private folder in /tmp, or below HOME where
// /tmp does not let programs run or cannot take the copy); a copy is
// removed once the helper has started, or the launch has failed or been
// dropped, and one a killed wizard left by removeStaleCopies.
//
// Messages (framed; each body starts with the name as a short string):
//   wizard -> helper
//     "RunCmd"          u8 n, n strings (u32 length, bytes): program, args
//     "RunCmdCancel"    -
//     "GetCapsFeatures" -
//     "SvrSettings"     u16 n, n pairs of strings: name, value
//   helper -> wizard
//     "HaveCloudCredsSvr"     u8: the server's credential file exists
//     "RunCmdOutput"          u16 L (1..4096), L bytes of stdout+stderr
//     "RunCmdResult"          u8 started; 1: u32 exit code; 0: error
//     "GetCapsFeaturesResult" error, u16 n, n short strings (ascending)
//     "SvrSettingsResult"     error
// An error is two short strings, message and type tag; both empty is
// success. The helper's log lines arrive under the log source "Admin".

#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/io/MsgIpc.h"
#include "zudadu/base/os/LaunchPipe.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/StringSet.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qnSetup {

// Where the program copy the elevated helper runs from found no room:
// every folder tried lies on a full file system (or over the user's quota
// there).
struct HelperNoRoom {
  // The mount points of those file systems, each once, in the order tried.
  std::vector<std::string> mounts;
  // The one of mounts that holds the user's program folder below HOME,
  // where the sign-in's own copy goes too; empty when that folder was not
  // tried.
  std::string homeMount;
  // The bytes one copy of the program takes.
  int64_t copyBytes = 0;
  // Each folder's own reason, in the order tried.
  std::vector<std::string> reasons;
};

class AdminHelperClient : public os::LaunchWithPipeCallback,
                          public io::MsgIpc::Callback,
                          public io::MsgIpc::Reader {
public:
  class Callback {
  public:
    virtual ~Callback() = default;
    virtual void helperReady() = 0;
    virtual void helperFailed(const plat::Exception& error) = 0;
    // The program copy the helper was to run from found no room (see
    // HelperNoRoom); error: the refusal. helperFailed unless overridden.
    virtual void helperNoRoom(const HelperNoRoom& noRoom, const plat::Exception& error) {
      (void)noRoom;
      helperFailed(error);
    }
  };
  class RunCmdCallback {
  public:
    virtual ~RunCmdCallback() = default;
    // exitCode is meaningful only when error is empty.
    virtual void cmdResult(int exitCode, const plat::Exception& error) = 0;
    virtual void cmdOutput(int length, const uint8_t* bytes);
  };
  using FeatureSet = std::set<plat::String, plat::StringLess>;
  class GetCapsFeaturesCallback {
  public:
    virtual ~GetCapsFeaturesCallback() = default;
    virtual void capsFeaturesResult(const plat::Exception& error, const FeatureSet& features) = 0;
  };
  class SvrSettingsCallback {
  public:
    virtual ~SvrSettingsCallback() = default;
    virtual void svrSettingsResult(const plat::Exception& error) = 0;
  };
  struct NoCaseLess {
    bool operator()(const plat::String& a, const plat::String& b) const;
  };
  using Settings = std::map<plat::String, plat::String, NoCaseLess>;

  explicit AdminHelperClient(Callback* owner);
  ~AdminHelperClient() override;
  AdminHelperClient(const AdminHelperClient&) = delete;
  AdminHelperClient& operator=(const AdminHelperClient&) = delete;

  // Removes the helper copies a wizard that could not clean up left (one
  // killed during the elevation prompt), in both places, through
  // io::DiskWorker (only copies this program wrote: os::removeOwnProgramCopies).
  // For a caller that owns the single-instance socket. Another wizard of
  // this user may still run all the same (its socket's file removed): while
  // a launch pipe of this program is served (os::launchPipeServed), one
  // waits for its helper, perhaps at the elevation prompt, and the copies
  // are left to it (logged).
  static void removeStaleCopies();

  // Starts the helper; while a launch is under way it only logs "already
  // launching"; when connected it logs "already launched" and calls
  // helperReady again.
  void start();
  // One request of each kind may be outstanding: a second one while the
  // first is pending throws plat::Exception, sends nothing and leaves the
  // first request as it was.
  void runCmd(const std::vector<plat::String>& args, RunCmdCallback* cb);
  void getCapsFeatures(GetCapsFeaturesCallback* cb);
  void svrSettings(const Settings& settings, SvrSettingsCallback* cb);
  // Drops a launch under way (its elevation program ended, a late helper
  // refused: LaunchWithPipe::cancel) and the pending callbacks; when connected,
  // sends "RunCmdCancel".
  void cancelAll();
  bool haveCloudCredsSvr() const { return haveCloudCredsSvr_; }
  bool isConnected() const { return channel->isOpen(); }
  bool isLaunching() const { return launcher != nullptr || copying != nullptr; }

  void launched(os::IoHolder io) override;
  void msgIpcClosed(io::MsgIpc* ipc) override;
  bool readMsg(const char* name, rdr::InStream* in, io::MsgIpc* ipc) override;

private:
  // The command the helper is started with, and its extra arguments.
  void buildLaunch(const plat::String& program, std::vector<plat::String>& args,
                   std::vector<plat::String>& extra);
  void launch(const plat::String& program);
  // Removes the helper's copy (through the disk worker), if one was made.
  void dropCopy();

  Callback* owner;
  std::unique_ptr<io::MsgIpc> channel;
  std::unique_ptr<os::LaunchWithPipe> launcher;
  std::unique_ptr<io::DiskWorker::Job> copying;  // the copy being made
  bool copyMade_ = false;  // a copy may exist
  RunCmdCallback* runCmdCb = nullptr;
  GetCapsFeaturesCallback* getCapsFeaturesCb = nullptr;
  SvrSettingsCallback* svrSettingsCb = nullptr;
  bool haveCloudCredsSvr_ = false;
};

} // namespace qnSetup
