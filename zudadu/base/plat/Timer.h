#pragma once
// plat::Timer: a one-shot or periodic timer embedded in its owner and run by
// the calling thread's plat::TimerManager. The callback runs on that thread;
// the timer is disarmed while its callback runs.

#include <cstdint>

namespace plat {

class TimerManager;

class Timer {
public:
  class Callback {
  public:
    virtual ~Callback() = default;
    // true asks for the timer to be re-armed with the same period.
    virtual bool timerExpired(Timer* timer) = 0;
  };

  explicit Timer(Callback* callback);
  // Cancels the timer when it is still armed.
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // (Re-)arms the timer on the calling thread's manager, due in ms
  // milliseconds (0 or less: due at once).
  void start(int ms);
  void cancel();
  bool isStarted() const { return manager_ != nullptr; }
  // Due time minus the monotonic clock, in ticks (negative when overdue).
  int64_t timeLeft() const;
  int period() const { return period_; }

private:
  friend class TimerManager;

  Timer* next_ = nullptr;
  Timer* prev_ = nullptr;
  int64_t due_ = 0;
  int period_ = 0;
  Callback* callback_;
  TimerManager* manager_ = nullptr;
};

} // namespace plat

#include "zudadu/base/plat/TimerManager.h"
