// The application loop over the process-wide manager. The main manager
// lives until the process ends, so each case runs in a child process.

#include "zudadu/base/io/FdHandler.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/AppLoop.h"
#include "zudadu/base/os/Fd.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using ostest::inChild;

struct ExitOnRead : io::FdHandler {
  explicit ExitOnRead(int fd) : io::FdHandler(fd, false) {}
  int calls = 0;
  void readable() override {
    calls++;
    os::AppLoop::exit(3);
  }
};

TEST(AppLoop, ExitInsideHandlerEndsRunWithCode) {
  int st = inChild([] {
    os::AppLoop loop;
    int fds[2];
    os::makePipe(fds);
    if (write(fds[1], "x", 1) != 1) return 100;
    // The descriptor stays readable: run() must still end after the turn in
    // which exit was called.
    ExitOnRead h(fds[0]);
    io::FdSelectManager* m = os::AppLoop::mainManager();
    m->registerHandler(&h, true);
    m->setInterest(&h, true, false);
    int rc = loop.run();
    m->registerHandler(&h, false);
    return rc == 3 && h.calls == 1 ? 3 : 101;
  });
  EXPECT_EQ(3, st);
}

struct ExitTimer : plat::Timer::Callback {
  bool timerExpired(plat::Timer*) override {
    os::AppLoop::exit(7);
    return false;
  }
};

TEST(AppLoop, ExitFromTimerWakesWaitWithoutTimeout) {
  int st = inChild([] {
    os::AppLoop loop;
    EXPECT_EQ(&loop, os::AppLoop::instance());
    ExitTimer cb;
    plat::Timer t(&cb);
    t.start(1);
    return loop.run();
  });
  EXPECT_EQ(7, st);
}

TEST(AppLoop, LoopGoneClearsInstance) {
  int st = inChild([] {
    { os::AppLoop loop; }
    if (os::AppLoop::instance()) return 1;
    os::AppLoop again;  // a new loop may be made once the first is gone
    return os::AppLoop::instance() == &again ? 0 : 2;
  });
  EXPECT_EQ(0, st);
}

} // namespace
