#pragma once
// The automation server's test client: a non-blocking connection to the
// server's socket, read while the caller's loop turns (turn() runs one
// short round of it).

#include "zudadu/base/plat/Time.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace muicommstest {

class Client {
public:
  Client(const std::string& path, std::function<void()> turn) : turn(std::move(turn)) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    connected = connect(fd, (sockaddr*)&addr, sizeof addr) == 0;
    fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  ~Client() {
    if (fd >= 0) close(fd);
  }
  void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += n;
      } else if (n < 0 && errno == EAGAIN) {
        turn();
      } else {
        ADD_FAILURE() << "write: " << strerror(errno);
        return;
      }
    }
  }
  void drain() {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, n);
  }
  // The next whole reply as sent (body and the closing empty line), or
  // "<timeout>" with what came so far.
  std::string reply() {
    size_t end = 0;
    bool ok = until([&] {
      drain();
      if (got.rfind("\n\n", 0) == 0) {
        end = 2;
      } else {
        size_t at = got.find("\n\n");
        if (at != std::string::npos) end = at + 2;
      }
      return end != 0;
    });
    if (!ok) return "<timeout>" + got;
    std::string r = got.substr(0, end);
    got.erase(0, end);
    return r;
  }
  std::string ask(const std::string& line) {
    send(line + "\n");
    return reply();
  }
  // Turns until cond holds; false after the limit (only a hang).
  bool until(const std::function<bool()>& cond, int limitMs = 10000) {
    int64_t deadline = plat::monotonicNow() + (int64_t)limitMs * 10000;
    while (!cond()) {
      if (plat::monotonicNow() > deadline) return false;
      turn();
    }
    return true;
  }
  std::function<void()> turn;
  int fd;
  bool connected;
  std::string got;
};

} // namespace muicommstest
