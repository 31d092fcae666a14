/*
 * Formats bytes as lines of 16, each with a prefix or offset, hex columns in groups of four and a
 * printable-character column; dump builds the text that hexDumpText returns and hexDump sends to
 * stderr.
 */
#include "zudadu/base/plat/HexDump.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace plat {

namespace {

void appendHex(std::string& s, unsigned v, int digits) {
  static const char d[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; i--) s += d[(v >> (4 * i)) & 15];
}

std::string dump(int length, const void* data, const char* firstPrefix, const char* linePrefix) {
  std::string out;
  if (length <= 0 || !data) return out;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  out.reserve((size_t)(length / 16 + 1) * 80);
  char chars[17];
  int col = 0;
  for (int k = 0; k < length; k++) {
    col = k % 16;
    if (col == 0) {
      const char* prefix = k == 0 ? firstPrefix : linePrefix;
      // A null prefix means the offset is shown, so the first line can carry a label while later
      // ones show 0010, 0020 and so on.
      if (prefix) {
        out += prefix;
      } else {
        // "%04x ": at least four digits.
        int digits = 4;
        while (digits < 8 && ((unsigned)k >> (4 * digits)) != 0) digits++;
        appendHex(out, (unsigned)k, digits);
        out += ' ';
      }
    }
    appendHex(out, p[k], 2);
    out += ' ';
    if (k % 4 == 3) out += ' ';
    chars[col] = (p[k] >= 0x20 && p[k] <= 0x7e) ? (char)p[k] : '.';
    chars[col + 1] = 0;
    if (col == 15) {
      out += chars;
      out += '\n';
    }
  }
  // 18 bytes end at column 1, so positions 2 to 15 are padded; a full last line was already
  // finished in the loop.
  if (col != 15) {
    // Pad the missing positions so the character column lines up.
    for (int pos = col + 1; pos < 16; pos++) {
      out += "   ";
      if (pos % 4 == 3) out += ' ';
    }
    out += chars;
    out += '\n';
  }
  return out;
}

} // namespace

DString hexDumpText(int length, const void* data, const char* firstPrefix,
                    const char* linePrefix) {
  std::string s = dump(length, data, firstPrefix, linePrefix);
  // append takes its length as an int.
  if (s.size() >= 0x7fffffff) throw std::length_error("hexDumpText: dump too large");
  DString out;
  out.append(s.c_str(), (int)s.size());
  return out;
}

void hexDump(int length, const void* data, const char* firstPrefix, const char* linePrefix) {
  std::string s = dump(length, data, firstPrefix, linePrefix);
  fwrite(s.data(), 1, s.size(), stderr);
  fflush(stderr);
}

} // namespace plat
