#pragma once
// rdr::PseudoRandomStream: a deterministic byte stream from two PCG32
// (XSH-RR) generators, for tests and reproducible data. Not for secrets.

#include "zudadu/base/rdr/InStream.h"

namespace rdr {

class PseudoRandomStream : public InStream {
public:
  PseudoRandomStream(uint64_t seed1, uint64_t inc1, uint64_t seed2, uint64_t inc2);

  // All bytes delivered so far.
  int pos() override { return (int)(offset + (uint32_t)(ptr - buf)); }

protected:
  // Appends one output of each generator (native byte order) behind the
  // unread bytes; a request above 8 bytes is an overrun error.
  bool refill(int n) override;

private:
  static uint32_t next(uint64_t& state, uint64_t inc);

  // Up to 7 unread bytes and the 8 new ones.
  uint8_t buf[16];
  uint32_t offset = 0;
  uint64_t state1, inc1, state2, inc2;
};

} // namespace rdr
