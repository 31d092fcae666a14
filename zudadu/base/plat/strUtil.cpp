#include "zudadu/base/plat/strUtil.h"

#include "zudadu/base/plat/String.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace plat {

void* safeMalloc(size_t n) {
  void* p = malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void* safeRealloc(void* p, size_t n) {
  void* q = realloc(p, n ? n : 1);
  if (!q) throw std::bad_alloc();
  return q;
}

int strLen(const char* str) { return str ? (int)strlen(str) : 0; }

int strLenMax(const char* str, int maxLen) {
  if (!str || maxLen == 0) return 0;
  if (maxLen < 0) return strLen(str);
  const void* nul = memchr(str, 0, (size_t)maxLen);
  return nul ? (int)((const char*)nul - str) : maxLen;
}

String strDup(const char* str, int len) {
  String s;
  s.assign(str, len);
  return s;
}

int strCopyBounded(char* dst, const char* src, size_t size) {
  if (!src || !*src) {
    dst[0] = 0;
    return 0;
  }
  size_t len = strlen(src);
  size_t n = len < size - 1 ? len : size - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
  return (int)len;
}

void utf8FixTruncation(char* p, size_t n) {
  if (n < 2) return;
  char* term = p + n - 1;
  char* q = term - 1;
  // Walk back over continuation bytes, at most 4 bytes from the terminator.
  while (q > p && term - q < 4 && ((unsigned char)*q & 0xC0) == 0x80) q--;
  unsigned char lead = (unsigned char)*q;
  if (lead < 0x80) return;
  int ones = 0;
  while (ones < 8 && (lead & (0x80 >> ones))) ones++;
  if (ones < 2 || ones > 4) return;
  if (q + ones <= term) return;  // the sequence is complete
  *q = 0;
}

void strCatBounded(char* dst, size_t dstSize, const char* src, int srcLen) {
  if (dstSize == 0) return;
  size_t len = strnlen(dst, dstSize - 1);
  size_t n = (size_t)strLenMax(src, srcLen);
  if (len + n < dstSize) {
    if (n) memcpy(dst + len, src, n);
    dst[len + n] = 0;
    return;
  }
  size_t room = dstSize - 1 - len;
  if (room > 0) memcpy(dst + len, src, room);
  dst[dstSize - 1] = 0;
  utf8FixTruncation(dst + len, dstSize - len);
}

void strCatVPrintf(char* dst, size_t size, const char* fmt, va_list ap) {
  if (size == 0) return;
  size_t len = strnlen(dst, size - 1);
  size_t room = size - len;
  va_list copy;
  va_copy(copy, ap);
  int r = vsnprintf(dst + len, room, fmt, copy);
  va_end(copy);
  if (r < 0 || (size_t)r >= room) utf8FixTruncation(dst + len, room);
  dst[size - 1] = 0;
}

void strCatPrintf(char* dst, size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  strCatVPrintf(dst, size, fmt, ap);
  va_end(ap);
}

void secureZero(void* p, size_t n) {
  if (!p || !n) return;
  explicit_bzero(p, n);
}

bool memEqualConstTime(const void* a, const void* b, size_t n) {
  const volatile unsigned char* x = (const volatile unsigned char*)a;
  const volatile unsigned char* y = (const volatile unsigned char*)b;
  unsigned char diff = 0;
  for (size_t i = 0; i < n; i++) diff |= x[i] ^ y[i];
  return diff == 0;
}

} // namespace plat
