#pragma once
// Base64 (standard alphabet, '=' padding) that reports its problems with
// the XML component's error codes 17-20. The object keeps one buffer that
// only grows and is reused by encode and decode.

namespace xml {

class Base64 {
public:
  Base64() : buf_(nullptr), capacity_(0) {}
  Base64(const Base64&) = delete;
  Base64& operator=(const Base64&) = delete;
  ~Base64();

  // Bytes needed for the encoded text, terminating NUL included.
  static int encodedSize(int byteCount, bool formatted = false);
  // The encoded text, in this object's buffer (valid until the next call).
  // Formatted text has a '\n' after every 72 characters.
  const char* encode(const unsigned char* bytes, int count, bool formatted = false);

  // Size of the decoded bytes; error (may be null) gets 0, warning 17 or
  // error 18 (size 0 then).
  static int decodedSize(const char* text, int* error = nullptr);
  // Decodes into buf: 2 when the text ends cleanly, 1 with warning 19 when
  // it ends inside a group, 0 with error 18 (illegal character) or 20
  // (buffer too small).
  static int decode(const char* text, unsigned char* buf, int bufSize, int* error = nullptr);
  // Decodes into this object's buffer; null on failure. A null text gives
  // size 0 and an empty buffer.
  const unsigned char* decode(const char* text, int* outSize, int* error = nullptr);

private:
  void reserve(int n);

  unsigned char* buf_;
  int capacity_;
};

} // namespace xml
