#pragma once
// Helpers shared by the io tests.

#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/Io.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ipctest {

// Waits turn after turn until cond holds, calling between (if given) after
// each turn; false after the deadline (generous: the machine may be loaded).
inline bool runUntil(io::FdSelectManager& mgr, const std::function<bool()>& cond,
                     const std::function<void()>& between, int64_t limitMs = 10000) {
  int64_t deadline = plat::monotonicNow() + limitMs * 10000;
  while (!cond()) {
    if (plat::monotonicNow() > deadline) return false;
    mgr.wait(10);
    if (between) between();
  }
  return true;
}

inline bool runUntil(io::FdSelectManager& mgr, const std::function<bool()>& cond,
                     int64_t limitMs = 10000) {
  return runUntil(mgr, cond, nullptr, limitMs);
}

// An acceptor that keeps what it is given and shuts it down at the end.
struct Collector : io::IoAcceptor {
  std::vector<io::Io*> ios;
  void accept(io::Io* io) override { ios.push_back(io); }
  ~Collector() override {
    for (io::Io* io : ios) io->shutdown(false, false);
  }
};

// Everything readable without blocking is appended; false at end of stream.
inline bool drainFd(int fd, std::vector<uint8_t>& got) {
  uint8_t buf[8192];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n > 0) {
      got.insert(got.end(), buf, buf + n);
      continue;
    }
    return n != 0;
  }
}

inline void writeAll(int fd, const void* data, size_t len) {
  const uint8_t* p = (const uint8_t*)data;
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) abort();
    p += n;
    len -= (size_t)n;
  }
}

// A fresh short directory under /tmp (or a short $TMPDIR); removed with its
// contents at destruction. mode is applied after creation.
class TempDir {
public:
  explicit TempDir(mode_t mode = 0700) : path(filetest::makeTempDir("ipc-", mode)) {}
  ~TempDir() { filetest::removeTempDir(path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string sub(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// The path of the running test program.
inline std::string selfExe() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) abort();
  buf[n] = 0;
  return buf;
}

} // namespace ipctest
