/*
 * Arms a timer on the calling thread's manager and disarms it through manager_, the manager that
 * holds it, null while unarmed.
 */
#include "zudadu/base/plat/Timer.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Time.h"

namespace plat {

Timer::Timer(Callback* callback) : callback_(callback) { PLAT_ASSERT(callback); }

Timer::~Timer() { cancel(); }

void Timer::start(int ms) {
  cancel();
  TimerManager::current()->add(this, ms);
}

void Timer::cancel() {
  if (manager_) manager_->remove(this);
}

int64_t Timer::timeLeft() const { return due_ - monotonicNow(); }

} // namespace plat
