#pragma once
// Descriptor streams over sockets and pipes, with a non-blocking mode and
// select() time-outs. Descriptors at or above FD_SETSIZE are refused before
// select ("select" with EMFILE) instead of overrunning the descriptor set.

#include "zudadu/base/rdr/BufferedInStream.h"
#include "zudadu/base/rdr/BufferedOutStream.h"

#include <sys/types.h>

namespace rdr {

class FdInStream : public BufferedNonBlockableInStream {
public:
  // Time-out -1 (none), blocking, not owning.
  explicit FdInStream(int fd, int bufSize = -1);
  // Takes over the other stream; its descriptor becomes -1.
  FdInStream(FdInStream&& other) noexcept;
  ~FdInStream() override;

  // Milliseconds a blocking read may wait; -1 = forever.
  void setTimeout(int ms) { timeout = ms; }
  int getTimeout() const { return timeout; }
  void setOwn(bool o) { own = o; }
  int getFd() const { return fd; }
  bool isTimedOut() const { return timedOut; }

protected:
  // Throws EndOfStream "End of IO stream" at the end, plat::TimedOut "Timed
  // out" when the time-out passes (and at once ever after).
  int readData(uint8_t* buf, int maxLen) override;

  int timeout = -1;
  int fd;
  bool own = false;
  bool timedOut = false;

private:
  // readData's slow paths, kept out of the read that finds data: the wait
  // a time-out needs on a blocking descriptor before reading, and what
  // follows a read of n <= 0 bytes (errno as it left it).
  __attribute__((cold, noinline)) void waitBeforeRead();
  __attribute__((cold, noinline)) int readAfter(uint8_t* buf, int maxLen, ssize_t n);
};

// Closes its descriptor.
class FdInStreamOwn : public FdInStream {
public:
  explicit FdInStreamOwn(int fd, int bufSize = -1) : FdInStream(fd, bufSize) { own = true; }
};

class FdOutStream : public BufferedLazyOutStream {
public:
  class Callback {
  public:
    virtual ~Callback();
    // After every write attempt; blocked when nothing was written.
    virtual void writeDone(FdOutStream* stream, bool blocked) = 0;
    // After closeWrite.
    virtual void writeClosed(FdOutStream* stream);
  };

  // Starts with a 64 KiB buffer (16 KiB at least, never above a smaller
  // maxBufSize); maxBufSize < 0 means "MaxOutBufferSize".
  explicit FdOutStream(int fd, int maxBufSize = -1);
  // Flushes without waiting (errors swallowed); closes the descriptor when
  // owned.
  ~FdOutStream() override;

  // With nothing pending, shuts the write side down; always tells the
  // callback and returns true.
  bool closeWrite() override;

  void setCallback(Callback* cb) { callback = cb; }
  void setOwn(bool o) { own = o; }
  int getFd() const { return fd; }

protected:
  int writeData(const uint8_t* data, int len, bool wait) override;

  int fd;
  bool own = false;
  Callback* callback = nullptr;
};

// Waits until fd is readable (or writable) for at most timeoutMs (-1:
// forever), recomputing the remaining time after EINTR. False on time-out.
// Throws plat::SystemException "select" (EMFILE for fd >= FD_SETSIZE).
bool waitFd(int fd, bool forWrite, int timeoutMs);

} // namespace rdr
