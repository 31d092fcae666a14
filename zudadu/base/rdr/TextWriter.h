#pragma once
// rdr::TextWriter: appends text to an OutStream and always leaves a NUL just
// after the data without counting it (the next append overwrites it), so a
// memory stream's buffer reads as a C string at any time.

#include "zudadu/base/rdr/OutStream.h"

namespace rdr {

class TextWriter {
public:
  explicit TextWriter(OutStream* out) : out_(out) {}

  // len < 0: up to the NUL; otherwise at most len bytes, stopping at an
  // embedded NUL.
  void write(const char* text, int len = -1);
  void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // count copies of the code point: plain bytes below 128, UTF-8 above.
  // A code point above U+10FFFF or a surrogate throws.
  void writeCodePoint(uint32_t codePoint, int count = 1);

private:
  void terminate();
  OutStream* out_;
};

} // namespace rdr
