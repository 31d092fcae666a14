// The select loop: time-outs handed to select(), the order of timers and
// handlers, changes of the handler set during a dispatch, marking ready,
// errors, and the manager's life cycle.

#include "zudadu/base/io/FdHandler.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDest.h"
#include "zudadu/base/plat/SystemException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A manager whose select() is scripted: records the time-out it was given
// and answers with the scripted result and bits.
class ScriptedManager : public io::FdSelectManager {
public:
  // The tests run this manager's wait() unchanged; just the system call underneath is replaced, so
  // time-outs and results can be checked without sleeping or real descriptors.
  ScriptedManager() : io::FdSelectManager(true) {}
  bool sawTimeout = false;
  // Starts at -2, a value selectFds() never stores, so a turn that skipped the call cannot pass
  // for one without a time-out.
  long long timeoutUs = -2;  // -1: no time-out
  int result = 0;
  int err = 0;
  std::vector<int> setRead, setWrite, setExcept;
  fd_set lastRead;
  std::vector<bool> passed;  // read, write, exception set given

protected:
  int selectFds(int nfds, fd_set* r, fd_set* w, fd_set* e, struct timeval* tv) override {
    (void)nfds;
    sawTimeout = true;
    timeoutUs = tv ? (long long)tv->tv_sec * 1000000 + tv->tv_usec : -1;
    // A set no handler asked for comes as null; select() can only report
    // in the sets it was given.
    passed = {r != nullptr, w != nullptr, e != nullptr};
    // Cleared before the null check: when no handler wants reading, the tests still find a
    // defined, empty set here instead of the bits of an earlier turn.
    FD_ZERO(&lastRead);
    // Copied now, as the loop below wipes the caller's set.
    if (r) lastRead = *r;
    // The sets of select() go both ways: watched descriptors in, ready ones out. Wiping them first
    // means that only scripted descriptors come back as ready.
    for (fd_set* set : {r, w, e})
      if (set) FD_ZERO(set);
    for (int fd : setRead)
      if (r) FD_SET(fd, r);
    for (int fd : setWrite)
      if (w) FD_SET(fd, w);
    for (int fd : setExcept)
      if (e) FD_SET(fd, e);
    // As with the real call, errno counts only when the result is negative. The tests below use it
    // to tell an interruption (EINTR) from a real failure (EBADF).
    if (result < 0) errno = err;
    return result;
  }
};

// A handler that logs its calls and runs an optional action.
struct LogHandler : io::FdHandler {
  // The default fd of -1 gives a handler without a descriptor, which can be reached by marking it
  // ready. With owns left false, closing the descriptor stays with the test or its Pipe.
  LogHandler(std::vector<std::string>* log, std::string name, int fd = -1, bool owns = false)
    : io::FdHandler(fd, owns), log(log), name(std::move(name)) {}
  void readable() override {
    // Logged before the action runs, so a call whose action throws still leaves its entry.
    log->push_back(name + ".r");
    if (onRead) onRead();
  }
  void writable() override {
    log->push_back(name + ".w");
    if (onWrite) onWrite();
  }
  void managerGone() override { log->push_back(name + ".gone"); }
  std::vector<std::string>* log;
  std::string name;
  std::function<void()> onRead, onWrite;
};

// Owns both ends and closes them when the test ends. Nothing here reads the pipe, so after fill()
// the read end stays ready in every following turn.
struct Pipe {
  int fds[2];
  Pipe() { os::makePipe(fds); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  // A failed ASSERT leaves only this function, not the calling test; the test is still marked as
  // failed.
  void fill() { ASSERT_EQ(1, write(fds[1], "x", 1)); }
};

// Leaves one "timer" entry per expiry in the same log the handlers write to, so the order between
// timers and handlers can be compared.
struct CountingCallback : plat::Timer::Callback {
  std::vector<std::string>* log;
  explicit CountingCallback(std::vector<std::string>* l) : log(l) {}
  bool timerExpired(plat::Timer*) override {
    log->push_back("timer");
    return false;
  }
};

TEST(FdSelectManager, TimeoutGivenToSelect) {
  // The extra millisecond turns 1999 ms into 2000 ms, that is 2000000 us. INT_MAX has no room for
  // it and goes through as it is: 2147483 s and 647 ms, or 2147483647000 us. Zero must not get it
  // either, or a poll would sleep.
  struct Case {
    int callerMs;
    int timerMs;  // -1: no timer
    long long expectUs;
    bool expectResult;
  } cases[] = {
    {10, -1, 11000, false},              // 1 ms added
    {0, -1, 0, false},                   // a poll stays a poll
    {-1, -1, -1, false},                 // no time-out at all
    {1, -1, 2000, false},
    {1999, -1, 2000000, false},
    {INT_MAX, -1, (long long)(INT_MAX / 1000) * 1000000 + (INT_MAX % 1000) * 1000, false},
    {5000, 0, 0, true},                  // a due timer: at once, timer-limited
    {-1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.callerMs << " ms, timer " << c.timerMs);
    ScriptedManager m;
    std::vector<std::string> log;
    CountingCallback cb(&log);
    plat::Timer timer(&cb);
    if (c.timerMs >= 0) timer.start(c.timerMs);
    // The scripted select() reports nothing ready, so a true result can only come from the timer
    // having set the time-out.
    EXPECT_EQ(c.expectResult, m.wait(c.callerMs));
    EXPECT_EQ(c.expectUs, m.timeoutUs);
    // A due timer runs exactly once in the turn; without a timer the log stays empty.
    EXPECT_EQ(c.timerMs >= 0 ? 1u : 0u, log.size());
  }
}

// The nearer of the two limits wins: 10 ms against a timer 60 s away gives 11000 us and false, as
// the caller's own time-out ended the wait.
TEST(FdSelectManager, FarTimerLeavesCallerTimeout) {
  ScriptedManager m;
  std::vector<std::string> log;
  CountingCallback cb(&log);
  plat::Timer timer(&cb);
  timer.start(60000);
  EXPECT_FALSE(m.wait(10));
  EXPECT_EQ(11000, m.timeoutUs);
  // Without a caller's time-out the timer's distance is taken.
  EXPECT_TRUE(m.wait(-1));
  // Slightly less than 60 s may be left once the timer has been started, and up to 1 ms is added,
  // hence the range from 59 s to 60.001 s.
  EXPECT_GE(m.timeoutUs, 59000000);
  EXPECT_LE(m.timeoutUs, 60001000);
  // The scripted call returns at once, so the timer is still far from due, although the second
  // wait returned true on its account.
  EXPECT_TRUE(log.empty());
}

TEST(FdSelectManager, RealWaitOfTenMsTakesAtLeastTenMs) {
  io::FdSelectManager m(true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(m.wait(10));
  // Uses the real select(). The wait must not come back early, which a time-out cut down to whole
  // clock ticks could do; there is no upper bound, as a busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
  EXPECT_FALSE(m.wait(0));
}

TEST(FdSelectManager, DueTimerRunsBeforeHandlers) {
  io::FdSelectManager m(true);
  std::vector<std::string> log;
  Pipe p;
  p.fill();
  LogHandler h(&log, "h", p.fds[0]);
  m.registerHandler(&h, true);
  m.setInterest(&h, true, false);
  CountingCallback cb(&log);
  plat::Timer timer(&cb);
  // Due at once, while the pipe is readable already. Both are therefore served by the same wait()
  // and their order shows in the log.
  timer.start(0);
  EXPECT_TRUE(m.wait(5000));
  EXPECT_EQ((std::vector<std::string>{"timer", "h.r"}), log);
  // Locals are destroyed in reverse order, so h goes before the manager and is taken out of it
  // first.
  m.registerHandler(&h, false);
}

TEST(FdSelectManager, ReadyHandlersReadableBeforeWritableHighestFirst) {
  io::FdSelectManager m(true);
  std::vector<std::string> log;
  Pipe p1, p2;
  p1.fill();
  p2.fill();
  auto a = std::make_unique<LogHandler>(&log, "a", p1.fds[0]);
  auto b = std::make_unique<LogHandler>(&log, "b", p2.fds[0]);
  // Handlers are served by descending address, and where the heap puts the two objects is not
  // known beforehand. Names and descriptors are exchanged, not the pointers, so that "a" is the
  // higher object either way.
  if (a.get() < b.get()) {
    std::swap(a->name, b->name);
    int fa = a->getFd();
    a->setFd(b->getFd());
    b->setFd(fa);
  }
  // Now a has the higher identity.
  auto w = std::make_unique<LogHandler>(&log, "w", p1.fds[1]);
  for (LogHandler* h : {a.get(), b.get()}) {
    m.registerHandler(h, true);
    m.setInterest(h, true, false);
  }
  // The pipe holds a single byte, so its write end has room and is writable in the same turn.
  // Wherever w lies in memory, it comes last, because all readable calls precede the writable
  // ones.
  m.registerHandler(w.get(), true);
  m.setInterest(w.get(), false, true);
  EXPECT_TRUE(m.wait(5000));
  EXPECT_EQ((std::vector<std::string>{"a.r", "b.r", "w.w"}), log);
  for (LogHandler* h : {a.get(), b.get(), w.get()}) m.registerHandler(h, false);
}

TEST(FdSelectManager, HandlerUnregisteredDuringDispatchIsNotCalled) {
  io::FdSelectManager m(true);
  std::vector<std::string> log;
  Pipe p1, p2;
  p1.fill();
  p2.fill();
  auto x = std::make_unique<LogHandler>(&log, "x", p1.fds[0]);
  auto y = std::make_unique<LogHandler>(&log, "y", p2.fds[0]);
  // The higher address is served first, so it is the one that can remove the other while that one
  // is still due.
  LogHandler* first = x.get() > y.get() ? x.get() : y.get();
  LogHandler* second = first == x.get() ? y.get() : x.get();
  // Both descriptors were reported ready by the same select(); the removal has to reach the
  // readiness already collected, not just the next turn.
  first->onRead = [&] { m.registerHandler(second, false); };
  for (LogHandler* h : {first, second}) {
    m.registerHandler(h, true);
    m.setInterest(h, true, false);
  }
  EXPECT_TRUE(m.wait(5000));
  EXPECT_EQ((std::vector<std::string>{first->name + ".r"}), log);
  EXPECT_FALSE(m.isRegistered(second));
  m.registerHandler(first, false);
}

TEST(FdSelectManager, UnregisteringDropsInterestSoTheHandlerMayBeDestroyed) {
  ScriptedManager m;
  std::vector<std::string> log;
  Pipe p;
  {
    LogHandler h(&log, "h", p.fds[0]);
    m.registerHandler(&h, true);
    m.setInterest(&h, true, true, true);
    // Interest is deliberately not withdrawn first: unregistering alone must clear all three
    // kinds, or a pointer to h would remain after the block ends.
    m.registerHandler(&h, false);
  }
  // The next turn must not look at the destroyed handler's descriptor.
  m.wait(0);
  EXPECT_FALSE(FD_ISSET(p.fds[0], &m.lastRead));
  EXPECT_TRUE(log.empty());
}

TEST(FdSelectManager, InterestWithdrawnDuringDispatchDropsPendingReadiness) {
  io::FdSelectManager m(true);
  std::vector<std::string> log;
  Pipe p1, p2;
  p1.fill();
  p2.fill();
  auto x = std::make_unique<LogHandler>(&log, "x", p1.fds[0]);
  auto y = std::make_unique<LogHandler>(&log, "y", p2.fds[0]);
  LogHandler* first = x.get() > y.get() ? x.get() : y.get();
  LogHandler* second = first == x.get() ? y.get() : x.get();
  // Swaps read interest for write interest while second's read is pending. The new interest counts
  // from the next select() on, so second gets no call at all in this turn.
  first->onRead = [&] { m.setInterest(second, false, true); };
  for (LogHandler* h : {first, second}) {
    m.registerHandler(h, true);
    m.setInterest(h, true, false);
  }
  EXPECT_TRUE(m.wait(5000));
  EXPECT_EQ((std::vector<std::string>{first->name + ".r"}), log);
  m.registerHandler(first, false);
  m.registerHandler(second, false);
}

TEST(FdSelectManager, HandlerRegisteredDuringDispatchWaitsForNextTurn) {
  io::FdSelectManager m(true);
  std::vector<std::string> log;
  Pipe p1, p2;
  p1.fill();
  p2.fill();
  LogHandler late(&log, "late", p2.fds[0]);
  LogHandler early(&log, "early", p1.fds[0]);
  // The late pipe is readable from the start, but this turn's select() ran before late was known,
  // so its call can only come with the second wait.
  early.onRead = [&] {
    m.registerHandler(&late, true);
    m.setInterest(&late, true, false);
    // Without this, early would still be readable in the second turn and add another entry.
    m.setInterest(&early, false, false);
  };
  m.registerHandler(&early, true);
  m.setInterest(&early, true, false);
  EXPECT_TRUE(m.wait(5000));
  EXPECT_EQ((std::vector<std::string>{"early.r"}), log);
  EXPECT_TRUE(m.wait(5000));
  EXPECT_EQ((std::vector<std::string>{"early.r", "late.r"}), log);
  m.registerHandler(&early, false);
  m.registerHandler(&late, false);
}

TEST(FdSelectManager, MarkReadyDuringOwnCallWaitsForNextDispatch) {
  io::FdSelectManager m(true);
  std::vector<std::string> log;
  LogHandler h(&log, "h");
  // The first call brings left to 1 and marks h again, the second brings it to 0 and does not, so
  // exactly two reads follow from one mark.
  int left = 2;
  h.onRead = [&] {
    if (--left > 0) m.markReadable(&h);
  };
  h.onWrite = [&] { m.markReadable(&h); };
  m.registerHandler(&h, true);
  m.markReadable(&h);
  EXPECT_TRUE(m.wait(5000));
  EXPECT_EQ((std::vector<std::string>{"h.r"}), log);
  EXPECT_TRUE(m.wait(5000));
  EXPECT_EQ((std::vector<std::string>{"h.r", "h.r"}), log);
  // Readable marked from a writable call: the readable list was already
  // taken over, so it waits for the next dispatch too.
  log.clear();
  // The writable call marks h readable. The first wait therefore logs "h.w" alone and the second
  // "h.r", where left drops from 1 to 0 and ends the chain.
  m.markWritable(&h);
  EXPECT_TRUE(m.wait(5000));
  EXPECT_EQ((std::vector<std::string>{"h.w"}), log);
  left = 1;
  EXPECT_TRUE(m.wait(5000));
  EXPECT_EQ((std::vector<std::string>{"h.w", "h.r"}), log);
  m.registerHandler(&h, false);
}

TEST(FdSelectManager, HighDescriptorOnlyCalledWhenMarked) {
  ScriptedManager m;
  std::vector<std::string> log;
  // Just a number, never opened. It lies beyond FD_SETSIZE, 1024 on Linux, so an fd_set has no bit
  // for it and FD_SET would write outside the set.
  LogHandler h(&log, "h", 1500);
  m.registerHandler(&h, true);
  m.setInterest(&h, true, true, true);
  m.setRead = {};
  // Full interest is accepted but has no effect on select(): the loop below finds none of the bits
  // set.
  EXPECT_FALSE(m.wait(0));
  for (int i = 0; i < FD_SETSIZE; i++) EXPECT_FALSE(FD_ISSET(i, &m.lastRead)) << i;
  EXPECT_TRUE(log.empty());
  m.markReadable(&h);
  EXPECT_TRUE(m.wait(5000));
  // A marked handler is work at hand, so the 5000 ms are replaced by a poll and the loop does not
  // sleep on it.
  EXPECT_EQ(0, m.timeoutUs);
  EXPECT_EQ((std::vector<std::string>{"h.r"}), log);
  m.registerHandler(&h, false);
}

TEST(FdSelectManager, OnlyTheSetsSomeHandlerWantsArePassed) {
  ScriptedManager m;
  std::vector<std::string> log;
  LogHandler a(&log, "a", 7), b(&log, "b", 9);
  m.registerHandler(&a, true);
  m.registerHandler(&b, true);
  // Being registered is not enough: without interest all three sets are passed as null.
  m.wait(0);
  EXPECT_EQ((std::vector<bool>{false, false, false}), m.passed);
  m.setInterest(&a, true, false);
  m.wait(0);
  EXPECT_EQ((std::vector<bool>{true, false, false}), m.passed);
  m.setInterest(&b, false, true);
  // select() counts ready bits over all sets: one for reading and one for writing makes 2.
  m.result = 2;
  m.setRead = {7};
  m.setWrite = {9};
  EXPECT_TRUE(m.wait(0));
  EXPECT_EQ((std::vector<bool>{true, true, false}), m.passed);
  EXPECT_EQ((std::vector<std::string>{"a.r", "b.w"}), log);
  m.registerHandler(&a, false);
  m.registerHandler(&b, false);
}

TEST(FdSelectManager, ExceptOnlyIsServedAsReadable) {
  ScriptedManager m;
  std::vector<std::string> log;
  LogHandler h(&log, "h", 7);
  m.registerHandler(&h, true);
  // No read interest is set, yet an exceptional condition reaches the handler through readable(),
  // the only call it could expect it from here.
  m.setInterest(&h, false, false, true);
  m.result = 1;
  m.setExcept = {7};
  EXPECT_TRUE(m.wait(100));
  EXPECT_EQ((std::vector<std::string>{"h.r"}), log);
  m.registerHandler(&h, false);
}

TEST(FdSelectManager, InterruptedSelectStillDispatches) {
  ScriptedManager m;
  std::vector<std::string> log;
  LogHandler h(&log, "h", 7);
  m.registerHandler(&h, true);
  m.setInterest(&h, true, false);
  m.result = -1;
  m.err = EINTR;
  m.setRead = {7};  // bits of an interrupted call are not looked at
  // True although nothing was served: an interruption is no time-out, and it must not surface as
  // an exception.
  EXPECT_TRUE(m.wait(100));
  EXPECT_TRUE(log.empty());
  CountingCallback cb(&log);
  plat::Timer timer(&cb);
  // The scripted result is still -1 with EINTR, so this shows that due timers run even in an
  // interrupted turn.
  timer.start(0);
  EXPECT_TRUE(m.wait(100));
  EXPECT_EQ((std::vector<std::string>{"timer"}), log);
  m.registerHandler(&h, false);
}

TEST(FdSelectManager, SelectFailureThrowsAndKeepsLists) {
  ScriptedManager m;
  std::vector<std::string> log;
  LogHandler h(&log, "h", 7);
  m.registerHandler(&h, true);
  m.setInterest(&h, true, false);
  m.result = -1;
  m.err = EBADF;
  try {
    m.wait(100);
    FAIL() << "no exception";
  } catch (plat::SystemException& e) {
    // The errno value of the failed call travels in the exception, and its text starts with the
    // name of the call.
    EXPECT_EQ(EBADF, e.getErrorCode());
    EXPECT_EQ(0, strncmp(e.message, "select: ", 8)) << e.message;
  }
  EXPECT_TRUE(m.isRegistered(&h));
  m.result = 1;
  m.setRead = {7};
  // Neither registration nor interest is set again after the exception; the next turn works from
  // the lists as they were.
  EXPECT_TRUE(m.wait(100));
  EXPECT_EQ((std::vector<std::string>{"h.r"}), log);
  m.registerHandler(&h, false);
}

TEST(FdSelectManager, OtherInterestIsRefused) {
  io::FdSelectManager m(true);
  std::vector<std::string> log;
  LogHandler h(&log, "h", 7);
  m.registerHandler(&h, true);
  // The last flag is turned down with a false result, while the flag before it is accepted in the
  // next call.
  EXPECT_FALSE(m.setInterest(&h, true, false, false, false, true));
  EXPECT_TRUE(m.setInterest(&h, false, false, false, true, false));
  m.registerHandler(&h, false);
}

// The lines logged on "FdManager".
struct LoopLogLines : plat::LogDest {
  LoopLogLines() : plat::LogDest("looplines") { plat::setLogRouting("FdManager:looplines:0"); }
  // Runs before the lines and the base class are destroyed, so the routing is changed while this
  // object is still whole.
  ~LoopLogLines() override { plat::setLogRouting(nullptr); }
  void write(int, const char*, const char* text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// One handler that throws must not end the loop: it is logged and dropped,
// the others are still served in the same dispatch, and the dropped one is
// never called again however ready its descriptor is. Exceptions of every
// kind are caught, and a throwing timer does not stop the other timers.
TEST(FdSelectManager, ThrowingHandlerIsLoggedAndDroppedWhileTheLoopGoesOn) {
  // Declared before the manager and so destroyed after it; lines logged until the manager's end
  // still find their destination.
  LoopLogLines logged;
  io::FdSelectManager m(true);
  std::vector<std::string> log;
  Pipe p;
  p.fill();
  struct Case {
    const char* what;
    std::function<void()> thrower;
    const char* text;
  } cases[] = {
    {"ours", [] { throw plat::Exception("boom"); }, "boom"},
    {"std", [] { throw std::runtime_error("std boom"); }, "std boom"},
    {"other", [] { throw 42; }, "unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    logged.lines.clear();
    // The thrower is served first (highest identity); its descriptor stays
    // readable, so a handler still in the loop would be called every turn.
    auto x = std::make_unique<LogHandler>(&log, "x", p.fds[0]);
    // Both handlers share one descriptor, so a single ready bit makes both due in the same
    // dispatch.
    auto y = std::make_unique<LogHandler>(&log, "y", p.fds[0]);
    LogHandler* bad = x.get() > y.get() ? x.get() : y.get();
    LogHandler* good = bad == x.get() ? y.get() : x.get();
    // Named only now, once the addresses have shown which of the two is served first.
    bad->name = "bad";
    good->name = "good";
    bad->onRead = c.thrower;
    for (LogHandler* h : {bad, good}) {
      m.registerHandler(h, true);
      m.setInterest(h, true, false);
    }
    EXPECT_TRUE(m.wait(1000));
    EXPECT_EQ((std::vector<std::string>{"bad.r", "good.r"}), log);
    EXPECT_FALSE(m.isRegistered(bad));
    EXPECT_EQ(1u, logged.lines.size());
    // A loop instead of lines[0]: if the count above is wrong because nothing was logged, the test
    // fails without reading past an empty vector.
    for (const std::string& line : logged.lines) {
      EXPECT_NE(std::string::npos, line.find("LogHandler (fd " + std::to_string(p.fds[0]) +
                                             ") failed: " + c.text + "; dropped from the loop"))
        << line;
    }
    // Neither its descriptor, nor marking, nor setting interest brings it
    // back.
    m.setInterest(bad, true, true);
    m.markReadable(bad);
    EXPECT_TRUE(m.wait(1000));
    // The first turn gave "bad.r" and "good.r", the second adds one "good.r" and nothing for the
    // dropped handler.
    EXPECT_EQ((std::vector<std::string>{"bad.r", "good.r", "good.r"}), log);
    // Just good is left to remove; bad went out of the manager when it threw.
    m.registerHandler(good, false);
  }

  struct Thrower : plat::Timer::Callback {
    bool timerExpired(plat::Timer*) override { throw plat::Exception("timer boom"); }
  } thrower;
  CountingCallback counting(&log);
  plat::Timer bad(&thrower), good(&counting);
  log.clear();
  logged.lines.clear();
  // Both are due in the same turn, so the counting timer must still run although the other one
  // throws.
  bad.start(0);
  good.start(0);
  EXPECT_TRUE(m.wait(1000));
  EXPECT_EQ((std::vector<std::string>{"timer"}), log);
  EXPECT_EQ(1u, logged.lines.size());
  for (const std::string& line : logged.lines)
    EXPECT_NE(std::string::npos, line.find("timer boom")) << line;
  // The exception ends the timer; it does not stay started and fail again each turn.
  EXPECT_FALSE(bad.isStarted());
}

TEST(FdSelectManager, DestructionDropsHandlersHighestFirstAndRestoresPrevious) {
  io::FdManager* before = io::FdManager::current();
  io::FdSelectManager outer(true);
  EXPECT_EQ(&outer, io::FdManager::current());
  std::vector<std::string> log;
  // Lives outside the inner block, as the handlers must still exist when the inner manager's
  // destructor calls managerGone() on them.
  std::vector<std::unique_ptr<LogHandler>> hs;
  for (const char* n : {"a", "b", "c"}) hs.push_back(std::make_unique<LogHandler>(&log, n));
  {
    // Managers nest: the newest becomes the current one, and its destruction brings back the one
    // before it.
    io::FdSelectManager inner(true);
    EXPECT_EQ(&inner, io::FdManager::current());
    for (auto& h : hs) inner.registerHandler(h.get(), true);
  }
  EXPECT_EQ(&outer, io::FdManager::current());
  std::vector<LogHandler*> order;
  for (auto& h : hs) order.push_back(h.get());
  // std::greater gives a total order for pointers to unrelated objects, which the plain operator
  // does not promise.
  std::sort(order.begin(), order.end(), std::greater<LogHandler*>());
  std::vector<std::string> expect;
  for (LogHandler* h : order) expect.push_back(h->name + ".gone");
  EXPECT_EQ(expect, log);
  (void)before;
}

TEST(FdSelectManager, CloseAllExceptKeepsOneDescriptor) {
  io::FdSelectManager m(true);
  std::vector<std::string> log;
  Pipe p1, p2;
  // Duplicates, because closeAllExcept() closes one of them: the Pipe objects still close their
  // own descriptors at the end without closing any twice.
  int keep = dup(p1.fds[0]);
  int gone = dup(p2.fds[0]);
  LogHandler a(&log, "a", keep), b(&log, "b", gone);
  m.registerHandler(&a, true);
  m.registerHandler(&b, true);
  m.closeAllExcept(keep);
  EXPECT_EQ(0, fcntl(keep, F_GETFD) < 0);
  // F_GETFD fails on a closed descriptor, so a negative result proves the close, and a
  // non-negative one above that keep is still open.
  EXPECT_LT(fcntl(gone, F_GETFD), 0);
  // Closing the descriptor does not end the registration; both handlers still have to be removed
  // by hand.
  EXPECT_TRUE(m.isRegistered(&b));
  close(keep);
  m.registerHandler(&a, false);
  m.registerHandler(&b, false);
}

TEST(FdSelectManager, OwnedDescriptorClosedByHandler) {
  // A plain array instead of a Pipe, whose destructor would close the read end a second time after
  // the handler has closed it.
  int fds[2];
  os::makePipe(fds);
  {
    std::vector<std::string> log;
    LogHandler h(&log, "h", fds[0], true);
  }
  EXPECT_LT(fcntl(fds[0], F_GETFD), 0);
  close(fds[1]);
}

} // namespace
