/*
 * Checks plat::Timer and plat::TimerManager against a clock that moves only when a test moves it,
 * so that every deadline is exact and nothing sleeps. Timers register with the thread's current
 * manager when started; processTimers then runs the callbacks that are due and returns the
 * milliseconds until the next deadline, or -1 when no timer is armed. The fixture installs the
 * clock before building the manager. Each TestTimer writes its name into a shared log, and ran()
 * returns and empties that log to show which callbacks ran and in what order.
 */
#include "zudadu/base/plat/Timer.h"

#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/Time.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The replacement clock: tests move it by hand, and can make it report a
// jump on its next reading.
int64_t clockNow = 0;
bool clockJumpNext = false;
int64_t fakeClock(int64_t, bool* jumped) {
  // A jump is reported once, and only to a caller that passes a flag; a reading without one leaves
  // it pending.
  if (clockJumpNext && jumped) {
    *jumped = true;
    clockJumpNext = false;
  }
  return clockNow;
}

void advanceMs(int64_t ms) { clockNow += ms * plat::TicksPerMs; }

// A timer with a callback defined by the test.
struct TestTimer : plat::Timer::Callback {
  explicit TestTimer(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
  // The timer is already disarmed when its callback runs. Returning true arms it again with the
  // same period, while false leaves it stopped.
  bool timerExpired(plat::Timer* t) override {
    EXPECT_EQ(&timer, t);
    EXPECT_FALSE(timer.isStarted());
    log->push_back(name);
    return action ? action() : false;
  }
  std::string name;
  std::vector<std::string>* log;
  std::function<bool()> action;
  // Declared last, so it is destroyed first, while the other members still exist.
  plat::Timer timer{this};
};

class TimerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Starting at 1000 s keeps the clock positive when a test sets it back by 500 s.
    clockNow = 1000 * plat::TicksPerSecond;
    clockJumpNext = false;
    previous = plat::setMonotonicClock(fakeClock);
    manager = std::make_unique<plat::TimerManager>();
  }
  void TearDown() override {
    // Timers go before their manager, and the manager goes before the clock it reads is replaced.
    timers.clear();
    manager.reset();
    plat::setMonotonicClock(previous);
  }
  TestTimer& make(const char* name) {
    timers.push_back(std::make_unique<TestTimer>(name, &log));
    return *timers.back();
  }
  std::string ran() {
    std::string s;
    for (auto& n : log) s += n + " ";
    log.clear();
    return s;
  }

  plat::MonotonicClockFn previous = nullptr;
  std::unique_ptr<plat::TimerManager> manager;
  // Held by pointer so that growth of the vector does not move a TestTimer, whose timer keeps the
  // address given to it at construction.
  std::vector<std::unique_ptr<TestTimer>> timers;
  std::vector<std::string> log;
};

TEST_F(TimerTest, EqualDeadlinesRunInStartOrder) {
  TestTimer& c = make("c");
  TestTimer& a = make("a");
  TestTimer& b = make("b");
  TestTimer& early = make("early");
  // The start order differs from the creation order, which shows that the former decides between
  // equal deadlines.
  a.timer.start(10);
  b.timer.start(10);
  c.timer.start(10);
  early.timer.start(5);
  EXPECT_EQ(5, manager->msToNextTimer());
  advanceMs(10);
  EXPECT_EQ(0, manager->processTimers());
  EXPECT_EQ("early a b c ", ran());
  EXPECT_FALSE(a.timer.isStarted());
  EXPECT_EQ(-1, manager->processTimers());
}

TEST_F(TimerTest, TimeToNextTimer) {
  EXPECT_EQ(-1, manager->msToNextTimer());
  TestTimer& t = make("t");
  t.timer.start(3);
  EXPECT_EQ(3, manager->msToNextTimer());
  EXPECT_EQ(3 * plat::TicksPerMs, t.timer.timeLeft());
  // Rounding down would report 0 and make a waiting caller spin until the remaining half
  // millisecond had passed.
  clockNow += 25000;  // 2.5 ms later: 0.5 ms left rounds up
  EXPECT_EQ(1, manager->msToNextTimer());
  // Nothing is due yet, so this call only returns the remaining time.
  EXPECT_EQ(1, manager->processTimers());
  EXPECT_EQ("", ran());
  advanceMs(7);  // overdue
  EXPECT_EQ(0, manager->msToNextTimer());
  EXPECT_LT(t.timer.timeLeft(), 0);
  EXPECT_EQ(0, manager->processTimers());
  EXPECT_EQ("t ", ran());
  // Zero and negative delays are due at once; huge ones are clamped.
  t.timer.start(-5);
  EXPECT_EQ(0, manager->msToNextTimer());
  t.timer.start(INT_MAX);
  // The largest delay must come back unchanged and not wrap to a negative number.
  EXPECT_EQ(INT_MAX, manager->msToNextTimer());
  t.timer.cancel();
  EXPECT_EQ(-1, manager->msToNextTimer());
}

TEST_F(TimerTest, PeriodicTimerKeepsRhythmAndSkipsMissedPeriods) {
  TestTimer& p = make("p");
  p.action = [] { return true; };
  p.timer.start(10);
  // Started at 0, the timer was due at 10 and runs at 12. The next deadline is 20 and not 22,
  // which leaves 8 ms.
  advanceMs(12);  // a little late: the next deadline stays on the 10 ms grid
  manager->processTimers();
  EXPECT_EQ("p ", ran());
  EXPECT_TRUE(p.timer.isStarted());
  EXPECT_EQ(10, p.timer.period());
  EXPECT_EQ(8, manager->msToNextTimer());
  // The clock now stands at 65 and the deadline was 20. One period further, 30, has also passed,
  // so the timer runs once and is due at 75 instead of catching up on each missed period.
  advanceMs(8 + 45);  // far behind: one run, then due one period after now
  manager->processTimers();
  EXPECT_EQ("p ", ran());
  EXPECT_EQ(10, manager->msToNextTimer());
  EXPECT_EQ(10, manager->processTimers());
  EXPECT_EQ("", ran());
}

TEST_F(TimerTest, RestartOrCancelInsideCallbacks) {
  TestTimer& self = make("self");
  // Restarted in its own callback and returning true: the new deadline
  // holds and it is not re-armed a second time.
  self.action = [&] {
    self.timer.start(50);
    return true;
  };
  TestTimer& killer = make("killer");
  TestTimer& victim = make("victim");
  TestTimer& moved = make("moved");
  TestTimer& fresh = make("fresh");
  // All these timers fall due in one pass. The killer runs before victim and moved, so its changes
  // must reach timers already picked for that pass.
  killer.action = [&] {
    victim.timer.cancel();
    moved.timer.start(20);
    fresh.timer.start(0);  // armed during the pass: waits for the next one
    return false;
  };
  TestTimer& selfCancel = make("selfCancel");
  selfCancel.action = [&] {
    selfCancel.timer.cancel();  // already disarmed: no effect
    return false;
  };
  self.timer.start(1);
  killer.timer.start(1);
  victim.timer.start(1);
  moved.timer.start(1);
  selfCancel.timer.start(1);
  advanceMs(1);
  // Returns 0 because fresh is due at once but was held back for the next pass. Without that rule,
  // a callback that starts a zero delay each time could keep a pass from ending.
  EXPECT_EQ(0, manager->processTimers());
  EXPECT_EQ("self killer selfCancel ", ran());
  EXPECT_FALSE(victim.timer.isStarted());
  EXPECT_FALSE(selfCancel.timer.isStarted());
  EXPECT_TRUE(fresh.timer.isStarted());
  EXPECT_EQ(0, manager->processTimers());
  EXPECT_EQ("fresh ", ran());
  advanceMs(20);
  manager->processTimers();
  EXPECT_EQ("moved ", ran());
  // The clock is now at 50, and self was restarted at 1 for 50 ms, so 1 ms is left.
  advanceMs(29);
  EXPECT_EQ(1, manager->processTimers());
  advanceMs(1);
  manager->processTimers();
  EXPECT_EQ("self ", ran());
  EXPECT_EQ(50, manager->msToNextTimer());
}

TEST_F(TimerTest, ManyDueTimersWithCancellationsInTheRing) {
  // More timers than the ring's first capacity; every third one cancels
  // the timer two places after it.
  std::vector<TestTimer*> ts;
  for (int i = 0; i < 40; i++) ts.push_back(&make(std::to_string(i).c_str()));
  for (int i = 0; i < 40; i++) {
    // The index is captured by value because the callback runs after the loop has ended. A timer
    // and the one it cancels have the same parity and thus the same deadline, so the target always
    // comes later in the same group.
    if (i % 3 == 0 && i + 2 < 40) ts[i]->action = [&ts, i] {
      ts[i + 2]->timer.cancel();
      return false;
    };
    ts[i]->timer.start(i % 2);  // two deadlines, interleaved
  }
  advanceMs(1);
  // Order: all even (due at 0) first, then odd; the cancels apply across.
  manager->processTimers();
  std::vector<std::string> got = log;
  log.clear();
  std::vector<std::string> want;
  std::vector<bool> cancelled(40, false);
  // Works out the expected order independently: pass 0 takes the even numbers and pass 1 the odd
  // ones. Number 0 cancels 2, for instance, so the list begins 0, 4, 6. A canceller is never
  // cancelled itself, as the targets leave remainder 2 when divided by 3.
  for (int pass = 0; pass < 2; pass++)
    for (int i = pass; i < 40; i += 2) {
      if (cancelled[i]) continue;
      want.push_back(std::to_string(i));
      if (i % 3 == 0 && i + 2 < 40) cancelled[i + 2] = true;
    }
  EXPECT_EQ(want, got);
  for (int i = 0; i < 40; i++) EXPECT_FALSE(ts[i]->timer.isStarted()) << i;
}

TEST_F(TimerTest, ClockJumpRestartsTimers) {
  TestTimer& a = make("a");
  TestTimer& b = make("b");
  a.timer.start(100);
  b.timer.start(30);
  advanceMs(100000);  // a jump far beyond the deadlines
  clockJumpNext = true;
  // The jump is noticed by this reading, and both timers start their full delays again from the
  // new time, so b has 30 ms left and neither has expired.
  EXPECT_EQ(30, manager->msToNextTimer());
  EXPECT_EQ(30, manager->processTimers());
  EXPECT_EQ("", ran());
  advanceMs(30);
  manager->processTimers();
  EXPECT_EQ("b ", ran());
  clockNow -= 500 * plat::TicksPerSecond;  // and backwards
  clockJumpNext = true;
  // Before this jump a had 70 ms left; it too starts over with its whole 100 ms.
  EXPECT_EQ(100, manager->msToNextTimer());
}

TEST_F(TimerTest, ListenerHearsHeadChanges) {
  struct L : plat::TimerManager::Listener {
    void nextTimerChanged(int ms) override { seen.push_back(ms); }
    std::vector<int> seen;
  } listener;
  manager->setListener(&listener);
  TestTimer& a = make("a");
  TestTimer& b = make("b");
  a.timer.start(10);
  b.timer.start(20);  // not the head: no call
  a.timer.cancel();   // head removed
  advanceMs(20);
  manager->processTimers();
  // 10 comes from starting a, 20 from its cancellation, which makes b the head, and -1 from the
  // pass that empties the list.
  EXPECT_EQ((std::vector<int>{10, 20, -1}), listener.seen);
  // The listener is a local that dies before the manager does, so it is taken out first.
  manager->setListener(nullptr);
}

TEST_F(TimerTest, NestedManagerShadowsAndDisarms) {
  TestTimer& outer = make("outer");
  TestTimer& inner = make("inner");
  outer.timer.start(5);
  {
    plat::TimerManager nested(true);
    EXPECT_EQ(&nested, plat::TimerManager::current());
    inner.timer.start(5);
    advanceMs(5);
    // The outer timer is due as well, but it belongs to the other manager and has to wait until
    // that one is processed below.
    nested.processTimers();
    EXPECT_EQ("inner ", ran());
    // Armed again so that the end of the scope destroys a manager that still holds a timer, which
    // must come out disarmed.
    inner.timer.start(5);
  }
  EXPECT_FALSE(inner.timer.isStarted());
  EXPECT_EQ(manager.get(), plat::TimerManager::current());
  manager->processTimers();
  EXPECT_EQ("outer ", ran());
}

TEST_F(TimerTest, DestroyingAnArmedTimerOrManagerLeavesNothingDangling) {
  auto t = std::make_unique<TestTimer>("gone", &log);
  TestTimer& other = make("other");
  t->timer.start(1);
  other.timer.start(1);
  // Destroyed while armed and due, so the pass below must neither run nor touch it.
  t.reset();
  advanceMs(1);
  manager->processTimers();
  EXPECT_EQ("other ", ran());
  other.timer.start(1);
  // Here the manager goes first. The timer is destroyed later, in TearDown, and must no longer
  // refer to it.
  manager.reset();
  EXPECT_FALSE(other.timer.isStarted());
  EXPECT_EQ(nullptr, plat::TimerManager::currentOrNull());
}

TEST(TimerDeathTest, MisuseIsFatal) {
  // The threadsafe style runs the test binary afresh for each death check instead of continuing in
  // a forked copy. This is a plain TEST without the fixture, so no manager exists when the first
  // check starts a timer.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Cb : plat::Timer::Callback {
    bool timerExpired(plat::Timer*) override { return false; }
  } cb;
  EXPECT_DEATH(
    {
      plat::Timer t(&cb);
      t.start(1);
    },
    "thrInst");
  EXPECT_DEATH(
    {
      plat::TimerManager a;
      plat::TimerManager b;
    },
    "nested \\|\\| !thrInst");
}

} // namespace
