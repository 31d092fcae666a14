/*
 * Collects output in one heap block that overrun replaces with a larger one, so a pointer from
 * data lasts only until the next growth. setEnd derives end from capacity and maxSize and must run
 * after either changes. The take methods leave the stream empty, and the next write allocates
 * again.
 */
#include "zudadu/base/rdr/MemOutStream.h"

#include "zudadu/base/plat/strUtil.h"

#include <cstdlib>

namespace rdr {

MemOutStream::MemOutStream(int initialCapacity, int maxSize_)
  : start(nullptr), capacity(0), maxSize(maxSize_ < 0 ? 0 : maxSize_) {
  if (initialCapacity < 0) initialCapacity = 256;
  if (initialCapacity > 0) {
    start = (uint8_t*)plat::safeMalloc((size_t)initialCapacity);
    capacity = initialCapacity;
  }
  ptr = start;
  setEnd();
}

MemOutStream::~MemOutStream() { free(start); }

void MemOutStream::setEnd() {
  if (!start) {
    end = nullptr;
    return;
  }
  // A bound of 100 on a 256-byte buffer puts end at start + 100; a bound lowered below the written
  // length leaves no space instead of a negative one.
  int lim = (maxSize && maxSize < capacity) ? maxSize : capacity;
  end = start + lim;
  if (end < ptr) end = ptr;
}

void MemOutStream::setMaxSize(int m) {
  maxSize = m < 0 ? 0 : m;
  setEnd();
}

void MemOutStream::writeBytes(const void* data, int n) {
  if (n <= 0) return;
  if (end - ptr < n) overrun(n, 1);
  memcpy(ptr, data, (size_t)n);
  ptr += n;
}

int MemOutStream::overrun(int itemSize, int nItems) {
  PLAT_ASSERT(itemSize > 0 && nItems > 0);
  long long used = ptr - start;
  long long want = used + (long long)itemSize * nItems;
  // With capacity 256, 250 bytes used and ten 4-byte items, want is 290 and doubling gives 512; a
  // maxSize of 260 cuts that to 260, and 2 items fit.
  long long ncap = 2LL * capacity;
  if (ncap < want) ncap = want;
  if (maxSize) {
    if (used + itemSize > maxSize) throw OutStreamFull();
    if (ncap > maxSize) ncap = maxSize;
  } else {
    if (used + itemSize > 0x7fffffff) throw OutStreamFull();
    if (ncap > 0x7fffffff) ncap = 0x7fffffff;
  }
  uint8_t* nb = (uint8_t*)plat::safeMalloc((size_t)ncap);
  if (used) memcpy(nb, start, (size_t)used);
  free(start);
  start = nb;
  capacity = (int)ncap;
  ptr = start + used;
  setEnd();
  long long fit = (end - ptr) / itemSize;
  return fit < nItems ? (int)fit : nItems;
}

plat::MBuf<unsigned char> MemOutStream::takeData() {
  int len = length();
  plat::MBuf<unsigned char> b(len, start, true);
  if (!start) b.adopt(0, nullptr);
  start = ptr = end = nullptr;
  capacity = 0;
  return b;
}

void MemOutStream::takeBuffer(plat::MBuf<unsigned char>& buf) {
  int len = length();
  buf.adopt(len, start);
  start = ptr = end = nullptr;
  capacity = 0;
}

void MemOutStream::nulTerminate() {
  if (ptr > start && ptr[-1] == 0) return;
  int oldMax = maxSize;
  // One extra byte lets a stream filled to maxSize take the NUL; the old bound returns whether or
  // not the write succeeds.
  if (maxSize) setMaxSize(maxSize + 1);
  try {
    writeU8(0);
  } catch (...) {
    setMaxSize(oldMax);
    throw;
  }
  if (oldMax) setMaxSize(oldMax);
}

void MemOutStream::takeString(plat::DString& s) {
  nulTerminate();
  s.clear();
  s.append((const char*)start, length());
  free(start);
  start = ptr = end = nullptr;
  capacity = 0;
}

} // namespace rdr
