// Child exits reported from the loop, the background reaper and the
// polling wait. SIGCHLD handling is process-wide, so the cases that touch
// it run in their own forked process.

#include "ProcTestUtil.h"

#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/os/PidManager.h"
#include "zudadu/base/os/ProcessMonitor.h"
#include "zudadu/base/plat/SystemException.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>

namespace {

using proctest::isolated;
using proctest::loopUntil;
using proctest::nowMs;

// Counts the reports and keeps the last code. 1000 can be neither an exit status (0 to 255) nor a
// negated signal number, so a code that was not reported shows.
struct ExitRecorder : os::ProcessMonitor::Callback {
  void processExited(os::ProcessMonitor*, int c) override {
    calls++;
    code = c;
  }
  int calls = 0;
  int code = 1000;
};

// Forks a child that exits with exitCode at once or, with waitForever, stays until a signal kills
// it. A failed fork returns -1 to the caller.
pid_t forkChild(int exitCode, bool waitForever) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (waitForever)
      for (;;) pause();
    // _exit, not exit: the child must not run the exit handlers or flush the stdio buffers it
    // copied from the test process.
    _exit(exitCode);
  }
  return pid;
}

// The child is a zombie: ended, not yet reaped.
bool isZombie(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return false;
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  // The line reads like "123 (sleep) Z 1 ...". The name in parentheses may itself hold blanks or a
  // ')', so the state is looked for after the last one.
  const char* close = strrchr(buf, ')');
  return close && close[1] == ' ' && close[2] == 'Z';
}

// waitpid fails with ECHILD once the pid is no longer a child of this process. A running child
// gives 0, so false. Asked about a zombie, this call reaps it itself and returns false, so ask
// only when the reaping should be over.
bool reapedAlready(pid_t pid) {
  int st;
  return waitpid(pid, &st, WNOHANG) < 0 && errno == ECHILD;
}

TEST(ProcessMonitor, ExitCodeAndSignalReportedExactlyOnce) {
  EXPECT_EQ("", isolated([] {
    io::FdSelectManager m;
    // Exit status 3.
    ExitRecorder rec;
    pid_t pid = forkChild(3, false);
    os::ProcessMonitor mon(pid, &rec, "three");
    PT_CHECK(loopUntil(m, [&] { return rec.calls > 0; }));
    PT_CHECK_EQ(rec.code, 3);
    // After the report the monitor no longer holds the pid, which the system may give to another
    // process.
    PT_CHECK_EQ(mon.getPid(), -1);
    // More SIGCHLD passes report nothing more.
    for (int i = 0; i < 3; i++) {
      // A SIGCHLD with no newly ended child behind it: the pass must not report the old exit
      // again.
      raise(SIGCHLD);
      m.wait(0);
    }
    PT_CHECK_EQ(rec.calls, 1);

    // Killed by signal 9.
    ExitRecorder rec9;
    pid_t pid9 = forkChild(0, true);
    os::ProcessMonitor mon9(pid9, &rec9, "nine");
    // One pass without blocking: the child still runs, so nothing may be reported yet.
    m.wait(0);
    PT_CHECK_EQ(rec9.calls, 0);
    mon9.kill(SIGKILL);
    PT_CHECK(loopUntil(m, [&] { return rec9.calls > 0; }));
    raise(SIGCHLD);
    m.wait(0);
    m.wait(0);
    PT_CHECK_EQ(rec9.calls, 1);
    // Death by a signal is reported as the negated signal number, which keeps it apart from exit
    // statuses.
    PT_CHECK_EQ(rec9.code, -9);
    PT_CHECK_EQ(rec.calls, 1);
    return std::string();
  }));
}

TEST(ProcessMonitor, ChildEndedBeforeMonitorIsReportedWithoutSignal) {
  EXPECT_EQ("", isolated([] {
    io::FdSelectManager m;
    pid_t pid = forkChild(5, false);
    // Waiting for the zombie makes sure the child's SIGCHLD is past before the monitor is made.
    // Otherwise the child might end later and the signal, not the monitor's own look, would bring
    // the report.
    PT_CHECK(proctest::pollUntil([&] { return isZombie(pid); }));
    ExitRecorder rec;
    os::ProcessMonitor mon(pid, &rec, "early");
    PT_CHECK(loopUntil(m, [&] { return rec.calls > 0; }));
    PT_CHECK_EQ(rec.code, 5);
    return std::string();
  }));
}

// Deletes the monitor from within its own callback. The fields belong to the recorder, so setting
// deleted afterwards is valid, and it tells that the destructor has returned.
struct DeletingRecorder : os::ProcessMonitor::Callback {
  void processExited(os::ProcessMonitor* mon, int c) override {
    code = c;
    delete mon;
    deleted = true;
  }
  int code = 1000;
  bool deleted = false;
};

TEST(ProcessMonitor, CallbackMayDeleteTheMonitor) {
  EXPECT_EQ("", isolated([] {
    io::FdSelectManager m;
    DeletingRecorder rec;
    ExitRecorder other;
    pid_t pid = forkChild(7, false);
    pid_t otherPid = forkChild(0, true);
    // On the heap with no owner kept here: the callback deletes it.
    new os::ProcessMonitor(pid, &rec, "self-deleting");
    // A second monitor on the same loop, to show that reports still arrive after the first was
    // deleted in the middle of its callback.
    os::ProcessMonitor keep(otherPid, &other, "other");
    PT_CHECK(loopUntil(m, [&] { return rec.deleted; }));
    PT_CHECK_EQ(rec.code, 7);
    keep.kill(SIGKILL);
    PT_CHECK(loopUntil(m, [&] { return other.calls > 0; }));
    PT_CHECK_EQ(other.code, -9);
    return std::string();
  }));
}

// Follows the pid from owner to owner: the launcher hands it to the monitor, and the monitor's
// destructor hands the still running child to the PidManager, which reaps it from the loop once it
// ends.
TEST(ProcessMonitor, DestroyingMonitorOfRunningChildReturnsAtOnceAndReapsLater) {
  EXPECT_EQ("", isolated([] {
    io::FdSelectManager m;
    os::LaunchProcess lp({"/bin/sleep", "100"});
    lp.start();
    pid_t pid = lp.getPid();
    ExitRecorder rec;
    auto mon = lp.monitor(&rec);
    PT_CHECK_EQ(lp.getPid(), -1);
    PT_CHECK_EQ(mon->getPid(), pid);
    int64_t t0 = nowMs();
    mon.reset();
    // The child sleeps for 100 seconds, so a destructor that waited for it would be far over this
    // limit.
    PT_CHECK(nowMs() - t0 < 500);
    PT_CHECK(!reapedAlready(pid));
    os::PidManager* pm = os::PidManager::existing();
    PT_CHECK(pm != nullptr);
    PT_CHECK_EQ(pm->pending(), 1u);

    kill(pid, SIGKILL);
    PT_CHECK(loopUntil(m, [&] { return pm->pending() == 0; }));
    PT_CHECK(reapedAlready(pid));
    PT_CHECK_EQ(rec.calls, 0);  // the destroyed monitor's owner hears nothing
    return std::string();
  }));
}

// No monitor is taken here, so the launcher still holds the pid and its own destructor must pass
// the child on.
TEST(ProcessMonitor, DestroyingLauncherOfRunningChildReturnsAtOnce) {
  EXPECT_EQ("", isolated([] {
    io::FdSelectManager m;
    pid_t pids[2];
    for (uint32_t dl = 0; dl < 2; dl++) {
      auto lp = std::make_unique<os::LaunchProcess>(std::vector<const char*>{"/bin/sleep", "100"});
      lp->cfg.dl = dl;
      lp->start();
      // Kept before the launcher is destroyed, as the test needs the pid to kill the child.
      pids[dl] = lp->getPid();
      int64_t t0 = nowMs();
      lp.reset();
      PT_CHECK(nowMs() - t0 < 500);
    }
    os::PidManager* pm = os::PidManager::existing();
    PT_CHECK(pm != nullptr);
    PT_CHECK_EQ(pm->pending(), 2u);
    for (pid_t p : pids) kill(p, SIGKILL);
    PT_CHECK(loopUntil(m, [&] { return pm->pending() == 0; }));
    for (pid_t p : pids) PT_CHECK(reapedAlready(p));
    return std::string();
  }));
}

TEST(ProcessMonitor, ReaperOutlivesTheLoopThatFirstServedIt) {
  EXPECT_EQ("", isolated([] {
    {
      // The reaper is made while a short-lived loop is current.
      io::FdSelectManager first;
      pid_t early = forkChild(0, false);
      os::reapInBackground(early);
      // The first child is fully reaped before this loop ends, so the count of 1 further down is
      // the second child's alone.
      PT_CHECK(loopUntil(first, [&] { return os::PidManager::existing()->pending() == 0; }));
    }
    // A later loop still gets the SIGCHLD of a child handed over now.
    io::FdSelectManager m;
    // Still running when handed over, so its end can only be noticed while the second loop is
    // turned.
    pid_t pid = forkChild(0, true);
    os::reapInBackground(pid);
    os::PidManager* pm = os::PidManager::existing();
    PT_CHECK_EQ(pm->pending(), 1u);
    kill(pid, SIGKILL);
    PT_CHECK(loopUntil(m, [&] { return pm->pending() == 0; }));
    PT_CHECK(reapedAlready(pid));
    return std::string();
  }));
}

// The open descriptors of this process.
int openFdCount() {
  // F_GETFD fails on a number that is not open. Numbers from 1024 up are not looked at, which is
  // enough for comparing two counts in a small test process.
  int n = 0;
  for (int fd = 0; fd < 1024; fd++)
    if (fcntl(fd, F_GETFD) >= 0) n++;
  return n;
}

// A monitor first made inside a modal (nested) loop still hears SIGCHLD
// after that loop has ended: the loop outside it serves the signals from
// then on, and the child does not stay a zombie. Nested loops that come and
// go leave no descriptors behind.
TEST(ProcessMonitor, MonitorMadeInANestedLoopReportsAfterTheLoopEnds) {
  EXPECT_EQ("", isolated([] {
    io::FdSelectManager outer;
    int gate[2];
    PT_CHECK_EQ(pipe(gate), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      // The child's own copy of the write end must go, or its read would not see the end of the
      // pipe when the parent closes the gate.
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
      }
      _exit(4);  // once the parent closes the gate
    }
    close(gate[0]);
    ExitRecorder rec;
    // Declared outside the block so that the monitor outlives the nested loop it is made in.
    std::unique_ptr<os::ProcessMonitor> mon;
    {
      io::FdSelectManager modal(true);
      mon.reset(new os::ProcessMonitor(pid, &rec, "modal"));
      modal.wait(0);  // the monitor's first look: still running
    }
    PT_CHECK_EQ(rec.calls, 0);
    close(gate[1]);
    PT_CHECK(loopUntil(outer, [&] { return rec.calls > 0; }));
    PT_CHECK_EQ(rec.code, 4);
    PT_CHECK(reapedAlready(pid));

    // Counted after one nested loop has come and gone, so descriptors kept open for good are
    // already in the number and only growth per loop would show.
    int fds = openFdCount();
    for (int i = 0; i < 3; i++) {
      io::FdSelectManager modal(true);
      ExitRecorder again;
      os::ProcessMonitor m(forkChild(0, false), &again, "again");
      PT_CHECK(loopUntil(modal, [&] { return again.calls > 0; }));
    }
    PT_CHECK_EQ(openFdCount(), fds);
    return std::string();
  }));
}

TEST(ProcessMonitor, FailedKillGivesChildToReaper) {
  EXPECT_EQ("", isolated([] {
    io::FdSelectManager m;
    ExitRecorder rec;
    pid_t pid = forkChild(0, true);
    os::ProcessMonitor mon(pid, &rec, "bad-signal");
    // The signal number is invalid, so the child is not hit and runs on. The monitor gives up the
    // pid all the same, and the reaper takes it over.
    mon.kill(999);  // EINVAL
    PT_CHECK_EQ(mon.getPid(), -1);
    os::PidManager* pm = os::PidManager::existing();
    PT_CHECK(pm && pm->pending() == 1);
    kill(pid, SIGKILL);
    PT_CHECK(loopUntil(m, [&] { return pm->pending() == 0; }));
    // One more pass, to give a wrong late report the chance to show.
    m.wait(0);
    PT_CHECK_EQ(rec.calls, 0);
    return std::string();
  }));
}

// Checks the error code and the start of the message, "kill(pid,signal): "; the system's error
// text after it is not compared.
TEST(ProcessMonitor, KillPidNamesTheSignal) {
  pid_t gone = forkChild(0, false);
  int st;
  ASSERT_EQ(gone, waitpid(gone, &st, 0));
  // The reaped pid only gets probes (signal 0) or a refused signal number.
  struct {
    pid_t pid;
    int sig;
    int err;
    std::string prefix;
  } cases[] = {
    {gone, 0, ESRCH, "kill(" + std::to_string(gone) + ",0): "},
    {getpid(), 999, EINVAL, "kill(" + std::to_string(getpid()) + ",999): "},
  };
  for (auto& c : cases) {
    try {
      os::killPid(c.pid, c.sig);
      ADD_FAILURE() << "no exception for " << c.sig;
    } catch (plat::SystemException& e) {
      EXPECT_EQ(c.err, e.getErrorCode());
      EXPECT_EQ(c.prefix, std::string(e.message).substr(0, c.prefix.size()));
    }
  }
  // A signal with a name shows it (no process has this pid).
  try {
    // INT32_MAX is above the largest pid Linux hands out, so a real SIGTERM can be asked for
    // without hitting a process.
    os::killPid(INT32_MAX, SIGTERM);
    ADD_FAILURE() << "no exception";
  } catch (plat::SystemException& e) {
    std::string want = "kill(" + std::to_string(INT32_MAX) + ",SIGTERM): ";
    EXPECT_EQ(want, std::string(e.message).substr(0, want.size()));
  }
}

// The interval is a tenth of the time-out, held between 50 and 1000 ms: 509 gives 50, 510 gives
// 51, 9999 gives 999, and 20000 stays at 1000.
TEST(ProcessMonitor, PollIntervals) {
  struct {
    int timeout, interval;
  } cases[] = {{1, 50}, {300, 50}, {509, 50}, {510, 51}, {5000, 500}, {9999, 999},
               {10000, 1000}, {20000, 1000}};
  for (auto& c : cases) EXPECT_EQ(c.interval, os::ProcessMonitor::pollInterval(c.timeout)) << c.timeout;
}

TEST(ProcessMonitor, WaitForExitTimesOutNeverEarly) {
  EXPECT_EQ("", isolated([] {
    io::FdSelectManager m;  // the wait installs the SIGCHLD handler
    pid_t pid = forkChild(0, true);
    os::PidCleanup child(pid, "waiter");
    int st = 0;
    int64_t t0 = nowMs();
    PT_CHECK(!os::ProcessMonitor::waitForExit(child, &st, 120));
    int64_t took = nowMs() - t0;
    PT_CHECK(took >= 120);
    PT_CHECK(took < 2000);
    // A time-out of 0 only looks once; after both time-outs the cleanup still holds the pid.
    PT_CHECK(!os::ProcessMonitor::waitForExit(child, &st, 0));
    PT_CHECK_EQ(child.pid, pid);

    // The child's end interrupts the poll sleep: a long time-out returns
    // soon after the kill.
    kill(pid, SIGKILL);
    t0 = nowMs();
    PT_CHECK(os::ProcessMonitor::waitForExit(child, &st, 20000));
    PT_CHECK(nowMs() - t0 < 1500);
    PT_CHECK_EQ(os::exitCodeFromStatus(st), -9);
    PT_CHECK(!child.held());
    // With no pid held any more the wait answers false, and the time-out of -1 shows that it
    // returns instead of blocking.
    PT_CHECK(!os::ProcessMonitor::waitForExit(child, &st, 100));
    PT_CHECK(!os::ProcessMonitor::waitForExit(child, &st, -1));
    return std::string();
  }));
}

// The child was already collected by waitpid, so reap fails with ECHILD. The pid must be dropped
// even so: the number may later belong to another process, which the cleanup must not touch.
TEST(ProcessMonitor, ReapFailureForgetsThePid) {
  pid_t pid = forkChild(0, false);
  int st;
  ASSERT_EQ(pid, waitpid(pid, &st, 0));
  os::PidCleanup c(pid, "gone");
  try {
    c.reap(nullptr, WNOHANG);
    FAIL() << "no exception";
  } catch (plat::SystemException& e) {
    EXPECT_EQ(ECHILD, e.getErrorCode());
  }
  EXPECT_FALSE(c.held());
}

} // namespace
