// The auto-hider on X: a child window docked to the top edge of its
// parent on the fixture's Xvfb, the pointer moved with XTest, positions
// read back with XGetGeometry.

// gtest before any X header: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include "zudadu/base/plat/TimerManager.h"
#include "zudadu/uilibs/tx/TXEventHandler.h"
#include "zudadu/uilibs/tx/TXWindow.h"
#include "zudadu/uilibs/tx/tests/TxTestUtil.h"
#include "zudadu/uilibs/ui/TXAutoHider.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/select.h>

namespace {

// Counts the crossing events a window receives.
struct Crossings : tx::TXEventHandler {
  bool handleEvent(XEvent* ev) override {
    if (ev->type == EnterNotify) enters++;
    if (ev->type == LeaveNotify) leaves++;
    return false;
  }
  int enters = 0, leaves = 0;
};

struct TXAutoHiderOnX : ::testing::Test {
  Display* dpy = txtest::dpy();
  plat::TimerManager timers{true};
  tx::TXWindow parent{300, 200};
  tx::TXWindow window{100, 40};
  ui::TXAutoHider hider{ui::AutoHider::Edge::top, 4, nullptr};
  Crossings windowCrossings;
  // The parent's top-left corner on the screen.
  int px = 100, py = 100;

  void SetUp() override {
    xtest::fakeMotion(5, 5);
    XMoveWindow(dpy, parent.window(), px, py);
    // Black on the parent's grey, to tell them apart on the screenshots.
    XSetWindowBackground(dpy, window.window(), BlackPixel(dpy, DefaultScreen(dpy)));
    window.addEventHandler(&windowCrossings, true);
    hider.setWindow(&window);
    hider.setParent(&parent);
    window.map();
    ASSERT_TRUE(txtest::mapAndWait(parent));
  }
  void TearDown() override { window.addEventHandler(&windowCrossings, false); }

  // Hands events to their windows and runs the timers until cond holds.
  bool pumpUntil(const std::function<bool()>& cond, int limitMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
      XSync(dpy, False);
      while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (tx::TXWindow* w = tx::TXWindow::find(ev.xany.window)) w->deliverEvent(&ev);
      }
      timers.processTimers();
      if (cond()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      int next = timers.msToNextTimer();
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(ConnectionNumber(dpy), &fds);
      timeval tv = {0, (next < 0 || next > 20 ? 20 : next) * 1000};
      select(ConnectionNumber(dpy) + 1, &fds, nullptr, nullptr, &tv);
    }
  }
  fb::Point geometry() {
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    XGetGeometry(dpy, window.window(), &root, &x, &y, &w, &h, &border, &depth);
    return fb::Point(x, y);
  }
  bool waitAt(const fb::Point& p) {
    bool ok = pumpUntil([&] { return geometry() == p && !hider.slideTimer().isStarted(); });
    if (!ok) ADD_FAILURE() << "window at " << geometry().x << "," << geometry().y;
    return ok;
  }
  // Moves the pointer to a point in the parent's coordinates.
  void pointTo(int x, int y) { xtest::fakeMotion(px + x, py + y); }
};

} // namespace

TEST_F(TXAutoHiderOnX, SlidesInOnEnterAndOutIntoTheParent) {
  const fb::Point shown(100, 0), hidden(100, -36);
  ASSERT_TRUE(waitAt(shown));
  hider.setVisible(false, 0);
  ASSERT_TRUE(waitAt(hidden));
  EXPECT_EQ(hidden, hider.position());

  // Into the visible strip: it slides in.
  pointTo(150, 2);
  ASSERT_TRUE(waitAt(shown));
  EXPECT_TRUE(hider.isShowing());
  xtest::screenshot(parent.window(), txtest::shotName());

  // On into the parent's content: it slides out.
  pointTo(150, 150);
  ASSERT_TRUE(waitAt(hidden));
  EXPECT_FALSE(hider.isShowing());
  xtest::screenshot(parent.window(), txtest::shotName());
}

TEST_F(TXAutoHiderOnX, LeavingAcrossTheParentsEdgeLeavesItShown) {
  const fb::Point shown(100, 0);
  hider.setVisible(false, 0);
  pointTo(150, 2);
  ASSERT_TRUE(waitAt(shown));
  int leaves = windowCrossings.leaves;
  // Straight up out of the parent.
  pointTo(150, -50);
  ASSERT_TRUE(pumpUntil([&] { return windowCrossings.leaves > leaves; }));
  EXPECT_TRUE(hider.isShowing());
  EXPECT_FALSE(hider.slideTimer().isStarted());
  EXPECT_EQ(shown, geometry());
}

TEST_F(TXAutoHiderOnX, EnteringTheParentHidesUnlessATemporaryShowRuns) {
  const fb::Point shown(100, 0), hidden(100, -36);
  pointTo(-50, 100);
  ASSERT_TRUE(waitAt(shown));
  hider.showTemporarily(60000);
  pointTo(150, 150);
  ASSERT_TRUE(pumpUntil([&] { return hider.hideTimer().isStarted(); }));
  XSync(dpy, False);
  pumpUntil([] { return false; }, 100);
  EXPECT_EQ(shown, geometry());
  EXPECT_TRUE(hider.isShowing());

  // Without the temporary show the parent's enter hides it.
  hider.setVisible(true, 0);
  pointTo(-50, 100);
  pumpUntil([] { return false; }, 100);
  pointTo(150, 150);
  ASSERT_TRUE(waitAt(hidden));
}

TEST(TXAutoHiderDeathTest, NullWindowOrParent) {
  ui::TXAutoHider hider(ui::AutoHider::Edge::top, 4, nullptr);
  EXPECT_DEATH(hider.setWindow(nullptr), "Assertion 'win_' failed");
  EXPECT_DEATH(hider.setParent(nullptr), "Assertion 'parent_' failed");
}
