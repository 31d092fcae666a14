#pragma once
// rdr::OutStream: the abstract buffered output stream. Writes go inline into
// the space between ptr and end; overrun (virtual) makes room when it is
// used up. Every multi-byte integer and length prefix is big-endian.

#include "zudadu/base/rdr/Exceptions.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace rdr {

class OutStream {
public:
  OutStream() = default;
  virtual ~OutStream();
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  // Copies into the space; whenever it is used up, overrun(1, remaining)
  // and copies what it grants, until all n bytes are written.
  virtual void writeBytes(const void* data, int n);
  // Total bytes written through this stream.
  virtual int length() = 0;
  virtual void flush();
  virtual OutStream* underlying();
  // Bytes held by an underlying stream not yet passed on (0 for none).
  virtual int bufferedLength();
  virtual int spaceLeft() = 0;
  // Shuts the write side down when supported; false otherwise.
  virtual bool closeWrite();
  // Taken by buffered streams; ignored here.
  virtual void setThrowErrors(bool flag);
  // Makes room for at least one item of itemSize bytes; returns how many of
  // the nItems fit now.
  virtual int overrun(int itemSize, int nItems) = 0;

  int check(int itemSize, int nItems = 1) {
    if (end - ptr < itemSize) return overrun(itemSize, nItems);
    return nItems;
  }

  void writeU8(uint8_t v) {
    if (end - ptr < 1) overrun(1, 1);
    *ptr++ = v;
  }
  // One store of the big-endian form. The store has the integer's type
  // (a byte-typed one might land on ptr or end, so the compiler would load
  // both back after it), the room is compared as addresses, whose sum is
  // the advanced pointer, and a full buffer goes to an out-of-line writer:
  // the inline path is a compare, a store of the new ptr and the store of
  // the value, and ptr stays in a register from one write to the next.
  void writeU16(uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
    uint8_t* p = ptr;
    if ((uintptr_t)p + 2 > (uintptr_t)end) [[unlikely]] {
      ptr = writeU16Slow(v);
      return;
    }
    ptr = p + 2;
    *(Unaligned16*)p = v;
  }
  void writeU32(uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    uint8_t* p = ptr;
    if ((uintptr_t)p + 4 > (uintptr_t)end) [[unlikely]] {
      ptr = writeU32Slow(v);
      return;
    }
    ptr = p + 4;
    *(Unaligned32*)p = v;
  }
  void writeS8(int8_t v) { writeU8((uint8_t)v); }
  void writeS16(int16_t v) { writeU16((uint16_t)v); }
  void writeS32(int32_t v) { writeU32((uint32_t)v); }

  // u32 length (the text's length up to the NUL, at most maxLen; maxLen < 0
  // means no bound) then the bytes, no terminator. Null writes length 0.
  void writeString(const char* s, int maxLen = -1);
  // u8 length (capped at 255; longer text is cut at a UTF-8 character
  // boundary) then the bytes.
  void writeShortString(const char* s);
  // Advances over n bytes without writing them.
  void skip(int n);
  void setPtr(uint8_t* p);

  uint8_t* getPtr() const { return ptr; }
  uint8_t* getEnd() const { return end; }

  // Exposed: the buffer pointers, used inline by the fast paths.
  uint8_t* ptr = nullptr;
  uint8_t* end = nullptr;

private:
  typedef uint16_t __attribute__((aligned(1))) Unaligned16;
  typedef uint32_t __attribute__((aligned(1))) Unaligned32;

  // The writers' paths for a full buffer: overrun, then the value (already
  // in stream byte order); they return the address after it, which the
  // caller stores into ptr, so that the compiler knows ptr on both paths
  // and does not load it back.
  __attribute__((cold, noinline)) uint8_t* writeU16Slow(uint16_t v);
  __attribute__((cold, noinline)) uint8_t* writeU32Slow(uint32_t v);
};

} // namespace rdr
