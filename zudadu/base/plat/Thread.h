#pragma once
// Named threads over POSIX threads, with a runner interface, and the
// calling thread's object (adopting threads the platform did not start).

#include "zudadu/base/plat/Mutex.h"
#include "zudadu/base/plat/String.h"

#include <pthread.h>

namespace plat {

class Thread;

// The work a thread does when it is not a subclass overriding run().
class ThreadRunner {
public:
  virtual ~ThreadRunner();
  virtual void threadRun(Thread* thread) = 0;
};

class Thread {
public:
  enum State { Created = 0, Started = 1, Finished = 2, Joined = 3, Native = 4 };

  // Copies the name. runner may be null (a subclass overrides run()). An
  // auto-deleting thread detaches and deletes itself when run() returns; it
  // must have been made with new and is never joined.
  Thread(const char* name, ThreadRunner* runner = nullptr, bool autoDelete = false);
  // Joins (unless auto-deleting or native) and releases the object.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread when it is in state Created; later calls do nothing.
  // When the system cannot create the thread this throws SystemException
  // and the object stays in state Created (a later join returns at once).
  void start();

  // Waits for the thread and returns this; null, without waiting, for an
  // auto-deleting or native thread. A thread never started is marked joined
  // at once. Safe to call more than once and from several threads.
  Thread* join();

  // Calls the runner's threadRun when a runner is set.
  virtual void run();

  // The calling thread's object; a thread the platform did not start gets a
  // native object (name "Native", state Native), kept for its lifetime.
  static Thread* current();

  const char* getName() const { return name_.c_str(); }
  pthread_t getId() const { return id_; }
  int getState() const;
  bool isAutoDelete() const { return autoDelete_; }

private:
  struct NativeTag {};
  explicit Thread(NativeTag);
  static void* entry(void* arg);
  void log(const char* event, const char* msg = nullptr);

  String name_;
  pthread_t id_;
  ThreadRunner* runner_;
  mutable Mutex mutex_;
  Condition joined_;
  int state_;
  bool autoDelete_;
  bool joining_;
};

} // namespace plat
