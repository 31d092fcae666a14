// What the download benchmarks need around their peers: a peer process with
// its output on a pipe, a peer server announcing its port, a temporary
// directory holding the test PKI (testdata/ssl/make_pki.py; the including
// target defines ZZ_SOURCE_DIR) and a TLS factory that trusts its root.
#pragma once

#include "PeerPort.h"
#include "zudadu/libs/ssl/CustomSslFactory.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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
// the rest of its output drained; ended with SIGTERM.
class PeerServer {
public:
  PeerServer(std::vector<std::string> argv, const char* portPrefix, const char* cwd = nullptr) {
    pid_ = spawnPeer(std::move(argv), &out_, -1, cwd);
    port_ = readPeerPort(out_, portPrefix);
    drain_ = drainPeerOutput(out_);
  }
  ~PeerServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    if (drain_.joinable()) drain_.join();
    close(out_);
  }
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  int port() const { return port_; }

private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::thread drain_;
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
