// The disk worker: where and in which order the work runs, how its outcome
// comes back, reports dropped with their owner or their thread, reports
// reaching a nested loop, and the drain at exit.

#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/tests/IpcTestUtil.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Holds the worker inside a job until opened, so that what is posted after
// it waits; the holding job gives up after a minute (a hang, not a pass).
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false, entered = false;
  void hold() {
    std::unique_lock<std::mutex> l(m);
    entered = true;
    cv.notify_all();
    cv.wait_for(l, std::chrono::seconds(60), [&] { return open; });
  }
  void waitEntered() {
    std::unique_lock<std::mutex> l(m);
    cv.wait_for(l, std::chrono::seconds(60), [&] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> l(m);
    open = true;
    cv.notify_all();
  }
};

TEST(DiskWorker, RunsInOrderOnItsThreadAndReportsFromThePostersLoop) {
  io::FdSelectManager m(true);
  Gate gate;
  std::vector<std::string> worked, reported;
  std::mutex workedLock;
  std::vector<std::unique_ptr<io::DiskWorker::Job>> jobs;
  jobs.push_back(io::DiskWorker::post([&] { gate.hold(); }, [&](const plat::Exception& e) {
    EXPECT_STREQ("", e.what());
    reported.push_back("gate");
  }));
  for (const char* name : {"a", "b", "c"}) {
    jobs.push_back(io::DiskWorker::post(
      [&, name] {
        std::lock_guard<std::mutex> l(workedLock);
        worked.push_back(std::string(name) + "@" + plat::Thread::current()->getName());
      },
      [&, name](const plat::Exception& e) {
        EXPECT_STREQ("", e.what());
        reported.push_back(name);
      }));
  }
  // The poster goes on while the worker is held, and hears nothing inside
  // post, nor before its loop turns.
  gate.waitEntered();
  EXPECT_TRUE(reported.empty());
  m.wait(0);
  EXPECT_TRUE(reported.empty());
  gate.release();
  ASSERT_TRUE(ipctest::runUntil(m, [&] { return reported.size() == 4; }));
  EXPECT_EQ((std::vector<std::string>{"a@DiskWorker", "b@DiskWorker", "c@DiskWorker"}), worked);
  EXPECT_EQ((std::vector<std::string>{"gate", "a", "b", "c"}), reported);
}

TEST(DiskWorker, FailuresReachTheReportWithTheirText) {
  io::FdSelectManager m(true);
  struct Case {
    std::function<void()> work;
    const char* text;
  };
  std::vector<Case> cases = {
    {[] { throw plat::SystemExceptionFmt("Error writing %s", 28, "/x/settings"); },
     "Error writing /x/settings: No space left on device (28)"},
    {[] { throw plat::Exception("plain"); }, "plain"},
    {[] { throw std::runtime_error("not ours"); }, "not ours"},
    {[] { throw 7; }, "unknown exception"},
    {[] {}, ""},
  };
  std::vector<std::string> texts(cases.size(), "<none>");
  std::vector<std::unique_ptr<io::DiskWorker::Job>> jobs;
  int reports = 0;
  for (size_t i = 0; i < cases.size(); i++) {
    jobs.push_back(io::DiskWorker::post(cases[i].work, [&, i](const plat::Exception& e) {
      texts[i] = e.what();
      reports++;
    }));
  }
  ASSERT_TRUE(ipctest::runUntil(m, [&] { return reports == (int)cases.size(); }));
  for (size_t i = 0; i < cases.size(); i++) EXPECT_EQ(cases[i].text, texts[i]) << i;
}

TEST(DiskWorker, AJobGoneBeforeItsReportDropsTheReportButItsWorkRuns) {
  io::FdSelectManager m(true);
  Gate gate;
  std::atomic<int> worked{0};
  int reported = 0;
  auto held = io::DiskWorker::post([&] { gate.hold(); }, [&](const plat::Exception&) { reported++; });
  // Gone while still queued, and gone inside an earlier job's report.
  auto queued = io::DiskWorker::post([&] { worked++; }, [&](const plat::Exception&) { reported += 100; });
  std::unique_ptr<io::DiskWorker::Job> later;
  auto first = io::DiskWorker::post([&] { worked++; }, [&](const plat::Exception&) {
    reported++;
    later.reset();
  });
  later = io::DiskWorker::post([&] { worked++; }, [&](const plat::Exception&) { reported += 100; });
  std::unique_ptr<io::DiskWorker::Job> last;
  last = io::DiskWorker::post([&] { worked++; }, [&](const plat::Exception&) {
    reported++;
    // A report may delete its own job.
    last.reset();
  });
  queued.reset();
  gate.release();
  ASSERT_TRUE(ipctest::runUntil(m, [&] { return reported >= 3; }));
  ASSERT_TRUE(io::DiskWorker::drainForExit(60000));
  m.wait(0);
  EXPECT_EQ(4, worked.load());
  EXPECT_EQ(3, reported);
  EXPECT_FALSE(last);
}

TEST(DiskWorker, AReportThatRunsANestedLoopGetsTheRestThere) {
  io::FdSelectManager m(true);
  Gate gate;
  auto held = io::DiskWorker::post([&] { gate.hold(); }, [](const plat::Exception&) {});
  bool secondHeard = false, heardInNested = false;
  auto second = std::unique_ptr<io::DiskWorker::Job>();
  auto first = io::DiskWorker::post([] {}, [&](const plat::Exception&) {
    // A modal dialog's loop, say.
    io::FdSelectManager nested(true);
    heardInNested = ipctest::runUntil(nested, [&] { return secondHeard; }, 5000);
  });
  second = io::DiskWorker::post([] {}, [&](const plat::Exception&) { secondHeard = true; });
  gate.release();
  // Both reports are waiting before the loop turns.
  ASSERT_TRUE(io::DiskWorker::drainForExit(60000));
  ASSERT_TRUE(ipctest::runUntil(m, [&] { return secondHeard; }));
  EXPECT_TRUE(heardInNested);
}

TEST(DiskWorker, EachThreadHearsOfItsOwnJobsAndAnEndedThreadOfNone) {
  io::FdSelectManager m(true);
  Gate gate;
  std::atomic<bool> otherHeard{false}, otherOnItsThread{false};
  std::atomic<int> worked{0};
  std::thread other([&] {
    io::FdSelectManager own(true);
    std::thread::id me = std::this_thread::get_id();
    auto job = io::DiskWorker::post([&] { worked++; }, [&](const plat::Exception&) {
      otherOnItsThread = std::this_thread::get_id() == me;
      otherHeard = true;
    });
    ipctest::runUntil(own, [&] { return otherHeard.load(); });
    // The thread ends while a job of its is still to run: the worker must
    // not touch its loop afterwards.
    auto orphan = io::DiskWorker::post([&] { gate.hold(); worked++; }, [](const plat::Exception&) { FAIL(); });
  });
  other.join();
  gate.release();
  ASSERT_TRUE(io::DiskWorker::drainForExit(60000));
  bool mainHeard = false;
  auto mine = io::DiskWorker::post([] {}, [&](const plat::Exception&) { mainHeard = true; });
  ASSERT_TRUE(ipctest::runUntil(m, [&] { return mainHeard; }));
  EXPECT_TRUE(otherHeard.load());
  EXPECT_TRUE(otherOnItsThread.load());
  EXPECT_EQ(2, worked.load());
}

// A Job kept in a thread-local made before the thread's first post goes
// after the thread's reports: by then the worker may have freed the task
// (the job's thread is gone, nobody hears of it), and the Job must not
// touch it.
Gate outlivingGate;
struct ReleaseAndDrainAtThreadEnd {
  ~ReleaseAndDrainAtThreadEnd() {
    outlivingGate.release();
    io::DiskWorker::drainForExit(60000);
  }
};

TEST(DiskWorker, AJobOutlivingItsThreadsReportsLeavesTheFreedTaskAlone) {
  std::atomic<int> worked{0};
  std::thread([&] {
    static thread_local std::unique_ptr<io::DiskWorker::Job> kept;
    static thread_local ReleaseAndDrainAtThreadEnd releaser;
    (void)&releaser;
    io::FdSelectManager own(true);
    kept = io::DiskWorker::post([&] { outlivingGate.hold(); worked++; },
                                [](const plat::Exception&) { FAIL(); });
    outlivingGate.waitEntered();
  }).join();
  EXPECT_EQ(1, worked.load());
}

TEST(DiskWorker, WorkWithoutAReportNeedsNoLoop) {
  std::atomic<int> worked{0};
  std::thread([&] {
    // No loop on this thread: nothing comes back to it.
    auto job = io::DiskWorker::post([&] { worked++; }, nullptr);
    io::DiskWorker::post([&] { worked++; throw plat::Exception("goes nowhere"); }, nullptr);
  }).join();
  EXPECT_TRUE(io::DiskWorker::drainForExit(60000));
  EXPECT_EQ(2, worked.load());
}

TEST(DiskWorker, DrainForExitWaitsOnlyAsLongAsItIsTold) {
  io::FdSelectManager m(true);
  Gate gate;
  auto held = io::DiskWorker::post([&] { gate.hold(); }, [](const plat::Exception&) {});
  std::atomic<bool> after{false};
  auto next = io::DiskWorker::post([&] { after = true; }, [](const plat::Exception&) {});
  gate.waitEntered();
  EXPECT_FALSE(io::DiskWorker::drainForExit(0));
  EXPECT_FALSE(io::DiskWorker::drainForExit(30));
  gate.release();
  EXPECT_TRUE(io::DiskWorker::drainForExit(60000));
  EXPECT_TRUE(after.load());
  EXPECT_TRUE(io::DiskWorker::drainForExit(0));
}

// A process that ends with exit() while a job runs (a program whose main
// returns without draining) waits for the job before its globals go: the
// job still sees them. Without the wait, the marker's destructor runs while
// the job looks, and the job's line never comes.
std::atomic<bool> exiting{false};
std::atomic<bool> markerGone{false};
struct Marker {
  ~Marker() { markerGone = true; }
} marker;

void exitWhileAJobRuns() {
  io::DiskWorker::post(
    [] {
      while (!exiting) std::this_thread::yield();
      // Long enough for the globals to go, were exit not waiting.
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (!markerGone && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      const char* line = markerGone ? "the job saw the globals gone\n"
                                    : "the job ran to its end before the globals went\n";
      if (write(2, line, strlen(line)) < 0) {}
    },
    nullptr);
  exiting = true;
  exit(0);
}

TEST(DiskWorker, ExitWaitsForTheJobUnderWayBeforeTheGlobalsGo) {
  // A child of its own, started afresh: its worker starts there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitWhileAJobRuns(), ::testing::ExitedWithCode(0),
              "the job ran to its end before the globals went");
}

} // namespace
