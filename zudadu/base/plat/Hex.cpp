/*
 * Encodes bytes as lower-case hexadecimal text, two digits each, with hexDigit supplying every
 * digit.
 */
#include "zudadu/base/plat/Hex.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/strUtil.h"

#include <new>

namespace plat {

char hexDigit(int i) {
  PLAT_ASSERT_TEXT(i >= 0 && i <= 15, "i >= 0 && i <= 15");
  return "0123456789abcdef"[i];
}

String binToHex(size_t length, const void* data) {
  if (!data) length = 0;
  // Keeps 2 * length + 1 within 0x7fffffff: the largest accepted length is 1073741823.
  if (length > (0x7fffffffu - 1) / 2) throw std::bad_alloc();
  const unsigned char* in = (const unsigned char*)data;
  char* out = (char*)safeMalloc(2 * length + 1);
  for (size_t i = 0; i < length; i++) {
    // Byte 0xa7 gives 10 and 7, written as "a7".
    out[2 * i] = hexDigit(in[i] >> 4);
    out[2 * i + 1] = hexDigit(in[i] & 15);
  }
  out[2 * length] = 0;
  String s;
  s.replaceBuf(out);
  return s;
}

} // namespace plat
