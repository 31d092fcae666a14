// Fuzzes the wizard's helper client with what the elevated helper sends:
// the bytes after the first are the channel's stream (framed named
// messages: "HaveCloudCredsSvr", "RunCmdOutput", "RunCmdResult",
// "GetCapsFeaturesResult", "SvrSettingsResult", the forwarded log lines
// "logMsg", any other name), fed to a connected qnSetup::AdminHelperClient
// in pieces whose sizes come from the low bits of the first byte (0:
// whole). One request of each kind is outstanding from the start and is
// asked again as soon as its reply came, as the wizard does; with the
// first byte's top bit the wizard cancels everything halfway through.
// Then the helper's end closes: the client must report the helper as
// failed once. Nothing may crash or leak; every reply handed to a callback
// has texts that fit their records.

#include "fuzz/FuzzSupport.h"

#include "libs/qnSetup/AdminHelperClient.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/AppLoop.h"
#include "zudadu/libs/product/Product.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void checkError(const plat::Exception& e) {
  if (strnlen(e.message, sizeof e.message) >= sizeof e.message) abort();
  if (strnlen(e.typeName, sizeof e.typeName) >= sizeof e.typeName) abort();
}

class Wizard : public qnSetup::AdminHelperClient::Callback,
               public qnSetup::AdminHelperClient::RunCmdCallback,
               public qnSetup::AdminHelperClient::GetCapsFeaturesCallback,
               public qnSetup::AdminHelperClient::SvrSettingsCallback {
public:
  Wizard() : client(this) {}

  void askAll() {
    askRunCmd();
    client.getCapsFeatures(this);
    client.svrSettings({{plat::String("Password"), plat::String("x")}}, this);
  }
  void askRunCmd() { client.runCmd({plat::String("/usr/bin/dpkg"), plat::String("-i")}, this); }

  void helperReady() override { ready++; }
  void helperFailed(const plat::Exception& e) override {
    checkError(e);
    failed++;
  }
  void cmdResult(int, const plat::Exception& e) override {
    checkError(e);
    if (!failed) askRunCmd();
  }
  void cmdOutput(int length, const uint8_t* bytes) override {
    if (length < 1 || length > 65535) abort();
    output += bytes[0] + bytes[length - 1];
  }
  void capsFeaturesResult(const plat::Exception& e,
                          const qnSetup::AdminHelperClient::FeatureSet& features) override {
    checkError(e);
    for (const plat::String& f : features)
      if (strlen(f.c_str()) > 255) abort();
    if (!failed) client.getCapsFeatures(this);
  }
  void svrSettingsResult(const plat::Exception& e) override {
    checkError(e);
    if (!failed) client.svrSettings({}, this);
  }

  qnSetup::AdminHelperClient client;
  int ready = 0, failed = 0;
  unsigned output = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzio::privateTmp(*argc, *argv);
  fuzzio::checkNoLaunch();
  fuzzio::productRoot("fzc");
  product::initAppInfo("ravazidedoraror", "ravazidedoraror", "qnSetup_setupapp_name_r");
  os::AppLoop::mainManager();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 18)) return 0;
  const bool cancelHalfway = data[0] & 0x80;
  const uint32_t seed = data[0] & 0x7f;
  const uint8_t* body = data + 1;
  size_t n = size - 1;
  {
    Wizard wizard;
    auto* io = new fuzzio::MemIo;
    wizard.client.launched(os::IoHolder(io));
    if (wizard.ready != 1 || !wizard.client.isConnected()) abort();
    wizard.askAll();
    size_t half = cancelHalfway ? n / 2 : n;
    bool open = fuzzio::feed(io, body, half, seed, seed * 8 + 1, fuzzio::turnDroppingOutput);
    if (open && cancelHalfway) {
      wizard.client.cancelAll();
      open = fuzzio::feed(io, body + half, n - half, seed, seed * 8 + 1,
                          fuzzio::turnDroppingOutput);
    }
    fuzzio::hangUp(io, open, fuzzio::turnDroppingOutput);
    if (wizard.failed != 1 || wizard.client.isConnected()) abort();
  }
  fuzzio::MemIo::reap();
  return 0;
}
