#include "libs/qnSetup/BodySaver.h"

#include "zudadu/base/io/FdKicker.h"
#include "zudadu/base/io/FdManager.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/ExitDeadline.h"
#include "zudadu/base/plat/Mutex.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Thread.h"
#include "zudadu/base/plat/Time.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <set>
#include <vector>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnSetup {

namespace {

std::atomic<int> writeBackWaitMs{0}, fsyncWaitMs{0};
// The loop's thread's count of saves not yet reported or given up, and
// when it last reported one.
int savesUnderWay = 0;
int64_t lastReport = 0;
// The loop's thread's savers whose save is not yet reported or given up.
std::set<BodySaver*>& liveSavers() {
  static std::set<BodySaver*> savers;
  return savers;
}

void sleepMs(int ms) {
  struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int createFile(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw plat::SystemExceptionFmt("Error opening %s", errno, path);
  return fd;
}

[[noreturn]] void writeFailed(const char* path, int err) {
  throw plat::SystemExceptionFmt("Error writing %s", err, path);
}

// fsync, then close (the descriptor is gone either way).
void syncAndClose(int fd, const char* path) {
  if (fsync(fd) != 0) {
    int err = errno;
    close(fd);
    writeFailed(path, err);
  }
  if (close(fd) != 0) writeFailed(path, errno);
}

} // namespace

// Made on the loop; runs on the worker; handed back to the loop, which
// deletes it (the body's handle belongs to the loop's thread).
struct BodySaver::Job {
  Job(const char* p, const http::ResponseBody& b, BodySaver* s)
    : path(p), body(b), data(b.data), length(b.length), saver(s) {}

  // On the worker: the whole save, or the removal of a file whose saver
  // went before hearing of it.
  void run();
  // On the loop: tells the saver, if it is still there.
  void deliver();

  std::string path;
  http::ResponseBody body;  // the loop's
  const unsigned char* data;
  int64_t length;
  BodySaver* saver;  // the loop's; null once the saver is gone
  std::atomic<bool> cancelled{false};
  // Set on the worker, read on the loop once handed back.
  plat::Exception error;
  bool failed = false;
  // The complete file is still there (and which file it is).
  bool fileLeft = false;
  dev_t dev = 0;
  ino_t ino = 0;
  // The next run only removes that file.
  bool removeOnly = false;

private:
  void write(int fd);
  // Gives the whole pages of the body below offset upTo back to the system.
  void releaseWritten(int64_t upTo);
  uintptr_t releasedEnd = 0;
};

namespace {

// The one worker of every save and the loop's wake-up for its results.
// Made on first use on the loop's thread and kept for the process's life:
// nobody ever waits for the worker (it may be in a long fsync at exit).
class SaveWorker : public plat::ThreadRunner, public io::FdKickerCallback {
public:
  static SaveWorker* get() {
    static SaveWorker* worker = new SaveWorker;
    return worker;
  }

  void submit(BodySaver::Job* job) {
    serveCurrentLoop();
    plat::Lock l(mutex);
    queue.push_back(job);
    wake.signal();
    if (thread.getState() != plat::Thread::Created) return;
    try {
      thread.start();
    } catch (plat::Exception& e) {
      // The save fails from the loop, as every result comes.
      queue.pop_back();
      job->error = e;
      job->failed = true;
      done.push_back(job);
      kicker->kick();
    }
  }

  void threadRun(plat::Thread*) override {
    for (;;) {
      BodySaver::Job* job;
      {
        plat::Lock l(mutex);
        while (queue.empty()) wake.wait();
        job = queue.front();
        queue.pop_front();
        busy = true;
      }
      job->run();
      {
        plat::Lock l(mutex);
        done.push_back(job);
        busy = false;
        idle.notify_all();
      }
      kicker->kick();
    }
  }

  // On the loop's thread, with the loop ended: see drainForExit.
  bool drain(int limitMs) {
    int64_t deadline = plat::monotonicNow() + (int64_t)limitMs * plat::TicksPerMs;
    for (;;) {
      std::deque<BodySaver::Job*> finished;
      {
        plat::Lock l(mutex);
        while (busy || !queue.empty()) {
          int64_t left = (deadline - plat::monotonicNow()) / plat::TicksPerMs;
          if (left <= 0) return false;
          idle.wait_for(mutex, std::chrono::milliseconds(left));
        }
        finished.swap(done);
      }
      bool more = false;
      for (BodySaver::Job* job : finished) {
        if (job->saver) {
          // Reported to its saver from the loop, should it turn again.
          plat::Lock l(mutex);
          done.push_back(job);
        } else if (job->fileLeft) {
          // Complete, but its saver went before hearing of it.
          job->removeOnly = true;
          plat::Lock l(mutex);
          queue.push_back(job);
          wake.signal();
          more = true;
        } else {
          delete job;
        }
      }
      if (!more) return true;
    }
  }

  // On the loop: every result handed back, one at a time (a callback may
  // run a nested loop, which then takes the rest).
  void kicked(io::FdKicker*, rdr::InStream*) override {
    kicker->drain();
    for (;;) {
      BodySaver::Job* job;
      {
        plat::Lock l(mutex);
        if (done.empty()) return;
        job = done.front();
        done.pop_front();
      }
      job->deliver();
    }
  }

private:
  SaveWorker() : wake(mutex), thread("BodySaver", this) {}

  // The kicker is served by the loop that runs now (the loop it served
  // may have ended since: a test's, or a modal one).
  void serveCurrentLoop() {
    if (!kicker) {
      kicker = new io::FdKicker(this);
      kicker->setFollowCurrentLoop(true);
    } else if (!kicker->getManager()) {
      io::FdManager* m = io::FdManager::current();
      PLAT_ASSERT(m);
      kicker->serveOn(m);
    }
  }

  plat::Mutex mutex;
  plat::Condition wake;
  // Notified whenever the worker has finished a job (waited for with a
  // limit, on the same mutex).
  std::condition_variable_any idle;
  std::deque<BodySaver::Job*> queue, done;
  // The worker runs a job.
  bool busy = false;
  io::FdKicker* kicker = nullptr;
  plat::Thread thread;
};

} // namespace

void BodySaver::Job::run() {
  if (removeOnly) {
    // Only while the name still leads to the file written here (the
    // directory may have been cleared and the name taken again).
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino) unlink(path.c_str());
    fileLeft = false;
    return;
  }
  if (cancelled.load()) return;
  int fd = -1;
  bool created = false;
  try {
    fd = createFile(path.c_str());
    created = true;
    write(fd);
    if (!cancelled.load()) {
      struct stat st;
      if (fstat(fd, &st) == 0) {
        dev = st.st_dev;
        ino = st.st_ino;
      }
      int held = fd;
      fd = -1;
      if (int ms = fsyncWaitMs.load()) sleepMs(ms);
      syncAndClose(held, path.c_str());
      fileLeft = true;
    }
  } catch (plat::Exception& e) {
    error = e;
    failed = true;
  }
  if (failed || cancelled.load()) {
    if (fd >= 0) close(fd);
    if (created) unlink(path.c_str());
    fileLeft = false;
  }
}

void BodySaver::Job::write(int fd) {
  int64_t written = 0;
  while (written < length && !cancelled.load()) {
    int64_t sliceStart = written;
    int64_t end = std::min<int64_t>(length, written + SliceBytes);
    while (written < end) {
      ssize_t n = ::write(fd, data + written, (size_t)(end - written));
      if (n < 0) {
        if (errno == EINTR) continue;
        writeFailed(path.c_str(), errno);
      }
      if (n == 0) writeFailed(path.c_str(), EIO);
      written += n;
    }
    // This slice's write-back starts now; the one of two slices ago has
    // had a slice's time to get on and is waited for.
    (void)sync_file_range(fd, sliceStart, written - sliceStart, SYNC_FILE_RANGE_WRITE);
    int64_t older = sliceStart - 2 * (int64_t)SliceBytes;
    if (older >= 0) {
      if (int ms = writeBackWaitMs.load()) sleepMs(ms);
      (void)sync_file_range(fd, older, SliceBytes,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER);
    }
    releaseWritten(written);
  }
}

void BodySaver::Job::releaseWritten(int64_t upTo) {
  // Whole 2 MiB pieces of the body only. The body lies in large pages: a
  // smaller release splits the large page it falls in, and every later copy
  // out of that page goes through small mappings, which slows the writes
  // several times over. The partial pieces at either end may hold someone
  // else's bytes (the allocator's, say) and go with the body.
  constexpr uintptr_t piece = (uintptr_t)2 << 20;
  constexpr uintptr_t mask = ~(piece - 1);
  uintptr_t base = (uintptr_t)data;
  uintptr_t from = releasedEnd ? releasedEnd : (base + piece - 1) & mask;
  uintptr_t to = (base + (uintptr_t)upTo) & mask;
  if (to <= from) return;
  (void)madvise((void*)from, to - from, MADV_DONTNEED);
  releasedEnd = to;
}

void BodySaver::Job::deliver() {
  BodySaver* s = saver;
  if (!s) {
    if (fileLeft) {
      // Complete, but its saver went before hearing of it: nobody will
      // use the file.
      removeOnly = true;
      SaveWorker::get()->submit(this);
    } else {
      delete this;
    }
    return;
  }
  s->job_ = nullptr;
  liveSavers().erase(s);
  savesUnderWay--;
  lastReport = plat::monotonicNow();
  plat::Exception result = failed ? error : plat::Exception();
  delete this;
  s->callback_->bodySaved(s, result);  // may delete the saver
}

BodySaver::BodySaver(const char* path, const http::ResponseBody& body, Callback* callback)
  : path_(path), callback_(callback), job_(new Job(path, body, this)) {
  savesUnderWay++;
  liveSavers().insert(this);
  SaveWorker::get()->submit(job_);
}

BodySaver::~BodySaver() { giveUp(); }

void BodySaver::giveUp() {
  if (!job_) return;
  savesUnderWay--;
  liveSavers().erase(this);
  job_->saver = nullptr;
  job_->cancelled.store(true);
  job_ = nullptr;
}

void BodySaver::giveUpAllForExit() {
  // Each takes itself out of the set: the loop walks a copy.
  std::vector<BodySaver*> savers(liveSavers().begin(), liveSavers().end());
  for (BodySaver* s : savers) s->giveUp();
}

void BodySaver::setDiskWaitsForTest(int writeBackMs, int fsyncMs) {
  writeBackWaitMs.store(writeBackMs);
  fsyncWaitMs.store(fsyncMs);
}

bool BodySaver::drainForExit(int limitMs) {
  return SaveWorker::get()->drain(plat::exitWaitMs(limitMs));
}

int BodySaver::savesUnderWayForTest() { return savesUnderWay; }
int64_t BodySaver::lastReportForTest() { return lastReport; }

void BodySaver::writeFile(const char* path, const void* data, size_t length) {
  int fd = createFile(path);
  if (length > 0 && !os::writeAllNoThrow(fd, data, length)) {
    int err = errno;
    close(fd);
    unlink(path);
    writeFailed(path, err);
  }
  if (close(fd) != 0) {
    int err = errno;
    unlink(path);
    writeFailed(path, err);
  }
}

} // namespace qnSetup
