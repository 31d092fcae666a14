/*
 * Turns text into integers in two layers: strtoll or strtoull reads the digits inside two local
 * helpers, and the exported parsers narrow the value to their own type. Output and cursor are
 * written last, once the checks have passed, so a failed call leaves both alone. The throwing
 * forms pass one of these parsers as a function pointer and turn false into BadNum, some also
 * insisting that the text ends at the cursor. scanDecimal and the hex functions examine characters
 * themselves, with hexToBin built on hexDecode and that on the single-digit functions.
 */
#include "zudadu/base/plat/Numbers.h"

#include "zudadu/base/plat/strUtil.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace plat {

namespace {

// Restores errno whatever happens in between.
struct ErrnoKeeper {
  // Taken at construction, so the keeper has to be declared before the helpers set errno to 0.
  int saved = errno;
  ~ErrnoKeeper() { errno = saved; }
};

// Searches the consumed text only: for "5-3" in base 10 the parse stops after the 5, and the minus
// beyond it does not count.
bool hasMinus(const char* begin, const char* end) {
  return memchr(begin, '-', (size_t)(end - begin)) != nullptr;
}

bool signedParse(long long& v, const char* s, const char** end, int base) {
  if (!s) return false;
  char* e = nullptr;
  errno = 0;
  v = strtoll(s, &e, base);
  // No digits leaves e at s, and a value outside long long sets ERANGE. Because 0 and LLONG_MAX
  // are also valid results, the value alone cannot show a failure; that is why errno is zeroed
  // before the call.
  if (e == s || errno == ERANGE || errno == EINVAL) return false;
  *end = e;
  return true;
}

bool unsignedParse(unsigned long long& v, const char* s, const char** end, int base) {
  if (!s) return false;
  char* e = nullptr;
  errno = 0;
  v = strtoull(s, &e, base);
  // strtoull accepts a sign and negates in unsigned arithmetic, so "-1" would come back as
  // ULLONG_MAX without an error; hasMinus turns that into a failure.
  if (e == s || errno == ERANGE || errno == EINVAL || hasMinus(s, e)) return false;
  *end = e;
  return true;
}

} // namespace

bool parseInt(int& out, const char** cursor, int base) {
  ErrnoKeeper keep;
  long long v;
  const char* end;
  if (!cursor || !signedParse(v, *cursor, &end, base)) return false;
  // The helper checks only the long long range: "2147483648" gets through it and is refused here
  // when int has 32 bits.
  if (v < INT_MIN || v > INT_MAX) return false;
  out = (int)v;
  *cursor = end;
  return true;
}

bool parseUInt(unsigned& out, const char** cursor, int base) {
  ErrnoKeeper keep;
  unsigned long long v;
  const char* end;
  if (!cursor || !unsignedParse(v, *cursor, &end, base)) return false;
  if (v > UINT_MAX) return false;
  out = (unsigned)v;
  *cursor = end;
  return true;
}

bool parseS64(int64_t& out, const char** cursor, int base) {
  ErrnoKeeper keep;
  long long v;
  const char* end;
  if (!cursor || !signedParse(v, *cursor, &end, base)) return false;
  out = (int64_t)v;
  *cursor = end;
  return true;
}

bool parseU64(uint64_t& out, const char** cursor, int base) {
  ErrnoKeeper keep;
  unsigned long long v;
  const char* end;
  if (!cursor || !unsignedParse(v, *cursor, &end, base)) return false;
  out = (uint64_t)v;
  *cursor = end;
  return true;
}

bool parseInt(int& out, char** cursor, int base) {
  // The cast is sound because the callee moves the pointer within the same text and does not write
  // through it.
  return parseInt(out, const_cast<const char**>(cursor), base);
}
bool parseUInt(unsigned& out, char** cursor, int base) {
  return parseUInt(out, const_cast<const char**>(cursor), base);
}
bool parseS64(int64_t& out, char** cursor, int base) {
  return parseS64(out, const_cast<const char**>(cursor), base);
}
bool parseU64(uint64_t& out, char** cursor, int base) {
  return parseU64(out, const_cast<const char**>(cursor), base);
}

namespace {
const char kIntMsg[] = "Failed to parse integer";
const char kS64Msg[] = "Failed to parse S64 integer";
const char kU64Msg[] = "Failed to parse U64 integer";

// The parameter type of parse selects the const char** overload when an overloaded name such as
// parseInt is passed.
template <typename T>
T orThrow(bool (*parse)(T&, const char**, int), const char** cursor, int base, const char* msg) {
  T v{};
  if (!parse(v, cursor, base)) throw BadNum(msg);
  return v;
}

template <typename T>
T whole(bool (*parse)(T&, const char**, int), const char* text, int base, const char* msg) {
  T v{};
  const char* p = text;
  // A null text already fails in parse, so *p is read only after p has been moved to the end of
  // the digits. "12 " fails here because of the trailing blank.
  if (!parse(v, &p, base) || *p) throw BadNum(msg);
  return v;
}
} // namespace

int parseIntOrThrow(const char** cursor, int base) {
  return orThrow<int>(parseInt, cursor, base, kIntMsg);
}
int parseIntOrThrow(char** cursor, int base) {
  return parseIntOrThrow(const_cast<const char**>(cursor), base);
}
unsigned parseUIntOrThrow(const char** cursor, int base) {
  return orThrow<unsigned>(parseUInt, cursor, base, kIntMsg);
}
unsigned parseUIntOrThrow(char** cursor, int base) {
  return parseUIntOrThrow(const_cast<const char**>(cursor), base);
}
int64_t parseS64OrThrow(const char** cursor, int base) {
  return orThrow<int64_t>(parseS64, cursor, base, kS64Msg);
}
int64_t parseS64OrThrow(char** cursor, int base) {
  return parseS64OrThrow(const_cast<const char**>(cursor), base);
}
uint64_t parseU64OrThrow(const char** cursor, int base) {
  return orThrow<uint64_t>(parseU64, cursor, base, kU64Msg);
}
uint64_t parseU64OrThrow(char** cursor, int base) {
  return parseU64OrThrow(const_cast<const char**>(cursor), base);
}

int64_t parseS64Whole(const char* text, int base) {
  return whole<int64_t>(parseS64, text, base, kS64Msg);
}
uint64_t parseU64Whole(const char* text, int base) {
  return whole<uint64_t>(parseU64, text, base, kU64Msg);
}

int parseIntRange(const char* text, int base, const char* message, int min, int max) {
  const char* msg = message ? message : kIntMsg;
  int v = 0;
  const char* p = text;
  // The order matters: *p and v mean something only after parseInt has succeeded. With min above
  // max every value is refused.
  if (!parseInt(v, &p, base) || *p || v < min || v > max) throw BadNum(msg);
  return v;
}

unsigned parseUIntRange(const char* text, int base, const char* message, unsigned min,
                        unsigned max) {
  const char* msg = message ? message : kIntMsg;
  unsigned v = 0;
  const char* p = text;
  if (!parseUInt(v, &p, base) || *p || v < min || v > max) throw BadNum(msg);
  return v;
}

unsigned parseUIntRange(const char* text, int base, unsigned min, unsigned max) {
  return parseUIntRange(text, base, nullptr, min, max);
}

const char* scanDecimal(const char* p, const char* end, uint64_t& out) {
  uint64_t v = 0;
  for (; (end ? p < end : *p != 0) && *p >= '0' && *p <= '9'; p++) {
    unsigned d = (unsigned)(*p - '0');
    // Tests for overflow before multiplying. At v = 1844674407370955161 a digit 5 gives exactly
    // UINT64_MAX, while a digit 6 lowers the limit to 1844674407370955160 and saturates. Once
    // saturated, v stays there for the rest of the run, and p still moves past all its digits.
    v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
  }
  out = v;
  return p;
}

int hexDigitValue(int ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

bool hexDigitAccumulate(char ch, unsigned& acc) {
  int d = hexDigitValue(ch);
  if (d < 0) return false;
  // Unsigned arithmetic wraps, so with a 32-bit unsigned a ninth digit pushes the first one out.
  acc = acc * 16 + (unsigned)d;
  return true;
}

bool hexDecode(const char* text, int n, unsigned char* bytes) {
  if (n <= 0) return true;
  if (!text) return false;
  // Check every digit first so that a failure leaves bytes untouched; a NUL
  // is a bad digit, so a short text is never read past its end.
  unsigned acc = 0;
  // In this pass acc merely serves as a place to accumulate; it may wrap, and only the true or
  // false result is used.
  for (size_t i = 0; i < 2 * (size_t)n; i++)
    if (!hexDigitAccumulate(text[i], acc)) return false;
  for (int i = 0; i < n; i++) {
    // Starts afresh for each byte: "4f" gives 4, then 4 * 16 + 15 = 79.
    acc = 0;
    hexDigitAccumulate(text[2 * i], acc);
    hexDigitAccumulate(text[2 * i + 1], acc);
    bytes[i] = (unsigned char)acc;
  }
  return true;
}

bool hexToBin(const char* text, MBuf<unsigned char>& out) {
  if (!text) return false;
  size_t len = strlen(text);
  if (len % 2 || len / 2 > 0x7fffffff) return false;
  int n = (int)(len / 2);
  // Decoding goes to a separate buffer so that a bad digit leaves out as it was. An empty text
  // succeeds with n = 0.
  MBuf<unsigned char> tmp(n);
  if (!hexDecode(text, n, tmp.data())) return false;
  // The new bytes are adopted while out still has its old secure mark, which decides whether the
  // old data is wiped; clearing the mark first would lose that.
  out.adopt(n, tmp.release());
  out.setSecure(false);
  return true;
}

} // namespace plat
