#pragma once
// Helpers shared by the TCP tests.

#include "zudadu/base/io/IpInfo.h"

#include <sys/socket.h>
#include <unistd.h>

namespace tcptest {

// A listening socket on a loopback address; port 0 picks a free one.
struct Listener {
  int fd = -1;
  int port = 0;
  explicit Listener(const char* addr, bool listening = true) {
    io::IpInfo a = io::IpInfo::fromNumericHost(addr, 0);
    fd = socket(a.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, a.sockAddr(), a.sockAddrLen()) < 0) {
      if (fd >= 0) close(fd);
      fd = -1;
      return;
    }
    if (listening) listen(fd, 8);
    port = io::IpInfo::localOf(fd).port();
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
  int acceptOne() { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

} // namespace tcptest
