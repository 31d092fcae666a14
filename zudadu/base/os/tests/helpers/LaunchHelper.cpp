// The helper program of the launch-pipe tests.
//
//   os_launch_helper -connect-to <socket path>
//     connects, reads until the end and prints the number of bytes read.
//   os_launch_helper -helper <launch-pipe arguments...>
//     connects back through os::LaunchedProcessPipe, answers one "ping"
//     (a short string) with "pong": the text, its uid, then its arguments
//     after the program name; then reads until the end. The outcome ("ok"
//     or "error: <text>") goes to the file named by ZZ_HELPER_RESULT.

#include "zudadu/base/io/MsgIpc.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/LaunchPipe.h"
#include "zudadu/base/os/UnixIo.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/rdr/InStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void writeResult(const std::string& text) {
  const char* path = getenv("ZZ_HELPER_RESULT");
  if (!path) {
    fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  std::string tmp = std::string(path) + ".tmp";
  FILE* f = fopen(tmp.c_str(), "w");
  if (!f) return;
  fputs(text.c_str(), f);
  fclose(f);
  rename(tmp.c_str(), path);
}

struct PingReader : io::MsgIpc::Reader {
  std::string text;
  bool readMsg(const char*, rdr::InStream* in, io::MsgIpc*) override {
    text = in->readShortString().c_str();
    return true;
  }
};

int connectTo(const char* path) {
  int fd = os::UnixIo::connectSocket(path, false, false);
  long total = 0;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) total += n;
  close(fd);
  printf("%ld\n", total);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "-connect-to") == 0) return connectTo(argv[2]);
  if (argc < 2 || strcmp(argv[1], "-helper") != 0) {
    fprintf(stderr, "usage: %s -helper <launch-pipe arguments>\n", argv[0]);
    return 64;
  }
  os::AppInfo::set("lpphelper", "zz", "ziz", nullptr, "Launch helper");
  try {
    os::LaunchedProcessPipe::Options opts;
    opts.tmpBase = getenv("ZZ_HELPER_TMPBASE");
    const char* const* cursor = argv + 2;
    os::IoHolder io = os::LaunchedProcessPipe::connect(opts, cursor, 0);
    io->setTimeout(10000);
    io::MsgIpc ipc(nullptr, "helper", true, false);
    PingReader ping;
    ipc.addReader("ping", &ping);
    ipc.accept(io.release());
    ipc.readMessage("ping");
    rdr::FramedOutStream* out = ipc.writeMsg("pong");
    out->writeShortString(ping.text.c_str());
    out->writeU32((uint32_t)getuid());
    out->writeU32((uint32_t)(argc - 1));
    for (int i = 1; i < argc; i++) out->writeShortString(argv[i]);
    out->endMsg(true);
    ipc.readAll();
    writeResult("ok");
    return 0;
  } catch (plat::Exception& e) {
    writeResult(std::string("error: ") + e.message);
    return 2;
  }
}
