#pragma once
// rdr::InStream: the abstract buffered input stream. The fast path of every
// read is an inline comparison of ptr and end; only when the buffer runs dry
// is the virtual refill called (through overrun). Every multi-byte integer
// and length prefix is big-endian.
//
// Non-blocking parsing: a parser calls checkpoint at the start of each unit;
// when the data ends mid-unit, overrun rewinds a rewindable stream to the
// checkpoint and reports would-block (BlockException, or false from a call
// made without waiting), and the parser runs again when more bytes arrive.

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/rdr/Exceptions.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace rdr {

class InStream {
public:
  InStream() = default;
  virtual ~InStream();
  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;

  // Bytes consumed since the stream's origin.
  virtual int pos() = 0;
  // Records pos() and ptr; a rewind returns here.
  virtual void checkpoint();
  // Back to the checkpoint; throws on a non-rewindable stream.
  virtual void rewind();
  // Rewinds, then skips to the given position (not before the checkpoint).
  virtual void reposition(int pos);
  virtual bool atEnd();

  // At least n bytes buffered, or one overrun. With wait false returns
  // whether data came; with wait true a would-block throws BlockException.
  // A stream whose refill delivers part of a request may still hold fewer
  // than n bytes afterwards: the readers below cope with that.
  bool check(int n, bool wait = true) { return end - ptr >= n || overrun(wait, n); }

  // The slow path: refill, undoing the partial read on would-block.
  bool overrun(bool wait, int n);

  // Whole items of itemSize straight from the buffer; *nItems (positive) is
  // lowered to what is buffered. Null when not even one item can be had.
  const uint8_t* getItems(int itemSize, int* nItems, bool wait);
  // As getItems with wait; when that yields nothing, copies one item into
  // buf (*nItems = 1) and returns buf.
  const uint8_t* readItems(void* buf, int itemSize, int* nItems);

  // n bytes, straight from the buffer when they are there, else gathered
  // into scratch (which must hold n bytes).
  const uint8_t* readBytesPtr(void* scratch, int n);
  // Copies n bytes into buf, refilling as needed; returns buf.
  uint8_t* readBytes(void* buf, int n);
  void skip(int n);
  // Up to n bytes into buf; they and everything consumed before them are
  // committed (as by checkpoint). The buffered ones first; with none
  // buffered, what one look at the source brings (0 when check(1, false)
  // would say false). A stream
  // that can read its source straight into buf does so, and the bytes then
  // never pass through its buffer. The end of the stream and failures throw
  // as check does.
  int readSome(void* buf, int n);
  // Over n bytes already buffered; returns n.
  int advance(int n) {
    if (n < 0 || end - ptr < n) [[unlikely]]
      advanceFailed();
    ptr += n;
    return n;
  }
  void setPtr(const uint8_t* p);

  uint8_t readU8() {
    if (end - ptr >= 1) return *ptr++;
    uint8_t b;
    return *readBytesPtr(&b, 1);
  }
  // One load, then the byte order of the machine. The room is compared as
  // addresses, whose sum is the advanced pointer, and a short buffer goes
  // to an out-of-line reader: the inline path is a compare with end, a
  // store of the new ptr and the load of the data, and ptr stays in a
  // register from one read to the next.
  uint16_t readU16() {
    const uint8_t* p = ptr;
    if ((uintptr_t)p + 2 > (uintptr_t)end) [[unlikely]] {
      Slow16 r = readU16Slow();
      ptr = r.next;
      return r.value;
    }
    ptr = p + 2;
    return loadU16(p);
  }
  uint32_t readU32() {
    const uint8_t* p = ptr;
    if ((uintptr_t)p + 4 > (uintptr_t)end) [[unlikely]] {
      Slow32 r = readU32Slow();
      ptr = r.next;
      return r.value;
    }
    ptr = p + 4;
    return loadU32(p);
  }
  int8_t readS8() { return (int8_t)readU8(); }
  int16_t readS16() { return (int16_t)readU16(); }
  int32_t readS32() { return (int32_t)readU32(); }

  // n = 0: one big-endian u32. Otherwise a uniform value below n.
  uint32_t readRandomBelow(uint32_t n);

  // u32 length then bytes; a length above maxLen throws
  // StringTooLongException right after the length field. Memory grows with
  // the bytes that actually arrive, never ahead of them.
  plat::String readString(int maxLen, bool validate = true);
  // u8 length then bytes.
  plat::String readShortString(bool validate = true);
  // Exactly n bytes as a NUL-terminated string.
  plat::String readStringOfLength(int n, bool validate = true);
  // n bytes into buf; the index of the first NUL, or -1 (also for n = 0).
  int readPadded(void* buf, int n);
  // One line up to LF (not stored); CRs are dropped; a NUL is stored and
  // sets *sawNul. maxLen 0 means 262144. End of stream or message after at
  // least one byte ends the line; before any byte it passes through. With
  // validate, false when the line had to be repaired to valid UTF-8.
  bool readLine(plat::DString& out, int maxLen = 0, bool* sawNul = nullptr,
                bool validate = false);

  const uint8_t* getPtr() const { return ptr; }
  const uint8_t* getEnd() const { return end; }
  int nUnread() const { return (int)(end - ptr); }
  bool isRewindable() const { return rewindable; }

  // Exposed: the buffer pointers, read inline by the fast paths.
  const uint8_t* ptr = nullptr;
  const uint8_t* end = nullptr;

private:
  static uint16_t loadU16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
    return v;
  }
  static uint32_t loadU32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
  }
  // The readers' paths for a buffer holding too few bytes: the value and
  // the new ptr (returned in registers), which the caller stores, so that
  // the compiler knows ptr on both paths and does not load it back.
  struct Slow16 {
    uint16_t value;
    const uint8_t* next;
  };
  struct Slow32 {
    uint32_t value;
    const uint8_t* next;
  };
  __attribute__((cold, noinline)) Slow16 readU16Slow();
  __attribute__((cold, noinline)) Slow32 readU32Slow();
  [[noreturn]] __attribute__((cold, noinline)) static void advanceFailed();

protected:
  // Makes at least one more byte (ideally n) available between ptr and
  // end; false when nothing can be had without blocking.
  virtual bool refill(int n) = 0;
  // readSome with nothing buffered: at most n bytes from the source
  // straight into buf (0 when none can be had without blocking, as refill
  // would say), the stream's position advanced past them; -1 when the
  // stream does not read this way, or not for this n (the default), and
  // readSome then goes through the buffer.
  virtual int readDirect(uint8_t* buf, int n);

  const uint8_t* checkpointPtr = nullptr;
  int checkpointPos = 0;
  bool rewindable = true;
};

// Drives a resumable parser: the state is a member function of obj; a
// BlockException from it gives false (the stream has rewound), true commits
// the consumed bytes with a checkpoint.
class StateMachine {
public:
  template <class T>
  static bool runState(bool (T::*state)(), T* obj, InStream* in) {
    PLAT_ASSERT_TEXT(state, "stateFn");
    bool done;
    try {
      done = (obj->*state)();
    } catch (BlockException&) {
      return false;
    }
    if (done) in->checkpoint();
    return done;
  }
};

// The repair used by the validating readers: false when buf[0..len) was
// valid UTF-8; otherwise *out receives a repaired copy.
bool utf8RepairCopy(const char* buf, int len, plat::String* out);

} // namespace rdr
