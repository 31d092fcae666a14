// Fuzzes the running wizard's single-instance channel with what a second
// start of the program (or any process of the user) sends after the
// greeting: framed named messages ("fg", "uri" with its string, any other
// name), fed in pieces whose sizes come from the first byte (0: whole).
// When the second byte is not 0 the bytes go to two clients one after the
// other, cut at that fraction of the input: the second replaces the first,
// as the channel serves one client at a time. The channel runs without a
// wizard (it reads and drops the URIs), listening in a private /tmp.
// Nothing may crash or leak; every client is greeted with 5E 7C BC 03.

#include "fuzz/FuzzSupport.h"

#include "libs/qnSetup/SetupComms.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/AppLoop.h"
#include "zudadu/libs/product/Product.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

qnSetup::SetupComms* comms = nullptr;

void turn() { os::AppLoop::mainManager()->wait(0); }

fuzzio::MemIo* connect() {
  auto* io = new fuzzio::MemIo;
  comms->accept(io);
  if (io->takeOutput() != std::string("\x5e\x7c\xbc\x03", 4)) abort();
  return io;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzio::privateTmp(*argc, *argv);
  fuzzio::checkNoLaunch();
  fuzzio::productRoot("fzs");
  product::initAppInfo("ravazidedoraror", "ravazidedoraror", "qnSetup_setupapp_name_r");
  os::AppLoop::mainManager();
  comms = new qnSetup::SetupComms(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 18)) return 0;
  const uint32_t seed = data[0];
  const uint8_t* body = data + 2;
  size_t n = size - 2;
  size_t cut = data[1] ? n * data[1] / 256 : n;

  fuzzio::MemIo* first = connect();
  bool open = fuzzio::feed(first, body, cut, seed, seed * 16 + 1, turn);
  if (cut < n) {
    // The next client: the first one's connection is dropped.
    fuzzio::MemIo* second = connect();
    fuzzio::MemIo::reap();
    open = fuzzio::feed(second, body + cut, n - cut, seed, seed * 16 + 1, turn);
    fuzzio::hangUp(second, open, turn);
  } else {
    fuzzio::hangUp(first, open, turn);
  }
  fuzzio::MemIo::reap();
  return 0;
}
