/*
 * Checks that crypto::Sha::digestStream hashes a stream to its end and gives the same result as
 * hashing the bytes in one update. Memory streams cover the plain case. PartialStream covers the
 * two ways a source can run dry: a real end, which completes the digest, and a source that would
 * block, which must raise an exception instead of yielding the digest of a prefix.
 */
#include "zudadu/base/crypto/Sha.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "TestHex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cryptotest::hex;

namespace {

// A rewindable stream that has `avail` of its bytes now and the rest later
// (reading past them would block); closed, the end of the bytes is the end
// of the stream.
class PartialStream : public rdr::InStream {
public:
  PartialStream(std::string d, size_t avail, bool closed)
    : data(std::move(d)), avail(avail), closed(closed) {
    // Nothing counts as buffered until refill moves end. The pointers refer to this object's own
    // string, so they hold only while data is unchanged.
    ptr = end = checkpointPtr = (const uint8_t*)data.data();
  }
  int pos() override { return (int)(ptr - (const uint8_t*)data.data()); }

protected:
  bool refill(int) override {
    const uint8_t* lim = (const uint8_t*)data.data() + avail;
    // The first call exposes all available bytes at once; a later call finds end at the limit and
    // reports either the end or, by returning false, a source that would block.
    if (end < lim) {
      end = lim;
      return true;
    }
    if (closed) throw rdr::EndOfStream("End of test stream");
    return false;
  }

private:
  std::string data;
  size_t avail;
  bool closed;
};

std::string shaOf(const std::string& s, int bits) {
  crypto::Sha sha(bits);
  sha.update(s.size(), s.data());
  unsigned char out[64];
  sha.final(out, sizeof(out));
  return hex(out, (size_t)bits / 8);
}

} // namespace

TEST(StreamDigest, WholeStreamsOfManySizes) {
  // Covers the empty stream, less than one 64-byte block, exactly 64 blocks, and 156 blocks plus
  // 16 bytes.
  for (size_t len : {(size_t)0, (size_t)3, (size_t)4096, (size_t)10000}) {
    std::string s(len, 'x');
    for (size_t i = 0; i < len; i++) s[i] = (char)(i * 31);
    rdr::MemInStream in(s.data(), (int)s.size());
    plat::MBuf<unsigned char> d = crypto::Sha::digestStream(256, in);
    ASSERT_EQ(d.length(), 32);
    EXPECT_EQ(hex(d.data(), 32), shaOf(s, 256)) << len;
  }
  rdr::MemInStream abc("abc", 3);
  plat::MBuf<unsigned char> d = crypto::Sha::digestStream(256, abc);
  EXPECT_EQ(hex(d.data(), 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(StreamDigest, SourceThatWouldBlockIsNotReportedComplete) {
  std::string s(9000, 'q');
  PartialStream in(s, 5000, false);
  EXPECT_THROW(crypto::Sha::digestStream(256, in), rdr::BlockException);

  PartialStream whole(s, s.size(), true);
  plat::MBuf<unsigned char> d = crypto::Sha::digestStream(512, whole);
  EXPECT_EQ(hex(d.data(), 64), shaOf(s, 512));
}
