#pragma once
// Helpers shared by the regex matchers (RegexMatcher.cpp, RegexDfa.cpp):
// subject decoding and the tests of consuming instructions.

#include "zudadu/base/plat/Utf8.h"

#include <cstdint>

namespace plat {
namespace regex_detail {

constexpr int32_t BadChar = 0x7FFFFFFF;  // an undecodable subject character
// Program words 0..5 are the search prefix (try every start position):
// 0 take any character, 1 prefer 3 over 0, 3 record the match start, 5
// jump to the body.
constexpr int32_t PrefixWords = 6;
// Past the prefix's start-position loop: the body tried at one position.
constexpr int32_t AnchoredEntry = 3;

inline bool isLineTerm(int32_t c) { return c == '\r' || c == '\n' || c == 0x2028 || c == 0x2029; }
inline bool isWordChar(int32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
inline int32_t lowerAscii(int32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Reads one subject character at p (p < end) and advances p; invalid UTF-8
// gives BadChar.
inline int32_t readSubjectChar(const char*& p, const char* end) {
  unsigned char c = (unsigned char)*p++;
  if (c < 0x80) return c;
  uint32_t cp = utf8Decode(c, &p, (int)(end - p + 1));
  return cp == kInvalidCodePoint ? BadChar : (int32_t)cp;
}

// Steps p (lower < p) back over the subject character ending there, as
// readSubjectChar decoding forwards from any earlier character start would
// have read it; returns that character. A character is at most four bytes
// and continuation bytes never begin one, so only those bytes are looked
// at: a byte the forward reading took on its own (a stray continuation
// byte, or the bytes of a bad sequence) gives BadChar.
inline int32_t readSubjectCharBack(const char* lower, const char*& p, const char* end) {
  unsigned char b = (unsigned char)p[-1];
  if (b < 0x80) {
    --p;
    return b;
  }
  const char* q = p - 1;
  const char* stop = p - lower > 4 ? p - 4 : lower;
  while (q > stop && ((unsigned char)*q & 0xC0) == 0x80) --q;
  if (((unsigned char)*q & 0xC0) != 0x80) {
    const char* r = q;
    int32_t c = readSubjectChar(r, end);
    if (r == p) {
      p = q;
      return c;
    }
  }
  --p;
  return BadChar;
}

// The character ending exactly at pos (a character start), or BadChar; -1
// at the subject start.
inline int32_t charBefore(const char* start, const char* pos) {
  if (pos <= start) return -1;
  return readSubjectCharBack(start, pos, pos);
}

inline bool isConsuming(int32_t op) { return op >= 1 && op <= 6; }

// Length in words of the consuming instruction at pc.
inline int32_t consumingLength(const int32_t* prog, int32_t pc) {
  int32_t op = prog[pc];
  if (op == 1 || op == 2) return 1;
  if (op == 3 || op == 4) return 2;
  return 2 + 2 * prog[pc + 1];
}

// Length in words of any instruction at pc.
inline int32_t instructionLength(const int32_t* prog, int32_t pc) {
  int32_t op = prog[pc];
  if (op <= 0) return 1;
  if (isConsuming(op)) return consumingLength(prog, pc);
  if (op >= 11 && op <= 14) return 1;
  if (op == 21 || op == 22 || op == 23) return 2;
  return 3;  // 24, 25
}

// Whether the consuming instruction at pc takes character c.
inline bool fits(const int32_t* prog, int32_t pc, int32_t c, bool ignoreCase) {
  switch (prog[pc]) {
  case 1: return !isLineTerm(c);
  case 2: return true;
  case 3: return prog[pc + 1] == c;
  case 4:
    if (ignoreCase) return lowerAscii(prog[pc + 1]) == lowerAscii(c);
    return prog[pc + 1] == c;
  default: {  // 5, 6
    int32_t n = prog[pc + 1];
    const int32_t* r = prog + pc + 2;
    int32_t lc = ignoreCase ? lowerAscii(c) : c;
    bool in = false;
    for (int32_t i = 0; i < n && !in; i++) {
      int32_t lo = r[2 * i], hi = r[2 * i + 1];
      if (lo <= lc && lc <= hi) {
        in = true;
      } else if (ignoreCase && lo <= 'Z' && hi >= 'A') {
        int32_t olo = lo < 'A' ? 'A' : lo, ohi = hi > 'Z' ? 'Z' : hi;
        in = lc >= olo + 32 && lc <= ohi + 32;
      }
    }
    return prog[pc] == 5 ? in : !in;
  }
  }
}

// A set of ASCII characters.
struct AsciiSet {
  uint64_t w[2] = {0, 0};
  void add(int32_t c) { w[c >> 6] |= uint64_t(1) << (c & 63); }
  // Adds lo..hi, clipped to ASCII.
  void addRange(int32_t lo, int32_t hi) {
    if (lo < 0) lo = 0;
    if (hi > 127) hi = 127;
    for (int h = 0; h < 2 && lo <= hi; h++) {
      int32_t a = lo > 64 * h ? lo - 64 * h : 0, b = hi < 64 * h + 63 ? hi - 64 * h : 63;
      if (a <= b) w[h] |= (~uint64_t(0) >> (63 - b)) & (~uint64_t(0) << a);
    }
  }
  bool has(int32_t c) const { return (w[c >> 6] >> (c & 63)) & 1; }
  bool empty() const { return (w[0] | w[1]) == 0; }
  AsciiSet operator&(const AsciiSet& o) const { return AsciiSet{{w[0] & o.w[0], w[1] & o.w[1]}}; }
  AsciiSet minus(const AsciiSet& o) const { return AsciiSet{{w[0] & ~o.w[0], w[1] & ~o.w[1]}}; }
};

// The ASCII characters the consuming instruction at pc takes: what fits()
// decides for each, worked out on whole sets.
inline AsciiSet asciiTaken(const int32_t* prog, int32_t pc, bool ignoreCase) {
  // 'A'..'Z' and 'a'..'z' lie in the second word, 32 bits apart.
  constexpr uint64_t upperBits = uint64_t(0x3FFFFFF) << 1, lowerBits = upperBits << 32;
  const uint64_t all = ~uint64_t(0);
  AsciiSet taken;
  switch (prog[pc]) {
  case 1:
    taken.w[0] = all & ~((uint64_t(1) << '\n') | (uint64_t(1) << '\r'));
    taken.w[1] = all;
    return taken;
  case 2:
    taken.w[0] = taken.w[1] = all;
    return taken;
  case 3:
  case 4: {
    int32_t v = prog[pc + 1];
    if (v < 0 || v > 127) return taken;
    taken.add(v);
    if (prog[pc] == 4 && ignoreCase) taken.add(lowerAscii(v));
    break;
  }
  default:  // 5, 6
    for (int32_t i = 0; i < prog[pc + 1]; i++) taken.addRange(prog[pc + 2 + 2 * i], prog[pc + 3 + 2 * i]);
    break;
  }
  if (ignoreCase) {
    // A letter is taken when its lower-case form is, or is the lower-case
    // form of an upper-case letter in the set.
    uint64_t lowerForms = (taken.w[1] & lowerBits) | ((taken.w[1] & upperBits) << 32);
    taken.w[1] = (taken.w[1] & ~(upperBits | lowerBits)) | lowerForms | (lowerForms >> 32);
  }
  if (prog[pc] == 6) {
    taken.w[0] = ~taken.w[0];
    taken.w[1] = ~taken.w[1];
  }
  return taken;
}

} // namespace regex_detail
} // namespace plat
