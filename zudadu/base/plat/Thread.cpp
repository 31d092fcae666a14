#include "zudadu/base/plat/Thread.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/SystemException.h"

#include <cstdio>

namespace plat {

namespace {

// Log lines of the "Threading" source, all at the debug level:
// "%-9s %s %lx%s%s" with the event word, the name, the id and a suffix.
LogSrc vlog("Threading");

void threadLog(const char* event, const char* name, pthread_t id, const char* msg) {
  vlog.debug("%-9s %s %lx%s%s", event, name, static_cast<unsigned long>(id), msg ? ": " : "",
             msg ? msg : "");
}

ThreadCreateFn createFn = nullptr;

void deleteNative(void* p);

pthread_key_t currentKey() {
  static pthread_key_t key = [] {
    pthread_key_t k;
    int rc = pthread_key_create(&k, deleteNative);
    PLAT_ASSERT(rc == 0);
    return k;
  }();
  return key;
}

// Created by static initialisation so the first lookup does not race.
const pthread_key_t initKey = currentKey();

// At thread exit: adopted native objects belong to their thread and go with
// it; started threads clear the key themselves before they end.
void deleteNative(void* p) {
  Thread* t = static_cast<Thread*>(p);
  if (t && t->getState() == Thread::Native) delete t;
}

} // namespace

ThreadRunner::~ThreadRunner() = default;

void setThreadCreateFnForTest(ThreadCreateFn fn) { createFn = fn; }

Thread::Thread(const char* name, ThreadRunner* runner, bool autoDelete)
    : name_(name ? name : ""), id_(0), runner_(runner), joined_(mutex_), state_(Created),
      autoDelete_(autoDelete), joining_(false) {
  log("created");
}

Thread::Thread(NativeTag)
    : name_("Native"), id_(pthread_self()), runner_(nullptr), joined_(mutex_), state_(Native),
      autoDelete_(false), joining_(false) {
  log("native");
}

Thread::~Thread() {
  log("destroy");
  join();
  log("destroyed");
}

void Thread::log(const char* event, const char* msg) { threadLog(event, name_.c_str(), id_, msg); }

int Thread::getState() const {
  Lock l(mutex_);
  return state_;
}

// The thread's own lock guards its state only: its lines are logged with
// it let go (a thread that logs takes the log's locks, Log.cpp).
void Thread::start() {
  int rc;
  {
    Lock l(mutex_);
    if (state_ != Created) return;
    state_ = Started;
    pthread_t id;
    rc = (createFn ? createFn : pthread_create)(&id, nullptr, entry, this);
    if (rc == 0) {
      id_ = id;
      return;
    }
    state_ = Created;
  }
  log("failed", "pthread_create");
  throw SystemExceptionFmt("pthread_create(%s)", rc, name_.c_str());
}

void* Thread::entry(void* arg) {
  Thread* t = static_cast<Thread*>(arg);
  {
    // start() holds the mutex until the id is stored.
    Lock l(t->mutex_);
  }
  (void)pthread_setspecific(currentKey(), t);
  {
    // The system keeps at most 15 bytes of a thread's name.
    char shortName[16];
    snprintf(shortName, sizeof(shortName), "%s", t->name_.c_str());
    if (shortName[0]) (void)pthread_setname_np(pthread_self(), shortName);
  }
  t->log("started");
  try {
    t->run();
    t->log("stopped");
  } catch (Exception& e) {
    t->log("failed", e.message);
  }
  bool autoDelete;
  {
    Lock l(t->mutex_);
    t->state_ = Finished;
    autoDelete = t->autoDelete_;
  }
  (void)pthread_setspecific(currentKey(), nullptr);
  if (autoDelete) {
    pthread_detach(pthread_self());
    delete t;
  }
  return nullptr;
}

void Thread::run() {
  if (runner_) runner_->threadRun(this);
}

Thread* Thread::join() {
  pthread_t id = pthread_t();
  bool wait = false;
  {
    Lock l(mutex_);
    if (autoDelete_ || state_ == Native) return nullptr;
    if (state_ == Joined) return this;
    if (joining_) {
      // Another caller is waiting for the thread; wait for its result.
      while (state_ != Joined) joined_.wait();
      return this;
    }
    if (state_ == Created) {
      // Never started: joined at once (a later start does nothing).
      state_ = Joined;
      joined_.broadcast();
    } else {
      joining_ = true;
      wait = true;
      id = id_;
    }
  }
  log("join");
  if (wait) {
    if (pthread_equal(id, pthread_self()))
      pthread_detach(id);  // a thread cannot wait for itself
    else
      pthread_join(id, nullptr);
  }
  log("joined");
  if (wait) {
    Lock l(mutex_);
    joining_ = false;
    state_ = Joined;
    joined_.broadcast();
  }
  return this;
}

Thread* Thread::current() {
  pthread_key_t key = currentKey();
  Thread* t = static_cast<Thread*>(pthread_getspecific(key));
  if (!t) {
    t = new Thread(NativeTag{});
    (void)pthread_setspecific(key, t);
  }
  return t;
}

} // namespace plat
