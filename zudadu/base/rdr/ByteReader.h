#pragma once
// rdr::ByteReader gathers one counted block from a stream that may deliver it
// piecewise (non-blocking), checkpointing after each piece so gathered bytes
// are never read twice; rdr::ByteSkipper consumes one counted block the same
// way.

#include "zudadu/base/rdr/InStream.h"

namespace rdr {

class ByteReader {
public:
  ByteReader() = default;
  ~ByteReader();
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  // When idle: binds the stream, checkpoints it and records the block
  // length, the caller's buffer (null: the reader keeps its own) and
  // forceCopy. A pending block of the same len continues; another len throws
  // "ByteReader::init: bad len".
  void init(InStream* in, int len, uint8_t* buffer = nullptr, bool forceCopy = false);
  // The whole block (len bytes), or null while it is incomplete and the
  // stream would block (wait false; wait true throws BlockException). The
  // pointer is into the stream's buffer when the block was contiguous there,
  // else into the reader's (or caller's) buffer; valid until the next init
  // or clear, or the next read of the stream for the former.
  const uint8_t* read(bool wait);
  // Items form: whole items straight from the stream's buffer (getItems)
  // when copying is not forced, nothing is gathered and at least one item is
  // buffered; else *nItems = 1 and read.
  const uint8_t* readItems(int* nItems, bool wait);
  // Resumable u32-length-prefixed string. False (out untouched) while it is
  // incomplete; true with the string (repaired to valid UTF-8) in out.
  bool readString(InStream* in, plat::String& out, int maxLen, bool wait);
  void clear();

  bool idle() const { return blockLen == 0; }
  // The length of the block being gathered; 0 when idle.
  int pendingLength() const { return blockLen; }
  int gathered() const { return got; }

private:
  void ensureCapacity(int n);

  InStream* stream = nullptr;
  uint8_t* buffer = nullptr;
  int capacity = 0;   // bytes allocated for an owned buffer
  int got = 0;
  int blockLen = 0;
  bool ownsBuffer = false;
  bool forceCopy = false;
  bool stringMode = false;
};

class ByteSkipper {
public:
  void init(InStream* in, int len) {
    stream = in;
    skipped = 0;
    blockLen = len < 0 ? 0 : len;
  }
  // Consumes what remains of the block; true when all of it is consumed,
  // false when the stream would block (wait false).
  bool skip(bool wait);

private:
  InStream* stream = nullptr;
  int skipped = 0;
  int blockLen = 0;
};

} // namespace rdr
