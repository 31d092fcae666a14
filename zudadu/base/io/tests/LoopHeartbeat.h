#pragma once
// A timer on the thread's loop (50 ms unless told otherwise) that records
// how much later than its period each beat came: in wall-clock time, and
// in CPU time of the thread. A loaded machine stretches the first but not
// the second: only work done on the loop between two beats counts there,
// so a handler that holds the loop shows in the CPU figure on any machine.

#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/Timer.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>

namespace looptest {

struct Heartbeat : plat::Timer::Callback {
  static constexpr int PeriodMs = 50;
  explicit Heartbeat(int periodMs = PeriodMs) : period(periodMs) {}
  int period;
  plat::Timer timer{this};
  // CPU time (microseconds, growing) that the CPU figure leaves out, or
  // null: work the test accounts for on its own.
  std::function<int64_t()> excludedCpuUs;
  int64_t last = 0, lastCpu = 0;
  int64_t worstLateMs = 0, worstCpuLateMs = 0;
  int beats = 0;

  ~Heartbeat() override { timer.cancel(); }

  int64_t cpuNowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    int64_t us = (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
    if (excludedCpuUs) us -= excludedCpuUs();
    return us / 1000;
  }
  void start() {
    last = plat::monotonicNow();
    lastCpu = cpuNowMs();
    timer.start(period);
  }
  void stop() {
    timer.cancel();
    // The stretch since the last beat counts too.
    beat();
  }
  bool timerExpired(plat::Timer*) override {
    beat();
    beats++;
    return true;
  }

private:
  void beat() {
    int64_t now = plat::monotonicNow(), cpu = cpuNowMs();
    worstLateMs = std::max(worstLateMs, (now - last) / plat::TicksPerMs - period);
    worstCpuLateMs = std::max(worstCpuLateMs, cpu - lastCpu - period);
    last = now;
    lastCpu = cpu;
  }
};

} // namespace looptest
