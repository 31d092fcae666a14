/*
 * Appends strings, formatted text and encoded code points to an OutStream through its window from
 * ptr to end. write and writeCodePoint copy bytes and then call terminate; printf formats in place
 * at ptr, where vsnprintf leaves the NUL itself.
 */
#include "zudadu/base/rdr/TextWriter.h"

#include "zudadu/base/plat/strUtil.h"

#include <cstdarg>
#include <cstdio>

namespace rdr {

void TextWriter::terminate() {
  if (out_->end - out_->ptr < 1) {
    try {
      out_->check(1);
    } catch (OutStreamFull&) {
      return;  // a full bounded stream keeps its data; no room for the NUL
    }
  }
  *out_->ptr = 0;
}

void TextWriter::write(const char* text, int len) {
  int n = len < 0 ? plat::strLen(text) : plat::strLenMax(text, len);
  out_->writeBytes(text, n);
  terminate();
}

void TextWriter::printf(const char* fmt, ...) {
  int room = (int)(out_->end - out_->ptr);
  for (;;) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf((char*)out_->ptr, (size_t)room, fmt, ap);
    va_end(ap);
    // Needs n < room because the NUL takes a byte too: 5 characters in a room of 5 lose the last
    // one and go round again.
    if (n >= 0 && n < room) {
      out_->ptr += n;
      return;
    }
    // Room for the whole text and its NUL; a negative n tells no length, so the room doubles, or
    // starts at 256 when there is none.
    int want = n < 0 ? (room > 0 ? room * 2 : 256) : n + 1;
    if (want <= 0) throw plat::Exception("TextWriter::printf: text too long");
    out_->check(want);
    room = (int)(out_->end - out_->ptr);
    if (room < want && n >= 0) throw plat::Exception("TextWriter::printf: no room");
  }
}

void TextWriter::writeCodePoint(uint32_t cp, int count) {
  uint8_t b[4];
  int n;
  if (cp < 0x80) {
    b[0] = (uint8_t)cp;
    n = 1;
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9.
    b[0] = (uint8_t)(0xC0 | cp >> 6);
    b[1] = (uint8_t)(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    if (cp >= 0xD800 && cp <= 0xDFFF) throw plat::Exception("Unicode out of range");
    b[0] = (uint8_t)(0xE0 | cp >> 12);
    b[1] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
    b[2] = (uint8_t)(0x80 | (cp & 0x3F));
    n = 3;
  } else if (cp <= 0x10FFFF) {
    b[0] = (uint8_t)(0xF0 | cp >> 18);
    b[1] = (uint8_t)(0x80 | ((cp >> 12) & 0x3F));
    b[2] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
    b[3] = (uint8_t)(0x80 | (cp & 0x3F));
    n = 4;
  } else {
    throw plat::Exception("Unicode out of range");
  }
  for (int i = 0; i < count; i++) out_->writeBytes(b, n);
  terminate();
}

} // namespace rdr
