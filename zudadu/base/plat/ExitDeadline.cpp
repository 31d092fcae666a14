#include "zudadu/base/plat/ExitDeadline.h"

#include <atomic>
#include <cstdint>
#include <ctime>

namespace plat {

namespace {

// Milliseconds of the monotonic clock (the system's, never a test's
// replacement); 0: no deadline.
std::atomic<int64_t> deadlineMs{0};

int64_t nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

void startExitDeadline(int limitMs) {
  int64_t none = 0;
  int64_t at = nowMs() + (limitMs > 0 ? limitMs : 0);
  // Never 0, which means none.
  deadlineMs.compare_exchange_strong(none, at > 0 ? at : 1);
}

int exitWaitMs(int timeoutMs) {
  int64_t at = deadlineMs.load();
  if (!at) return timeoutMs;
  int64_t left = at - nowMs();
  if (left <= 0) return 0;
  return left < timeoutMs ? (int)left : timeoutMs;
}

} // namespace plat
