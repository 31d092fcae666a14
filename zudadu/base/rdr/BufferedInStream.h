#pragma once
// rdr::BufferedInStream: an input stream over an owned heap buffer, filled by
// one virtual readData call at a time. Bytes before the checkpoint are
// dropped when the buffer is refilled; bytes after it are kept for a rewind.

#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

namespace rdr {

class BufferedInStream : public InStream {
public:
  // bufSize < 0 means 16800; 0 means no buffer.
  explicit BufferedInStream(int bufSize = -1);
  // Takes over the other stream's buffer and position; the source is left
  // empty.
  BufferedInStream(BufferedInStream&& other) noexcept;
  ~BufferedInStream() override;

  int pos() final { return (int)((uint32_t)(ptr - buffer) + offset); }
  // InStream's checkpoint with pos() worked out in place (it is final).
  void checkpoint() override {
    checkpointPos = pos();
    checkpointPtr = ptr;
  }

  // Wipe the buffer before freeing it.
  void setSecure(bool s) { secure = s; }
  // Log every block read as a hex dump prefixed " <-- ".
  void setTrace(bool t) { trace = t; }

  // The unread bytes as a u32 length and the bytes.
  void exportUnread(OutStream* out);
  // Appends a block written by exportUnread to the buffer; throws "Too much
  // data for InStream buffer" (before reading the bytes) when it does not
  // fit.
  void importUnread(InStream* in);

protected:
  bool refill(int n) override;
  // Requests of at least the buffer's size are read by readData straight
  // into the caller's buffer; smaller ones go through the buffer, which
  // takes more in one read.
  int readDirect(uint8_t* buf, int n) override;
  // At most maxLen bytes into buf (the stream's buffer, or a caller's);
  // 0 when nothing is available without blocking.
  virtual int readData(uint8_t* buf, int maxLen) = 0;

  uint32_t offset = 0;
  int bufSize;
  uint8_t* buffer = nullptr;
  bool secure = false;
  bool trace = false;

private:
  void compact();
};

// Adds a non-blocking mode: readData may then answer 0, and the stream is
// rewindable so a parser can be re-run from its checkpoint.
class BufferedNonBlockableInStream : public BufferedInStream {
public:
  explicit BufferedNonBlockableInStream(int bufSize = -1) : BufferedInStream(bufSize) {}
  BufferedNonBlockableInStream(BufferedNonBlockableInStream&& o) noexcept
    : BufferedInStream(std::move(o)), nonBlocking(o.nonBlocking) {}

  virtual void setNonBlocking(bool flag);
  bool isNonBlocking() const { return nonBlocking; }

protected:
  bool nonBlocking = false;
};

// Hex dump of a traced block on the source "rdr".
void traceBlock(const char* prefix, const uint8_t* data, int len);

} // namespace rdr
