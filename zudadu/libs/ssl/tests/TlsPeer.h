#pragma once
// The TLS tests' peers: openssl s_server and testdata/ssl/tls_server.py,
// started on a loopback port they choose; their standard output is read
// by a thread so that the tests can wait for a line.
//
// What a peer printed before it answered is in allOutput() once the answer
// has come: the pipe is read empty (under the same lock as the thread's
// reads) before the output is looked at, so a line is never counted late
// because the reading thread had not had its turn yet.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ssltest {

class PeerProcess {
public:
  // argv[0] is looked up in PATH. The process's standard input is a pipe
  // kept open until the peer is ended.
  explicit PeerProcess(const std::vector<std::string>& argv, const char* cwd = nullptr) {
    int inPipe[2], outPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0) return;
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
      close(inPipe[0]);
      close(inPipe[1]);
      return;
    }
    // Everything the child needs is made before fork: other threads may
    // hold the allocator's lock.
    std::vector<std::string> args = argv;
    std::vector<char*> av;
    for (std::string& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      dup2(inPipe[0], 0);
      dup2(outPipe[1], 1);
      dup2(outPipe[1], 2);
      if (cwd && chdir(cwd) != 0) _exit(126);
      execvp(av[0], av.data());
      _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    stdinFd = inPipe[1];
    outFd = outPipe[0];
    // Our end only: the peer's end stays blocking.
    fcntl(outFd, F_SETFL, fcntl(outFd, F_GETFL) | O_NONBLOCK);
    reader = std::thread([this] { readLoop(); });
  }

  ~PeerProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (stdinFd >= 0) close(stdinFd);
    if (reader.joinable()) reader.join();
    if (outFd >= 0) close(outFd);
  }

  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The rest of the first line that starts with prefix, waiting for it (or
  // for the output to end). Lines are taken in order; a line is returned
  // once. The limit only catches a peer that hangs: on a loaded machine a
  // Python peer alone can take tens of seconds to start.
  std::string waitLine(const std::string& prefix, int limitMs = 120000) {
    std::unique_lock<std::mutex> lock(mutex);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
      drainLocked();
      for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].compare(0, prefix.size(), prefix) == 0) {
          std::string rest = lines[i].substr(prefix.size());
          lines.erase(lines.begin() + (long)i);
          return rest;
        }
      }
      if (ended) return std::string("<ended>");
      if (cond.wait_until(lock, deadline) == std::cv_status::timeout) return "<timed out>";
    }
  }

  // Everything printed so far, up to what is in the pipe now.
  std::string allOutput() {
    std::lock_guard<std::mutex> lock(mutex);
    drainLocked();
    return everything;
  }

  pid_t pid = -1;
  int port = 0;

private:
  void readLoop() {
    for (;;) {
      struct pollfd p = {outFd, POLLIN, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) return;
      std::lock_guard<std::mutex> lock(mutex);
      drainLocked();
      if (ended) return;
    }
  }

  // Takes in what the pipe holds (the mutex held); at its end the output
  // has ended.
  void drainLocked() {
    char buf[4096];
    bool grew = false;
    while (!ended) {
      ssize_t n = read(outFd, buf, sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) {
        if (!cur.empty()) lines.push_back(cur);
        ended = true;
        grew = true;
        break;
      }
      everything.append(buf, (size_t)n);
      for (ssize_t i = 0; i < n; i++) {
        if (buf[i] == '\n') {
          lines.push_back(cur);
          cur.clear();
        } else if (buf[i] != '\r') {
          cur += buf[i];
        }
      }
      grew = true;
    }
    if (grew) cond.notify_all();
  }

  int stdinFd = -1;
  int outFd = -1;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<std::string> lines;
  std::string everything;
  // The last line, while its end has not come.
  std::string cur;
  bool ended = false;
};

// openssl s_server on 127.0.0.1 with a certificate of the test PKI (the
// intermediate, or the chain file named, sent along) and further options.
inline std::unique_ptr<PeerProcess> startOpensslServer(const std::string& dir,
                                                       const std::string& cert,
                                                       const std::vector<std::string>& extra,
                                                       const char* cwd = nullptr,
                                                       const std::string& chain = "int") {
  std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:0",
                                   "-cert", dir + "/" + cert + ".pem",
                                   "-key", dir + "/" + cert + ".key",
                                   "-cert_chain", dir + "/" + chain + ".pem"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto p = std::make_unique<PeerProcess>(argv, cwd);
  std::string port = p->waitLine("ACCEPT 127.0.0.1:");
  p->port = atoi(port.c_str());
  EXPECT_GT(p->port, 0) << p->allOutput();
  return p;
}

// testdata/ssl/tls_server.py with a certificate of the test PKI.
inline std::unique_ptr<PeerProcess> startPythonServer(const std::string& dir,
                                                      const std::string& cert,
                                                      const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"python3", std::string(ZZ_SOURCE_DIR) + "/testdata/ssl/tls_server.py",
                                   "--cert", dir + "/" + cert + ".pem",
                                   "--key", dir + "/" + cert + ".key",
                                   "--chain", dir + "/int.pem"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto p = std::make_unique<PeerProcess>(argv);
  p->port = atoi(p->waitLine("PORT ").c_str());
  EXPECT_GT(p->port, 0) << p->allOutput();
  return p;
}

} // namespace ssltest
