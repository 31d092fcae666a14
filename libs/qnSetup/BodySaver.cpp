#include "libs/qnSetup/BodySaver.h"

#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/SystemException.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qnSetup {

namespace {

int64_t worstTurnCpuUs = 0;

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

int64_t threadCpuUs() {
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

} // namespace

int64_t BodySaver::worstTurnCpuUsForTest() { return worstTurnCpuUs; }
void BodySaver::resetWorstTurnForTest() { worstTurnCpuUs = 0; }

BodySaver::BodySaver(const char* path, const http::ResponseBody& body, Callback* callback)
  : path_(path), body_(body), callback_(callback), timer_(this) {
  fd_ = createFile(path);
  timer_.start(0);
}

void BodySaver::writeFile(const char* path, const void* data, size_t length) {
  int fd = createFile(path);
  try {
    if (length > 0 && !os::writeAllNoThrow(fd, data, length)) {
      int err = errno;
      close(fd);
      fd = -1;
      writeFailed(path, err);
    }
    int held = fd;
    fd = -1;
    syncAndClose(held, path);
  } catch (...) {
    if (fd >= 0) close(fd);
    unlink(path);
    throw;
  }
}

BodySaver::~BodySaver() {
  timer_.cancel();
  if (!ended_) discard();
}

void BodySaver::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  unlink(path_.c_str());
}

bool BodySaver::timerExpired(plat::Timer*) {
  int64_t cpu0 = threadCpuUs();
  bool again = false;
  plat::Exception error;
  bool failed = false;
  try {
    if (writeSlice()) {
      finish();
    } else {
      again = true;
    }
  } catch (plat::Exception& e) {
    error = e;
    failed = true;
  }
  worstTurnCpuUs = std::max(worstTurnCpuUs, threadCpuUs() - cpu0);
  if (again) return true;
  if (failed) discard();
  ended_ = true;
  body_ = http::ResponseBody();
  callback_->bodySaved(this, error);  // may delete this saver
  return false;
}

bool BodySaver::writeSlice() {
  const unsigned char* data = body_.data;
  int64_t length = body_.length;
  int64_t sliceStart = written_;
  int64_t end = std::min<int64_t>(length, written_ + SliceBytes);
  while (written_ < end) {
    ssize_t n = write(fd_, data + written_, (size_t)(end - written_));
    if (n < 0) {
      if (errno == EINTR) continue;
      writeFailed(path_.c_str(), errno);
    }
    if (n == 0) writeFailed(path_.c_str(), EIO);
    written_ += n;
  }
  if (written_ > sliceStart) {
    // This slice's write-back starts now; the one of two slices ago has
    // had a turn to get on and is waited for (a slow disk then paces the
    // save instead of piling up for the fsync).
    (void)sync_file_range(fd_, sliceStart, written_ - sliceStart, SYNC_FILE_RANGE_WRITE);
    int64_t older = sliceStart - 2 * (int64_t)SliceBytes;
    if (older >= 0)
      (void)sync_file_range(fd_, older, SliceBytes,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER);
    releaseWritten(written_);
  }
  return written_ >= length;
}

void BodySaver::releaseWritten(int64_t upTo) {
  long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  uintptr_t mask = ~((uintptr_t)page - 1);
  uintptr_t base = (uintptr_t)body_.data;
  // Whole pages of the body only: the partial ones at either end may hold
  // someone else's bytes (the allocator's, say).
  uintptr_t from = releasedEnd_ ? releasedEnd_ : (base + (uintptr_t)page - 1) & mask;
  uintptr_t to = (base + (uintptr_t)upTo) & mask;
  if (to <= from) return;
  (void)madvise((void*)from, to - from, MADV_DONTNEED);
  releasedEnd_ = to;
}

void BodySaver::finish() {
  int fd = fd_;
  fd_ = -1;
  syncAndClose(fd, path_.c_str());
}

} // namespace qnSetup
