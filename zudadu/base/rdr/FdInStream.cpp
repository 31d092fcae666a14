/*
 * Moves bytes between descriptors and the buffers of the base stream classes, turning
 * interruptions, would-block results and time-outs into retries, zero counts or exceptions. Both
 * directions do their waiting in waitFd; the input side waits ahead of a read only when a time-out
 * meets a descriptor in blocking mode. A read time-out is remembered in timedOut and fails later
 * reads, while a write time-out leaves no mark. Destructors close the descriptor only when own is
 * set.
 */
#include "zudadu/base/rdr/FdInStream.h"

#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Time.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rdr {

static plat::LogSrc vlog("FdOutStream");

bool waitFd(int fd, bool forWrite, int timeoutMs) {
  if (fd < 0 || fd >= FD_SETSIZE) throw plat::SystemException("select", EMFILE);
  // Deadline in 100 ns ticks of the monotonic clock.
  int64_t deadline = timeoutMs >= 0 ? plat::monotonicNow() + (int64_t)timeoutMs * 10000 + 9999 : 0;
  for (;;) {
    // select changes the set and may change the timeval, so both are built afresh on each pass.
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    struct timeval tv;
    struct timeval* tvp = nullptr;
    if (timeoutMs >= 0) {
      // The 9999 extra ticks in the deadline make this division round up: a 5 ms wait starts at
      // 59999 / 10000 = 5, where without them one elapsed tick would already give 4.
      int64_t ms = (deadline - plat::monotonicNow()) / 10000;
      if (ms < 0) ms = 0;
      if (ms > 0x7fffffff) return false;
      tv.tv_sec = (time_t)(ms / 1000);
      tv.tv_usec = (suseconds_t)((ms % 1000) * 1000);
      tvp = &tv;
    }
    int n = select(fd + 1, forWrite ? nullptr : &fds, forWrite ? &fds : nullptr, nullptr, tvp);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) throw plat::SystemException("select", errno);
  }
}

FdInStream::FdInStream(int fd_, int bufSize) : BufferedNonBlockableInStream(bufSize), fd(fd_) {}

FdInStream::FdInStream(FdInStream&& o) noexcept
  : BufferedNonBlockableInStream(std::move(o)),
    timeout(o.timeout), fd(o.fd), own(o.own), timedOut(o.timedOut) {
  // The source gives up descriptor and ownership together, so its destructor cannot close what
  // this stream now uses.
  o.fd = -1;
  o.own = false;
}

FdInStream::~FdInStream() {
  if (own && fd >= 0) close(fd);
}

int FdInStream::readData(uint8_t* buf, int maxLen) {
  if (timedOut) throw plat::TimedOut("Timed out");
  if (timeout >= 0 && !nonBlocking) waitBeforeRead();
  ssize_t n = read(fd, buf, (size_t)maxLen);
  if (n > 0) [[likely]]
    return (int)n;
  return readAfter(buf, maxLen, n);
}

void FdInStream::waitBeforeRead() {
  // A descriptor in blocking mode would make read() ignore the time-out:
  // wait for readability first.
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0 && !(fl & O_NONBLOCK) && !waitFd(fd, false, timeout)) {
    timedOut = true;
    throw plat::TimedOut("Timed out");
  }
}

int FdInStream::readAfter(uint8_t* buf, int maxLen, ssize_t n) {
  // The clock is read once a wait is needed: a read that finds data (the
  // usual case) costs no clock reading.
  int64_t start = 0;
  bool started = false;
  for (;; n = read(fd, buf, (size_t)maxLen)) {
    if (n > 0) return (int)n;
    if (n == 0) throw EndOfStream("End of IO stream");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) throw plat::SystemException("read", errno);
    // Zero means no data yet; the end of the stream is reported by the exception above.
    if (nonBlocking) return 0;
    int left = -1;
    if (timeout >= 0) {
      int64_t now = plat::monotonicNow();
      if (!started) {
        start = now;
        started = true;
      }
      // The time-out covers all waits of this call: with 100 ms allowed and 30 ms gone since the
      // first would-block, the next wait gets 70.
      int64_t elapsedMs = (now - start) / 10000;
      left = elapsedMs >= timeout ? 0 : (int)(timeout - elapsedMs);
    }
    if (!waitFd(fd, false, left)) {
      timedOut = true;
      throw plat::TimedOut("Timed out");
    }
  }
}

FdOutStream::Callback::~Callback() = default;
void FdOutStream::Callback::writeClosed(FdOutStream*) {}

// Starts with 64 KiB (one exposed block) so that bulk output goes out in
// large writes, but never above a smaller configured maximum.
static int fdOutStartSize(int maxBufSize) {
  int m = BufferedOutStream::resolveMaxBufSize(maxBufSize);
  if (m > BufferedOutStream::ExposeMax) m = BufferedOutStream::ExposeMax;
  return m < 16384 ? 16384 : m;
}

FdOutStream::FdOutStream(int fd_, int maxBufSize)
  : BufferedLazyOutStream(fdOutStartSize(maxBufSize), maxBufSize), fd(fd_) {}

FdOutStream::~FdOutStream() {
  // Detached first, because the flush below goes through writeData, which would otherwise call it
  // during destruction.
  callback = nullptr;
  try {
    flushBuffer(false);
  } catch (plat::Exception&) {
  }
  if (own && fd >= 0) close(fd);
}

bool FdOutStream::closeWrite() {
  if (bufferedLength() == 0) {
    if (shutdown(fd, SHUT_WR) < 0) throw plat::SystemException("shutdown(SHUT_WR)", errno);
  }
  if (callback) callback->writeClosed(this);
  return true;
}

// May write fewer than len bytes; the returned count tells the caller what is left.
int FdOutStream::writeData(const uint8_t* data, int len, bool wait) {
  for (;;) {
    ssize_t n = write(fd, data, (size_t)len);
    if (n >= 0) {
      if (callback) callback->writeDone(this, n == 0);
      return (int)n;
    }
    int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      if (!wait) {
        if (callback) callback->writeDone(this, true);
        return 0;
      }
      if (waitFd(fd, true, writeTimeout)) continue;
      PLAT_ASSERT_TEXT(doesThrowErrors(), "doesThrowErrors()");
      throw plat::TimedOut("Timed out");
    }
    plat::SystemException e("write", err);
    // With throwing switched off, the error is logged and returned as 0 bytes. A waiting caller
    // must not get that answer, hence the assertion.
    if (doesThrowErrors()) throw e;
    char text[256];
    vlog.error("%s", plat::formatException(text, e));
    PLAT_ASSERT_TEXT(!wait, "!needWrite");
    return 0;
  }
}

} // namespace rdr
