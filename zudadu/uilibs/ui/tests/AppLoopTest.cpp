// The windowed application loop on the fixture's Xvfb.

// gtest before any X header: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include "zudadu/base/io/FdHandler.h"
#include "zudadu/base/io/FdManager.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Timer.h"
#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/tx/TXEventHandler.h"
#include "zudadu/uilibs/tx/TXWindow.h"
#include "zudadu/uilibs/tx/tests/XTestSupport.h"
#include "zudadu/uilibs/ui/AppLoop.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Runs fn when its timer expires. The timer is declared last, so it is destroyed before the
// function it calls.
struct TimerFn : plat::Timer::Callback {
  explicit TimerFn(std::function<void()> f) : fn(std::move(f)), timer(this) {}
  bool timerExpired(plat::Timer*) override {
    fn();
    return false;
  }
  std::function<void()> fn;
  plat::Timer timer;
};

// Counts ClientMessages of one window and runs onEvent for each.
struct ClientMessages : tx::TXEventHandler {
  bool handleEvent(XEvent* ev) override {
    if (ev->type != ClientMessage) return false;
    count++;
    if (onEvent) onEvent();
    return true;
  }
  int count = 0;
  std::function<void()> onEvent;
};

// With an event mask of 0 the server sends the event to the client that created the window,
// whichever connection it comes from. XSync returns only when the server has handled the request;
// on the window's own connection it also reads the event into Xlib's queue.
void sendClientMessage(Display* from, Window to) {
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = to;
  ev.xclient.message_type = XInternAtom(from, "ZZ_TEST", False);
  ev.xclient.format = 32;
  XSendEvent(from, to, False, 0, &ev);
  XSync(from, False);
}

// The loop over the fixture's display.
struct LoopFixture : ::testing::Test {
  void SetUp() override {
    // Set before the loop is built, as its constructor opens the display named here.
    setenv("DISPLAY", xtest::displayName().c_str(), 1);
    loop = std::make_unique<ui::AppLoop>();
  }
  std::unique_ptr<ui::AppLoop> loop;
};

using AppLoop = LoopFixture;

TEST_F(AppLoop, ExitBeforeRunReturnsAtOnceWithoutReadingX) {
  tx::TXWindow w(10, 10);
  ClientMessages log;
  w.addEventHandler(&log, true);
  // The window must exist on the server before another connection sends to it.
  XSync(tx::display(), False);
  sendClientMessage(xtest::client(), w.window());
  os::AppLoop::exit(3);
  EXPECT_EQ(3, loop->run());
  EXPECT_EQ(0, log.count);
  // A quit loop stays quit.
  EXPECT_EQ(3, loop->run());
  // log is destroyed before w, so it has to be unregistered here.
  w.addEventHandler(&log, false);
}

// Both timers are due and the pipe is readable in the first turn. The first timer asks for the
// exit, yet "b" and "r" must still follow its "a".
TEST_F(AppLoop, ExitFromATimerLetsTheRestOfThatTurnRun) {
  std::string order;
  TimerFn first([&] {
    order += "a";
    os::AppLoop::exit(0);
  });
  TimerFn second([&] { order += "b"; });
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  ASSERT_EQ(1, write(fds[1], "x", 1));
  struct Reader : io::FdHandler {
    Reader(int fd, std::string& o) : io::FdHandler(fd, false), out(o) {}
    void readable() override {
      char c;
      if (read(fd, &c, 1) == 1) out += "r";
    }
    std::string& out;
  } reader(fds[0], order);
  io::FdManager* mgr = os::AppLoop::mainManager();
  mgr->registerHandler(&reader, true);
  mgr->setInterest(&reader, true, false);
  first.timer.start(0);
  second.timer.start(0);
  EXPECT_EQ(0, loop->run());
  // Unregistered while the descriptor is still open, so the manager is not left watching a closed
  // one.
  mgr->registerHandler(&reader, false);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ("abr", order);
}

// A handler's XSync pulls events into Xlib's queue, leaving nothing on the
// socket for select(): they are dispatched before the next wait.
TEST_F(AppLoop, EventsQueuedInsideXlibAreDispatchedBeforeTheWait) {
  tx::TXWindow w(10, 10);
  ClientMessages log;
  log.onEvent = [] { os::AppLoop::exit(7); };
  w.addEventHandler(&log, true);
  TimerFn sender([&] {
    sendClientMessage(tx::display(), w.window());  // our own connection, synced
  });
  // Ends the loop with 99 after ten seconds if the message is not dispatched, so the test fails
  // instead of hanging.
  TimerFn watchdog([] { os::AppLoop::exit(99); });
  sender.timer.start(0);
  watchdog.timer.start(10000);
  EXPECT_EQ(7, loop->run());
  EXPECT_EQ(1, log.count);
  w.addEventHandler(&log, false);
}

TEST_F(AppLoop, WithNothingElseItBlocksUntilAnXEventArrives) {
  tx::TXWindow w(10, 10);
  ClientMessages log;
  log.onEvent = [] { os::AppLoop::exit(5); };
  w.addEventHandler(&log, true);
  XSync(tx::display(), False);
  Window target = w.window();
  // The thread opens its own connection and gets the window id by value, so it does not use the
  // loop's connection.
  std::thread other([target] {
    xtest::Client c;
    usleep(200000);  // the loop is waiting by then (not needed for the result)
    sendClientMessage(c, target);
  });
  EXPECT_EQ(5, loop->run());
  other.join();
  EXPECT_EQ(1, log.count);
  w.addEventHandler(&log, false);
}

// The fixture already holds a loop. The second one is built in the death test's child process, so
// the parent's loop is untouched.
TEST_F(AppLoop, ASecondLoopIsFatal) {
  EXPECT_DEATH(ui::AppLoop second, "!inst");
}

// Uses no fixture, since no loop may exist beforehand; the threadsafe style runs the test program
// anew for the child. The child exits with 0 for the expected message and no instance left, 1 when
// either is wrong, and 2 when nothing was thrown.
TEST(AppLoopDisplay, UnreachableDisplayLeavesNoLoop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":987", 1);
        try {
          ui::AppLoop loop;
        } catch (plat::Exception& e) {
          bool ok = !strcmp(e.what(), "unable to open display \":987\"") &&
                    !os::AppLoop::instance();
          if (!ok) fprintf(stderr, "%s\n", e.what());
          exit(ok ? 0 : 1);
        }
        exit(2);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
