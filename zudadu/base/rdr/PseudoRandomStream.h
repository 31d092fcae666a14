#pragma once
// rdr::PseudoRandomStream: a deterministic byte stream from two PCG32
// (XSH-RR) generators, for tests and reproducible data. Not for secrets.

#include "zudadu/base/rdr/InStream.h"

#include <utility>

namespace rdr {

class PseudoRandomStream : public InStream {
public:
  PseudoRandomStream(uint64_t seed1, uint64_t inc1, uint64_t seed2, uint64_t inc2);

  // The two generators (increments 1 and 3) seeded the PCG32 way from one
  // 64-bit seed: state 0, one step, add the seed, one step.
  static PseudoRandomStream fromSeed(uint64_t seed);
  // fromSeed of the FNV-1a hash of an identity text (null hashes like "").
  static PseudoRandomStream fromIdentity(const char* identity);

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

// Shuffles items[0, count): for i = 1 .. count-1, draws j uniformly below
// i+1 from the stream and swaps items i and j.
template <typename T>
void shuffle(InStream& random, T* items, size_t count) {
  for (size_t i = 1; i < count; i++) {
    size_t j = random.readRandomBelow((uint32_t)(i + 1));
    if (j != i) std::swap(items[i], items[j]);
  }
}

} // namespace rdr
