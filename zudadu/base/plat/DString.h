#pragma once
// plat::DString: a growable, owning, NUL-terminated byte string (UTF-8 by
// convention). The length is the position of the first NUL. The string
// remembers where its text ends, so appending piece by piece costs only the
// pieces: callers build straight into a DString. Capacity grows to 8, then
// to powers of two, and never shrinks.
//
// buf() hands out the buffer for writing in place; the remembered end is
// then forgotten and found again by one scan at the next call that needs
// it. Writes through that pointer must be done before the next call that
// changes the string.

#include "zudadu/base/plat/String.h"

#include <cstdarg>
#include <cstdint>
#include <map>
#include <string>

namespace plat {

class DString {
public:
  DString() : buf_(nullptr), capacity_(0), len_(0) {}
  // Constructs an empty string and formats into it.
  explicit DString(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  DString(const DString& other) : buf_(nullptr), capacity_(0), len_(0) { assign(other); }
  DString(DString&& other) noexcept
    : buf_(other.buf_), capacity_(other.capacity_), len_(other.len_) {
    other.buf_ = nullptr;
    other.capacity_ = 0;
    other.len_ = 0;
  }
  DString& operator=(const DString& other) {
    if (this != &other) assign(other);
    return *this;
  }
  DString& operator=(DString&& other) noexcept;
  ~DString();

  // Appends strLenMax(text, len) bytes; null text appends nothing.
  DString& append(const char* text, int len = -1);
  // Appends one byte (a NUL appends nothing).
  DString& append(char c);
  DString& vformat(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
  DString& format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Replaces the byte range [start, end) by strLenMax(text, len) bytes of
  // text; when start < 0, start > end or end > length nothing changes.
  DString& replace(int start, int end, const char* text, int len = -1);
  // Appends count copies of a code point (one byte below 128, else its UTF-8
  // form); count < 1: nothing. Above U+10FFFF throws plat::Exception
  // "Unicode out of range".
  DString& appendChars(uint32_t codePoint, int count = 1);
  // Appends haystack with every non-overlapping occurrence of needle
  // (searched left to right) replaced by replacement (null: removed). An
  // empty or null needle is a fatal assertion.
  DString& appendReplaced(const char* haystack, const char* needle, const char* replacement);
  // The same applied to the string itself; no buffer: nothing.
  DString& replaceAll(const char* needle, const char* replacement);
  // False when the contents are valid UTF-8; otherwise replaces each invalid
  // sequence by U+FFFD, sets the capacity to the new length + 1 and returns
  // true.
  bool makeValidUtf8();
  // Makes the capacity at least n bytes (n = 0: nothing).
  DString& reserve(int n);
  // Word-wraps in place at width display columns; continuation lines start
  // with indent spaces. Only spaces separate words; an LF ends a line.
  DString& wrap(int width, int indent);
  // A new string with "$name", "${name}" and "$$" expanded from variables
  // (case-sensitive, may be null), then, when useEnvironment, from the
  // environment. An unknown name expands to nothing, or throws
  // plat::Exception "unknown environment variable: %s" with throwIfUnknown.
  static DString expandEnv(const char* text, const std::map<std::string, std::string>* variables,
                           bool throwIfUnknown, bool useEnvironment);
  // Frees its own buffer and copies the other's capacity bytes.
  DString& assign(const DString& other);
  // Empties the text, keeping the buffer.
  void clear() {
    if (buf_) buf_[0] = 0;
    len_ = 0;
  }
  // Cuts the text to len bytes (no-op when it is not longer).
  void truncate(int len);

  const char* get() const { return buf_ ? buf_ : ""; }
  const char* c_str() const { return get(); }
  // The buffer for writing in place (see above).
  char* buf() {
    len_ = -1;
    return buf_;
  }
  bool hasBuffer() const { return buf_ != nullptr; }
  int length() const;
  int capacity() const { return capacity_; }
  bool empty() const { return !buf_ || !buf_[0]; }

  // Hands the buffer over; the DString is left without one.
  char* release();
  String toString();

protected:
  void grow(int n);  // make room for n bytes, terminator included
  // Takes over a buffer of capacity cap holding len bytes of text.
  void adopt(char* buf, int cap, int len);

  char* buf_;
  int capacity_;
  // The text's length, or -1 when unknown (after buf()); 0 without buffer.
  mutable int len_;
};

// A new String holding the printf-style text.
String strFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace plat
