#pragma once
// rdr::MemInStream: reads a block of memory it does not own.

#include "zudadu/base/rdr/InStream.h"

namespace rdr {

class MemInStream : public InStream {
public:
  MemInStream(const void* data, int len);
  ~MemInStream() override;

  int pos() override { return (int)(ptr - start); }
  bool atEnd() override { return ptr == end; }

protected:
  // Always throws EndOfStream "End of in-memory input stream".
  bool refill(int n) override;

private:
  const uint8_t* start;
};

} // namespace rdr
