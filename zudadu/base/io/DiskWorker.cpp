#include "zudadu/base/io/DiskWorker.h"

#include "zudadu/base/io/FdKicker.h"
#include "zudadu/base/io/FdManager.h"
#include "zudadu/base/plat/ExitDeadline.h"
#include "zudadu/base/plat/Mutex.h"
#include "zudadu/base/plat/Thread.h"

#include <cstdlib>
#include <deque>

namespace io {

namespace {

struct Reporter;

} // namespace

// Made on the posting thread; runs on the worker; handed back to the
// posting thread, which deletes it (the functions' captures belong there).
struct DiskWorker::Job::Task {
  std::function<void()> work;
  std::function<void(const plat::Exception&)> done;
  // The posting thread's; null once the Job is gone.
  DiskWorker::Job* job = nullptr;
  std::shared_ptr<Reporter> reporter;
  // Set on the worker, read on the posting thread once handed back.
  plat::Exception error;
  bool failed = false;

  static void detach(DiskWorker::Job* j) { j->task_ = nullptr; }
};

using Task = DiskWorker::Job::Task;

namespace {

// The posting thread's side: its wake-up and the reports waiting for it.
struct Reporter : FdKickerCallback {
  void kicked(FdKicker*, rdr::InStream*) override;
  // Guarded by the worker's mutex.
  std::deque<Task*> reports;
  FdKicker* kicker = nullptr;
  bool alive = true;
};

class Worker : public plat::ThreadRunner {
public:
  static Worker* get() {
    static Worker* worker = new Worker;
    return worker;
  }

  void submit(Task* task) {
    plat::Lock l(mutex);
    PLAT_ASSERT(!task->reporter || task->reporter->kicker);
    queue.push_back(task);
    wake.signal();
    if (thread.getState() != plat::Thread::Created) return;
    try {
      thread.start();
      // A process that ends without draining (a test program's main
      // returning, an exit() anywhere) waits for the work under way before
      // its globals go: work may still use them (log sources, the
      // program's names).
      std::atexit(drainAtExit);
    } catch (plat::Exception& e) {
      // The job fails from the loop, as every report comes.
      queue.pop_back();
      if (!task->reporter) {
        delete task;
        return;
      }
      task->error = e;
      task->failed = true;
      handBack(task);
    }
  }

  void threadRun(plat::Thread*) override {
    for (;;) {
      Task* task;
      {
        plat::Lock l(mutex);
        while (queue.empty()) wake.wait();
        task = queue.front();
        queue.pop_front();
        running = true;
      }
      try {
        task->work();
      } catch (plat::Exception& e) {
        task->error = e;
        task->failed = true;
      } catch (...) {
        char buf[256];
        task->error = plat::Exception(plat::formatCurrentException(buf));
        task->failed = true;
      }
      bool orphan;
      {
        plat::Lock l(mutex);
        running = false;
        orphan = !task->reporter || !task->reporter->alive;
        if (!orphan) handBack(task);
        if (queue.empty()) idle.broadcast();
      }
      // Nothing to report, or its thread has ended: nobody is left to hear
      // of it.
      if (orphan) delete task;
    }
  }

  // With the mutex held.
  void handBack(Task* task) {
    task->reporter->reports.push_back(task);
    task->reporter->kicker->kick();
  }

  bool drain(int timeoutMs) {
    struct timespec deadline = plat::Condition::deadlineAfter(timeoutMs);
    plat::Lock l(mutex);
    while (!queue.empty() || running) {
      if (!idle.waitUntil(deadline)) return queue.empty() && !running;
    }
    return true;
  }

  plat::Mutex mutex;

private:
  // Within the end's one limit (which starts here when the program set
  // none).
  static void drainAtExit() {
    plat::startExitDeadline();
    get()->drain(plat::exitWaitMs(plat::kExitLimitMs));
  }

  Worker() : wake(mutex), idle(mutex), thread("DiskWorker", this) {}

  plat::Condition wake;
  plat::Condition idle;  // the queue is empty and nothing runs
  std::deque<Task*> queue;
  bool running = false;
  plat::Thread thread;
};

// Set once this thread's holder is gone (the thread is ending): its tasks
// still queued or running are then the worker's to free, and a Job
// destroyed later must not touch them.
thread_local bool holderGone = false;

// The calling thread's reporter, made on its first post. When the thread
// ends, the reports still waiting are dropped and later ones are too.
struct ReporterHolder {
  std::shared_ptr<Reporter> reporter;

  Reporter* get() {
    if (!reporter) {
      reporter = std::make_shared<Reporter>();
      reporter->kicker = new FdKicker(reporter.get());
      reporter->kicker->setFollowCurrentLoop(true);
    } else if (!reporter->kicker->getManager()) {
      // The loop it served has ended since (a test's, or a modal one).
      FdManager* m = FdManager::current();
      PLAT_ASSERT(m);
      reporter->kicker->serveOn(m);
    }
    return reporter.get();
  }

  ~ReporterHolder();
};

ReporterHolder::~ReporterHolder() {
  holderGone = true;
  {
    if (!reporter) return;
    std::deque<Task*> dropped;
    FdKicker* kicker;
    {
      Worker* w = Worker::get();
      plat::Lock l(w->mutex);
      reporter->alive = false;
      dropped.swap(reporter->reports);
      kicker = reporter->kicker;
      reporter->kicker = nullptr;
    }
    for (Task* t : dropped) {
      if (t->job) Task::detach(t->job);
      delete t;
    }
    delete kicker;
  }
}

thread_local ReporterHolder holder;

void Reporter::kicked(FdKicker* k, rdr::InStream*) {
  k->drain();
  Worker* w = Worker::get();
  for (;;) {
    Task* task;
    {
      plat::Lock l(w->mutex);
      if (reports.empty()) return;
      task = reports.front();
      reports.pop_front();
      // A report may run a nested loop: it takes the rest from there.
      if (!reports.empty()) k->kick();
    }
    DiskWorker::Job* job = task->job;
    std::function<void(const plat::Exception&)> done;
    done.swap(task->done);
    plat::Exception result = task->failed ? task->error : plat::Exception();
    delete task;
    if (!job) continue;
    Task::detach(job);
    try {
      if (done) done(result);  // may delete the job
    } catch (plat::Exception& e) {
      // Logged, and the reports go on (the loop would drop this thread's
      // wake-up, and every later report with it).
      plat::warnException(e);
    } catch (std::exception& e) {
      plat::warnException(plat::Exception(e.what()));
    }
  }
}

} // namespace

DiskWorker::Job::~Job() {
  if (task_ && !holderGone) task_->job = nullptr;
}

std::unique_ptr<DiskWorker::Job> DiskWorker::post(
  std::function<void()> work, std::function<void(const plat::Exception&)> done) {
  Task* task = new Task;
  task->work = std::move(work);
  if (!done) {
    // Nothing to report: the worker frees the task.
    std::unique_ptr<Job> job(new Job(nullptr));
    Worker::get()->submit(task);
    return job;
  }
  holder.get();
  task->done = std::move(done);
  task->reporter = holder.reporter;
  std::unique_ptr<Job> job(new Job(task));
  task->job = job.get();
  Worker::get()->submit(task);
  return job;
}

bool DiskWorker::drainForExit(int timeoutMs) {
  return Worker::get()->drain(plat::exitWaitMs(timeoutMs));
}

} // namespace io
