/*
 * Hands a batch of requests to a Python child process through a temporary file and reads the
 * answers back through a pipe. Failures are reported as non-fatal test failures, so the calling
 * test carries on.
 */
#pragma once
// Runs testdata/crypto/peer.py (hashlib and the `cryptography` package) on
// a batch of requests, one per line, and returns its answer lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace cryptotest {

inline std::vector<std::string> askPythonPeer(const std::vector<std::string>& requests) {
  std::vector<std::string> answers;
  const char* tmp = getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/zzpeerXXXXXX";
  // mkstemp replaces the six X characters in place, so path afterwards names the real file.
  int fd = mkstemp(&path[0]);
  EXPECT_GE(fd, 0) << "mkstemp " << path;
  if (fd < 0) return answers;
  std::string input;
  for (const std::string& r : requests) input += r + "\n";
  bool written = write(fd, input.data(), input.size()) == (ssize_t)input.size();
  close(fd);
  EXPECT_TRUE(written);
  std::string cmd = "python3 '" ZZ_SOURCE_DIR "/testdata/crypto/peer.py' < '" + path + "'";
  FILE* f = popen(cmd.c_str(), "r");
  EXPECT_NE(nullptr, f) << cmd;
  if (f) {
    std::string line;
    int c;
    while ((c = fgetc(f)) != EOF) {
      // A line counts once its newline arrives; trailing text without one is dropped.
      if (c == '\n') {
        answers.push_back(line);
        line.clear();
      } else {
        line += (char)c;
      }
    }
    EXPECT_EQ(0, pclose(f)) << cmd;
  }
  unlink(path.c_str());
  EXPECT_EQ(requests.size(), answers.size()) << "peer answered " << answers.size() << " of "
                                             << requests.size();
  for (const std::string& a : answers) EXPECT_NE(0u, a.rfind("error", 0)) << a;
  // Pads a short reply with empty strings, or cuts a long one, so that index i belongs to request
  // i.
  answers.resize(requests.size());
  return answers;
}

} // namespace cryptotest
