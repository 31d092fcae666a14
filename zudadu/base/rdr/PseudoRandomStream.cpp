#include "zudadu/base/rdr/PseudoRandomStream.h"

#include "zudadu/base/plat/strUtil.h"

namespace rdr {

PseudoRandomStream::PseudoRandomStream(uint64_t s1, uint64_t i1, uint64_t s2, uint64_t i2)
  : state1(s1), inc1(i1), state2(s2), inc2(i2) {
  rewindable = false;
  ptr = end = checkpointPtr = buf;
}

PseudoRandomStream PseudoRandomStream::fromSeed(uint64_t seed) {
  uint64_t s1 = 0, s2 = 0;
  next(s1, 1);
  s1 += seed;
  next(s1, 1);
  next(s2, 3);
  s2 += seed;
  next(s2, 3);
  return PseudoRandomStream(s1, 1, s2, 3);
}

PseudoRandomStream PseudoRandomStream::fromIdentity(const char* identity) {
  return fromSeed(plat::strHashFnv1a(identity ? identity : ""));
}

uint32_t PseudoRandomStream::next(uint64_t& s, uint64_t inc) {
  uint64_t old = s;
  s = old * 6364136223846793005ULL + (inc | 1);
  uint32_t x = (uint32_t)(((old >> 18) ^ old) >> 27);
  uint32_t rot = (uint32_t)(old >> 59);
  return (x >> rot) | (x << ((32 - rot) & 31));
}

bool PseudoRandomStream::refill(int n) {
  // The generators deliver 8 bytes at a time: a larger request can never be
  // met as one block.
  if (n > 8) throw plat::Exception("InStream overrun: buffer size exceeded");
  // Unread bytes move to the front and the new outputs follow them, so a
  // value that straddles two outputs loses nothing.
  size_t keep = (size_t)(end - ptr);
  offset += (uint32_t)(ptr - buf);
  memmove(buf, ptr, keep);
  uint32_t a = next(state1, inc1);
  uint32_t b = next(state2, inc2);
  memcpy(buf + keep, &a, 4);
  memcpy(buf + keep + 4, &b, 4);
  ptr = checkpointPtr = buf;
  end = buf + keep + 8;
  return true;
}

} // namespace rdr
