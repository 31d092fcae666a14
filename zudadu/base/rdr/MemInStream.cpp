/*
 * Exposes the caller's whole memory block as the buffer at once, so needing a refill means the
 * data has ended.
 */
#include "zudadu/base/rdr/MemInStream.h"

namespace rdr {

MemInStream::MemInStream(const void* data, int len) : start((const uint8_t*)data) {
  if (len < 0) len = 0;
  ptr = start;
  end = start + len;
  checkpointPtr = start;
}

MemInStream::~MemInStream() = default;

bool MemInStream::refill(int) { throw EndOfStream("End of in-memory input stream"); }

} // namespace rdr
