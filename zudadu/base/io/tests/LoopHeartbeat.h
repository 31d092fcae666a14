#pragma once
// A timer on the thread's loop (50 ms unless told otherwise) that records
// how much later than its period each beat came: in wall-clock time, and
// in CPU time of the thread. A loaded machine stretches the first but not
// the second: only work done on the loop between two beats counts there,
// so a handler that holds the loop shows in the CPU figure on any machine.
//
// How much CPU one turn may take depends on the machine and the build (the
// sanitizers make the same work several times slower, and a loaded machine
// stretches thread CPU time too). A reader bounded to a share of its input
// per turn is checked against cpuLateBoundMs(share): a multiple of what that
// share of the whole run cost, measured in the same run, never below
// PeriodMs. A reader that takes its whole input in one turn still goes far
// beyond it.
//
// One stretch alone can be credited with far more CPU time than the loop
// spent in it: on a loaded virtual machine the thread's clock takes in, at
// once, interrupt work done while the thread ran and time its processor
// was taken away (a turn of a few milliseconds' work was once credited
// with 107 ms). A reader fed without end that holds the loop does so turn
// after turn; its test bounds secondCpuLateMs, the lateness that two
// stretches reach, which no single such stretch decides.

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
  int64_t worstLateMs = 0, worstCpuLateMs = 0, secondCpuLateMs = 0;
  int beats = 0;
  // The thread's CPU time from start() to stop(), less the excluded part.
  int64_t firstCpu = 0, cpuMs = 0;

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
    firstCpu = lastCpu = cpuNowMs();
    timer.start(period);
  }
  void stop() {
    timer.cancel();
    // The stretch since the last beat counts too.
    beat();
    cpuMs = lastCpu - firstCpu;
  }
  // The bound for worstCpuLateMs when one turn handles at most share (0 to
  // 1) of the run's work: three times that share of the run's CPU time,
  // at least floorMs.
  int64_t cpuLateBoundMs(double share, int64_t floorMs = PeriodMs) const {
    return std::max<int64_t>(floorMs, (int64_t)(3.0 * share * (double)cpuMs));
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
    int64_t cpuLate = cpu - lastCpu - period;
    if (cpuLate > worstCpuLateMs) {
      secondCpuLateMs = worstCpuLateMs;
      worstCpuLateMs = cpuLate;
    } else {
      secondCpuLateMs = std::max(secondCpuLateMs, cpuLate);
    }
    last = now;
    lastCpu = cpu;
  }
};

} // namespace looptest
