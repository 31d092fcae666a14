#pragma once
// os::LaunchProcess: starts one child program with fork and execve. It
// resolves the program, optionally puts the elevation command or the
// user-switching helper in front, builds the child's environment, wires
// descriptors (files, pipes, socket pairs, duplicates) and reports a failure
// of the child's set-up or of execve back through an error pipe, so that
// start() either returns with a running child or throws.
//
// The child between fork and exec makes system calls only: argument and
// environment vectors and descriptor tables are prepared before the fork.

#include "zudadu/base/os/Elevate.h"
#include "zudadu/base/os/ProcessMonitor.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace io {
class FdIo;
}

namespace os {

// plat::Exception with a printf-formatted message, tag "LaunchFailed".
class LaunchFailed : public plat::Exception {
public:
  explicit LaunchFailed(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// Elevation refused or impossible; tag "ElevateCancelled".
class ElevateCancelled : public plat::Exception {
public:
  explicit ElevateCancelled(const char* text) : plat::Exception(text) {
    setTypeName("ElevateCancelled");
  }
};

class LaunchProcess {
public:
  struct StrLess {
    bool operator()(const plat::String& a, const plat::String& b) const {
      return strcmp(a.c_str(), b.c_str()) < 0;
    }
  };

  struct Config {
    std::vector<plat::String> args;  // args[0]: the program
    // 0 plain; 1 a still-running child is reaped in the background when
    // the object is destroyed; 2 detached (double fork, no pid kept).
    uint32_t dl = 0;
    bool elevate = false;          // through the elevation command (not as root)
    plat::String elevateTitle;     // window title for the elevation command
    std::vector<plat::String> extraArgs;  // for the launch pipes
    uint32_t runAsUid = 0;         // not 0: through the user-switching helper
    bool useOwnExeAsHelper = true; // that helper is this program, else args[0]
    std::map<plat::String, plat::String, StrLess> env;  // variables to set
    std::vector<plat::String> unsetEnv;  // inherited variables to drop
    bool clearEnv = false;         // start from an empty environment
    int closeFdsFrom = -1;         // >= 0: the child closes every fd from it
    bool noPipeArg = false;        // launch pipes only
    bool searchPath = false;       // resolve args[0] through PATH
  };

  // Called in the child just before exec (after the descriptors are set).
  // It must make system calls only; a failure is reported by writing a
  // record with writeChildError to errorFd and calling _exit.
  class ChildHook {
  public:
    virtual ~ChildHook() = default;
    virtual void preExec(LaunchProcess* lp, int errorFd) = 0;
  };

  LaunchProcess() = default;
  explicit LaunchProcess(Config config) : cfg(std::move(config)) {}
  explicit LaunchProcess(const std::vector<const char*>& args);
  // At detach level 1 a held child goes to the background reaper; closes
  // the parent descriptors of every redirection; a child still held is
  // reaped without ever blocking a thread that runs a loop (a running one
  // goes to the background reaper).
  ~LaunchProcess();
  LaunchProcess(const LaunchProcess&) = delete;
  LaunchProcess& operator=(const LaunchProcess&) = delete;

  Config cfg;
  ChildHook* childHook = nullptr;

  // Redirections, all before start(). Parent descriptors handed in become
  // the object's and are closed by start() or the destructor.
  // input: read-only; output: write-only, created (mode 0600), appended or
  // truncated. Failure throws plat::SystemException "open(<path>)".
  void redirectFile(bool input, int childFd, const char* path, bool append);
  void redirectFd(int childFd, int parentFd);
  // Maps to toChildFd a duplicate of the descriptor mapped to fromChildFd,
  // which must exist (fatal assertion otherwise).
  void redirectDup2(int fromChildFd, int toChildFd);
  void redirectStdoutAndStderr(const char* path, bool append);
  // A pipe whose child end becomes *childFd (its own number when *childFd
  // is negative; the number is then stored back). Returns the parent's end
  // (the caller's), which the child does not keep.
  int redirectPipe(bool parentWrites, int* childFd);
  int redirectPipe(bool parentWrites, int childFd) { return redirectPipe(parentWrites, &childFd); }
  // The same with a socket pair.
  int redirectSocket(int* childFd);
  int redirectSocket(int childFd) { return redirectSocket(&childFd); }
  // One socket pair for the first listed child descriptor, duplicated onto
  // the others; returns the parent's end (the caller's; -1 for an empty
  // list).
  int socketFor(const std::vector<int>& childFds);
  // The child closes fd before the descriptors are wired.
  void closeInChild(int fd) { closeSet.insert(fd); }

  // Starts the child; returns true or throws (plat::SystemException with
  // the child's errno and text, e.g. "execve(<path>)", for failures in the
  // child).
  bool start();
  // Starts with one end of a socket pair on the listed child descriptors
  // and returns a connection over the other end; the caller owns it until
  // it calls shutdown (after which it deletes itself).
  io::FdIo* startWithSocket(const std::vector<int>& childFds);

  // False on time-out (timeoutMs < 0: no limit); code as
  // os::exitCodeFromStatus. Throws plat::Exception "LaunchProcess: process
  // detached or not started" when no pid is held.
  bool wait(int* code, int timeoutMs);
  // Hands the child to a new monitor; the object forgets it (detach level
  // 2). Same exception as wait without a pid.
  std::unique_ptr<ProcessMonitor> monitor(ProcessMonitor::Callback* callback);
  // The level may only rise; at 2 a held child goes to the background
  // reaper.
  void setDetachLevel(uint32_t level);

  // Standard error to "/dev/null", standard output collected until end of
  // stream, then the exit code. The whole run is bounded by timeoutMs (< 0:
  // none); past it the child is killed and plat::TimedOut "Timed out
  // waiting for process to exit" is thrown.
  plat::DString runAndReadOutput(int* code, int timeoutMs);

  pid_t getPid() const { return child.pid; }
  const char* getName() const { return child.name.c_str(); }
  // The elevation command start() put in front (none when cfg.elevate was
  // not set or the process is root).
  ElevateKind elevateKind() const { return elevateKind_; }

  // A default configuration of args (absolute program) with the parent's
  // standard output; starts it and waits without limit. Returns the code.
  static int runAndWait(const std::vector<plat::String>& args);
  // The same child, started without waiting: its exit code reaches
  // callback from the loop through the returned monitor (which needs the
  // thread's descriptor manager). Start failures throw as start().
  static std::unique_ptr<ProcessMonitor> runAndMonitor(const std::vector<plat::String>& args,
                                                       ProcessMonitor::Callback* callback);
  // Detached (level 2), standard input a pipe; returns the pipe's writing
  // end (the caller's).
  static int startWithStdinPipe(const std::vector<plat::String>& args);
  // Double fork: true in the grandchild (a new session whose parent has
  // gone), false in the caller once the intermediate process has ended.
  // Failure of the first fork throws "fork"; of the second is written to
  // errorFd (or standard error when errorFd < 0) and the intermediate
  // process exits 1.
  static bool detachedFork(int errorFd);

  // The error-pipe record: errno as 4 bytes big-endian, a length byte L
  // (255 for texts of 255 bytes or more), then L bytes of text. Makes only
  // system calls.
  static void writeChildError(int fd, int err, const char* text);

private:
  std::map<int, int> redirects;  // child fd -> parent fd (owned)
  std::set<int> closeSet;
  PidCleanup child;
  bool used = false;
  ElevateKind elevateKind_ = ElevateKind::none;
};

} // namespace os
