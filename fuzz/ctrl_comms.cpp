// Fuzzes the client of the installed server's control channel with what
// the server sends back: the input is the server's side of one connection
// (framed named messages: "channelCreds", "getConfigReply" with its
// key=value lines, any other name), written by a stand-in server on a
// thread of its own over a real local socket in a private /tmp, after
// which the server closes its sending side. The client
// (smisc::CtrlCommsClientHelper) verifies the channel as the elevated
// helper does before its reload, then asks for the configuration and reads
// what comes until the end. Nothing may crash, hang or leak; failures are
// plat::Exceptions.

#include "fuzz/FuzzSupport.h"

#include "libs/smisc/CtrlCommsClientHelper.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/MsgIpc.h"
#include "zudadu/base/os/AppLoop.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/libs/product/Product.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string socketPath;
int listener = -1;

// The server's side: the scripted bytes, then the end of its sending;
// reads what the client sends until the client closes.
void serve(const uint8_t* data, size_t size) {
  int c = accept(listener, nullptr, nullptr);
  if (c < 0) fuzzio::fail("accept");
  for (size_t at = 0; at < size;) {
    ssize_t n = send(c, data + at, size - at, MSG_NOSIGNAL);
    if (n <= 0) break;  // the client has gone
    at += (size_t)n;
  }
  shutdown(c, SHUT_WR);
  char buf[4096];
  while (read(c, buf, sizeof buf) > 0) {
  }
  ::close(c);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzio::privateTmp(*argc, *argv);
  fuzzio::checkNoLaunch();
  std::string root = fuzzio::productRoot("fzk");
  product::initAppInfo("ravazidedoraror", "ravazidedoraror_helper", "qnSetup_setupapp_name_r");
  os::AppLoop::mainManager();
  socketPath = root + "/vuzozudor-x11.CtrlComms";
  listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  if (listener < 0 || bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 ||
      listen(listener, 4) != 0)
    fuzzio::fail("listen");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The whole reply fits the socket's buffer: the server never waits.
  if (size > 65536) return 0;
  std::thread server(serve, data, size);
  try {
    smisc::CtrlCommsClientHelper client(socketPath.c_str(), geteuid(), 10000);
    if (!client.gotValidCreds()) abort();
    smisc::CtrlCommsClientHelper::reload(client.channel());
    smisc::CtrlCommsClientHelper::getConfig(client.channel(), "Authentication");
    client.channel().readAll();
    for (const auto& [key, value] : client.receivedConfig()) (void)strlen(key.c_str());
  } catch (plat::Exception&) {
  }
  server.join();
  return 0;
}
