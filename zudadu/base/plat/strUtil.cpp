/*
 * Helpers for C strings: allocation, comparison, trimming, bounded appending, tokenising, wildcard
 * matching and wiping. The appenders find the end of dst within its size, write what fits and
 * terminate it, taking care that a cut does not split a UTF-8 character. The three token functions
 * only choose a kind of delimiter and leave the work to tokenise, which writes NULs into the
 * caller's text and keeps its place in the caller's cursor, null once the text is used up.
 */
#include "zudadu/base/plat/strUtil.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Utf8.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace plat {

void* safeMalloc(size_t n) {
  // malloc(0) may return null, which would look like a failure, so at least one byte is requested.
  void* p = malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void* safeRealloc(void* p, size_t n) {
  void* q = realloc(p, n ? n : 1);
  // When this throws, the old block p is still allocated and still belongs to the caller.
  if (!q) throw std::bad_alloc();
  return q;
}

int strLen(const char* str) {
  if (!str) return 0;
  size_t n = strlen(str);
  if (n > 0x7fffffff) throw std::bad_alloc();  // beyond what a signed length holds
  return (int)n;
}

int strLenMax(const char* str, int maxLen) {
  if (!str || maxLen == 0) return 0;
  if (maxLen < 0) return strLen(str);
  // At most maxLen bytes are examined, so str needs no terminator within that length.
  const void* nul = memchr(str, 0, (size_t)maxLen);
  return nul ? (int)((const char*)nul - str) : maxLen;
}

String strDup(const char* str, int len) {
  String s;
  s.assign(str, len);
  return s;
}

String strDupMalloc(const char* str) {
  String s;
  if (str) {
    size_t n = strlen(str);
    char* p = (char*)malloc(n + 1);
    if (!p) throw std::bad_alloc();
    memcpy(p, str, n + 1);
    s.replaceBuf(p);
  }
  return s;
}

int strCmpNullSafe(const char* a, const char* b) {
  // Null equals only null and sorts before every string, even the empty one.
  if (!a || !b) return a ? 1 : b ? -1 : 0;
  return strcmp(a, b);
}

bool strStartsWith(const char* str, const char* prefix) {
  if (!prefix || !*prefix) return true;
  if (!str) return false;
  return strncmp(str, prefix, strlen(prefix)) == 0;
}

bool strStartsWithNoCase(const char* str, const char* prefix) {
  if (!prefix || !*prefix) return true;
  if (!str) return false;
  return strncasecmp(str, prefix, strlen(prefix)) == 0;
}

bool strEndsWith(const char* str, const char* suffix) {
  if (!suffix) return true;
  if (!str) return !*suffix;
  size_t n = strlen(str), m = strlen(suffix);
  // The length test must come first: n - m would wrap around for a suffix longer than str.
  return m <= n && memcmp(str + n - m, suffix, m) == 0;
}

bool strEndsWithNoCase(const char* str, const char* suffix) {
  if (!suffix) return true;
  if (!str) return !*suffix;
  size_t n = strlen(str), m = strlen(suffix);
  return m <= n && strcasecmp(str + n - m, suffix) == 0;
}

const char* strCaseFind(const char* haystack, const char* needle) {
  if (!haystack) return nullptr;
  if (!needle || !*needle) return haystack;
  return strcasestr(haystack, needle);
}

char* strCaseFind(char* haystack, const char* needle) {
  return const_cast<char*>(strCaseFind(const_cast<const char*>(haystack), needle));
}

bool strHasChar(const char* str, const char* end, char ch) {
  if (!str) return false;
  for (const char* p = str; (!end || p < end) && *p; p++)
    if (*p == ch) return true;
  return false;
}

void strRemoveChars(char* str, const char* set) {
  if (!str || !set) return;
  char* o = str;
  for (char* p = str; *p; p++)
    if (!strchr(set, *p)) *o++ = *p;
  *o = 0;
}

bool strHasNonBlank(const char* str) {
  if (!str) return false;
  for (; *str; str++)
    if (!isBlank(*str)) return true;
  return false;
}

void strTrimLeft(char* str) {
  if (!str) return;
  char* p = str;
  while (isBlank(*p)) p++;
  // The ranges overlap, hence memmove; the extra byte carries the terminator along.
  if (p != str) memmove(str, p, strlen(p) + 1);
}

void strTrimRight(char* str) {
  if (!str) return;
  size_t n = strlen(str);
  while (n > 0 && isBlank(str[n - 1])) n--;
  str[n] = 0;
}

// The view points into data and excludes the LF or CRLF. For "a\r\nb" the calls give "a" with pos
// 3, "b" with pos 4, then false. A final LF does not produce an extra empty line.
bool nextLine(const char* data, size_t len, size_t& pos, std::string_view& line) {
  if (pos >= len) return false;
  const void* lf = memchr(data + pos, '\n', len - pos);
  size_t end = lf ? (size_t)((const char*)lf - data) : len;
  size_t n = end - pos;
  if (n && data[end - 1] == '\r') n--;
  line = std::string_view(data + pos, n);
  pos = lf ? end + 1 : len;
  return true;
}

// Null hashes like the empty string. Bytes are read as unsigned, so those from 0x80 are not
// sign-extended into the upper bits.
uint64_t strHashFnv1a(const char* str) {
  uint64_t h = 0xcbf29ce484222325ull;
  if (str)
    for (const unsigned char* p = (const unsigned char*)str; *p; p++) {
      h ^= *p;
      h *= 0x100000001b3ull;
    }
  return h;
}

// Returns the full length of src, so a result of at least size means the copy was cut: "hello"
// into 4 bytes stores "hel" and returns 5.
int strCopyBounded(char* dst, const char* src, size_t size) {
  size_t len = src ? strlen(src) : 0;
  if (size == 0) return (int)len;
  size_t n = len < size - 1 ? len : size - 1;
  if (n) memcpy(dst, src, n);
  dst[n] = 0;
  return (int)len;
}

// Removes an incomplete character at the end of a text whose terminator is at p[n - 1]. For E2 82
// before the NUL, q stops at E2, which announces three bytes where two are present, so the text is
// cut there.
void utf8FixTruncation(char* p, size_t n) {
  if (n < 2) return;
  char* term = p + n - 1;
  char* q = term - 1;
  // Walk back over continuation bytes, at most 4 bytes from the terminator.
  while (q > p && term - q < 4 && ((unsigned char)*q & 0xC0) == 0x80) q--;
  unsigned char lead = (unsigned char)*q;
  if (lead < 0x80) return;
  int ones = 0;
  while (ones < 8 && (lead & (0x80 >> ones))) ones++;
  if (ones < 2 || ones > 4) return;
  if (q + ones <= term) return;  // the sequence is complete
  *q = 0;
}

void strCatBounded(char* dst, size_t dstSize, const char* src, int srcLen) {
  if (dstSize == 0) return;
  // Capping len at dstSize - 1 keeps the subtractions below from wrapping, even if dst holds no
  // terminator.
  size_t len = strnlen(dst, dstSize - 1);
  size_t n = (size_t)strLenMax(src, srcLen);
  if (len + n < dstSize) {
    if (n) memmove(dst + len, src, n);
    dst[len + n] = 0;
    return;
  }
  size_t room = dstSize - 1 - len;
  if (room > 0) memmove(dst + len, src, room);
  dst[dstSize - 1] = 0;
  utf8FixTruncation(dst + len, dstSize - len);
}

// A text that does not fit is cut after a whole word if possible and ends in the mark. With 10
// bytes free, "hello brave world" starts with keep at 7, inside "brave"; it goes back to 6, then
// over the blank to 5, giving "hello" and the mark. A first word that is too long is cut inside.
void strCatCutAtWord(char* dst, size_t dstSize, const char* src) {
  static const char mark[] = "\xE2\x80\xA6";  // U+2026
  const size_t markLen = sizeof(mark) - 1;
  if (dstSize == 0) return;
  size_t len = strnlen(dst, dstSize - 1);
  size_t n = src ? strlen(src) : 0;
  size_t room = dstSize - 1 - len;
  if (n <= room || room < markLen) {
    strCatBounded(dst, dstSize, src);
    return;
  }
  // The longest part of src that leaves room for the mark, on a character
  // boundary.
  size_t keep = room - markLen;
  while (keep > 0 && ((unsigned char)src[keep] & 0xC0) == 0x80) keep--;
  // Back to the end of the last word that ends before the cut, when the
  // cut falls inside a word and an earlier word ends.
  if (!isBlank(src[keep])) {
    size_t end = keep;
    while (end > 0 && !isBlank(src[end - 1])) end--;
    if (end > 0) keep = end;
  }
  while (keep > 0 && isBlank(src[keep - 1])) keep--;
  memcpy(dst + len, src, keep);
  memcpy(dst + len + keep, mark, markLen);
  dst[len + keep + markLen] = 0;
}

void strCatVPrintf(char* dst, size_t size, const char* fmt, va_list ap) {
  if (size == 0) return;
  size_t len = strnlen(dst, size - 1);
  size_t room = size - len;
  // vsnprintf uses up the list it is given, so it gets a copy and ap stays usable for the caller.
  va_list copy;
  va_copy(copy, ap);
  int r = vsnprintf(dst + len, room, fmt, copy);
  va_end(copy);
  if (r < 0) dst[len] = 0;  // nothing usable was written
  // r is the length of the full output without its terminator, so r equal to room already means a
  // lost byte.
  if (r < 0 || (size_t)r >= room) utf8FixTruncation(dst + len, room);
  dst[size - 1] = 0;
}

void strCatPrintf(char* dst, size_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  strCatVPrintf(dst, size, fmt, ap);
  va_end(ap);
}

void strCatChars(char* dst, size_t dstSize, uint32_t codePoint, int count) {
  int n = utf8EncodedLength(codePoint);
  if (n == 0) throw Exception("Unicode out of range");
  if (dstSize == 0 || count < 1) return;
  size_t len = strnlen(dst, dstSize - 1);
  // Only whole characters are counted: 8 free bytes hold 8 / 3 = 2 characters of three bytes.
  size_t fit = (dstSize - 1 - len) / (size_t)n;
  if (fit > (size_t)count) fit = (size_t)count;
  char* o = dst + len;
  for (size_t i = 0; i < fit; i++) utf8Encode(codePoint, &o);
  *o = 0;
}

namespace {

// Length of the delimiter at p (0: none there). Exactly one of the three
// delimiter kinds is in use.
struct Delim {
  char ch = 0;
  const char* set = nullptr;
  const char* str = nullptr;
  size_t strLen = 0;

  size_t at(const char* p) const {
    // strchr also finds the terminator of set, so the end of the text must be ruled out first.
    if (!*p) return 0;
    if (set) return strchr(set, *p) ? 1 : 0;
    if (str) return strLen && strncmp(p, str, strLen) == 0 ? strLen : 0;
    return ch && *p == ch ? 1 : 0;
  }
};

// Ends the token by overwriting the first byte of its delimiter. "a,,b," gives "a", "", "b", ""
// without skipRepeats, and just "a", "b" with it, since runs then count as one and those at the
// ends vanish.
char* tokenise(char** cursor, const Delim& d, char* foundDelim, bool skipRepeats) {
  if (foundDelim) *foundDelim = 0;
  if (!cursor || !*cursor) return nullptr;
  char* s = *cursor;
  if (skipRepeats) {
    for (size_t n; (n = d.at(s)) != 0;) s += n;
    if (!*s) {
      *cursor = nullptr;
      return nullptr;
    }
  }
  char* p = s;
  size_t n = 0;
  while (*p && (n = d.at(p)) == 0) p++;
  if (!*p) {
    *cursor = nullptr;
    return s;
  }
  if (foundDelim) *foundDelim = *p;
  *p = 0;
  p += n;
  if (skipRepeats) {
    for (size_t m; (m = d.at(p)) != 0;) p += m;
    if (!*p) p = nullptr;
  }
  *cursor = p;
  return s;
}

} // namespace

char* strToken(char** cursor, char delim, bool skipRepeats) {
  Delim d;
  d.ch = delim;
  return tokenise(cursor, d, nullptr, skipRepeats);
}

char* strTokenAny(char** cursor, const char* delimSet, char* foundDelim, bool skipRepeats) {
  Delim d;
  d.set = delimSet ? delimSet : "";
  return tokenise(cursor, d, foundDelim, skipRepeats);
}

char* strTokenStr(char** cursor, const char* delimStr, bool skipRepeats) {
  Delim d;
  d.str = delimStr ? delimStr : "";
  d.strLen = strlen(d.str);
  return tokenise(cursor, d, nullptr, skipRepeats);
}

// Splits from the right while *cursor stays at the start: "a/b/c" gives "c", then "b", then "a",
// at which point *cursor becomes null. A zero ch returns the whole text.
char* strSplitLast(char** cursor, char ch) {
  if (!cursor || !*cursor) return nullptr;
  char* s = *cursor;
  char* p = ch ? strrchr(s, ch) : nullptr;
  if (!p) {
    *cursor = nullptr;
    return s;
  }
  *p = 0;
  return p + 1;
}

void strSkipChars(char** cursor, const char* set) {
  if (!cursor || !*cursor) return;
  char* p = *cursor;
  if (set)
    while (*p && strchr(set, *p)) p++;
  *cursor = *p ? p : nullptr;
}

void strSkipStr(char** cursor, const char* delimStr, int delimLen) {
  if (!cursor || !*cursor) return;
  char* p = *cursor;
  int n = strLenMax(delimStr, delimLen);
  // An empty delimiter would match without advancing p, so the loop would not end.
  if (n > 0)
    while (strncmp(p, delimStr, (size_t)n) == 0) p += n;
  *cursor = *p ? p : nullptr;
}

void addUniqueString(std::vector<String>& vec, const char* str) {
  for (const String& s : vec)
    if (strCmpNullSafe(s.get(), str) == 0) return;
  vec.push_back(strDup(str));
}

std::vector<String> strVectorFromArray(int n, const char* const* strs) {
  std::vector<String> v;
  if (n > 0 && strs) {
    v.reserve((size_t)n);
    for (int i = 0; i < n; i++) v.push_back(strDup(strs[i]));
  }
  return v;
}

// A '*' matches any run, even an empty one; no other character is special. On a mismatch the last
// star takes one more character: for "a*bc" and "abbc" it first takes nothing, fails at the second
// b, then takes one b and succeeds.
bool globMatch(const char* pattern, const char* text, bool caseSensitive) {
  const char* p = pattern ? pattern : "";
  const char* t = text ? text : "";
  // Iterative matching with one back-track point: the most recent '*'. Each
  // later '*' supersedes it, which keeps the work at O(pattern x text).
  const char* star = nullptr;
  const char* starText = nullptr;
  // Case folding is ASCII only, so the result does not depend on the
  // process locale (in some locales tolower('I') is not 'i').
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; };
  auto same = [caseSensitive, lower](char a, char b) {
    return caseSensitive ? a == b : lower(a) == lower(b);
  };
  while (*t) {
    if (*p == '*') {
      star = p++;
      starText = t;
    } else if (*p && same(*p, *t)) {
      p++;
      t++;
    } else if (star) {
      p = star + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (*p == '*') p++;
  // The text is used up, so anything left in the pattern besides stars means no match.
  return !*p;
}

void secureZero(void* p, size_t n) {
  if (!p || !n) return;
  // A plain memset of memory that is not read again may be optimised away; explicit_bzero is not.
  explicit_bzero(p, n);
}

bool memEqualConstTime(const void* a, const void* b, size_t n) {
  const volatile unsigned char* x = (const volatile unsigned char*)a;
  const volatile unsigned char* y = (const volatile unsigned char*)b;
  unsigned char diff = 0;
  // There is no early exit, so the running time does not show where the first difference lies.
  for (size_t i = 0; i < n; i++) diff |= x[i] ^ y[i];
  return diff == 0;
}

} // namespace plat
