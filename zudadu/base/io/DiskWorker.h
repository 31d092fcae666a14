#pragma once
// io::DiskWorker: the one thread that runs the disk calls a loop must not
// wait for (writes with fsync, renames, removals, folder creation, copies),
// each reported back to the loop of the thread that posted it.
//
// Jobs run one at a time on the thread "DiskWorker", in the order posted
// (a write posted before a removal of the same file is done first). The
// work of a job always runs to its end once posted; only its report can be
// dropped. The thread is started on the first post and kept for the
// process's life: nobody waits for it except drainForExit, and exit()
// (before the globals made before the first post go), both within the
// end's one limit (plat/ExitDeadline.h).
//
// post and Job belong to the thread that posted (a thread with an
// io::FdManager loop); `done` runs there, from that thread's current loop
// (a nested one too), one report per turn of the dispatch, never from
// inside post. A Job never outlives its thread; a thread that ends before
// its reports drops them. Work posted without a `done` reports nothing:
// any thread may post it, loop or not, and its functions are freed on the
// worker.

#include "zudadu/base/plat/Exception.h"

#include <functional>
#include <memory>

namespace io {

class DiskWorker {
public:
  // The report's owner: destroying it before the report drops the report
  // (the work itself still runs to its end).
  class Job {
  public:
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // The task as the worker sees it (defined with the worker).
    struct Task;

  private:
    friend class DiskWorker;
    explicit Job(Task* task) : task_(task) {}
    Task* task_;  // null once reported
  };

  // Runs `work` on the worker thread, then `done` on the thread that
  // posted, from its loop. An empty exception means success; `work` fails
  // by throwing plat::Exception (or a subclass), which `done` receives (any
  // other exception arrives as a plat::Exception with its text). `done` may
  // delete the Job, post again or run a nested loop; an exception it lets
  // out is logged as a warning and the reports go on. Work whose outcome
  // nobody needs (a removal that only logs) passes an empty `done` and may
  // drop the Job at once; its failure goes nowhere.
  static std::unique_ptr<Job> post(std::function<void()> work,
                                   std::function<void(const plat::Exception&)> done);

  // At exit: waits up to timeoutMs (less when the end's deadline comes
  // sooner, see plat/ExitDeadline.h) for the jobs already posted to
  // finish; true when none is left. Reports are not delivered.
  static bool drainForExit(int timeoutMs);
};

} // namespace io
