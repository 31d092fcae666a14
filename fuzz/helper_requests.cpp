// Fuzzes the elevated helper with what the wizard's end of the launch pipe
// sends: the bytes after the first are the channel's stream (framed named
// messages: "RunCmd", "RunCmdCancel", "GetCapsFeatures", "SvrSettings",
// "setLogLevel" of the forwarded log lines, any other name), fed to a
// qnSetup::AdminHelper in pieces whose sizes come from the first byte
// (0: whole); then the wizard's end closes. The helper logs to the wizard
// as in its own mode ("*:ipc:200"). This build starts no program, so a
// "RunCmd" that is read ends in a failed "RunCmdResult"; settings are
// written into a private HOME (emptied after each input) and the server's
// control channel is not there. Nothing may crash or leak, and the first
// thing the helper sends is "HaveCloudCredsSvr".

#include "fuzz/FuzzSupport.h"

#include "libs/qnSetup/AdminHelper.h"
#include "libs/qnSetup/SetupParams.h"
#include "libs/score/Mode.h"
#include "libs/smisc/CtrlCommsClientHelper.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/LogDestIpc.h"
#include "zudadu/base/os/AppLoop.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/zududi/ConfigFile.h"
#include "zudadu/libs/product/Product.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string settingsFile;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzio::privateTmp(*argc, *argv);
  fuzzio::checkNoLaunch();
  std::string root = fuzzio::productRoot("fzh");
  io::LogDestIpc::instance();
  product::initAppInfo("ravazidedoraror", "ravazidedoraror_helper", "qnSetup_setupapp_name_r");
  product::initConfigDirs();
  qnSetup::initDataDir();
  // Kept: the helper keeps the pointer.
  static std::string runtimeBase = root + "/run";
  smisc::CtrlCommsClientHelper::setRuntimeBaseForTest(runtimeBase.c_str());
  score::Mode::current = score::Mode::service;
  os::AppLoop::mainManager();
  plat::setLogRouting("*:ipc:200");
  settingsFile = zududi::configPath("vuzozudor-x11").c_str();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 18)) return 0;
  auto* io = new fuzzio::MemIo;
  {
    qnSetup::AdminHelper helper(io);
    std::string first = io->takeOutput();
    // A last frame (0x80 set) of "HaveCloudCredsSvr".
    if (first.size() < 3 || first.compare(3, 17, "HaveCloudCredsSvr") != 0) abort();
    bool open = fuzzio::feed(io, data + 1, size - 1, data[0], (size_t)data[0] * 4 + 1,
                             fuzzio::turnDroppingOutput);
    fuzzio::hangUp(io, open, fuzzio::turnDroppingOutput);
  }
  fuzzio::MemIo::reap();
  unlink(settingsFile.c_str());
  return 0;
}
