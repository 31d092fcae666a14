/*
 * Keeps a thread's armed timers in a list sorted by due time and runs the due ones in passes. A
 * pass moves the due timers from the list into a ring, then pops and calls them one at a time, so
 * that callbacks may start, cancel or destroy timers meanwhile. A timer's manager_ is set while it
 * sits in either container. Clock readings go through checkJump(), which re-bases the due times
 * when the clock reports a jump.
 */
#include "zudadu/base/plat/TimerManager.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/strUtil.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

LogSrc& timerLog() {
  static LogSrc* src = new LogSrc("TimerManager");
  return *src;
}

thread_local TimerManager* thrInst = nullptr;

constexpr int64_t JumpLimitTicks = 2400000000LL;  // 240 s

int64_t addTicks(int64_t base, int64_t ticks) {
  int64_t r;
  if (__builtin_add_overflow(base, ticks, &r)) return ticks > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

} // namespace

// --- Ring

TimerManager::Ring::~Ring() { free(slots_); }

void TimerManager::Ring::push(Timer* t) {
  uint32_t n = size();
  // begin_ and end_ run on freely and are masked on access, so the capacity must be a power of
  // two; a full ring of 8 (mask_ 7) moves to 16 slots, oldest first.
  if (!slots_ || n == mask_ + 1) {
    PLAT_ASSERT_TEXT(n <= 0x3ffffffeu, "0 < newCapacity && newCapacity <= 0x3fffffffu");
    uint32_t cap = 8;
    while (cap <= n) cap <<= 1;
    Timer** slots = (Timer**)safeMalloc(sizeof(Timer*) * cap);
    for (uint32_t i = 0; i < n; i++) slots[i] = at(i);
    free(slots_);
    slots_ = slots;
    mask_ = cap - 1;
    begin_ = 0;
    end_ = n;
  }
  slots_[end_ & mask_] = t;
  end_++;
}

Timer* TimerManager::Ring::popFront() {
  Timer* t = slots_[begin_ & mask_];
  begin_++;
  return t;
}

bool TimerManager::Ring::erase(Timer* t) {
  uint32_t n = size();
  for (uint32_t i = 0; i < n; i++) {
    if (at(i) != t) continue;
    for (uint32_t j = i; j + 1 < n; j++) at(j) = at(j + 1);
    end_--;
    return true;
  }
  return false;
}

// --- TimerManager

TimerManager::TimerManager(bool nested) : previous_(thrInst) {
  PLAT_ASSERT(nested || !thrInst);
  thrInst = this;
}

TimerManager::~TimerManager() {
  // Clearing manager_ keeps a Timer that outlives this manager from calling remove() on it later.
  while (head_) {
    Timer* t = head_;
    unlink(t);
    t->manager_ = nullptr;
  }
  while (!ring_.empty()) ring_.popFront()->manager_ = nullptr;
  PLAT_ASSERT(thrInst == this);
  thrInst = previous_;
}

TimerManager* TimerManager::current() {
  PLAT_ASSERT(thrInst);
  return thrInst;
}

TimerManager* TimerManager::currentOrNull() { return thrInst; }

void TimerManager::unlink(Timer* t) {
  if (t->prev_)
    t->prev_->next_ = t->next_;
  else
    head_ = t->next_;
  if (t->next_)
    t->next_->prev_ = t->prev_;
  else
    tail_ = t->prev_;
  t->next_ = t->prev_ = nullptr;
}

void TimerManager::insert(Timer* t) {
  // Stepping past equal due times puts the timer after them, so ties run in start order.
  Timer* after = head_;
  while (after && after->due_ <= t->due_) after = after->next_;
  t->next_ = after;
  if (after) {
    t->prev_ = after->prev_;
    after->prev_ = t;
  } else {
    t->prev_ = tail_;
    tail_ = t;
  }
  if (t->prev_)
    t->prev_->next_ = t;
  else
    head_ = t;
}

void TimerManager::notify() {
  if (listener_) listener_->nextTimerChanged(msToNextTimer());
}

int64_t TimerManager::checkJump(bool* jumpedOut) {
  int64_t limit = head_ ? addTicks(head_->due_, JumpLimitTicks) : -1;
  bool jumped = false;
  int64_t now = monotonicNow(limit, &jumped);
  if (jumpedOut) *jumpedOut = jumped;
  if (!jumped) return now;
  timerLog().log(LogLevelInfo, "%s",
                 limit > now ? "Time has jumped forwards - restarting timers"
                             : "Time has moved backwards - restarting timers");
  // Re-arm the queue from its head so that timers with equal periods keep
  // their start order.
  Timer* old = head_;
  head_ = tail_ = nullptr;
  while (old) {
    Timer* t = old;
    old = old->next_;
    t->next_ = t->prev_ = nullptr;
    t->due_ = addTicks(now, (int64_t)t->period_ * TicksPerMs);
    insert(t);
  }
  // Ring timers are due already; the new reading replaces a due time from before the jump.
  for (uint32_t i = 0; i < ring_.size(); i++) ring_.at(i)->due_ = now;
  return now;
}

void TimerManager::add(Timer* t, int ms) {
  PLAT_ASSERT(t && !t->manager_);
  int64_t now = checkJump();
  t->period_ = ms;
  t->due_ = addTicks(now, (int64_t)ms * TicksPerMs);
  t->manager_ = this;
  insert(t);
  if (head_ == t) notify();
}

void TimerManager::remove(Timer* t) {
  if (t->manager_ != this) return;
  bool wasHead = head_ == t;
  // In the list only the head has no prev_, and unlink() cleared the links of timers moved to the
  // ring, so this tells the two containers apart.
  if (t->prev_ || wasHead)
    unlink(t);
  else
    ring_.erase(t);
  t->manager_ = nullptr;
  if (wasHead) notify();
}

int TimerManager::msToNextTimer(int64_t* nowOut) {
  if (!ring_.empty()) {
    // Due timers a pass left behind (one whose callback threw, or an outer
    // pass still under way): due now.
    if (nowOut) *nowOut = checkJump();
    return 0;
  }
  if (!head_) return -1;
  int64_t now = checkJump();
  if (nowOut) *nowOut = now;
  int64_t diff = head_->due_ - now;
  if (diff <= 0) return 0;
  // Rounds up so that a wait of this length does not end early: 10001 ticks give 2 ms.
  int64_t ms = diff / TicksPerMs + (diff % TicksPerMs != 0);
  return ms > INT_MAX ? INT_MAX : (int)ms;
}

int TimerManager::processTimers() {
  int64_t now = 0;
  int r = msToNextTimer(&now);
  if (r != 0) return r;
  // Timers still in the ring belong to an outer pass that called back into
  // this one; they are due and stay in front.
  while (head_ && head_->due_ <= now) {
    Timer* t = head_;
    unlink(t);
    ring_.push(t);
  }
  while (!ring_.empty()) {
    Timer* t = ring_.popFront();
    // Disarmed first, so the callback may start the timer again, which the manager_ test below
    // detects. A callback that destroys its timer must return false, as true leads to reads of it.
    t->manager_ = nullptr;
    if (!t->callback_->timerExpired(t) || t->manager_) continue;
    int64_t oldDue = t->due_;
    int64_t period = (int64_t)t->period_ * TicksPerMs;
    bool jumped = false;
    now = checkJump(&jumped);
    int64_t next = addTicks(oldDue, period);
    // Counting from the old due time avoids drift: due at 100 ms with period 50, a callback done
    // at 120 gives 150, but at 170 the missed 150 is dropped for 220.
    if (jumped || next <= now) next = addTicks(now, period);
    t->due_ = next;
    t->manager_ = this;
    insert(t);
  }
  notify();
  return 0;
}

} // namespace plat
