#include "zudadu/base/plat/Utf8.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/strUtil.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

namespace plat {

namespace {

// The parameter's value, mirrored into an atomic by a change callback so
// that BadUtf8 can be built on any thread (and before or after the
// parameter's lifetime) without touching the configuration.
std::atomic<bool> badUtf8AssertOn{false};

BoolParameter badUtf8AssertParam("_BadUtf8Assert",
                                 "Make bad UTF-8 cause an assertion failure for debugging",
                                 false, true);

struct BadUtf8AssertSync : ParameterChangedCallback {
  BadUtf8AssertSync() { badUtf8AssertParam.addCallback(this); }
  ~BadUtf8AssertSync() override { badUtf8AssertParam.removeCallback(this); }
  void parameterChanged(ConfigParameter*, int) override {
    badUtf8AssertOn.store(badUtf8AssertParam.getValue());
  }
} badUtf8AssertSync;

void checkBadUtf8Assert(const char* text) {
  if (badUtf8AssertOn.load()) handleAssertionFail(AssertionFail(text, __FILE__, __LINE__));
}

// Bytes of the sequence a lead byte starts (0 for ASCII and bad leads).
int seqLength(unsigned char lead) {
  if (lead < 0xC0) return 0;  // ASCII or continuation byte
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return 0;
}

} // namespace

BadUtf8::BadUtf8(const char* text) : Exception(text) { checkBadUtf8Assert(message); }

BadUtf8::BadUtf8(int, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  strCatVPrintf(message, sizeof(message), fmt, ap);
  va_end(ap);
  checkBadUtf8Assert(message);
}

bool badUtf8Assert() { return badUtf8AssertOn.load(); }

uint32_t utf8Decode(unsigned char lead, const char** cursor, int available) {
  int len = seqLength(lead);
  if (len == 0) return kInvalidCodePoint;
  const unsigned char* p = (const unsigned char*)*cursor;
  uint32_t cp = lead & (0xFF >> (len + 1));
  int have = available < 0 ? len : available;  // bytes counted from the lead
  int i = 1;
  for (; i < len; i++) {
    // With a NUL-terminated text the NUL stops us: it is no continuation.
    if (i >= have || (p[i - 1] & 0xC0) != 0x80) {
      *cursor += i - 1;
      return kInvalidCodePoint;
    }
    cp = (cp << 6) | (p[i - 1] & 0x3F);
  }
  *cursor += len - 1;
  static const uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[len] || cp > 0x10FFFF) return kInvalidCodePoint;
  if (cp >= 0xD800 && cp <= 0xDFFF) return kInvalidCodePoint;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return kInvalidCodePoint;
  if ((cp & 0xFFFE) == 0xFFFE) return kInvalidCodePoint;
  return cp;
}

uint32_t utf8Decode(unsigned char lead, char** cursor, int available) {
  return utf8Decode(lead, const_cast<const char**>(cursor), available);
}

int utf8EncodedLength(uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  if (cp <= 0x10FFFF) return 4;
  return 0;
}

void utf8Encode(uint32_t cp, char** cursor) {
  unsigned char* p = (unsigned char*)*cursor;
  switch (utf8EncodedLength(cp)) {
  case 1:
    p[0] = (unsigned char)cp;
    *cursor += 1;
    return;
  case 2:
    p[0] = (unsigned char)(0xC0 | (cp >> 6));
    p[1] = (unsigned char)(0x80 | (cp & 0x3F));
    *cursor += 2;
    return;
  case 3:
    p[0] = (unsigned char)(0xE0 | (cp >> 12));
    p[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    p[2] = (unsigned char)(0x80 | (cp & 0x3F));
    *cursor += 3;
    return;
  case 4:
    p[0] = (unsigned char)(0xF0 | (cp >> 18));
    p[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
    p[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    p[3] = (unsigned char)(0x80 | (cp & 0x3F));
    *cursor += 4;
    return;
  default:
    throw Exception("Unicode out of range");
  }
}

void utf8Prev(const char** cursor, const char* limit) {
  const char* p = *cursor;
  const char* stop = limit ? limit : p - 4;
  if (p <= stop) return;
  p--;
  while (p > stop && ((unsigned char)*p & 0xC0) == 0x80) p--;
  *cursor = p;
}

void utf8Prev(char** cursor, const char* limit) {
  utf8Prev(const_cast<const char**>(cursor), limit);
}

namespace {

// Steps over one character at p (not at end, not NUL); returns the code
// point (kInvalidCodePoint for a bad sequence) and moves p past it.
inline uint32_t nextChar(const char*& p, const char* end) {
  unsigned char c = (unsigned char)*p++;
  if (c < 0x80) return c;
  int avail = -1;
  if (end) avail = end - p >= 4 ? 4 : (int)(end - p + 1);
  return utf8Decode(c, &p, avail);
}

} // namespace

int utf8Width(const char* begin, const char* end) {
  if (!begin) return 0;
  int width = 0;
  const char* p = begin;
  while ((!end || p < end) && *p) {
    uint32_t cp = nextChar(p, end);
    if (cp == kInvalidCodePoint) break;
    int w = wcwidth((wchar_t)cp);
    width += w < 0 ? 1 : w;
  }
  return width;
}

bool isValidUtf8(const char* begin, const char* end) {
  if (!begin) return true;
  // A text up to its NUL is measured first (quick), so that runs of ASCII
  // are checked eight bytes at a time; a character is still decoded
  // against the caller's bound.
  const char* stop = end ? end : begin + strlen(begin);
  const char* p = begin;
  while (p < stop) {
    while (stop - p >= 8) {
      uint64_t w;
      memcpy(&w, p, 8);
      if (w & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p >= stop) break;
    if ((unsigned char)*p < 0x80) {
      p++;
      continue;
    }
    if (nextChar(p, end) == kInvalidCodePoint) return false;
  }
  return true;
}

int utf8AlignRange(const char* str, int* start, int* len) {
  int length = strLen(str);
  int s = *start;
  if (s < 0) s = 0;
  if (s > length) s = length;
  while (s < length && ((unsigned char)str[s] & 0xC0) == 0x80) s++;
  *start = s;
  if (len) {
    int n = *len;
    if (n < 0 || n > length - s) n = length - s;
    while (s + n < length && ((unsigned char)str[s + n] & 0xC0) == 0x80) n++;
    *len = n;
  }
  return length;
}

namespace {

// The built text as a String; an empty text is "", not null.
String stringFrom(DString& s) {
  s.reserve(1);
  return s.toString();
}

} // namespace

String utf8Sanitize(const char* begin, const char* end, int maxBytes) {
  DString out;
  if (begin) {
    int written = 0;
    const char* p = begin;
    while ((!end || p < end) && *p) {
      const char* charStart = p;
      uint32_t cp = nextChar(p, end);
      const char* bytes = charStart;
      int n = (int)(p - charStart);
      if (cp == kInvalidCodePoint) {
        bytes = "\xEF\xBF\xBD";
        n = 3;
      }
      if (maxBytes >= 0 && n > maxBytes - written) break;
      out.append(bytes, n);
      written += n;
    }
  }
  return stringFrom(out);
}

String utf8ToLatin1(const char* text, int len, int* outLen) {
  int n = strLenMax(text, len);
  char* buf = (char*)safeMalloc((size_t)n + 1);
  int o = 0;
  const char* p = text;
  const char* end = text ? text + n : nullptr;
  while (p && p < end) {
    uint32_t cp = nextChar(p, end);
    if (cp == 0x20AC) cp = 0x80;
    buf[o++] = cp < 256 ? (char)cp : '?';
  }
  buf[o] = 0;
  if (outLen) *outLen = o;
  String s;
  s.replaceBuf(buf);
  return s;
}

namespace {

// Writes the UTF-8 form of n Latin-1 bytes into out (room for 2n bytes);
// returns the bytes written.
size_t latin1Convert(const unsigned char* in, size_t n, char* out) {
  char* o = out;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = in[i];
    if (c < 0x80) {
      *o++ = (char)c;
    } else {
      utf8Encode(c == 0x80 ? 0x20ACu : c, &o);
    }
  }
  return (size_t)(o - out);
}

size_t latin1OutSize(const unsigned char* in, size_t n) {
  size_t size = 0;
  for (size_t i = 0; i < n; i++) size += in[i] < 0x80 ? 1 : in[i] == 0x80 ? 3 : 2;
  return size;
}

} // namespace

String latin1ToUtf8(const char* bytes, int len) {
  size_t n = bytes ? (len < 0 ? strlen(bytes) : (size_t)len) : 0;
  size_t size = latin1OutSize((const unsigned char*)bytes, n);
  if (size > 0x7ffffffe) throw std::bad_alloc();  // beyond a signed 32-bit length
  char* buf = (char*)safeMalloc(size + 1);
  size_t o = n ? latin1Convert((const unsigned char*)bytes, n, buf) : 0;
  buf[o] = 0;
  String s;
  s.replaceBuf(buf);
  return s;
}

void latin1BufFromUtf8(MBuf<unsigned char>& out, int len, const char* data) {
  int n = 0;
  String s = utf8ToLatin1(data, len, &n);
  MBuf<unsigned char> tmp(n, (const unsigned char*)s.get(), false);
  out = std::move(tmp);
}

void utf8BufFromLatin1(MBuf<unsigned char>& out, int len, const unsigned char* data) {
  size_t n = data && len > 0 ? (size_t)len : 0;
  size_t size = latin1OutSize(data, n);
  if (size > 0x7fffffff) throw std::bad_alloc();
  MBuf<unsigned char> tmp((int)size);
  if (n) latin1Convert(data, n, (char*)tmp.data());
  out = std::move(tmp);
}

String escapeControlChars(const char* text, char escapeChar) {
  DString out;
  if (text) {
    const char* p = text;
    char buf[5];
    while (*p) {
      unsigned char c = (unsigned char)*p;
      if (c == (unsigned char)escapeChar) {
        buf[0] = buf[1] = escapeChar;
        out.append(buf, 2);
        p++;
        continue;
      }
      if (c >= 32 && c < 127) {
        out.append(p, 1);
        p++;
        continue;
      }
      const char* start = p;
      uint32_t cp = c < 0x80 ? kInvalidCodePoint : nextChar(p, nullptr);
      if (cp != kInvalidCodePoint) {
        out.append(start, (int)(p - start));
        continue;
      }
      if (p == start) p++;  // an ASCII control byte
      for (const char* q = start; q < p; q++) {
        unsigned v = (unsigned char)*q;
        int i = 0;
        buf[i++] = escapeChar;
        if (v & 0x80) {
          buf[i++] = 'M';
          v &= 0x7F;
        }
        if (v < 33 || v == 127) {
          buf[i++] = '^';
          buf[i++] = (char)(v ^ 64);
        } else {
          buf[i++] = '-';
          buf[i++] = (char)v;
        }
        out.append(buf, i);
      }
    }
  }
  return stringFrom(out);
}

namespace {

// The format characters (Unicode 15, category Cf), the line and paragraph
// separators between them, and the other characters that are ignored by
// default (drawn as nothing) but the variation selectors U+FE00-U+FE0F
// (which give emoji their look): the combining grapheme joiner, the
// Hangul fillers, the Khmer inherent vowels, the Mongolian free variation
// selectors, and the tags' plane block (U+2065 and its unassigned
// neighbours too).
constexpr uint32_t kFormatRanges[][2] = {
  {0xAD, 0xAD},       {0x34F, 0x34F},       {0x600, 0x605},       {0x61C, 0x61C},
  {0x6DD, 0x6DD},     {0x70F, 0x70F},       {0x890, 0x891},       {0x8E2, 0x8E2},
  {0x115F, 0x1160},   {0x17B4, 0x17B5},     {0x180B, 0x180F},     {0x200B, 0x200F},
  {0x2028, 0x202E},   {0x2060, 0x206F},     {0x3164, 0x3164},     {0xFEFF, 0xFEFF},
  {0xFFA0, 0xFFA0},   {0xFFF9, 0xFFFB},     {0x110BD, 0x110BD},   {0x110CD, 0x110CD},
  {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},   {0x1D173, 0x1D17A},   {0xE0000, 0xE0FFF},
};

// Whether escapeForDisplay writes the code point escaped.
bool escapedForDisplay(uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return true;
  for (const auto& range : kFormatRanges) {
    if (cp < range[0]) return false;
    if (cp <= range[1]) return true;
  }
  return false;
}

} // namespace

String escapeForDisplay(const char* text) {
  DString out;
  out.append("");
  const char* p = text ? text : "";
  char buf[16];
  while (*p) {
    unsigned char c = (unsigned char)*p;
    if (c == '\\') {
      out.append("\\\\", 2);
      p++;
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      out.append(p, 1);
      p++;
      continue;
    }
    if (c < 0x80) {
      const char* named = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
      if (named)
        out.append(named, 2);
      else
        out.append(buf, snprintf(buf, sizeof buf, "\\x%02X", c));
      p++;
      continue;
    }
    const char* start = p;
    uint32_t cp = nextChar(p, nullptr);
    if (cp == kInvalidCodePoint) {
      // One byte at a time: the next may start a character of its own.
      out.append(buf, snprintf(buf, sizeof buf, "\\x%02X", c));
      p = start + 1;
    } else if (escapedForDisplay(cp)) {
      out.append(buf, snprintf(buf, sizeof buf, cp > 0xFFFF ? "\\U%08X" : "\\u%04X", cp));
    } else {
      out.append(start, (int)(p - start));
    }
  }
  return stringFrom(out);
}

int utf8PrefixLength(const char* s, int maxBytes) {
  if (!s || maxBytes <= 0) return 0;
  int n = strLenMax(s, maxBytes);
  if (n < maxBytes || s[n] == '\0') return n;
  // s[n] is the first byte left out: when it continues a character, the
  // cut goes before that character's lead byte. Malformed runs of more
  // continuation bytes than a character can have are cut where they are.
  int back = 0;
  while (back < 4 && n - back > 0 && ((unsigned char)s[n - back] & 0xC0) == 0x80) back++;
  if (back == 0) return n;
  int lead = n - back;
  unsigned char c = (unsigned char)s[lead];
  if (back < 4 && (c & 0xC0) == 0xC0) return lead;
  return n;
}

} // namespace plat
