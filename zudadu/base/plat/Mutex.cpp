/*
 * Wraps POSIX mutexes and condition variables. Each Mutex is built from one shared recursive
 * attribute, and a Condition waits on the Mutex it was given, by the monotonic clock that
 * deadlineAfter also reads.
 */
#include "zudadu/base/plat/Mutex.h"

#include "zudadu/base/plat/Exception.h"

#include <cerrno>
#include <cstdio>

namespace plat {

const pthread_mutexattr_t* recursiveMutexAttr() {
  static pthread_mutexattr_t attr;
  // The initialiser of a local static runs once even when several threads arrive together.
  static bool done = [] {
    pthread_mutexattr_init(&attr);
    if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) != 0)
      fprintf(stderr, "WARNING: system libpthread has no recursive mutexes; deadlock may result.\n");
    return true;
  }();
  (void)done;
  return &attr;
}

Mutex::Mutex() { pthread_mutex_init(&mutex_, recursiveMutexAttr()); }
Mutex::~Mutex() { pthread_mutex_destroy(&mutex_); }
void Mutex::lock() { pthread_mutex_lock(&mutex_); }
void Mutex::unlock() { pthread_mutex_unlock(&mutex_); }

Condition::Condition(Mutex& m) : mutex_(m) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&cond_, &attr);
  pthread_condattr_destroy(&attr);
}
Condition::~Condition() { pthread_cond_destroy(&cond_); }

bool Condition::wait(int timeoutMs) {
  if (timeoutMs != -1) fprintf(stderr, "Condition timed wait not implemented yet\n");
  PLAT_ASSERT_TEXT(timeoutMs == -1, "timeoutMs == -1");
  // Hold the mutex just once here: the wait undoes a single lock level, so a nested lock would
  // keep other threads out.
  pthread_cond_wait(&cond_, mutex_.native());
  return true;
}

struct timespec Condition::deadlineAfter(int timeoutMs) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += timeoutMs / 1000;
  t.tv_nsec += (long)(timeoutMs % 1000) * 1000000;
  // One carry is enough: 1500 ms added to 700000000 ns gives 1200000000, which becomes one more
  // second and 200000000 ns.
  if (t.tv_nsec >= 1000000000) {
    t.tv_sec++;
    t.tv_nsec -= 1000000000;
  }
  return t;
}

bool Condition::waitUntil(const struct timespec& deadline) {
  return pthread_cond_timedwait(&cond_, mutex_.native(), &deadline) != ETIMEDOUT;
}

void Condition::signal() { pthread_cond_signal(&cond_); }
void Condition::broadcast() { pthread_cond_broadcast(&cond_); }

} // namespace plat
