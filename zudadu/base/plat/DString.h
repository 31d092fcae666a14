#pragma once
// plat::DString: a growable, owning, NUL-terminated byte string (UTF-8 by
// convention). No stored length: the length is found by scanning. Capacity
// grows to 8, then to powers of two, and never shrinks.

#include "zudadu/base/plat/String.h"

#include <cstdarg>

namespace plat {

class DString {
public:
  DString() : buf_(nullptr), capacity_(0) {}
  // Constructs an empty string and formats into it.
  explicit DString(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  DString(const DString& other) : buf_(nullptr), capacity_(0) { assign(other); }
  DString(DString&& other) noexcept : buf_(other.buf_), capacity_(other.capacity_) {
    other.buf_ = nullptr;
    other.capacity_ = 0;
  }
  DString& operator=(const DString& other) {
    if (this != &other) assign(other);
    return *this;
  }
  DString& operator=(DString&& other) noexcept;
  ~DString();

  // Appends strLenMax(text, len) bytes; null text appends nothing.
  DString& append(const char* text, int len = -1);
  DString& vformat(const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
  DString& format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Makes the capacity at least n bytes (n = 0: nothing).
  DString& reserve(int n);
  // Frees its own buffer and copies the other's capacity bytes.
  DString& assign(const DString& other);
  // Empties the text, keeping the buffer.
  void clear() {
    if (buf_) buf_[0] = 0;
  }
  // Cuts the text to len bytes (no-op when it is not longer).
  void truncate(int len);

  const char* get() const { return buf_ ? buf_ : ""; }
  const char* c_str() const { return get(); }
  char* buf() { return buf_; }
  bool hasBuffer() const { return buf_ != nullptr; }
  int length() const;
  int capacity() const { return capacity_; }
  bool empty() const { return !buf_ || !buf_[0]; }

  // Hands the buffer over; the DString is left without one.
  char* release();
  String toString();

protected:
  void grow(int n);  // make room for n bytes, terminator included

  char* buf_;
  int capacity_;
};

} // namespace plat
