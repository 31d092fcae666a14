/*
 * Converts between raw text and its %XY form. percentDecode() works through a byte count and
 * throws on a malformed escape or a zero byte, while both encoders share one loop and differ only
 * in the function that decides which bytes stay as they are. Neither keeps '%', so decoding never
 * mistakes kept text for an escape.
 */
#include "zudadu/base/io/PercentCoding.h"

#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Numbers.h"

#include <cstring>

namespace io {

plat::String percentDecode(const char* text, bool plusIsSpace, int len) {
  if (!text) text = "";
  size_t n = len < 0 ? strlen(text) : (size_t)len;
  // Decoding never lengthens the text; the scratch copy is wiped on every
  // exit (the text may be a password).
  plat::String out;
  out.replaceBuf((char*)calloc(n + 1, 1));
  if (!out.buf()) throw plat::Exception("Out of memory");
  char* dst = out.buf();
  size_t o = 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)text[i];
    if (c == '%') {
      // The index tests keep a cut escape from being read past the end: in "a%4", n is 3 and i is
      // 1, so lo becomes -1 and the text is refused.
      int hi = i + 1 < n ? plat::hexDigitValue((unsigned char)text[i + 1]) : -1;
      int lo = i + 2 < n ? plat::hexDigitValue((unsigned char)text[i + 2]) : -1;
      if (hi < 0 || lo < 0) throw EndpointInvalid("io_error_endpoint_badescape");
      int b = hi * 16 + lo;
      // A NUL inside a C string would cut the value short.
      if (b == 0) throw EndpointInvalid("io_error_endpoint_badescape");
      dst[o++] = (char)b;
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      dst[o++] = ' ';
    } else if (c == 0) {
      // Only reachable with an explicit length: refuse rather than cut.
      throw EndpointInvalid("io_error_endpoint_badescape");
    } else {
      dst[o++] = (char)c;
    }
  }
  dst[o] = 0;
  return out;
}

static const char hexDigits[] = "0123456789ABCDEF";

static plat::String encode(const char* text, bool (*keep)(unsigned char, bool), bool flag) {
  if (!text) text = "";
  plat::DString out;
  out.reserve((int)strlen(text) + 1);
  char esc[4] = {'%', 0, 0, 0};
  for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
    if (keep(*p, flag)) {
      char c = (char)*p;
      out.append(&c, 1);
    } else {
      // The high four bits come first: '/' is 0x2F, giving digits 2 and 15, so "%2F".
      esc[1] = hexDigits[*p >> 4];
      esc[2] = hexDigits[*p & 15];
      out.append(esc, 3);
    }
  }
  return plat::String(out.get());
}

static bool isAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

static bool keepEndpoint(unsigned char c, bool) {
  // strchr() also finds the terminating NUL, hence the test of c first. '+' is kept, so text
  // containing it comes back unchanged only when decoded with plusIsSpace false.
  return c >= 128 || isAlnum(c) || (c && strchr("&'()*+,-.$;=_~ !", c));
}

static bool keepComponent(unsigned char c, bool encodeHigh) {
  if (c >= 128) return !encodeHigh;
  return isAlnum(c) || c == '*' || c == '-' || c == '.' || c == '_';
}

plat::String percentEncodeEndpoint(const char* text) { return encode(text, keepEndpoint, false); }

plat::String percentEncodeComponent(const char* text, bool encodeHighBytes) {
  return encode(text, keepComponent, encodeHighBytes);
}

} // namespace io
