#pragma once
// plat::String: one owned NUL-terminated text (or null). Whenever it lets go
// of a text it first overwrites every byte up to the NUL with zero.

#include <cstddef>
#include <cstring>
#include <utility>

namespace plat {

class String {
public:
  String() : buf_(nullptr) {}
  // Copies strLenMax(text, len) bytes; null text gives a null String.
  explicit String(const char* text, int len = -1) : buf_(nullptr) { assign(text, len); }
  String(const String& other) : buf_(nullptr) { assign(other.buf_); }
  String(String&& other) noexcept : buf_(other.buf_) { other.buf_ = nullptr; }
  String& operator=(const String& other) {
    if (this != &other) assign(other.buf_);
    return *this;
  }
  String& operator=(String&& other) noexcept {
    if (this != &other) {
      replaceBuf(other.buf_);
      other.buf_ = nullptr;
    }
    return *this;
  }
  ~String() { replaceBuf(nullptr); }

  // Wipes and frees the old text, takes ownership of newPtr (a buffer from
  // plat::safeMalloc or malloc).
  void replaceBuf(char* newPtr) noexcept;
  // Releases as above; null text leaves it null; else copies
  // strLenMax(text, len) bytes and a NUL.
  String& assign(const char* text, int len = -1);

  // Per byte through toupper/tolower (the current locale decides).
  String& toUpper();
  String& toLower();
  // Only 'a'-'z' / 'A'-'Z' change.
  String& toUpperAscii();
  String& toLowerAscii();
  // Inserts sep before every byte whose index is a positive multiple of n
  // (n <= 0: unchanged); the old text is wiped before release.
  String& insertEvery(char sep, int n);

  const char* get() const { return buf_; }
  char* buf() { return buf_; }
  // Never null: a null String reads as "".
  const char* c_str() const { return buf_ ? buf_ : ""; }
  bool isNull() const { return buf_ == nullptr; }
  explicit operator bool() const { return buf_ != nullptr; }
  int length() const;
  // Hands the buffer to the caller (who frees it with free()).
  char* release() {
    char* p = buf_;
    buf_ = nullptr;
    return p;
  }

private:
  char* buf_;
};

// Whether two texts are equal, null being equal only to null.
inline bool sameText(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

} // namespace plat
