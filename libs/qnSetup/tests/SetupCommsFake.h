#pragma once
// The single-instance channel's test helpers: a fake wizard (a server of
// testdata/setup/setupcomms.py) and the bytes a client puts on the wire.

#include "zudadu/libs/ssl/tests/TlsPeer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace commstest {

inline const char* script() { return ZZ_SOURCE_DIR "/testdata/setup/setupcomms.py"; }

// A fake wizard listening at path (options: see the script), run as uid
// 65534 when asUid65534 (the test must be root then).
class FakeWizard {
public:
  FakeWizard(const std::string& path, const std::vector<std::string>& options,
             bool asUid65534 = false)
    : path(path) {
    std::vector<std::string> argv;
    // Another user may not run the interpreter a developer's PATH finds.
    if (asUid65534)
      argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3"};
    else
      argv = {"python3"};
    argv.push_back(script());
    argv.push_back("serve");
    argv.push_back(path);
    argv.insert(argv.end(), options.begin(), options.end());
    proc = std::make_unique<ssltest::PeerProcess>(argv);
    ready = proc->waitLine("ready") == "";
    EXPECT_TRUE(ready) << proc->allOutput();
  }
  // Whether a client connected so far.
  bool sawConnection() { return proc->allOutput().find("connection\n") != std::string::npos; }

  std::string path;
  std::unique_ptr<ssltest::PeerProcess> proc;
  bool ready = false;
};

// One message as a client sends it: a single last frame (u16 0x8000 |
// payload length) whose payload is the name as a short string and body.
inline std::string frame(const std::string& name, const std::string& body = "") {
  std::string payload = std::string(1, (char)name.size()) + name + body;
  size_t n = payload.size() | 0x8000;
  return std::string(1, (char)(n >> 8)) + std::string(1, (char)(n & 0xff)) + payload;
}

// A "uri" body: big-endian u32 length, then the bytes.
inline std::string stringBody(const std::string& text) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[(size_t)i] = (char)((text.size() >> (24 - 8 * i)) & 0xff);
  return s + text;
}

// Polls until the file has at least size bytes (limit only for hangs).
inline bool waitForSize(const std::string& path, size_t size, int limitMs = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && (size_t)st.st_size >= size) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

} // namespace commstest
