#pragma once
// Runs one of the scripted proxies of testdata/proxy (python3) on a
// loopback port it chooses, and reads back what it received.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace proxypeer {

class ScriptedProxy {
public:
  // script: "socks5_proxy.py" or "connect_proxy.py"; args: its options
  // (the record file is added).
  ScriptedProxy(const std::string& script, const std::vector<std::string>& args) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zzpp.XXXXXX";
    if (!mkdtemp(&tmpl[0])) return;
    dir = tmpl;
    record = dir + "/record";
    std::vector<std::string> argv = {"python3",
                                     std::string(ZZ_SOURCE_DIR) + "/testdata/proxy/" + script,
                                     "--record", record};
    argv.insert(argv.end(), args.begin(), args.end());
    int inPipe[2], outPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(inPipe[0], 0);
      dup2(outPipe[1], 1);
      std::vector<char*> av;
      for (std::string& a : argv) av.push_back(a.data());
      av.push_back(nullptr);
      execvp("python3", av.data());
      _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    stdinFd = inPipe[1];
    // The first line is "PORT <n>", written once the proxy listens (the
    // limit only catches a hang: on a loaded machine a Python peer alone
    // can take tens of seconds to start).
    std::string line;
    char c;
    for (;;) {
      pollfd p = {outPipe[0], POLLIN, 0};
      if (poll(&p, 1, 120000) <= 0) break;
      ssize_t n = read(outPipe[0], &c, 1);
      if (n <= 0 || c == '\n') break;
      line += c;
    }
    close(outPipe[0]);
    if (line.rfind("PORT ", 0) == 0) port = atoi(line.c_str() + 5);
  }

  ~ScriptedProxy() {
    if (stdinFd >= 0) close(stdinFd);
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (!dir.empty()) {
      unlink(record.c_str());
      rmdir(dir.c_str());
    }
  }

  ScriptedProxy(const ScriptedProxy&) = delete;
  ScriptedProxy& operator=(const ScriptedProxy&) = delete;

  bool ok() const { return port > 0; }
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port); }

  // The bytes received so far, per connection in the order accepted.
  std::map<int, std::string> received() const {
    std::map<int, std::string> out;
    std::ifstream f(record);
    std::string line;
    while (std::getline(f, line)) {
      std::istringstream ls(line);
      int conn;
      std::string hex;
      ls >> conn >> hex;
      std::string& bytes = out[conn];
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    }
    return out;
  }

  pid_t pid = -1;
  int port = 0;
  int stdinFd = -1;
  std::string dir;
  std::string record;
};

// Bytes from hex text ("05 01 00"; blanks ignored).
inline std::string hexBytes(const std::string& text) {
  std::string out, digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out += (char)std::stoi(digits.substr(i, 2), nullptr, 16);
  return out;
}

// Hex text of bytes, for readable failures.
inline std::string toHex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

} // namespace proxypeer
