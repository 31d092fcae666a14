#pragma once
// plat::TimerManager: one per thread (a nested one shadows the thread's
// manager while it exists). Keeps the armed timers in due order and runs
// those that are due when its event loop calls processTimers().

#include "zudadu/base/plat/Timer.h"

#include <cstdint>

namespace plat {

class TimerManager {
public:
  // Told the milliseconds to the next deadline (-1 for none) whenever the
  // head of the queue may have changed.
  class Listener {
  public:
    virtual ~Listener() = default;
    virtual void nextTimerChanged(int msToNext) = 0;
  };

  // A non-nested manager on a thread that already has one is a fatal
  // assertion.
  explicit TimerManager(bool nested = false);
  // Disarms every timer it still holds and restores the thread's previous
  // manager. Must be the thread's current manager.
  virtual ~TimerManager();
  TimerManager(const TimerManager&) = delete;
  TimerManager& operator=(const TimerManager&) = delete;

  // The calling thread's manager; none is a fatal assertion.
  static TimerManager* current();
  // The same, or null when the thread has none.
  static TimerManager* currentOrNull();

  void add(Timer* timer, int ms);
  void remove(Timer* timer);
  // -1 with no timer, else the milliseconds (rounded up, 0..INT_MAX) until
  // the first is due. *now receives the clock reading used.
  int msToNextTimer(int64_t* now = nullptr);
  // Runs the timers that are due. Returns 0 when any was due, else
  // msToNextTimer().
  int processTimers();
  // No timer is armed (msToNextTimer() would say -1 without reading the
  // clock).
  bool empty() const { return !head_ && ring_.empty(); }

  void setListener(Listener* listener) { listener_ = listener; }

private:
  // A circular vector of timers waiting to be called in this pass.
  class Ring {
  public:
    Ring() = default;
    ~Ring();
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    uint32_t size() const { return end_ - begin_; }
    bool empty() const { return end_ == begin_; }
    Timer*& at(uint32_t i) { return slots_[(begin_ + i) & mask_]; }
    void push(Timer* t);
    Timer* popFront();
    // Removes t (later elements move up one place); false when absent.
    bool erase(Timer* t);
    void clear() { begin_ = end_ = 0; }

  private:
    Timer** slots_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t begin_ = 0;
    uint32_t end_ = 0;
  };

  // Reads the clock; after a reported jump re-arms every timer it holds.
  int64_t checkJump(bool* jumped = nullptr);
  void insert(Timer* timer);
  void unlink(Timer* timer);
  void notify();

  TimerManager* previous_;
  Timer* head_ = nullptr;
  Timer* tail_ = nullptr;
  Ring ring_;
  Listener* listener_ = nullptr;
};

} // namespace plat
