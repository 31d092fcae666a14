// What the download benchmarks need around their peers: a peer process with
// its output on a pipe, a peer server announcing its port (whose later
// lines can be waited for), a temporary
// directory holding the test PKI (testdata/ssl/make_pki.py; the including
// target defines ZZ_SOURCE_DIR) and a TLS factory that trusts its root.
#pragma once

#include "PeerPort.h"
#include "zudadu/libs/ssl/CustomSslFactory.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace bench {

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs argv with its standard output on a pipe (standard error to
// /dev/null, standard input from stdinFd unless it is negative, in cwd
// unless it is null); returns the pid and the read end.
inline pid_t spawnPeer(std::vector<std::string> argv, int* outFd, int stdinFd = -1,
                       const char* cwd = nullptr) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) abort();
  std::vector<char*> av;
  for (std::string& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) abort();  // never a pid of -1 for the caller to signal
  if (pid == 0) {
    if (stdinFd >= 0) dup2(stdinFd, 0);
    dup2(p[1], 1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    if (cwd && chdir(cwd) != 0) _exit(126);
    execvp(av[0], av.data());
    _exit(127);
  }
  close(p[1]);
  *outFd = p[0];
  return pid;
}

// A peer server for the length of the benchmark: started with its output
// on a pipe, its port read from the first line starting with portPrefix,
// the rest of its output read by a thread (so that the server never
// blocks on a full pipe), each line kept with the moment it came; ended
// with SIGTERM.
class PeerServer {
public:
  using Clock = std::chrono::steady_clock;

  PeerServer(std::vector<std::string> argv, const char* portPrefix, const char* cwd = nullptr) {
    pid_ = spawnPeer(std::move(argv), &out_, -1, cwd);
    port_ = readPeerPort(out_, portPrefix);
    reader_ = std::thread([this] { readLines(); });
  }
  ~PeerServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    if (reader_.joinable()) reader_.join();
    close(out_);
  }
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  int port() const { return port_; }

  // The moment the first line starting with prefix came at or after since;
  // false when none came within limitMs.
  bool waitLine(const std::string& prefix, Clock::time_point since, int limitMs,
                Clock::time_point* at) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    size_t seen = 0;
    for (;;) {
      for (; seen < lines_.size(); seen++) {
        if (lines_[seen].first >= since && lines_[seen].second.rfind(prefix, 0) == 0) {
          *at = lines_[seen].first;
          return true;
        }
      }
      if (ended_ || cond_.wait_until(lock, deadline) == std::cv_status::timeout) return false;
    }
  }

private:
  void readLines() {
    std::string line;
    char buf[4096];
    ssize_t n;
    while ((n = read(out_, buf, sizeof(buf))) > 0) {
      auto now = Clock::now();
      for (ssize_t i = 0; i < n; i++) {
        if (buf[i] != '\n') {
          line += buf[i];
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(now, line);
        line.clear();
        cond_.notify_all();
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    cond_.notify_all();
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::pair<Clock::time_point, std::string>> lines_;
  bool ended_ = false;
};

// A fresh directory $TMPDIR/<prefix>XXXXXX (or under /tmp) with the test
// PKI made in it; removed with everything in it at the end.
class PkiDir {
public:
  explicit PkiDir(const char* prefix) {
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    if (!mkdtemp(&templ[0])) abort();
    dir_ = templ;
    std::string cmd = "python3 '" ZZ_SOURCE_DIR "/testdata/ssl/make_pki.py' '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) abort();
  }
  ~PkiDir() {
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)!system(cmd.c_str());
  }
  PkiDir(const PkiDir&) = delete;
  PkiDir& operator=(const PkiDir&) = delete;

  const std::string& path() const { return dir_; }
  std::string operator/(const char* name) const { return dir_ + "/" + name; }

  // A TLS factory trusting the PKI's root ("root.pem").
  std::unique_ptr<ssl::CustomSslFactory> trustingFactory() const {
    auto f = std::make_unique<ssl::CustomSslFactory>();
    std::string root = readFile(*this / "root.pem");
    f->addPemCertificates(root.size(), root.data(), false);
    return f;
  }

private:
  std::string dir_;
};

}  // namespace bench
