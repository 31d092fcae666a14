#pragma once
// Helpers of the signal, process and launch tests: running a case in a
// forked process (signal handlers and the background reaper are
// process-wide and stay installed), turning the loop until a condition
// holds, and polling with a deadline.

#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Time.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <poll.h>
#include <sstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace proctest {

inline int64_t nowMs() { return plat::monotonicNow() / 10000; }

// Runs fn in a forked process; fn returns "" on success or the text of the
// first failed check. Returns that text, or a description of how the
// process failed. The process is killed when it takes longer than
// timeoutMs.
inline std::string isolated(const std::function<std::string()>& fn, int timeoutMs = 15000) {
  int p[2];
  if (pipe(p) != 0) return "pipe failed";
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(p[0]);
    std::string r;
    try {
      r = fn();
    } catch (plat::Exception& e) {
      char buf[256];
      r = std::string("exception: ") + plat::formatException(buf, e);
    } catch (...) {
      r = "unknown exception";
    }
    size_t done = 0;
    while (done < r.size()) {
      ssize_t n = write(p[1], r.data() + done, r.size() - done);
      if (n <= 0) break;
      done += (size_t)n;
    }
    _exit(0);
  }
  close(p[1]);
  std::string msg;
  int64_t deadline = nowMs() + timeoutMs;
  bool timedOut = false;
  for (;;) {
    int64_t left = deadline - nowMs();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    struct pollfd pf = {p[0], POLLIN, 0};
    int r = poll(&pf, 1, (int)left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[512];
    ssize_t n = read(p[0], buf, sizeof buf);
    if (n > 0) {
      msg.append(buf, (size_t)n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(p[0]);
  if (timedOut) kill(pid, SIGKILL);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) return "case timed out " + msg;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
    return "case process failed (status " + std::to_string(st) + ") " + msg;
  return msg;
}

// For a case about where programs lie (root, inside isolated): the calling
// process gets mounts of its own, with /tmp a new tmpfs of root's, mode
// 0755, so that folders made there are judged by their own owners and
// modes, wherever the checkout lies; with usrBin, /usr/bin an overlay
// whose changes go to that /tmp. Nothing outside the process changes.
// "" or what failed.
inline std::string privateTmp(bool usrBin = false) {
  if (unshare(CLONE_NEWNS) != 0) return "unshare: " + std::string(strerror(errno));
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "private mounts";
  if (mount("casetmp", "/tmp", "tmpfs", 0, "mode=0755") != 0) return "tmpfs on /tmp";
  if (!usrBin) return "";
  if (mkdir("/tmp/.usrbin", 0700) != 0 || mkdir("/tmp/.usrbin/up", 0755) != 0 ||
      mkdir("/tmp/.usrbin/work", 0700) != 0)
    return "overlay folders";
  if (mount("casebin", "/usr/bin", "overlay", 0,
            "lowerdir=/usr/bin,upperdir=/tmp/.usrbin/up,workdir=/tmp/.usrbin/work") != 0)
    return "overlay on /usr/bin: " + std::string(strerror(errno));
  return "";
}

// Turns the manager's loop until pred() holds or timeoutMs has passed.
// pred() is looked at again every few milliseconds too: what it waits for
// may be no event of the loop (a file another process writes).
template <typename Pred>
bool loopUntil(io::FdSelectManager& m, Pred pred, int timeoutMs = 10000) {
  int64_t deadline = nowMs() + timeoutMs;
  while (!pred()) {
    int64_t left = deadline - nowMs();
    if (left <= 0) return false;
    m.wait((int)std::min<int64_t>(left, 5));
  }
  return true;
}

// Polls pred() (no loop) until it holds or timeoutMs has passed.
template <typename Pred>
bool pollUntil(Pred pred, int timeoutMs = 10000) {
  int64_t deadline = nowMs() + timeoutMs;
  while (!pred()) {
    if (nowMs() > deadline) return false;
    poll(nullptr, 0, 2);
  }
  return true;
}

template <typename A, typename B>
std::string describe(const char* expr, const A& a, const B& b, int line) {
  std::ostringstream s;
  s << "line " << line << ": " << expr << ": " << a << " vs " << b;
  return s.str();
}

} // namespace proctest

// Checks inside an isolated case: return the failure text.
#define PT_CHECK(cond)                                                         \
  do {                                                                         \
    if (!(cond)) return "line " + std::to_string(__LINE__) + ": " #cond;       \
  } while (0)
#define PT_CHECK_EQ(a, b)                                                      \
  do {                                                                         \
    auto pt_a_ = (a);                                                          \
    auto pt_b_ = (b);                                                          \
    if (!(pt_a_ == pt_b_))                                                     \
      return proctest::describe(#a " == " #b, pt_a_, pt_b_, __LINE__);         \
  } while (0)
