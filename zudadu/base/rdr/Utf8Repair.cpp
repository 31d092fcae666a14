#include "zudadu/base/rdr/InStream.h"

#include "zudadu/base/plat/strUtil.h"

#include <cstdlib>

namespace rdr {

namespace {

// Length of the valid UTF-8 sequence at p (at most n bytes), or 0.
// Rejects overlong forms, surrogates and values above U+10FFFF.
int validSeqLen(const uint8_t* p, int n) {
  uint8_t c = p[0];
  if (c < 0x80) return 1;
  int len;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (int i = 1; i < len; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return len;
}

} // namespace

bool utf8RepairCopy(const char* buf, int len, plat::String* out) {
  const uint8_t* p = (const uint8_t*)buf;
  int i = 0;
  while (i < len) {
    int l = validSeqLen(p + i, len - i);
    if (!l) break;
    i += l;
  }
  if (i >= len) return false;
  // Each invalid byte becomes U+FFFD (3 bytes): at most 3 * len + 1.
  char* dst = (char*)plat::safeMalloc((size_t)len * 3 + 1);
  size_t o = 0;
  i = 0;
  while (i < len) {
    int l = validSeqLen(p + i, len - i);
    if (l) {
      memcpy(dst + o, p + i, (size_t)l);
      o += (size_t)l;
      i += l;
    } else {
      dst[o++] = (char)0xEF;
      dst[o++] = (char)0xBF;
      dst[o++] = (char)0xBD;
      i++;
    }
  }
  dst[o] = 0;
  out->replaceBuf(dst);
  return true;
}

} // namespace rdr
