/*
 * Encodes bytes as Base64 text and decodes such text, reporting problems through an optional error
 * code. One 256-entry table sorts input bytes into values, padding, blanks, end and illegal
 * characters; the size count and the decoder both read it. The decode that returns a pointer
 * measures the text first, grows the object's buffer to fit and then runs the same decoder as the
 * decode into a caller's buffer. Encode uses that buffer too, so a result lasts until the object
 * next encodes or decodes.
 */
#include "zudadu/base/xml/Base64.h"

#include "zudadu/base/plat/Base64.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/xml/Parser.h"

#include <cstdint>
#include <cstdlib>

namespace xml {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0-63 for alphabet characters, 64 for '=', 65 for skipped blanks, 66 for
// NUL, 67 for anything else.
enum { Pad = 64, Skip = 65, End = 66, Bad = 67 };

struct DecodeTable {
  unsigned char t[256];
  DecodeTable() {
    // Everything starts as Bad, and the lines below then overwrite the entries that have a
    // meaning.
    for (int i = 0; i < 256; i++) t[i] = Bad;
    for (int i = 0; i < 64; i++) t[(unsigned char)kAlphabet[i]] = (unsigned char)i;
    t[(unsigned char)'='] = Pad;
    t[(unsigned char)'\t'] = t[(unsigned char)'\n'] = t[(unsigned char)'\r'] = t[(unsigned char)' '] = Skip;
    t[0] = End;
  }
};
const unsigned char* table() {
  static const DecodeTable d;
  return d.t;
}

void setError(int* error, int code) {
  if (error) *error = code;
}

// Decodes into out (capacity cap); returns the status and the number of
// bytes written.
int decodeInto(const char* text, unsigned char* out, int64_t cap, int64_t* written, int* error) {
  const unsigned char* t = table();
  int64_t n = 0;
  uint32_t group = 0;
  int k = 0;
  bool padded = false;
  setError(error, ErrorNone);
  for (const unsigned char* p = (const unsigned char*)text;; p++) {
    unsigned char v = t[*p];
    if (v == Skip) continue;
    if (v == End) break;
    if (v == Pad) {
      padded = true;
      break;
    }
    if (v == Bad) {
      setError(error, ErrorBase64DecodeIllegalCharacter);
      *written = n;
      return 0;
    }
    // Four characters of 6 bits fill 24 bits, or 3 bytes: "TWFu" has the values 19, 22, 5 and 46,
    // which make 0x4D616E, "Man".
    group = (group << 6) | v;
    if (++k == 4) {
      if (n + 3 > cap) {
        setError(error, ErrorBase64DecodeBufferTooSmall);
        *written = n;
        return 0;
      }
      out[n++] = (unsigned char)(group >> 16);
      out[n++] = (unsigned char)(group >> 8);
      out[n++] = (unsigned char)group;
      group = 0;
      k = 0;
    }
  }
  int status = 2;
  if (k > 0) {
    int bytes = k - 1;  // 2 characters carry 1 byte, 3 carry 2
    if (n + bytes > cap) {
      setError(error, ErrorBase64DecodeBufferTooSmall);
      *written = n;
      return 0;
    }
    // Shifts a partial group up to where a full one would stand, so the same byte positions apply:
    // "TWE=" leaves 18 bits, moved up by 6, and gives "Ma".
    group <<= 6 * (4 - k);
    if (bytes >= 1) out[n++] = (unsigned char)(group >> 16);
    if (bytes >= 2) out[n++] = (unsigned char)(group >> 8);
    // A lone character carries 6 bits, too few for a byte, so it counts as truncated even when
    // padding follows.
    if (!padded || k == 1) {
      setError(error, ErrorBase64DecodeTruncatedData);
      status = 1;
    }
  }
  *written = n;
  return status;
}

} // namespace

Base64::~Base64() { free(buf_); }

void Base64::reserve(int n) {
  if (n <= capacity_) return;
  unsigned char* p = (unsigned char*)realloc(buf_, (size_t)n);
  PLAT_ASSERT_TEXT(p, "p");
  buf_ = p;
  capacity_ = n;
}

int Base64::encodedSize(int byteCount, bool formatted) {
  if (byteCount < 0) byteCount = 0;
  // Every started group of 3 bytes takes 4 characters, plus the NUL: 3 bytes need 5, 4 bytes need
  // 9. With formatting, 54 bytes need 72 + 1 + 1 = 74.
  int64_t n = ((int64_t)(byteCount - 1) / 3) * 4 + 5;
  if (formatted) n += byteCount / 54;
  PLAT_ASSERT(n < 0x7fffffff);
  return (int)n;
}

const char* Base64::encode(const unsigned char* bytes, int count, bool formatted) {
  if (!bytes || count < 0) count = 0;
  reserve(encodedSize(count, formatted));
  char* o = (char*)buf_;
  if (!formatted) {
    o += plat::base64EncodeInto(o, (size_t)count, bytes);
  } else {
    // A line break after every full line of 72 characters (54 bytes).
    for (int i = 0; i < count; i += 54) {
      int chunk = count - i < 54 ? count - i : 54;
      o += plat::base64EncodeInto(o, (size_t)chunk, bytes + i);
      if (chunk == 54) *o++ = '\n';
    }
  }
  *o = 0;
  return (const char*)buf_;
}

int Base64::decodedSize(const char* text, int* error) {
  setError(error, ErrorNone);
  if (!text) return 0;
  const unsigned char* t = table();
  int64_t count = 0, trailing = 0;
  for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
    unsigned char v = t[*p];
    if (v == Skip) continue;
    if (v == Bad) {
      setError(error, ErrorBase64DecodeIllegalCharacter);
      return 0;
    }
    count++;
    // Only the run of '=' at the end counts as trailing; a later character resets it. "TWE=" gives
    // (4 - 1) * 3 / 4 = 2.
    trailing = v == Pad ? trailing + 1 : 0;
  }
  if (count % 4) setError(error, ErrorBase64DataSizeIsNotMultipleOf4);
  int64_t size = (count - trailing) * 3 / 4;
  PLAT_ASSERT(size < 0x7fffffff);
  return (int)size;
}

int Base64::decode(const char* text, unsigned char* buf, int bufSize, int* error) {
  int64_t written = 0;
  if (!text) {
    setError(error, ErrorNone);
    return 2;
  }
  return decodeInto(text, buf, bufSize < 0 ? 0 : bufSize, &written, error);
}

const unsigned char* Base64::decode(const char* text, int* outSize, int* error) {
  if (outSize) *outSize = 0;
  if (!text) {
    setError(error, ErrorNone);
    reserve(1);
    buf_[0] = 0;
    return buf_;
  }
  int sizeError = 0;
  int size = decodedSize(text, &sizeError);
  // The other size error is only a warning and is not passed on; decodeInto sets the final code.
  if (sizeError == ErrorBase64DecodeIllegalCharacter) {
    setError(error, sizeError);
    return nullptr;
  }
  // The extra byte takes the NUL stored after the data.
  reserve(size + 1);
  int64_t written = 0;
  int status = decodeInto(text, buf_, size, &written, error);
  if (status == 0) return nullptr;
  buf_[written] = 0;
  if (outSize) *outSize = (int)written;
  return buf_;
}

} // namespace xml
