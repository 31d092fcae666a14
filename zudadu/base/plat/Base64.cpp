/*
 * Converts between bytes and base64 text in the standard and URL-safe alphabets. Encoding has one
 * core that writes into the caller's buffer; the String form sizes a buffer, runs that core and
 * adds the NUL. Decoding makes two passes: the first checks the text and finds where the data
 * ends, the second fills a temporary buffer, so the caller's MBuf is touched only after the checks
 * have passed.
 */
#include "zudadu/base/plat/Base64.h"

#include "zudadu/base/plat/strUtil.h"

#include <cstring>
#include <new>

namespace plat {

namespace {

const char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Value of a character in either alphabet, or -1.
constexpr int valueOf(unsigned c) {
  if (c >= 'A' && c <= 'Z') return (int)(c - 'A');
  if (c >= 'a' && c <= 'z') return (int)(c - 'a' + 26);
  if (c >= '0' && c <= '9') return (int)(c - '0' + 52);
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// The same as a table: text of real data (letters, digits and signs
// mixed) defeats the branches' prediction.
struct DecodeTable {
  // Explicitly signed, because plain char is unsigned on some platforms and -1 would then read
  // back as 255.
  signed char v[256];
  constexpr DecodeTable() : v() {
    for (unsigned c = 0; c < 256; c++) v[c] = (signed char)valueOf(c);
  }
};
constexpr DecodeTable kDecode;

inline int decodeChar(unsigned char c) { return kDecode.v[c]; }

} // namespace

size_t base64EncodeInto(char* out, size_t length, const void* data, bool urlSafe) {
  if (!data) length = 0;
  const char* alphabet = urlSafe ? kUrl : kStd;
  const unsigned char* in = (const unsigned char*)data;
  char* o = out;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    // Three bytes make 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, which gives 19,
    // 22, 5, 46, or "TWFu".
    unsigned v = (unsigned)in[i] << 16 | (unsigned)in[i + 1] << 8 | in[i + 2];
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[(v >> 12) & 63];
    *o++ = alphabet[(v >> 6) & 63];
    *o++ = alphabet[v & 63];
  }
  size_t rest = length - i;
  if (rest) {
    // A missing byte counts as zero bits, and in[i + 1] is read only when it exists. The single
    // byte 0x4D becomes "TQ", then "==" in the standard alphabet.
    unsigned v = (unsigned)in[i] << 16 | (rest == 2 ? (unsigned)in[i + 1] << 8 : 0u);
    *o++ = alphabet[v >> 18];
    *o++ = alphabet[(v >> 12) & 63];
    if (rest == 2) *o++ = alphabet[(v >> 6) & 63];
    if (!urlSafe) {
      if (rest == 1) *o++ = '=';
      *o++ = '=';
    }
  }
  return (size_t)(o - out);
}

String base64Encode(size_t length, const void* data, bool urlSafe) {
  if (!data) length = 0;
  // 4 * ceil(length / 3) + 1 must fit a signed 32-bit length.
  if (length / 3 >= (0x7fffffffu - 4) / 4) throw std::bad_alloc();
  char* out = (char*)safeMalloc(4 * ((length + 2) / 3) + 1);
  out[base64EncodeInto(out, length, data, urlSafe)] = 0;
  String s;
  s.replaceBuf(out);
  return s;
}

bool base64Decode(const char* text, MBuf<unsigned char>& out) {
  if (!text) return false;
  size_t len = strlen(text);
  // One character beyond whole groups carries 6 bits, too few for a byte.
  if (len % 4 == 1) return false;
  // Find where the data ends and check the padding before allocating.
  size_t dataLen = len;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = (unsigned char)text[i];
    if (c == '=') {
      size_t pos = i % 4;
      if (i == 0 || pos < 2) return false;
      if (pos == 2 && !(i == len - 2 && text[len - 1] == '=')) return false;
      if (pos == 3 && i != len - 1) return false;
      dataLen = i;
      break;
    }
    if (c >= 128 || decodeChar(c) < 0) return false;
  }
  // A final group of 2 or 3 characters yields 1 or 2 bytes: 7 data characters give 1 * 3 + 2 = 5.
  size_t outLen = dataLen / 4 * 3 + (dataLen % 4 ? dataLen % 4 - 1 : 0);
  if (outLen > 0x7fffffff) return false;
  MBuf<unsigned char> tmp((int)outLen);
  unsigned char* o = tmp.data();
  unsigned acc = 0;
  int bits = 0;
  for (size_t i = 0; i < dataLen; i++) {
    acc = (acc << 6 | (unsigned)decodeChar((unsigned char)text[i])) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *o++ = (unsigned char)(acc >> bits);
    }
  }
  // Taken in its own statement because C++ does not fix the order in which a call's arguments are
  // evaluated.
  int n = tmp.length();
  out.adopt(n, tmp.release());
  out.setSecure(false);
  return true;
}

} // namespace plat
