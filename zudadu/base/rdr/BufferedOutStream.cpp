/*
 * Collects written bytes in a heap buffer and drains them through writeData. Bytes between sent
 * and ptr are pending; those before sent are already written and their room can be reused. When
 * the exposed room runs out, overrun tries a flush, then grows the buffer, and waits for the peer
 * only once maxBufSize is reached. Whenever ptr moves back relative to the buffer, offset takes up
 * the difference, so that length() keeps counting.
 */
#include "zudadu/base/rdr/BufferedOutStream.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/BufferedInStream.h"

#include <cstdlib>

namespace rdr {

static plat::IntParameter maxOutBufferSize(
  "MaxOutBufferSize",
  "The maximum number of bytes to buffer internally when writing to slow connections.  "
  "Larger values improve concurrency, smaller values reduce memory usage.  "
  "Changes to this setting affect new connections only.",
  134217728, false, nullptr, 16384, 2147483647);

// New room exposed at a time: large enough that a bulk writer hands the
// kernel big blocks (one write per 64 KiB rather than per 16 KiB), small
// enough that a grown buffer is still drained as it fills.
enum { ExposeMax = BufferedOutStream::ExposeMax };

int BufferedOutStream::resolveMaxBufSize(int maxSize) {
  return maxSize < 0 ? maxOutBufferSize.getValue() : maxSize;
}

BufferedOutStream::BufferedOutStream(int size, int maxSize) {
  bufSize = size < 0 ? 16384 : size;
  maxBufSize = resolveMaxBufSize(maxSize);
  if (maxBufSize < bufSize) maxBufSize = bufSize;
  if (bufSize > 0) buffer = (uint8_t*)plat::safeMalloc((size_t)bufSize);
  ptr = sent = buffer;
  end = buffer ? buffer + (bufSize < ExposeMax ? bufSize : ExposeMax) : nullptr;
}

BufferedOutStream::~BufferedOutStream() { free(buffer); }

// Adds the tail, the already sent front and the growth still allowed, which comes to maxBufSize
// less the pending bytes: size 16384, limit 65536, sent at 4000 and ptr at 10000 give 6384 + 4000
// + 49152 = 59536.
int BufferedOutStream::spaceLeft() {
  long long s = (long long)(buffer + bufSize - ptr) + (sent - buffer) +
                ((long long)maxBufSize - bufSize);
  return s > 0x7fffffff ? 0x7fffffff : (int)s;
}

int BufferedOutStream::sendSome(bool wait) {
  int w = writeData(sent, (int)(ptr - sent), wait);
  if (w > 0) {
    if (trace) traceBlock(" --> ", sent, w);
    sent += w;
  }
  return w;
}

bool BufferedOutStream::flushBuffer(bool wait) {
  while (sent < ptr) {
    if (sendSome(wait) <= 0) return false;
  }
  offset += (uint32_t)(ptr - buffer);
  ptr = sent = buffer;
  end = buffer ? buffer + (bufSize < ExposeMax ? bufSize : ExposeMax) : nullptr;
  return true;
}

int BufferedOutStream::overrun(int itemSize, int nItems) {
  if (bufSize == 0) throw OutStreamFull();
  if (itemSize > maxBufSize) throw plat::Exception("BufferedOutStream overrun: buffer size exceeded");
  flushBuffer(false);
  for (;;) {
    long long freeSpace = (long long)(buffer + bufSize - ptr) + (sent - buffer);
    if (itemSize <= freeSpace) break;
    bool fits = false;
    while (bufSize < maxBufSize) {
      long long ns = 2LL * bufSize;
      if (ns > maxBufSize) ns = maxBufSize;
      uint8_t* nb = (uint8_t*)plat::safeMalloc((size_t)ns);
      size_t unsent = (size_t)(ptr - sent);
      memcpy(nb, sent, unsent);
      // The sent front is not copied into the new buffer, so its bytes have to move into offset.
      offset += (uint32_t)(sent - buffer);
      free(buffer);
      buffer = nb;
      sent = nb;
      ptr = nb + unsent;
      bufSize = (int)ns;
      if (itemSize <= buffer + bufSize - ptr) {
        fits = true;
        break;
      }
    }
    if (fits) break;
    if (sendSome(true) <= 0) throw plat::Exception("BufferedOutStream overrun: unable to write");
  }
  // Part of the free room counted above may lie in front of sent; sliding the pending bytes down
  // joins it to the room behind ptr.
  if (sent != buffer) {
    size_t drop = (size_t)(sent - buffer);
    memmove(buffer, sent, (size_t)(ptr - sent));
    offset += (uint32_t)drop;
    ptr -= drop;
    sent = buffer;
  }
  long long used = ptr - buffer;
  long long expose = itemSize > ExposeMax ? itemSize : ExposeMax;
  end = buffer + (used + expose < bufSize ? used + expose : bufSize);
  // Only whole items count: 10 exposed bytes hold two items of 4. The result may be below nItems.
  long long fit = (end - ptr) / itemSize;
  return fit < nItems ? (int)fit : nItems;
}

// The flush result is dropped: bytes that could not be sent stay pending for a later flush or
// overrun.
void BufferedLazyOutStream::setLazy(bool lazy) {
  blocking = !lazy;
  flushBuffer(!lazy);
}

} // namespace rdr
