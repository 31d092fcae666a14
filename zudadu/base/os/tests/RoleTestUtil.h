#pragma once
// Running one test of this program as an unprivileged user (uid/gid 65534
// through setpriv, or directly when already unprivileged): the "role"
// test skips itself unless ZZ_LPP_ROLE_DIR names its scratch directory.

#include "ProcTestUtil.h"
#include "zudadu/base/plat/Exception.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace launchtest {

inline std::string selfExe() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

// The message of the plat::Exception fn throws, or "<no exception>".
inline std::string messageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (plat::Exception& e) {
    return e.message;
  }
  return "<no exception>";
}

// text as far as a plat::Exception message holds it (a deep checkout path
// in it may be cut).
inline std::string fitted(const std::string& text) {
  return text.substr(0, plat::Exception::MessageSize - 1);
}

inline bool isRole() { return getenv("ZZ_LPP_ROLE_DIR") != nullptr; }
inline std::string roleDir() { return getenv("ZZ_LPP_ROLE_DIR"); }

// Runs one role test of this program as uid/gid 65534 (directly when
// already unprivileged, or when asUser is false: then only in a process of
// its own, so that process-wide launch state stays out of this one);
// returns "" when it passed, else its output. program: a copy of this
// program to run instead (where the role is about the program's path).
inline std::string runRoleAsUser(const std::string& role, const std::string& dir,
                                 bool asUser = true, const std::string& program = "") {
  int p[2];
  if (pipe(p) != 0) return "pipe";
  std::string exe = program.empty() ? selfExe() : program;
  std::string filter = "--gtest_filter=" + role;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    dup2(p[1], 2);
    close(p[0]);
    close(p[1]);
    setenv("ZZ_LPP_ROLE_DIR", dir.c_str(), 1);
    if (asUser && geteuid() == 0)
      execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
            exe.c_str(), filter.c_str(), (char*)nullptr);
    else
      execl(exe.c_str(), exe.c_str(), filter.c_str(), (char*)nullptr);
    _exit(127);
  }
  close(p[1]);
  std::string out;
  int64_t deadline = proctest::nowMs() + 120000;  // a hang (a loaded machine starts slowly)
  bool timedOut = false;
  for (;;) {
    int64_t left = deadline - proctest::nowMs();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    struct pollfd pf = {p[0], POLLIN, 0};
    int r = poll(&pf, 1, (int)left);
    if (r <= 0) continue;
    char buf[1024];
    ssize_t n = read(p[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, (size_t)n);
  }
  close(p[0]);
  if (timedOut) kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  if (timedOut) return "timed out:\n" + out;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return "role failed:\n" + out;
  if (out.find("[  PASSED  ] 1 test") == std::string::npos) return "role did not run:\n" + out;
  return "";
}

} // namespace launchtest
