/*
 * Keeps text in one owned malloc buffer and edits it in one of two ways. Appending and formatting
 * find the end with length(), make room with grow() and write there; replace, replaceAll, wrap and
 * makeValidUtf8 build their result in a second buffer and then take it over, so the old text stays
 * readable until that point. Code that writes through buf_ must leave a NUL at the new end and set
 * len_ to match, because grow() carries over only len_ + 1 bytes. Pointers into the old buffer go
 * stale once it is replaced.
 */
#include "zudadu/base/plat/DString.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace plat {

// The fields are set before formatting because vformat() appends: it reads the current length and
// capacity first.
DString::DString(const char* fmt, ...) : buf_(nullptr), capacity_(0), len_(0) {
  va_list ap;
  va_start(ap, fmt);
  vformat(fmt, ap);
  va_end(ap);
}

DString& DString::operator=(DString&& other) noexcept {
  if (this != &other) {
    free(buf_);
    buf_ = other.buf_;
    capacity_ = other.capacity_;
    len_ = other.len_;
    other.buf_ = nullptr;
    other.capacity_ = 0;
    other.len_ = 0;
  }
  return *this;
}

DString::~DString() { free(buf_); }

int DString::length() const {
  // The scan result is cached in the mutable field, so this const method may write to the object
  // after buf().
  if (len_ < 0) len_ = buf_ ? (int)strlen(buf_) : 0;
  return len_;
}

// buf must be releasable with free() and must not be the current buffer, which is freed first. len
// has to be the position of the first NUL, below cap.
void DString::adopt(char* buf, int cap, int len) {
  free(buf_);
  buf_ = buf;
  capacity_ = cap;
  len_ = len;
}

void DString::grow(int n) {
  if (buf_ && n <= capacity_) return;
  if (n < 0) throw std::bad_alloc();
  int cap;
  if (n < 8) {
    cap = 8;
  } else {
    // Rounds n up to a power of two: 9 gives 16, while 16 stays 16. The largest capacity is 2^30,
    // since one more doubling would not fit in an int.
    unsigned c = 8;
    while (c < (unsigned)n) {
      if (c >= 0x40000000u) throw std::bad_alloc();
      c <<= 1;
    }
    cap = (int)c;
  }
  char* p = (char*)safeMalloc((size_t)cap);
  if (buf_) {
    // With a known end only the text moves; after buf() the whole buffer
    // does, whatever was written into it.
    memcpy(p, buf_, len_ >= 0 ? (size_t)len_ + 1 : (size_t)capacity_);
    free(buf_);
  } else {
    // A fresh buffer must hold a valid empty string; len_ may still be -1 here if buf() was called
    // without a buffer.
    p[0] = 0;
    len_ = 0;
  }
  buf_ = p;
  capacity_ = cap;
}

DString& DString::reserve(int n) {
  if (n > 0) grow(n);
  return *this;
}

DString& DString::append(const char* text, int len) {
  if (!text) return *this;
  int n = strLenMax(text, len);
  int cur = length();
  // The sum is taken in 64 bits, so two long texts cannot wrap around and pass the check.
  if ((long long)cur + n + 1 > 0x7fffffff) throw std::bad_alloc();
  // text may point into our own buffer: remember its offset across growth.
  bool inside = buf_ && text >= buf_ && text < buf_ + capacity_;
  ptrdiff_t off = inside ? text - buf_ : 0;
  if (cur + n + 1 > capacity_ || !buf_) {
    // Doubling keeps a long run of appends linear.
    grow(cur + n + 1);
    // grow() has freed the old buffer, so a source inside it is found again at the same offset in
    // the new one.
    if (inside) text = buf_ + off;
  }
  memmove(buf_ + cur, text, (size_t)n);
  buf_[cur + n] = 0;
  len_ = cur + n;
  return *this;
}

DString& DString::append(char c) {
  if (!c) return *this;
  int cur = length();
  if (cur + 2 > capacity_ || !buf_) {
    if (cur >= 0x7ffffffe) throw std::bad_alloc();
    grow(cur + 2);
  }
  buf_[cur] = c;
  buf_[cur + 1] = 0;
  len_ = cur + 1;
  return *this;
}

DString& DString::vformat(const char* fmt, va_list ap) {
  int len = length();
  // The format's own length is only a first guess. With "%s" and a 20-byte argument on an empty
  // string, the guess 2 gives capacity 8, vsnprintf answers 20, and the second pass has 32 bytes
  // and fits.
  int guess = strLen(fmt);
  for (;;) {
    if ((long long)len + guess + 1 > 0x7fffffff) throw std::bad_alloc();
    grow(len + guess + 1);
    va_list copy;
    // vsnprintf uses up the list it is given, and a later pass needs the arguments again from the
    // start.
    va_copy(copy, ap);
    int room = capacity_ - len;
    int r = vsnprintf(buf_ + len, (size_t)room, fmt, copy);
    va_end(copy);
    // r does not count the terminator, so r == room means that the last byte was cut off.
    if (r >= 0 && r < room) {
      // "%c" with a NUL ends the text early.
      len_ = len + (int)strnlen(buf_ + len, (size_t)r);
      return *this;
    }
    if (r < 0) {
      // The C library reports a failure that is not about room (a bad wide
      // character, output beyond INT_MAX): doubling a few times is harmless,
      // doubling forever would exhaust memory.
      if (guess >= (1 << 20)) {
        buf_[len] = 0;
        throw Exception("Failed to format text");
      }
      guess = guess ? 2 * guess : 16;
    } else {
      guess = r;
    }
    // Drops the partial output, so that grow() carries over just the earlier text and its
    // terminator.
    buf_[len] = 0;
    len_ = len;
  }
}

DString& DString::format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vformat(fmt, ap);
  va_end(ap);
  return *this;
}

DString& DString::replace(int start, int end, const char* text, int len) {
  int cur = length();
  if (start < 0 || start > end || end > cur) return *this;
  // Built aside because text may point into this string; the old buffer lives until tmp is
  // destroyed on return. Replacing [1, 3) of "abcdef" by "X" joins "a", "X" and "def" into
  // "aXdef". A null text simply deletes the range.
  DString tmp;
  tmp.reserve(capacity_);
  tmp.append(buf_, start);
  tmp.append(text, len);
  tmp.append(buf_ ? buf_ + end : nullptr);
  std::swap(buf_, tmp.buf_);
  std::swap(capacity_, tmp.capacity_);
  std::swap(len_, tmp.len_);
  return *this;
}

DString& DString::appendChars(uint32_t codePoint, int count) {
  int n = utf8EncodedLength(codePoint);
  // Checked before count, so a bad code point throws even when nothing would be appended.
  if (n == 0) throw Exception("Unicode out of range");
  if (count < 1) return *this;
  int cur = length();
  if ((long long)cur + (long long)n * count + 1 > 0x7fffffff) throw std::bad_alloc();
  grow(cur + n * count + 1);
  char* o = buf_ + cur;
  if (n == 1) {
    memset(o, (int)codePoint, (size_t)count);
    o += count;
  } else {
    for (int i = 0; i < count; i++) utf8Encode(codePoint, &o);
  }
  *o = 0;
  // Code point 0 writes NUL bytes, and since the text ends at the first NUL, the length stays as
  // it was.
  len_ = codePoint ? (int)(o - buf_) : cur;
  return *this;
}

DString& DString::appendReplaced(const char* haystack, const char* needle,
                                 const char* replacement) {
  PLAT_ASSERT_TEXT(needle && *needle, "findLen");
  if (!haystack) return *this;
  // The arguments may point into our own buffer, which appending moves:
  // work from a copy then.
  String haystackCopy, replacementCopy;
  if (buf_ && haystack >= buf_ && haystack < buf_ + capacity_) {
    haystackCopy.assign(haystack);
    haystack = haystackCopy.get();
  }
  if (buf_ && replacement && replacement >= buf_ && replacement < buf_ + capacity_) {
    replacementCopy.assign(replacement);
    replacement = replacementCopy.get();
  }
  // The search runs over the known rest of the haystack, so no step rescans
  // it up to its end.
  const size_t findLen = strlen(needle);
  const int replacementLen = replacement ? strLen(replacement) : 0;
  const char* const end = haystack + strlen(haystack);
  auto findNext = [&](const char* from) -> const char* {
    for (const char* q = from; (size_t)(end - q) >= findLen; q++) {
      // Looks only at positions where the whole needle still fits: with 10 bytes left and a needle
      // of 3, the first 8. This also keeps memcmp within the text.
      q = (const char*)memchr(q, needle[0], (size_t)(end - q) - findLen + 1);
      if (!q) return nullptr;
      if (memcmp(q, needle, findLen) == 0) return q;
    }
    return nullptr;
  };
  const char* p = haystack;
  // Resumes behind each match, so "aa" is found twice in "aaaa", not three times. Inserted text is
  // not searched.
  for (const char* q; (q = findNext(p)) != nullptr; p = q + findLen) {
    append(p, (int)(q - p));
    append(replacement, replacementLen);
  }
  return append(p, (int)(end - p));
}

DString& DString::replaceAll(const char* needle, const char* replacement) {
  if (!buf_) return *this;
  DString out;
  out.reserve(capacity_);
  // out has its own buffer, so this text can be read without a copy while the result grows.
  out.appendReplaced(buf_, needle, replacement);
  *this = std::move(out);
  return *this;
}

bool DString::makeValidUtf8() {
  if (!buf_ || isValidUtf8(buf_)) return false;
  String clean = utf8Sanitize(buf_);
  // The length must be read before release() takes the text out of clean.
  int n = clean.length();
  adopt(clean.release(), n + 1, n);
  return true;
}

DString& DString::wrap(int width, int indent) {
  if (!buf_) return *this;
  // Written into a new buffer of at least the old capacity.
  DString out;
  out.reserve(capacity_);
  const char* p = buf_;
  // Spaces are held back until the next word is placed. They are written if it fits and dropped at
  // a line break or at the end of the text.
  int pending = 0;
  while (*p == ' ') {
    pending++;
    p++;
  }
  int column = 0;
  while (*p) {
    const char* q = p;
    while (*q && *q != ' ' && *q != '\n') q++;
    int w = utf8Width(p, q);
    int newColumn = column + pending + w;
    // The first word of a line is placed even if it is too wide, as a break would not help. At
    // width 7 and indent 2, "aaa bbb ccc" fills column 7 with "bbb"; "ccc" would reach 11, so it
    // starts a new line and ends at column 5.
    if (column <= 0 || newColumn <= width) {
      out.appendChars(' ', pending);
      out.append(p, (int)(q - p));
      column = newColumn;
    } else if (q != p) {
      out.append('\n');
      out.appendChars(' ', indent);
      out.append(p, (int)(q - p));
      column = w + indent;
    }
    // An empty word (spaces before an LF) that does not fit writes nothing:
    // breaking for it would only add a blank line.
    p = q;
    if (*p == ' ') {
      pending = 0;
      while (*p == ' ') {
        pending++;
        p++;
      }
    } else if (*p == '\n') {
      out.append('\n');
      column = 0;
      pending = 0;
      p++;
    }
  }
  *this = std::move(out);
  return *this;
}

DString DString::expandEnv(const char* text, const std::map<std::string, std::string>* variables,
                           bool throwIfUnknown, bool useEnvironment) {
  DString out;
  // Gives the result a buffer even when the text is null or expands to nothing.
  out.reserve(1);
  if (!text) return out;
  const char* p = text;
  while (*p) {
    const char* d = strchr(p, '$');
    if (!d) {
      out.append(p);
      break;
    }
    out.append(p, (int)(d - p));
    p = d + 1;
    std::string name;
    bool braces = false, doubled = false;
    if (*p == '{') {
      braces = true;
      const char* q = strchr(p + 1, '}');
      // Without a closing brace the name runs to the end of the text, and p must then stop on the
      // terminator instead of stepping over it.
      if (!q) q = p + 1 + strlen(p + 1);
      name.assign(p + 1, q);
      p = *q ? q + 1 : q;
    } else {
      const char* q = p;
      while ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || (*q >= '0' && *q <= '9') ||
             *q == '_')
        q++;
      name.assign(p, q);
      p = q;
      if (name.empty() && *p == '$') {
        doubled = true;
        p++;
      }
    }
    if (name.empty()) {
      // "$$" and "${}" both give one dollar sign; a lone "$" before any other character is
      // dropped.
      if (braces || doubled) out.append("$");
      continue;
    }
    if (variables) {
      auto it = variables->find(name);
      if (it != variables->end()) {
        // A variable set to an empty value counts as known, so neither the environment nor the
        // throw is reached. Values are inserted as they are, without expanding names inside them.
        out.append(it->second.c_str());
        continue;
      }
    }
    if (useEnvironment) {
      const char* value = getenv(name.c_str());
      if (value) {
        out.append(value);
        continue;
      }
    }
    if (throwIfUnknown) throw Exception(1, "unknown environment variable: %s", name.c_str());
  }
  return out;
}

String strFormat(const char* fmt, ...) {
  DString d;
  va_list ap;
  va_start(ap, fmt);
  d.vformat(fmt, ap);
  va_end(ap);
  return d.toString();
}

// other must not be this string, whose text is freed first; operator= checks for that. Copying the
// full capacity also works while the length is unknown.
DString& DString::assign(const DString& other) {
  free(buf_);
  buf_ = nullptr;
  capacity_ = 0;
  len_ = 0;
  if (other.buf_) {
    buf_ = (char*)safeMalloc((size_t)other.capacity_);
    memcpy(buf_, other.buf_, (size_t)other.capacity_);
    capacity_ = other.capacity_;
    len_ = other.len_;
  }
  return *this;
}

void DString::truncate(int len) {
  // Counts bytes, so a cut may fall inside a multi-byte character.
  if (buf_ && len >= 0 && len < length()) {
    buf_[len] = 0;
    len_ = len;
  }
}

// The caller must free() the result, which is null if there was no buffer.
char* DString::release() {
  char* p = buf_;
  buf_ = nullptr;
  capacity_ = 0;
  len_ = 0;
  return p;
}

String DString::toString() {
  String s;
  s.replaceBuf(release());
  return s;
}

} // namespace plat
