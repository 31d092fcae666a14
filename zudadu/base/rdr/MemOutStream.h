#pragma once
// rdr::MemOutStream: writes into an owned, growing memory buffer, optionally
// bounded by maxSize (OutStreamFull beyond it, keeping what it had).

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/rdr/OutStream.h"

namespace rdr {

class MemOutStream : public OutStream {
public:
  // initialCapacity < 0 means 256; 0 allocates nothing until the first
  // write. maxSize 0 means unlimited.
  explicit MemOutStream(int initialCapacity = -1, int maxSize = 0);
  ~MemOutStream() override;

  void writeBytes(const void* data, int n) override;
  int length() override { return (int)(ptr - start); }
  int spaceLeft() override {
    return maxSize ? (length() < maxSize ? maxSize - length() : 0) : 0x7fffffff;
  }
  int overrun(int itemSize, int nItems) override;

  void setMaxSize(int m);
  int getMaxSize() const { return maxSize; }
  // The written bytes (length() of them); null before the first allocation.
  const uint8_t* data() const { return start; }
  // Empties the stream, keeping the buffer.
  void clear() { ptr = start; }

  // Hands over the buffer (length() bytes are valid) and detaches it;
  // maxSize is kept.
  plat::MBuf<unsigned char> takeData();
  // The used bytes go to buf, whose previous contents are released first.
  void takeBuffer(plat::MBuf<unsigned char>& buf);
  // Appends a NUL unless the last byte already is one; a full bounded
  // stream still takes it.
  void nulTerminate();
  // nulTerminate, then the text moves into s (previous text freed).
  void takeString(plat::DString& s);

private:
  void setEnd();

  uint8_t* start;
  int capacity;
  int maxSize;
};

} // namespace rdr
