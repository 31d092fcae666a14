/*
 * Implements the shared writing loops on the space between ptr and end, which a derived stream
 * grants through overrun. Since overrun may move both pointers, they are read again after it. When
 * a stream overrides underlying to name another one, bufferedLength passes the question on to that
 * stream.
 */
#include "zudadu/base/rdr/OutStream.h"

#include "zudadu/base/plat/Utf8.h"

#include "zudadu/base/plat/strUtil.h"

namespace rdr {

OutStream::~OutStream() = default;

void OutStream::writeBytes(const void* data, int n) {
  const uint8_t* d = (const uint8_t*)data;
  while (n > 0) {
    if (ptr == end) overrun(1, n);
    int c = (int)(end - ptr);
    if (c > n) c = n;
    memcpy(ptr, d, (size_t)c);
    ptr += c;
    d += c;
    n -= c;
  }
}

uint8_t* OutStream::writeU16Slow(uint16_t v) {
  overrun(2, 1);
  memcpy(ptr, &v, 2);
  return ptr + 2;
}

uint8_t* OutStream::writeU32Slow(uint32_t v) {
  overrun(4, 1);
  memcpy(ptr, &v, 4);
  return ptr + 4;
}

void OutStream::flush() {}

OutStream* OutStream::underlying() { return this; }

int OutStream::bufferedLength() {
  OutStream* u = underlying();
  return u == this ? 0 : u->bufferedLength();
}

bool OutStream::closeWrite() { return false; }

void OutStream::setThrowErrors(bool) {}

void OutStream::writeString(const char* s, int maxLen) {
  int len = maxLen < 0 ? plat::strLen(s) : plat::strLenMax(s, maxLen);
  writeU32((uint32_t)len);
  writeBytes(s, len);
}

// A 2-byte character in the 255th and 256th bytes is dropped whole, giving length 254.
void OutStream::writeShortString(const char* s) {
  // Cut at a character boundary so the length byte matches the bytes.
  int len = plat::utf8PrefixLength(s, 255);
  writeU8((uint8_t)len);
  writeBytes(s, len);
}

// The skipped bytes keep whatever the buffer held, so a caller that needs certain values there
// must store them itself.
void OutStream::skip(int n) {
  while (n > 0) {
    if (ptr == end) overrun(1, n);
    int c = (int)(end - ptr);
    if (c > n) c = n;
    ptr += c;
    n -= c;
  }
}

void OutStream::setPtr(uint8_t* p) {
  PLAT_ASSERT_TEXT(p >= ptr && p <= end, "p >= ptr && p <= end");
  ptr = p;
}

} // namespace rdr
