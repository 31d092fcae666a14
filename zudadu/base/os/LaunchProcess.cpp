/*
 * Starts child programs by fork and execve with chosen descriptors, environment, user and degree
 * of detachment, and then waits for, monitors or reads from them. Callers fill the configuration
 * and the redirections first, then start() turns both into a ChildPlan before forking. The child
 * carries out that plan in runChild and reports failure over an error pipe, whose silent closing
 * tells the parent that the launch worked. After that the held pid belongs to this object until
 * wait, monitor or a higher detach level takes it over. The static helpers at the end wrap this
 * sequence for common cases.
 */
#include "zudadu/base/os/LaunchProcess.h"

#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/os/Elevate.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/os/SignalHandler.h"
#include "zudadu/base/os/UnixUtil.h"
#include "zudadu/base/plat/CommandLine.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/rdr/FdInStream.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace os {

static plat::LogSrc vlog("LaunchProcess");

// The fuzz build (ZZ_FUZZ) starts no program: whatever request a fuzz
// target feeds in, the launch fails as a start failure would.
static void refuseInFuzzBuild([[maybe_unused]] const char* name) {
#ifdef ZZ_NO_LAUNCH
  throw LaunchFailed("Not starting %s: this build starts no programs", name);
#endif
}

LaunchFailed::LaunchFailed(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(message, sizeof message, fmt, ap);
  va_end(ap);
  setTypeName("LaunchFailed");
}

namespace {

// Everything the child needs, prepared before the fork: the child only
// reads it and makes system calls.
struct ChildPlan {
  SignalHandler::MaskState mask;
  std::vector<int> closeFds;
  std::vector<std::pair<int, int>> pairs;  // (child fd, parent fd)
  // Starts at 2 so that parked descriptors land above the standard streams even when nothing is
  // redirected.
  int highest = 2;
  int errFd = -1;
  int closeFrom = -1;
  std::set<int> keepOpen;  // survivors of closeFrom (the error pipe)
  std::vector<char*> argv;
  std::vector<char*> envp;
  char execText[256];  // as much as the error record and the message hold
  LaunchProcess* lp = nullptr;
  LaunchProcess::ChildHook* hook = nullptr;
};

// errno is read before any other call can change it. _exit skips the exit handlers and stdio
// flushing inherited from the parent, which would otherwise run twice.
[[noreturn]] void childFail(int errFd, const char* text) {
  LaunchProcess::writeChildError(errFd, errno, text);
  _exit(1);
}

bool fdIsOpen(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0;
}

// Runs with the signals start() blocked before the fork. Handlers go back to their defaults before
// the mask is restored, so none of the parent's handlers can run in the child.
[[noreturn]] void runChild(ChildPlan& p) {
  SignalHandler::resetToDefault(p.mask);
  if (p.mask.active) pthread_sigmask(SIG_SETMASK, &p.mask.previous, nullptr);
  for (int fd : p.closeFds) close(fd);

  // A parent descriptor that another pair's child descriptor will
  // overwrite is first parked above every number in use.
  int next = p.highest + 1;
  // Example: pairs (0,1) and (1,0) with highest 7 swap two descriptors. Copying 1 onto 0 directly
  // would lose the old 0, so parent 1 is parked on 8 and parent 0 on 9, if those are free, and the
  // next loop copies 8 onto 0 and 9 onto 1. Pairs with equal numbers need no copy, and since child
  // numbers are unique nothing overwrites them.
  for (size_t i = 0; i < p.pairs.size(); i++) {
    auto& pr = p.pairs[i];
    if (pr.first == pr.second) continue;
    bool clobbered = false;
    for (size_t j = 0; j < p.pairs.size(); j++)
      if (j != i && p.pairs[j].first != p.pairs[j].second && p.pairs[j].first == pr.second)
        clobbered = true;
    if (!clobbered) continue;
    while (fdIsOpen(next)) next++;
    if (!dupOntoNoThrow(pr.second, next)) childFail(p.errFd, "dup2");
    pr.second = next++;
  }
  for (auto& pr : p.pairs)
    if (pr.first != pr.second && !dupOntoNoThrow(pr.second, pr.first)) childFail(p.errFd, "dup2");
  for (auto& pr : p.pairs)
    if (pr.first != pr.second) close(pr.second);
  // A pair whose two numbers were equal was never duplicated and may still carry the close-on-exec
  // flag it was opened with. Without this step execve would close it.
  for (auto& pr : p.pairs)
    if (!setInheritableNoThrow(pr.first, true)) childFail(p.errFd, "fcntl");
  // The error pipe has to survive this sweep, or a failing hook or execve could not be told from a
  // successful start.
  if (p.closeFrom >= 0) closeFdsFromExcept(p.closeFrom, p.keepOpen);
  if (p.hook) p.hook->preExec(p.lp, p.errFd);
  // Only the terminating null is in argv, so there is no program to run: the hook was the child's
  // whole work and the child ends with status 0.
  if (p.argv.size() <= 1) _exit(0);
  resetInChild(true);
  execve(p.argv[0], p.argv.data(), p.envp.data());
  childFail(p.errFd, p.execText);
}

// Restores the signal mask when the parent leaves start().
struct MaskGuard {
  // In the child this destructor does not run, because runChild never returns; the child restores
  // the mask itself.
  SignalHandler::MaskState& state;
  ~MaskGuard() { SignalHandler::getInstance()->restoreSignals(state); }
};

// Close-on-exec keeps the parent's descriptor from leaking into other programs; only the child's
// copy is made inheritable. A file created here is readable and writable by its owner alone.
int openFile(bool input, const char* path, bool append) {
  int flags = O_CLOEXEC | (input ? O_RDONLY : (O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC)));
  int fd;
  do {
    fd = open(path, flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw plat::SystemExceptionFmt("open(%s)", errno, path);
  return fd;
}

} // namespace

LaunchProcess::LaunchProcess(const std::vector<const char*>& args) {
  for (const char* a : args) cfg.args.emplace_back(a);
}

// With detach level 1 a child that is still running goes to the background reaper, so it neither
// blocks this destructor nor stays a zombie. Exceptions are logged because they must not leave a
// destructor. Redirections still listed here were never consumed by a start and are closed.
LaunchProcess::~LaunchProcess() {
  if (cfg.dl == 1 && child.held()) {
    try {
      if (!child.reap(nullptr, WNOHANG)) reapInBackground(child.release());
    } catch (plat::Exception& e) {
      char buf[256];
      vlog.error("%s", plat::formatException(buf, e));
    }
  }
  for (auto& r : redirects) close(r.second);
  redirects.clear();
  // child (PidCleanup) reaps what is left without blocking a loop.
}

// Record layout: the errno in four bytes, highest first, one length byte, then up to 255 bytes of
// text. Errno 2 with "dup2" gives 0 0 0 2 4 d u p 2, nine bytes. It runs between fork and exec, so
// it uses a stack buffer and allocates nothing.
void LaunchProcess::writeChildError(int fd, int err, const char* text) {
  unsigned char rec[4 + 1 + 255];
  unsigned u = (unsigned)err;
  rec[0] = (unsigned char)(u >> 24);
  rec[1] = (unsigned char)(u >> 16);
  rec[2] = (unsigned char)(u >> 8);
  rec[3] = (unsigned char)u;
  size_t len = 0;
  if (text)
    while (len < 255 && text[len]) len++;
  rec[4] = (unsigned char)len;
  memcpy(rec + 5, text, len);
  (void)writeAllNoThrow(fd, rec, 5 + len);
}

// --- redirections

void LaunchProcess::redirectFd(int childFd, int parentFd) {
  // The map owns parentFd from here on. Redirecting the same child descriptor again closes the
  // earlier parent descriptor, unless it is the very one being registered.
  auto i = redirects.find(childFd);
  if (i != redirects.end()) {
    if (i->second != parentFd) close(i->second);
    i->second = parentFd;
    return;
  }
  redirects[childFd] = parentFd;
}

void LaunchProcess::redirectFile(bool input, int childFd, const char* path, bool append) {
  redirectFd(childFd, openFile(input, path, append));
}

void LaunchProcess::redirectDup2(int fromChildFd, int toChildFd) {
  auto i = redirects.find(fromChildFd);
  if (i == redirects.end()) {
    vlog.error("redirectDup2: fd %d not redirected", fromChildFd);
    PLAT_ASSERT_TEXT(false, "i != childDup.end()");
  }
  // Every map entry is closed on its own, so the second child descriptor needs a duplicate;
  // sharing one number would close it twice.
  int fd = fcntl(i->second, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throw plat::SystemException("dup", errno);
  redirectFd(toChildFd, fd);
}

// The file is opened once and then duplicated, so both streams share one file position and do not
// overwrite each other's output.
void LaunchProcess::redirectStdoutAndStderr(const char* path, bool append) {
  redirectFile(false, 1, path, append);
  redirectDup2(1, 2);
}

// The child's end goes to the redirections and the returned end belongs to the caller. A negative
// *childFd means any number will do: the child's end keeps its own number, which is stored back
// for the caller to pass on.
int LaunchProcess::redirectPipe(bool parentWrites, int* childFd) {
  int fds[2];
  makePipe(fds);
  int parentEnd = parentWrites ? fds[1] : fds[0];
  int childEnd = parentWrites ? fds[0] : fds[1];
  if (*childFd < 0) *childFd = childEnd;
  redirectFd(*childFd, childEnd);
  return parentEnd;
}

int LaunchProcess::redirectSocket(int* childFd) {
  int fds[2];
  makeSocketPair(fds);
  if (*childFd < 0) *childFd = fds[1];
  redirectFd(*childFd, fds[1]);
  return fds[0];
}

// For {0, 1} the child reads and writes the same socket end on both descriptors. An empty list
// makes no socket and gives -1. If a duplicate fails, the parent's end is closed here because the
// caller has not received it yet.
int LaunchProcess::socketFor(const std::vector<int>& childFds) {
  if (childFds.empty()) return -1;
  int c = childFds[0];
  int parentEnd = redirectSocket(&c);
  try {
    for (size_t i = 1; i < childFds.size(); i++) redirectDup2(childFds[0], childFds[i]);
  } catch (...) {
    close(parentEnd);
    throw;
  }
  return parentEnd;
}

// --- start

bool LaunchProcess::start() {
  PLAT_ASSERT(!used);
  if (!cfg.args.empty()) {
    // execve does not search PATH, so the name must be absolute before the command is wrapped for
    // elevation or another user.
    if (cfg.searchPath) {
      plat::String found = findInPath(cfg.args[0].c_str(), true);
      if (found.length() == 0)
        throw plat::SystemExceptionFmt("%s does not exist or is not executable", ENOENT,
                                       cfg.args[0].c_str());
      cfg.args[0] = std::move(found);
    }
    PLAT_ASSERT_TEXT(cfg.args[0].c_str()[0] == '/', "isAbsolutePath(cfg.args[0])");
  }
  // Set only after the lookup, so a program that was not found leaves the object startable. Below
  // this point the arguments may be wrapped in place, and a second run would wrap them again.
  used = true;
  if (cfg.elevate && geteuid() != 0)
    elevateKind_ = getElevateProg(cfg.args, cfg.elevateTitle.get());
  // Puts a helper in front of the command. With uid 1000 and /bin/ls -l, the arguments become:
  // helper, -setuidhelper, 1000, /bin/ls, -l. The helper is the own executable or, when that is
  // not asked for, the command's own program. A uid of 0 means no change of user.
  if (cfg.runAsUid != 0) {
    PLAT_ASSERT_TEXT(getuid() == 0 && geteuid() == 0, "getuid() == 0 && geteuid() == 0");
    plat::String helper = cfg.useOwnExeAsHelper || cfg.args.empty()
                            ? plat::String(getOwnExePath())
                            : plat::String(cfg.args[0].c_str());
    char uid[16];
    snprintf(uid, sizeof uid, "%u", (unsigned)cfg.runAsUid);
    std::vector<plat::String> front;
    front.push_back(std::move(helper));
    front.emplace_back("-setuidhelper");
    front.emplace_back(uid);
    for (plat::String& a : cfg.args) front.push_back(std::move(a));
    cfg.args = std::move(front);
  }
  // Points into cfg.args[0], as plan.argv below points into all the arguments, so cfg.args must
  // not change until start() is done.
  const char* name = cfg.args.empty() ? "<forked>" : cfg.args[0].c_str();

  if (vlog.wants(plat::LogLevelDebug)) {
    plat::DString line;
    for (const plat::String& a : cfg.args) plat::appendQuotedArg(line, a.c_str());
    vlog.debug("Launching %s", line.c_str());
  }
  refuseInFuzzBuild(name);

  ChildPlan plan;
  plan.lp = this;
  plan.hook = childHook;
  for (plat::String& a : cfg.args) plan.argv.push_back(a.buf());
  plan.argv.push_back(nullptr);
  if (!cfg.args.empty())
    snprintf(plan.execText, sizeof plan.execText, "execve(%s)", cfg.args[0].c_str());
  else
    plan.execText[0] = 0;

  // The environment, sorted by name: the configured variables, then the
  // inherited ones not set or dropped here.
  std::map<plat::String, plat::String, StrLess> env;
  // Configured variables go in first and win. With LANG=C configured and LANG also in unsetEnv,
  // the child still gets LANG=C, since unsetEnv drops only inherited values.
  for (const auto& kv : cfg.env) env.emplace(kv.first, kv.second);
  if (!cfg.clearEnv && environ) {
    for (char** e = environ; *e; e++) {
      const char* eq = strchr(*e, '=');
      if (!eq) continue;
      plat::String varName(*e, (int)(eq - *e));
      if (env.count(varName)) continue;
      bool dropped = false;
      for (const plat::String& u : cfg.unsetEnv)
        if (strcmp(u.c_str(), varName.c_str()) == 0) dropped = true;
      if (dropped) continue;
      env.emplace(std::move(varName), plat::String(eq + 1));
    }
  }
  std::vector<plat::String> envStrs;
  envStrs.reserve(env.size());
  for (const auto& kv : env) {
    plat::DString s;
    s.append(kv.first.c_str());
    s.append("=");
    s.append(kv.second.c_str());
    envStrs.emplace_back(s.c_str());
  }
  // The pointers are taken once the vector is complete, so no later growth can move the strings.
  // envStrs has to live until the fork.
  for (plat::String& s : envStrs) plan.envp.push_back(s.buf());
  plan.envp.push_back(nullptr);

  // Standard error gets no default: unless it is redirected or closed, the child shares the
  // parent's.
  if (!redirects.count(0)) redirectFile(true, 0, "/dev/null", false);
  if (!redirects.count(1)) redirectFile(false, 1, "/dev/null", false);

  int errFds[2];
  makePipe(errFds);
  rdr::FdInStreamOwn errIn(errFds[0]);  // closes the reading end
  int errW = errFds[1];
  int maxChild = -1;
  for (auto& r : redirects) maxChild = r.first > maxChild ? r.first : maxChild;
  // With child descriptors 0, 1 and 9 and the pipe on 7, the writing end moves to 10 or higher.
  // Otherwise a redirection could overwrite it and the child would lose its way to report.
  if (errW <= maxChild) {
    // Keep the error pipe clear of every child descriptor.
    int moved = fcntl(errW, F_DUPFD_CLOEXEC, maxChild + 1);
    int e = errno;
    close(errW);
    if (moved < 0) throw plat::SystemException("dup", e);
    errW = moved;
  }
  plan.errFd = errW;
  plan.closeFrom = cfg.closeFdsFrom;
  if (cfg.closeFdsFrom >= 0 && errW >= cfg.closeFdsFrom) plan.keepOpen.insert(errW);

  for (int fd : closeSet) {
    plan.closeFds.push_back(fd);
    if (fd > plan.highest) plan.highest = fd;
  }
  for (auto& r : redirects) {
    plan.pairs.emplace_back(r.first, r.second);
    if (r.first > plan.highest) plan.highest = r.first;
    if (r.second > plan.highest) plan.highest = r.second;
  }
  if (errW > plan.highest) plan.highest = errW;
  if (errFds[0] > plan.highest) plan.highest = errFds[0];

  // Blocked before the fork, so no signal can reach a parent handler inside the child before
  // runChild has reset it.
  SignalHandler::getInstance()->blockSignals(plan.mask);
  MaskGuard maskGuard{plan.mask};

  // At level 2 and above no pid is kept, so the process cannot be killed or waited for through
  // this object; only the error pipe tells how its start went.
  if (cfg.dl >= 2) {
    bool inGrandchild;
    try {
      inGrandchild = detachedFork(errW);
    } catch (...) {
      close(errW);
      throw;
    }
    if (inGrandchild) runChild(plan);
  } else {
    pid_t pid = fork();
    if (pid < 0) {
      int e = errno;
      close(errW);
      throw plat::SystemException("fork", e);
    }
    if (pid == 0) runChild(plan);
    child.pid = pid;
    child.name.assign(name);
  }

  // Parent.
  for (auto& r : redirects) close(r.second);
  redirects.clear();
  // The parent's copy must go before reading, or the read below would never see the end of the
  // pipe.
  close(errW);

  unsigned char rec[512];
  size_t got = 0;
  int readErr = 0;
  int fd = errIn.getFd();
  // Blocks until execve or the child's exit closes the pipe. Without a program to execute, that
  // means until the hook is done or has closed its descriptor. The longest record is 260 bytes, so
  // the buffer holds a complete one.
  for (;;) {
    ssize_t n = read(fd, rec + got, sizeof rec - got);
    if (n > 0) {
      got += (size_t)n;
      if (got == sizeof rec) break;
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    readErr = errno;
    break;
  }
  if (readErr == 0 && got == 0) return true;  // the error pipe closed on exec

  // Any report, an incomplete one or a failure to read it is a failed
  // launch: the child is killed and reaped, never left running unwatched.
  if (child.held()) {
    ::kill(child.pid, SIGKILL);
    // SIGKILL was just sent, so the blocking reap ends soon. Its own failure is swallowed to let
    // the launch error below reach the caller.
    try {
      child.reap(nullptr, 0);
    } catch (plat::Exception&) {
    }
  }
  if (readErr != 0) {
    vlog.error("reading the error report of %s failed", name);
    throw plat::SystemException("read(error pipe)", readErr);
  }
  // The first test makes the length byte valid to read. Seven bytes received with a length of 4
  // fall short of the nine needed and count as incomplete.
  if (got >= 5 && got >= 5 + (size_t)rec[4]) {
    int err = (int)(((unsigned)rec[0] << 24) | ((unsigned)rec[1] << 16) |
                    ((unsigned)rec[2] << 8) | (unsigned)rec[3]);
    char text[256];
    memcpy(text, rec + 5, rec[4]);
    text[rec[4]] = 0;
    throw plat::SystemException(text, err);
  }
  throw LaunchFailed("Incomplete error report from the child process of %s", name);
}

io::FdIo* LaunchProcess::startWithSocket(const std::vector<int>& childFds) {
  int fd = socketFor(childFds);
  try {
    start();
  } catch (...) {
    if (fd >= 0) close(fd);
    throw;
  }
  return new io::FdIo(fd, true);
}

// --- after start

bool LaunchProcess::wait(int* code, int timeoutMs) {
  // A child that was detached or handed to a monitor is no longer held and throws here. On a
  // timeout the result is false and *code stays untouched.
  if (!child.held()) throw plat::Exception("LaunchProcess: process detached or not started");
  int status = 0;
  if (!ProcessMonitor::waitForExit(child, &status, timeoutMs)) return false;
  if (code) *code = exitCodeFromStatus(status);
  return true;
}

std::unique_ptr<ProcessMonitor> LaunchProcess::monitor(ProcessMonitor::Callback* callback) {
  if (!child.held()) throw plat::Exception("LaunchProcess: process detached or not started");
  // The monitor is built before the pid is released, so if building it throws, this object still
  // owns the child.
  auto m = std::make_unique<ProcessMonitor>(child.pid, callback, child.name.c_str());
  child.release();
  cfg.dl = 2;
  return m;
}

void LaunchProcess::setDetachLevel(uint32_t level) {
  // The level can only rise, because a child already given away cannot be taken back.
  PLAT_ASSERT_TEXT(level >= cfg.dl, "dl >= cfg.dl");
  cfg.dl = level;
  if (level >= 2 && child.held()) reapInBackground(child.release());
}

plat::DString LaunchProcess::runAndReadOutput(int* code, int timeoutMs) {
  redirectFile(false, 2, "/dev/null", false);
  int readFd = redirectPipe(false, 1);
  rdr::FdInStreamOwn pipeIn(readFd);  // closes the reading end
  start();

  // The clock counts 10000 units per millisecond. The remainder is rounded up, so 15000 units give
  // 2 ms and a last fraction still gives 1 instead of timing out early. A negative timeout means
  // no limit.
  int64_t deadline =
    timeoutMs >= 0 ? plat::monotonicNow() + (int64_t)timeoutMs * 10000 : INT64_MAX;
  auto remainingMs = [&]() -> int {
    if (timeoutMs < 0) return -1;
    int64_t left = (deadline - plat::monotonicNow() + 9999) / 10000;
    return left < 0 ? 0 : (int)left;
  };

  plat::DString out;
  bool timedOut = false;
  char buf[4096];
  for (;;) {
    if (timeoutMs >= 0 && !rdr::waitFd(readFd, false, remainingMs())) {
      timedOut = true;
      break;
    }
    ssize_t n = read(readFd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, (int)n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    int e = errno;
    if (child.held()) ::kill(child.pid, SIGKILL);
    throw plat::SystemException("read", e);
  }
  // The end of output is not the end of the process, so the exit is awaited with whatever time
  // remains. On a timeout the child is killed and the output read so far is discarded.
  if (!timedOut && wait(code, remainingMs())) return out;
  if (child.held()) {
    ::kill(child.pid, SIGKILL);
    child.cleanUp();
  }
  throw plat::TimedOut("Timed out waiting for process to exit");
}

// The default configuration of args with the parent's standard output,
// started.
static void startPlain(LaunchProcess& lp, const std::vector<plat::String>& args) {
  lp.cfg.args = args;
  // A duplicate is passed because start() closes the parent side of each redirection; passing 1
  // itself would close the caller's own standard output.
  lp.redirectFd(1, dupCloseOnExec(1));
  lp.start();
}

int LaunchProcess::runAndWait(const std::vector<plat::String>& args) {
  LaunchProcess lp;
  startPlain(lp, args);
  int code = -1;
  lp.wait(&code, -1);
  return code;
}

std::unique_ptr<ProcessMonitor> LaunchProcess::runAndMonitor(const std::vector<plat::String>& args,
                                                             ProcessMonitor::Callback* callback) {
  LaunchProcess lp;
  startPlain(lp, args);
  // The monitor takes the pid along, so destroying the local object leaves the process running.
  return lp.monitor(callback);
}

// The caller owns the returned writing end, and closing it gives the program the end of its input.
// The process is detached, so its exit status is not available.
int LaunchProcess::startWithStdinPipe(const std::vector<plat::String>& args) {
  LaunchProcess lp;
  lp.cfg.args = args;
  lp.cfg.dl = 2;
  int w = lp.redirectPipe(true, 0);
  try {
    lp.start();
  } catch (...) {
    close(w);
    throw;
  }
  return w;
}

// Returns true in the detached grandchild and false in the caller. The middle process opens a new
// session and exits at once, so the grandchild is adopted by the system, is not a session leader
// and cannot gain a controlling terminal by accident. A failed second fork does not throw in the
// caller: it is written to errorFd, or to standard error when that is negative.
bool LaunchProcess::detachedFork(int errorFd) {
  refuseInFuzzBuild("a detached process");
  pid_t pid = fork();
  if (pid < 0) throw plat::SystemException("fork", errno);
  if (pid == 0) {
    setsid();
    pid_t second = fork();
    if (second < 0) {
      int e = errno;
      if (errorFd >= 0) {
        writeChildError(errorFd, e, "fork");
      } else {
        const char* prefix = "fork error ";
        const char* reason = strerror(e);
        writeAllNoThrow(2, prefix, strlen(prefix));
        writeAllNoThrow(2, reason, strlen(reason));
        writeAllNoThrow(2, "\n", 1);
      }
      _exit(1);
    }
    if (second > 0) _exit(0);
    return true;
  }
  // Reaps the short-lived middle process, which would otherwise remain a zombie.
  int st = 0;
  pid_t rv;
  do {
    rv = waitpid(pid, &st, 0);
  } while (rv < 0 && errno == EINTR);
  PLAT_ASSERT(rv > 0);
  return false;
}

} // namespace os
