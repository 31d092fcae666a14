// The auto-hider's sliding logic with a test widget, a real timer manager
// and a clock the test moves (one case runs on the real clock).

#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/TimerManager.h"
#include "zudadu/uilibs/ui/AutoHider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using Edge = ui::AutoHider::Edge;

// Replaces the monotonic clock while it lives and brings the thread's
// timer manager; advance() moves the clock and runs what fell due.
class TestClock {
public:
  // The clock is replaced before the timer manager is made and put back after it is gone, so the
  // manager sees one clock all its life. Time starts at 1000 seconds and moves only through
  // advance().
  TestClock() {
    now() = 1000 * plat::TicksPerSecond;
    previous_ = plat::setMonotonicClock([](int64_t, bool* jumped) {
      if (jumped) *jumped = false;
      return now();
    });
    manager_ = std::make_unique<plat::TimerManager>(true);
  }
  ~TestClock() {
    manager_.reset();
    plat::setMonotonicClock(previous_);
  }
  // Timers are processed once per call however far the clock jumps, so a large ms plays a late
  // step.
  void advance(int ms) {
    now() += (int64_t)ms * plat::TicksPerMs;
    manager_->processTimers();
  }

private:
  // Static, so the clock's lambda reaches the time without a capture.
  static int64_t& now() {
    static int64_t t = 0;
    return t;
  }
  plat::MonotonicClockFn previous_;
  std::unique_ptr<plat::TimerManager> manager_;
};

// The starting position is one that no case expects, so a missing move shows up.
struct TestWidget : ui::AutoHider::Widget {
  void move(const fb::Point& p) override {
    position = p;
    moves++;
  }
  fb::Size size() override { return own; }
  fb::Size parentSize() override { return parent; }

  fb::Size own{50, 100};
  fb::Size parent{200, 300};
  fb::Point position{-999, -999};
  int moves = 0;
};

// "start(show)" / "end(hide)" in order.
struct SlideLog : ui::AutoHider::Callback {
  void slideChanged(bool moving, bool showing, ui::AutoHider*) override {
    log += std::string(log.empty() ? "" : " ") + (moving ? "start(" : "end(") +
           (showing ? "show)" : "hide)");
  }
  std::string log;
};

// The hider is declared last and so destroyed first, while the widget and callback it borrows
// still live.
struct Hider {
  TestWidget widget;
  SlideLog slides;
  ui::AutoHider hider;
  Hider(Edge edge, uint32_t margin) : hider(edge, margin, &slides) { hider.setWidget(&widget); }
};

} // namespace

// With a margin of 4 a window 100 high travels 96 pixels: hidden at the top it is at y -96, at the
// bottom at 200 + 96 = 296. Along the edge it is centred, (200 - 50) / 2 = 75, but not below 0: 3
// pixels too wide would give -1 and must give 0. A window 3 high is thinner than the margin and
// still travels 1 pixel. Without a parent the bottom case gives 0 - 100 + 96 = -4.
TEST(AutoHider, Placement) {
  struct Case {
    const char* name;
    Edge edge;
    fb::Size own, parent;
    bool hidden;
    fb::Point expected;
  } cases[] = {
      {"top, hidden: 4 pixels stay", Edge::top, {50, 100}, {200, 300}, true, {75, -96}},
      {"top, shown", Edge::top, {50, 100}, {200, 300}, false, {75, 0}},
      {"bottom, hidden", Edge::bottom, {50, 100}, {200, 300}, true, {75, 296}},
      {"bottom, shown", Edge::bottom, {50, 100}, {200, 300}, false, {75, 200}},
      {"left, hidden", Edge::left, {50, 100}, {200, 300}, true, {-46, 100}},
      {"right, hidden", Edge::right, {50, 100}, {200, 300}, true, {196, 100}},
      {"right, shown", Edge::right, {50, 100}, {200, 300}, false, {150, 100}},
      {"1 px wider than the parent", Edge::top, {201, 100}, {200, 300}, false, {0, 0}},
      {"3 px wider than the parent", Edge::top, {203, 100}, {200, 300}, false, {0, 0}},
      {"3 px taller than the parent, left", Edge::left, {50, 303}, {200, 300}, false, {0, 0}},
      {"thinner than the margin", Edge::top, {50, 3}, {200, 300}, true, {75, -1}},
      {"no parent", Edge::bottom, {50, 100}, {0, 0}, true, {0, -4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hider h(c.edge, 4);
    h.widget.own = c.own;
    h.widget.parent = c.parent;
    // A duration of 0 finishes inside the call, so no clock is needed. The shown cases start out
    // shown and still expect a move and both notices.
    h.hider.setVisible(!c.hidden, 0);
    EXPECT_EQ(c.expected, h.widget.position);
    EXPECT_EQ(c.hidden ? 1.0 : 0.0, h.hider.fraction());
    EXPECT_EQ(c.hidden ? "start(hide) end(hide)" : "start(show) end(show)", h.slides.log);
  }
}

// A slide of 300 ms takes 15 steps of 20 ms, 6 of 50 ms, or a single one when 1000 ms pass at
// once; the end position and the log are the same.
TEST(AutoHider, SlidesByTheElapsedTime) {
  struct Case {
    const char* name;
    int stepMs;  // how late the steps come
    int steps;
  } cases[] = {
      {"steps on time", 20, 15},
      {"steps late", 50, 6},
      {"one very late step", 1000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestClock clock;
    Hider h(Edge::top, 4);
    // 300 ms over 96 pixels: a 3 ms period, raised to 20.
    h.hider.setVisible(false, -1);
    EXPECT_EQ(300, h.hider.duration());
    ASSERT_TRUE(h.hider.slideTimer().isStarted());
    EXPECT_EQ(20, h.hider.slideTimer().period());
    EXPECT_EQ("start(hide)", h.slides.log);
    int steps = 0;
    // The cap keeps a slide that does not end from hanging the test.
    while (h.hider.slideTimer().isStarted() && steps < 200) {
      clock.advance(c.stepMs);
      steps++;
    }
    EXPECT_EQ(c.steps, steps);
    EXPECT_EQ(fb::Point(75, -96), h.widget.position);
    EXPECT_EQ("start(hide) end(hide)", h.slides.log);
  }
}

TEST(AutoHider, ReversesFromTheCurrentFraction) {
  TestClock clock;
  Hider h(Edge::left, 10);
  // Travel is 110 - 10 = 100 pixels, so 100 of the 200 ms give fraction 0.5 and x -50.
  h.widget.own = fb::Size(110, 40);
  h.hider.setVisible(false, 200);
  for (int i = 0; i < 5; i++) clock.advance(20);  // half-way: fraction 0.5
  EXPECT_DOUBLE_EQ(0.5, h.hider.fraction());
  EXPECT_EQ(-50, h.widget.position.x);
  // The way back starts at 0.5 and each 20 ms step takes off 0.1, so it ends after 100 ms, not
  // 200. The interrupted hide gets no end notice.
  h.hider.setVisible(true, 200);
  clock.advance(20);
  EXPECT_DOUBLE_EQ(0.4, h.hider.fraction());
  EXPECT_EQ(-40, h.widget.position.x);
  for (int i = 0; i < 4; i++) clock.advance(20);
  EXPECT_FALSE(h.hider.slideTimer().isStarted());
  EXPECT_EQ(0, h.widget.position.x);
  EXPECT_EQ("start(hide) start(show) end(show)", h.slides.log);
}

TEST(AutoHider, HeldAndTemporaryShows) {
  TestClock clock;
  Hider h(Edge::top, 4);
  h.hider.setVisible(false, 0);
  h.slides.log.clear();
  int moves = h.widget.moves;

  // Held: requests to show or hide do nothing...
  h.hider.setHeld(true);
  h.hider.setVisible(true, 0);
  h.hider.setVisible(true, -1);
  EXPECT_EQ("", h.slides.log);
  EXPECT_EQ(moves, h.widget.moves);
  // ...but a temporary show still starts the hide timer, whose expiry
  // does nothing while held.
  h.hider.showTemporarily(1000);
  EXPECT_TRUE(h.hider.hideTimer().isStarted());
  EXPECT_EQ("", h.slides.log);
  clock.advance(1000);
  EXPECT_FALSE(h.hider.hideTimer().isStarted());
  EXPECT_EQ("", h.slides.log);
  EXPECT_EQ(1.0, h.hider.fraction());

  // Not held: shown at once, hidden with the default duration afterwards.
  h.hider.setHeld(false);
  h.hider.showTemporarily(1000);
  EXPECT_EQ(fb::Point(75, 0), h.widget.position);
  EXPECT_EQ("start(show) end(show)", h.slides.log);
  // One millisecond short of the timer, then exactly on it; the expiry starts the hide, and 15
  // steps of 20 ms make up its default 300 ms.
  clock.advance(999);
  EXPECT_EQ(0.0, h.hider.fraction());
  clock.advance(1);
  EXPECT_TRUE(h.hider.slideTimer().isStarted());
  EXPECT_FALSE(h.hider.isShowing());
  for (int i = 0; i < 15; i++) clock.advance(20);
  EXPECT_EQ(fb::Point(75, -96), h.widget.position);
  EXPECT_EQ("start(show) end(show) start(hide) end(hide)", h.slides.log);

  // A slide cancels a running temporary show.
  h.hider.showTemporarily(1000);
  // The window is already shown, yet the request still stops the hide timer.
  h.hider.setVisible(true, 0);
  EXPECT_FALSE(h.hider.hideTimer().isStarted());
}

TEST(AutoHider, ASlideOnTheRealClockLastsItsDuration) {
  plat::TimerManager timers(true);
  Hider h(Edge::top, 4);
  auto start = std::chrono::steady_clock::now();
  h.hider.setVisible(false, 300);
  // A stuck slide leaves the loop after 20 seconds and fails the ASSERT_FALSE below.
  auto limit = start + std::chrono::seconds(20);
  while (h.hider.slideTimer().isStarted() && std::chrono::steady_clock::now() < limit) {
    int wait = timers.processTimers();
    // Waits outside 0 to 50 ms become 5 ms, so the loop conditions are checked often.
    std::this_thread::sleep_for(std::chrono::milliseconds(wait < 0 || wait > 50 ? 5 : wait));
  }
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(h.hider.slideTimer().isStarted());
  EXPECT_EQ(fb::Point(75, -96), h.widget.position);
  // About 300 ms; 96 steps of 20 ms would take 1920.
  EXPECT_GE(took, 290);
  // Leaves room for a busy machine but stays under the 1920 ms of a pixel-by-pixel slide.
  EXPECT_LT(took, 1500);
}
