// An Xvfb of the benchmark process's own (1280x1024x24; ZZ_BENCH_XVFB_ARGS
// adds arguments, "-extension MIT-SHM" for instance), ended at exit and
// when the process dies.
#pragma once

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline pid_t& xvfbPid() {
  static pid_t pid = -1;
  return pid;
}

inline void stopXvfb() {
  if (xvfbPid() > 0) {
    kill(xvfbPid(), SIGTERM);
    waitpid(xvfbPid(), nullptr, 0);
    xvfbPid() = -1;
  }
}

// Starts Xvfb with -displayfd and returns ":<n>" ("" when it did not
// start).
inline std::string startXvfb() {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-nolisten", "tcp",
                                     "-screen", "0", "1280x1024x24"};
    if (const char* extra = getenv("ZZ_BENCH_XVFB_ARGS")) {
      std::string e = extra;
      size_t p = 0;
      while (p < e.size()) {
        size_t q = e.find(' ', p);
        if (q == std::string::npos) q = e.size();
        if (q > p) args.push_back(e.substr(p, q - p));
        p = q + 1;
      }
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  xvfbPid() = pid;
  close(fds[1]);
  std::string num;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') num += c;
  close(fds[0]);
  static bool registered = (atexit(stopXvfb), true);
  (void)registered;
  return num.empty() ? "" : ":" + num;
}

} // namespace bench
