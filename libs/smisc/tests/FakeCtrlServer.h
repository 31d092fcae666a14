#pragma once
// An in-test stand-in for the server's end of the control channel: listens
// on a unix socket, reads V4-framed named messages and answers each with
// scripted bytes, recording what it received.

#include "zudadu/base/os/UnixIo.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/rdr/FramedOutStream.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ctrltest {

using Bytes = std::vector<uint8_t>;

// One message as received: its name and the bytes after the name.
struct Received {
  std::string name;
  Bytes body;
};

// Framed messages as a peer sends them; body is what follows the name.
inline Bytes frame(const std::string& name, const Bytes& body = {}) {
  rdr::MemOutStream mem;
  rdr::OutStreamV4 out(&mem);
  out.startMsg();
  out.writeShortString(name.c_str());
  if (!body.empty()) out.writeBytes(body.data(), (int)body.size());
  out.endMsg();
  return Bytes(mem.data(), mem.data() + mem.length());
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reads exactly n bytes; false at the end of the stream, after a failure
// or when nothing arrives for 20 s (catches hangs only).
inline bool readFully(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    struct pollfd pfd = {fd, POLLIN, 0};
    int r = poll(&pfd, 1, 20000);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= (size_t)got;
  }
  return true;
}

// One V4-framed message (its frames joined); false at the end of the stream.
inline bool readMessage(int fd, Received& msg) {
  Bytes payload;
  for (;;) {
    uint8_t hdr[2];
    if (!readFully(fd, hdr, 2)) return false;
    size_t len = ((size_t)(hdr[0] & 0x7f) << 8) | hdr[1];
    size_t at = payload.size();
    payload.resize(at + len);
    if (len && !readFully(fd, payload.data() + at, len)) return false;
    if (hdr[0] & 0x80) break;
  }
  if (payload.empty()) return false;
  size_t nameLen = payload[0];
  if (1 + nameLen > payload.size()) return false;
  msg.name.assign((const char*)payload.data() + 1, nameLen);
  msg.body.assign(payload.begin() + 1 + (long)nameLen, payload.end());
  return true;
}

inline void writeAll(int fd, const Bytes& b) {
  size_t done = 0;
  while (done < b.size()) {
    ssize_t n = write(fd, b.data() + done, b.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client went away
    done += (size_t)n;
  }
}

// A listening unix socket at path (made by the caller's process, so the
// peer credentials a client sees are this process's).
inline int listenAt(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr;
  if (fd < 0 || !os::makeUnixAddress(path.c_str(), &addr)) return -1;
  unlink(path.c_str());
  if (bind(fd, (struct sockaddr*)&addr, sizeof(addr)) < 0 || listen(fd, 4) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Accepts one client (waiting at most 20 s) and serves it until it closes:
// every message is recorded and answered with respond(message).
inline std::vector<Received> serveOne(int listenFd,
                                      const std::function<Bytes(const Received&)>& respond) {
  std::vector<Received> got;
  struct pollfd pfd = {listenFd, POLLIN, 0};
  if (poll(&pfd, 1, 20000) <= 0) return got;
  int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return got;
  Received msg;
  while (readMessage(fd, msg)) {
    got.push_back(msg);
    writeAll(fd, respond(msg));
  }
  close(fd);
  return got;
}

// The usual answer: "channelCreds" to "verifyChannel", nothing else.
inline Bytes answerCreds(const Received& m) {
  return m.name == "verifyChannel" ? frame("channelCreds", text("ignored")) : Bytes();
}

// A server on a thread of this process.
class FakeServer {
public:
  FakeServer(const std::string& path, std::function<Bytes(const Received&)> respond)
    : fd(listenAt(path)) {
    EXPECT_GE(fd, 0) << path;
    thread = std::thread([this, respond] { received = serveOne(fd, respond); });
  }
  // Waits for the client to have gone.
  std::vector<Received> finish() {
    if (thread.joinable()) thread.join();
    return received;
  }
  ~FakeServer() {
    if (thread.joinable()) {
      shutdown(fd, SHUT_RDWR);
      thread.join();
    }
    if (fd >= 0) close(fd);
  }

  int fd;
  std::thread thread;
  std::vector<Received> received;
};

} // namespace ctrltest
