#include "zudadu/base/plat/DString.h"

#include "zudadu/base/plat/strUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace plat {

DString::DString(const char* fmt, ...) : buf_(nullptr), capacity_(0) {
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
    other.buf_ = nullptr;
    other.capacity_ = 0;
  }
  return *this;
}

DString::~DString() { free(buf_); }

int DString::length() const { return buf_ ? (int)strlen(buf_) : 0; }

void DString::grow(int n) {
  if (buf_ && n <= capacity_) return;
  if (n < 0) throw std::bad_alloc();
  int cap;
  if (n < 8) {
    cap = 8;
  } else {
    unsigned c = 8;
    while (c < (unsigned)n) {
      if (c >= 0x40000000u) throw std::bad_alloc();
      c <<= 1;
    }
    cap = (int)c;
  }
  char* p = (char*)safeMalloc((size_t)cap);
  if (buf_) {
    memcpy(p, buf_, (size_t)capacity_);
    free(buf_);
  } else {
    p[0] = 0;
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
  if ((long long)cur + n + 1 > 0x7fffffff) throw std::bad_alloc();
  // text may point into our own buffer: remember its offset across growth.
  bool inside = buf_ && text >= buf_ && text < buf_ + capacity_;
  ptrdiff_t off = inside ? text - buf_ : 0;
  grow(cur + n + 1);
  if (inside) text = buf_ + off;
  memmove(buf_ + cur, text, (size_t)n);
  buf_[cur + n] = 0;
  return *this;
}

DString& DString::vformat(const char* fmt, va_list ap) {
  int len = length();
  int guess = strLen(fmt);
  for (;;) {
    if ((long long)len + guess + 1 > 0x7fffffff) throw std::bad_alloc();
    grow(len + guess + 1);
    va_list copy;
    va_copy(copy, ap);
    int room = capacity_ - len;
    int r = vsnprintf(buf_ + len, (size_t)room, fmt, copy);
    va_end(copy);
    if (r < 0) {
      if (guess > 0x3fffffff) throw std::bad_alloc();
      guess = guess ? 2 * guess : 16;
    } else if (r < room) {
      return *this;
    } else {
      guess = r;
    }
    buf_[len] = 0;
  }
}

DString& DString::format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vformat(fmt, ap);
  va_end(ap);
  return *this;
}

DString& DString::assign(const DString& other) {
  free(buf_);
  buf_ = nullptr;
  capacity_ = 0;
  if (other.buf_) {
    buf_ = (char*)safeMalloc((size_t)other.capacity_);
    memcpy(buf_, other.buf_, (size_t)other.capacity_);
    capacity_ = other.capacity_;
  }
  return *this;
}

void DString::truncate(int len) {
  if (buf_ && len >= 0 && len < length()) buf_[len] = 0;
}

char* DString::release() {
  char* p = buf_;
  buf_ = nullptr;
  capacity_ = 0;
  return p;
}

String DString::toString() {
  String s;
  s.replaceBuf(release());
  return s;
}

} // namespace plat
