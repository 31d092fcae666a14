#pragma once
// rdr::BufferedOutStream: an output stream over an owned heap buffer,
// drained by one virtual writeData call at a time. While a slow peer keeps
// data pending the buffer grows by doubling up to maxBufSize (the parameter
// "MaxOutBufferSize" by default); at most ExposeMax (64 KiB) bytes of new
// room are exposed at a time.

#include "zudadu/base/rdr/OutStream.h"

namespace rdr {

class BufferedOutStream : public OutStream {
public:
  enum { ExposeMax = 65536 };

  // bufSize < 0 means 16384; maxBufSize < 0 means "MaxOutBufferSize";
  // maxBufSize is raised to bufSize when smaller.
  explicit BufferedOutStream(int bufSize = -1, int maxBufSize = -1);
  ~BufferedOutStream() override;

  int length() override { return (int)((uint32_t)(ptr - buffer) + offset); }
  void flush() override { flushBuffer(blocking); }
  int bufferedLength() override { return (int)(ptr - sent); }
  int spaceLeft() override;
  void setThrowErrors(bool flag) override { throwErrors = flag; }
  int overrun(int itemSize, int nItems) override;

  // Writes pending bytes until none are left (true; ptr goes back to the
  // buffer start) or one writeData accepts nothing (false).
  bool flushBuffer(bool wait);
  void setWriteTimeout(int ms) { writeTimeout = ms; }
  void setTrace(bool t) { trace = t; }
  bool doesThrowErrors() const { return blocking || throwErrors; }
  // maxBufSize < 0 means the value of "MaxOutBufferSize".
  static int resolveMaxBufSize(int maxBufSize);

protected:
  // Bytes accepted; 0 when nothing could be written without blocking.
  virtual int writeData(const uint8_t* data, int len, bool wait) = 0;

  int bufSize;
  int maxBufSize;
  uint32_t offset = 0;
  int writeTimeout = 30000;
  uint8_t* buffer = nullptr;
  uint8_t* sent = nullptr;
  bool blocking = true;
  bool throwErrors = true;
  bool trace = false;

private:
  int sendSome(bool wait);
};

// A buffer that keeps its first size; spaceLeft is unlimited.
class BufferedNBOutStream : public BufferedOutStream {
public:
  explicit BufferedNBOutStream(int bufSize = -1) : BufferedOutStream(bufSize, 0) {}
  int spaceLeft() override { return 0x7fffffff; }
};

class BufferedLazyOutStream : public BufferedOutStream {
public:
  explicit BufferedLazyOutStream(int bufSize = -1, int maxBufSize = -1)
    : BufferedOutStream(bufSize, maxBufSize) {}
  // blocking = !lazy, then sends pending bytes (waiting unless lazy) until
  // all are sent or one write accepts nothing.
  virtual void setLazy(bool lazy);
};

// Discards everything written; length() counts it all.
class NullOutStream : public BufferedNBOutStream {
public:
  NullOutStream() : BufferedNBOutStream(1024) {}
  void writeBytes(const void*, int n) override {
    if (n > 0) dropped += (uint32_t)n;
  }
  int length() override { return (int)((uint32_t)BufferedNBOutStream::length() + dropped); }

protected:
  int writeData(const uint8_t*, int len, bool) override { return len; }

private:
  uint32_t dropped = 0;
};

} // namespace rdr
