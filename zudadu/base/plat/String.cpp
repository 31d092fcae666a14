/*
 * Implements a text holder that erases what it drops. Operations that may change the length build
 * a new buffer and pass it to replaceBuf, which wipes and frees the old one; case changes keep the
 * length and so write in place.
 */
#include "zudadu/base/plat/String.h"

#include "zudadu/base/plat/strUtil.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

namespace plat {

void String::replaceBuf(char* newPtr) noexcept {
  if (buf_ && buf_ != newPtr) {
    secureZero(buf_, strlen(buf_));
    free(buf_);
  }
  buf_ = newPtr;
}

String& String::assign(const char* text, int len) {
  if (!text) {
    replaceBuf(nullptr);
    return *this;
  }
  // The copy is finished before the old buffer is released, so text may point into this string's
  // own buffer.
  int n = strLenMax(text, len);
  char* p = (char*)safeMalloc((size_t)n + 1);
  memcpy(p, text, (size_t)n);
  p[n] = 0;
  replaceBuf(p);
  return *this;
}

String& String::toUpper() {
  if (buf_)
    for (char* p = buf_; *p; p++) *p = (char)toupper((unsigned char)*p);
  return *this;
}

String& String::toLower() {
  if (buf_)
    for (char* p = buf_; *p; p++) *p = (char)tolower((unsigned char)*p);
  return *this;
}

String& String::toUpperAscii() {
  if (buf_)
    for (char* p = buf_; *p; p++)
      if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
  return *this;
}

String& String::toLowerAscii() {
  if (buf_)
    for (char* p = buf_; *p; p++)
      if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
  return *this;
}

String& String::insertEvery(char sep, int n) {
  if (!buf_ || n <= 0) return *this;
  size_t len = strlen(buf_);
  // No separator follows the last byte: 6 bytes with n = 2 need (6 - 1) / 2 = 2, as in "ab:cd:ef".
  size_t extra = len ? (len - 1) / (size_t)n : 0;
  if (len + extra >= 0x7fffffff) throw std::bad_alloc();
  char* p = (char*)safeMalloc(len + extra + 1);
  size_t o = 0;
  for (size_t i = 0; i < len; i++) {
    if (i && i % (size_t)n == 0) p[o++] = sep;
    p[o++] = buf_[i];
  }
  p[o] = 0;
  replaceBuf(p);  // the old text is wiped like any other it lets go of
  return *this;
}

int String::length() const { return buf_ ? (int)strlen(buf_) : 0; }

} // namespace plat
