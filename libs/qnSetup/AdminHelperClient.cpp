#include "libs/qnSetup/AdminHelperClient.h"

#include "libs/qnSetup/QnSetupTestSeam.h"
#include "libs/qnSetup/SetupParams.h"
#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/io/LogDestIpc.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/MountPoint.h"
#include "zudadu/base/os/ProgramCopy.h"
#include "zudadu/base/plat/CommandLine.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/base/rdr/FramedOutStream.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace qnSetup {

namespace {

plat::LogSrc& vlog() { return logs::adminHelperClient(); }

plat::String& helperProgram() {
  static plat::String path;
  return path;
}

// The folders the helper's copy may go to: the user's private folder in
// /tmp, else (a /tmp mounted noexec) the user's program folder below HOME.
std::vector<plat::String> helperCopyDirs() {
  std::vector<plat::String> dirs = {os::getUserTmpProgramDir()};
  try {
    dirs.push_back(os::getUserProgramDir());
  } catch (plat::Exception&) {
  }
  return dirs;
}

// Where no folder had room for the copy (ENOSPC, EDQUOT), when every
// folder tried was refused so: the mount points, the one of homeDir (the
// folder below HOME, null when there is none), the copy's size and each
// folder's reason; no mounts when any folder was refused otherwise. Disk
// worker.
HelperNoRoom noRoomOf(const os::ProgramRefused& refused, const char* homeDir) {
  HelperNoRoom out;
  for (const os::ProgramRefused::Place& place : refused.places) {
    if (!place.path.get()) continue;  // the program's own path
    if (place.refusal.fault != plat::TrustFault::full) return {};
    const char* folder =
      place.refusal.path.get() ? place.refusal.path.get() : place.path.get();
    plat::String mount = os::mountPointOf(folder);
    std::string m = mount.get() ? mount.get() : folder;
    if (std::find(out.mounts.begin(), out.mounts.end(), m) == out.mounts.end())
      out.mounts.push_back(m);
    if (homeDir && strcmp(place.path.get(), homeDir) == 0) out.homeMount = m;
    out.reasons.push_back(place.refusal.text.c_str());
  }
  struct stat st;
  if (stat("/proc/self/exe", &st) == 0) out.copyBytes = st.st_size;
  return out;
}

plat::String helperCopyName() {
  return plat::String(plat::DString("%s-helper", os::AppInfo::getApp()).c_str());
}

plat::Exception readError(rdr::InStream* in) {
  plat::String message = in->readShortString(false);
  plat::String tag = in->readShortString(false);
  plat::Exception e(message.c_str());
  e.setTypeName(tag.c_str());
  return e;
}

} // namespace

void AdminHelperClient::RunCmdCallback::cmdOutput(int, const uint8_t*) {}

bool AdminHelperClient::NoCaseLess::operator()(const plat::String& a,
                                               const plat::String& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

AdminHelperClient::AdminHelperClient(Callback* o)
  : owner(o), channel(new io::MsgIpc(this, "AdminHelperClient", false, true)) {
  for (const char* name :
       {"RunCmdResult", "RunCmdOutput", "GetCapsFeaturesResult", "SvrSettingsResult",
        "HaveCloudCredsSvr"})
    channel->addReader(name, this);
}

AdminHelperClient::~AdminHelperClient() {
  // Going while the elevation prompt is up: the prompt goes too.
  if (launcher) launcher->cancel();
  launcher.reset();
  dropCopy();
  logs::admin().attachIpc(channel.get(), false, -1);
  channel->setCallback(nullptr);
  channel->removeReader(this);
  channel->reset(false);
}

void AdminHelperClient::buildLaunch(const plat::String& program, std::vector<plat::String>& args,
                                    std::vector<plat::String>& extra) {
  args.push_back(program);
  args.emplace_back("-helper");
  plat::String adminArgs = params::adminArgs().getValue();
  if (adminArgs.c_str()[0]) plat::splitCommandLine(adminArgs.c_str(), extra);
  plat::ConfigParameter* locale = plat::Configuration::global()->find("Locale");
  plat::String localeValue = locale ? locale->getValueStr() : plat::String("");
  extra.emplace_back(plat::DString("-Locale=%s", localeValue.c_str()).get());
}

void AdminHelperClient::start() {
  if (isLaunching()) {
    vlog().info("already %s", "launching");
    return;
  }
  if (channel->isOpen()) {
    vlog().info("already %s", "launched");
    owner->helperReady();
    return;
  }
  vlog().info("Starting helper");
  if (helperProgram().get()) {
    launch(helperProgram());
    return;
  }
  // Root runs what nobody else can replace: the program's own path where
  // only root and the user can change it, else a copy of the running
  // program (the folder it was started from may let another user rename
  // entries). Judged and copied away from the loop.
  std::vector<plat::String> dirs = helperCopyDirs();
  plat::String name = helperCopyName();
  auto made = std::make_shared<plat::String>();
  auto copied = std::make_shared<bool>(false);
  copyMade_ = true;
  // Where no folder had room: where space is to be freed, and how much.
  auto noRoom = std::make_shared<HelperNoRoom>();
  copying = io::DiskWorker::post(
    [dirs, name, made, copied, noRoom] {
      try {
        *made = os::programForOthers(dirs, name.c_str(), *copied);
      } catch (os::ProgramRefused& e) {
        *noRoom = noRoomOf(e, dirs.size() > 1 ? dirs[1].get() : nullptr);
        throw;
      }
    },
    [this, made, copied, noRoom](const plat::Exception& e) {
      copying.reset();
      if (!e.message[0] && !*copied) copyMade_ = false;
      if (e.message[0]) {
        dropCopy();
        char buf[256];
        vlog().error("copying the program: %s", plat::formatException(buf, e));
        if (!noRoom->mounts.empty())
          owner->helperNoRoom(*noRoom, e);
        else
          owner->helperFailed(e);
        return;
      }
      launch(*made);
    });
}

void AdminHelperClient::removeStaleCopies() {
  std::vector<plat::String> dirs = helperCopyDirs();
  plat::String name = helperCopyName();
  io::DiskWorker::post(
    [dirs, name] {
      if (os::launchPipeServed()) {
        vlog().info("Helper copies kept: another wizard of this user waits for its helper");
        return;
      }
      os::removeOwnProgramCopies(dirs, name.c_str());
    },
    [](const plat::Exception&) {});
}

void AdminHelperClient::dropCopy() {
  copying.reset();
  if (!copyMade_) return;
  copyMade_ = false;
  // After the copy's own job, if that still runs: jobs run in order.
  std::vector<plat::String> dirs = helperCopyDirs();
  plat::String name = helperCopyName();
  io::DiskWorker::post([dirs, name] { os::removeOwnProgramCopies(dirs, name.c_str()); },
                       [](const plat::Exception&) {});
}

void AdminHelperClient::launch(const plat::String& program) {
  try {
    os::LaunchProcess::Config cfg;
    buildLaunch(program, cfg.args, cfg.extraArgs);
    cfg.elevate = true;
    launcher.reset(new os::LaunchWithPipe(cfg));
    launcher->start(this);
  } catch (plat::Exception& e) {
    launcher.reset();
    dropCopy();
    char buf[256];
    vlog().error("launch error: %s", plat::formatException(buf, e));
    owner->helperFailed(e);
  }
}

void AdminHelperClient::launched(os::IoHolder io) {
  // The launcher may not be deleted inside its own report: keep it alive
  // until this call returns.
  std::unique_ptr<os::LaunchWithPipe> done = std::move(launcher);
  // Started (or given up): the copy has served.
  dropCopy();
  if (!io) {
    // Why, as the launcher saw it: a dismissed prompt has its own tag
    // ("ElevateCancelled"), so the wizard can tell it from a failure.
    plat::Exception why = done ? done->namedPipe().failure() : plat::Exception();
    char buf[256];
    vlog().info("NOT launched: %s", plat::formatException(buf, why));
    owner->helperFailed(why);
    return;
  }
  vlog().debug("launched");
  channel->accept(io.release());
  logs::admin().attachIpc(channel.get(), true, -1);
  owner->helperReady();
}

void AdminHelperClient::runCmd(const std::vector<plat::String>& args, RunCmdCallback* cb) {
  if (runCmdCb) throw plat::Exception("A command is still running");
  runCmdCb = cb;
  try {
    rdr::FramedOutStream* out = channel->writeMsg("RunCmd");
    out->writeU8((uint8_t)args.size());
    for (const plat::String& a : args) out->writeString(a.c_str());
    out->endMsg();
  } catch (plat::Exception& e) {
    vlog().error("RunCmd not sent: %s", e.message);
  }
}

void AdminHelperClient::getCapsFeatures(GetCapsFeaturesCallback* cb) {
  if (getCapsFeaturesCb) throw plat::Exception("A capabilities request is still pending");
  getCapsFeaturesCb = cb;
  try {
    channel->writeMsg("GetCapsFeatures")->endMsg();
  } catch (plat::Exception& e) {
    vlog().error("GetCapsFeatures not sent: %s", e.message);
  }
}

void AdminHelperClient::svrSettings(const Settings& settings, SvrSettingsCallback* cb) {
  if (svrSettingsCb) throw plat::Exception("A settings request is still pending");
  svrSettingsCb = cb;
  try {
    rdr::FramedOutStream* out = channel->writeMsg("SvrSettings");
    out->writeU16((uint16_t)settings.size());
    for (const auto& [name, value] : settings) {
      out->writeString(name.c_str());
      out->writeString(value.c_str());
    }
    out->endMsg();
  } catch (plat::Exception& e) {
    vlog().error("SvrSettings not sent: %s", e.message);
  }
}

void AdminHelperClient::cancelAll() {
  // The prompt of a launch under way goes, and a helper that would come
  // after it finds nobody.
  if (launcher) launcher->cancel();
  launcher.reset();
  dropCopy();
  runCmdCb = nullptr;
  getCapsFeaturesCb = nullptr;
  svrSettingsCb = nullptr;
  if (channel->isOpen()) {
    try {
      channel->writeMsg("RunCmdCancel")->endMsg();
    } catch (plat::Exception& e) {
      vlog().error("RunCmdCancel not sent: %s", e.message);
    }
  }
}

void AdminHelperClient::msgIpcClosed(io::MsgIpc*) {
  vlog().error("Helper process died");
  logs::admin().attachIpc(channel.get(), false, -1);
  runCmdCb = nullptr;
  getCapsFeaturesCb = nullptr;
  svrSettingsCb = nullptr;
  owner->helperFailed(plat::Exception());
}

bool AdminHelperClient::readMsg(const char* name, rdr::InStream* in, io::MsgIpc*) {
  if (!strcmp(name, "RunCmdResult")) {
    int started = in->readU8();
    int code = 0;
    plat::Exception error;
    if (started)
      code = (int)in->readU32();
    else
      error = readError(in);
    RunCmdCallback* cb = runCmdCb;
    runCmdCb = nullptr;
    if (cb) cb->cmdResult(code, error);
  } else if (!strcmp(name, "RunCmdOutput")) {
    int length = in->readU16();
    std::vector<uint8_t> bytes((size_t)length + 1);
    if (length > 0) in->readBytes(bytes.data(), length);
    if (runCmdCb && length > 0) runCmdCb->cmdOutput(length, bytes.data());
  } else if (!strcmp(name, "GetCapsFeaturesResult")) {
    plat::Exception error = readError(in);
    int count = in->readU16();
    FeatureSet features;
    for (int i = 0; i < count; i++) features.insert(in->readShortString(false));
    GetCapsFeaturesCallback* cb = getCapsFeaturesCb;
    getCapsFeaturesCb = nullptr;
    if (cb) cb->capsFeaturesResult(error, features);
  } else if (!strcmp(name, "SvrSettingsResult")) {
    plat::Exception error = readError(in);
    SvrSettingsCallback* cb = svrSettingsCb;
    svrSettingsCb = nullptr;
    if (cb) cb->svrSettingsResult(error);
  } else if (!strcmp(name, "HaveCloudCredsSvr")) {
    haveCloudCredsSvr_ = in->readU8() != 0;
  }
  return true;
}

namespace testseam {
void setHelperProgram(const char* path) { helperProgram() = plat::String(path); }
} // namespace testseam

} // namespace qnSetup
