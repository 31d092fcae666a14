#pragma once
// Recursive mutexes, a scoped lock and a condition over POSIX threads.

#include <pthread.h>
#include <ctime>

namespace plat {

// The process-wide attribute for recursive mutexes, initialised once.
const pthread_mutexattr_t* recursiveMutexAttr();

class Mutex {
public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();
  pthread_mutex_t* native() { return &mutex_; }

private:
  pthread_mutex_t mutex_;
};

class Lock {
public:
  explicit Lock(Mutex& m) : m_(m) { m_.lock(); }
  ~Lock() { m_.unlock(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

private:
  Mutex& m_;
};

class Condition {
public:
  explicit Condition(Mutex& m);
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  // Waits with the mutex held by the caller. Only -1 (forever) is
  // supported; any other time-out is a fatal assertion.
  bool wait(int timeoutMs = -1);
  // A moment timeoutMs from now on the clock the condition waits by.
  static struct timespec deadlineAfter(int timeoutMs);
  // Waits with the mutex held by the caller until signalled or until the
  // deadline has passed; false once it has (callers check their own state
  // either way: wake-ups may be spurious).
  bool waitUntil(const struct timespec& deadline);
  void signal();
  void broadcast();

private:
  Mutex& mutex_;
  pthread_cond_t cond_;
};

} // namespace plat
