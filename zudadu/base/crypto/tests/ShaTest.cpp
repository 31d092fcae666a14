/*
 * Checks crypto::Sha against fixed digests, against itself when fed in pieces, and against the
 * conditions that abort it. The digest helper takes the one-shot path (construct, update once,
 * final), and the incremental test uses that path as its reference, so it proves little unless the
 * known answers hold as well. The death tests match the text of the failed assertion, so rewording
 * a condition inside Sha breaks them.
 */
#include "zudadu/base/crypto/Sha.h"

#include "TestHex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using cryptotest::hex;

namespace {

std::string digest(int bits, const std::string& msg, bool legacy = false) {
  crypto::Sha sha(bits, legacy);
  sha.update(msg.size(), msg.data());
  // 64 bytes hold the longest digest used here, 512 bits; only the first bits / 8 bytes are read
  // back, 20 of them for 160 bits.
  unsigned char out[64];
  sha.final(out, sizeof(out));
  return hex(out, (std::size_t)bits / 8);
}

TEST(Sha, KnownAnswers) {
  // 56 bytes: with the padding byte and the 8-byte length that makes 65, one more than a 64-byte
  // block, so the padding spills into a second block.
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  struct Case {
    int bits;
    std::string msg;
    const char* expected;
  } cases[] = {
      {160, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
       "8086072ba1e7cc2358baeca134c825a7"},
      {512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {256, two, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {224, std::string(1000, 'a'), "4e8f0ce90b64661a2b5e84be6d93a7d9b76871062f1814433d04a03d"},
      {512, std::string(1000, 'a'),
       "67ba5535a46e3f86dbfbed8cbbaf0125c76ed549ff8b0b9e03e0c88cf90fa634"
       "fa7b12b47d77b694de488ace8d9a65967dc96df599727d3292a8d9d447709c97"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " " << c.msg.size());
    EXPECT_EQ(digest(c.bits, c.msg, c.bits == 160), c.expected);
  }
}

TEST(Sha, IncrementalFeedingAndRestart) {
  std::string msg(300, 'x');
  for (std::size_t i = 0; i < msg.size(); i++) msg[i] = (char)(i * 7);
  for (int bits : {224, 256, 384, 512}) {
    crypto::Sha sha(bits);
    // These bytes must leave no trace after restart, or the digest below differs from the one-shot
    // one.
    sha.update(5, "stale");
    sha.restart();
    // Odd piece sizes across block boundaries, with a zero-length update.
    std::size_t pos = 0, step = 1;
    while (pos < msg.size()) {
      std::size_t n = std::min(step, msg.size() - pos);
      sha.update(n, msg.data() + pos);
      sha.update(0, nullptr);
      pos += n;
      // Steps grow 1, 4, 13, 40, 121, and the last piece is cut to the remaining 121, so updates
      // end at 1, 5, 18, 58, 179 and 300.
      step = step * 3 + 1;
    }
    unsigned char out[64];
    sha.final(out, (std::size_t)bits / 8);  // exactly the digest size is enough
    EXPECT_EQ(hex(out, (std::size_t)bits / 8), digest(bits, msg)) << bits;
  }
}

TEST(ShaDeathTest, Sha1NeedsTheLegacyFlag) {
  EXPECT_DEATH(crypto::Sha(160, false),
               "Assertion '\\(digestBits == 160 && allowSha1ForLegacyCode\\) \\|\\| "
               "digestBits == 224 \\|\\| digestBits == 256 \\|\\| digestBits == 384 \\|\\| "
               "digestBits == 512' failed");
  // The flag admits 160 bits only; it does not open up other sizes.
  EXPECT_DEATH(crypto::Sha(128, true), "Assertion '.*digestBits == 512' failed");
}

TEST(ShaDeathTest, OutputBufferMustHoldTheDigest) {
  EXPECT_DEATH(
      {
        crypto::Sha sha(256);
        unsigned char out[31];
        sha.final(out, sizeof(out));
      },
      "Assertion 'bufSize >= digestBits/8' failed");
}

} // namespace
