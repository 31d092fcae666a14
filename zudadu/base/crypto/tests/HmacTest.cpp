/*
 * Checks crypto::Hmac against fixed digests, against keys hashed by hand with crypto::Sha, and
 * against itself when one object is reused. The helper mac() runs constructor, update and final on
 * a fresh object and returns hex, so digests compare as strings. shaOf() supplies the digest that
 * takes the place of an over-long key. The later tests keep one object over several messages, move
 * it on with reset, setKey or precompute, and compare the outcome with a known digest or a fresh
 * mac().
 */
#include "zudadu/base/crypto/Hmac.h"

#include "TestHex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using cryptotest::hex;
using cryptotest::unhex;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// bits picks the digest and fixes the output length: 256 gives 32 bytes, so 64 hex characters. The
// 64-byte buffer fits the longest digest, 512 bits; final is told the whole buffer size, so just
// the leading bits / 8 bytes are turned into hex.
std::string mac(int bits, const Bytes& key, const Bytes& msg) {
  crypto::Hmac h(bits, key.size(), key.data());
  h.update(msg.size(), msg.data());
  unsigned char out[64];
  h.final(out, sizeof(out));
  return hex(out, (std::size_t)bits / 8);
}

Bytes shaOf(int bits, const Bytes& data) {
  crypto::Sha sha(bits, true);
  sha.update(data.size(), data.data());
  Bytes out((std::size_t)bits / 8);
  sha.final(out.data(), out.size());
  return out;
}

// RFC 4231, test cases 1-4, 6 and 7 (case 5 is a truncated output).
TEST(Hmac, Rfc4231Vectors) {
  // The 131-byte keys exceed both the 64-byte block of SHA-256 and the 128-byte block of SHA-512,
  // so one row exercises key hashing for both digests.
  struct Case {
    Bytes key;
    Bytes data;
    const char* sha256;
    const char* sha512;
  } cases[] = {
      {Bytes(20, 0x0b), bytes("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
       "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
      {bytes("Jefe"), bytes("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
       "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
      {Bytes(20, 0xaa), Bytes(50, 0xdd),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
       "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"
       "bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
      {unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
       "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"
       "a91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
      {Bytes(131, 0xaa), bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
       "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
      {Bytes(131, 0xaa),
       bytes("This is a test using a larger than block-size key and a larger than "
             "block-size data. The key needs to be hashed before being used by the "
             "HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
       "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
       "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The trace counts rows, not RFC case numbers: case 5 is absent, so traces 5 and 6 are RFC
    // cases 6 and 7.
    SCOPED_TRACE(++n);
    EXPECT_EQ(mac(256, c.key, c.data), c.sha256);
    EXPECT_EQ(mac(512, c.key, c.data), c.sha512);
  }
}

TEST(Hmac, Sha1IsAdmitted) {
  EXPECT_EQ(mac(160, bytes("key"), bytes("The quick brown fox jumps over the lazy dog")),
            "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9");
}

// A key of exactly the block size is used as it is; one byte more and it is
// replaced by its digest.
TEST(Hmac, KeyLongerThanTheBlockIsHashed) {
  const Bytes msg = bytes("msg");
  for (auto [bits, block] : {std::pair{256, 64}, std::pair{384, 128}, std::pair{512, 128}}) {
    SCOPED_TRACE(bits);
    Bytes exact((std::size_t)block, 'k');
    Bytes longer((std::size_t)block + 1, 'k');
    // With SHA-256, a 64-byte key stays whole while its digest is a different, 32-byte key, so the
    // MACs must differ. If the key were already hashed at the block size, both sides would be
    // equal and this would fail.
    EXPECT_NE(mac(bits, exact, msg), mac(bits, shaOf(bits, exact), msg));
    EXPECT_EQ(mac(bits, longer, msg), mac(bits, shaOf(bits, longer), msg));
  }
  // An independent check of the boundary for SHA-256.
  EXPECT_EQ(mac(256, Bytes(64, 'k'), msg),
            "d62ad25bb128e96ab6ef43464aaf2bb91b5b85f013381e9ba6be747e8d0911b2");
  EXPECT_EQ(mac(256, Bytes(65, 'k'), msg),
            "c65585780e821bd312cfaa440c33cb28d6af6b323d4977ae83934834ce589e38");
}

TEST(Hmac, ResetAndNewKeyStartFresh) {
  const Bytes key = bytes("Jefe");
  crypto::Hmac h(256, key.size(), key.data());
  unsigned char out[32];
  // The second round proves that reset goes back to the keyed start without the key being given
  // again. The 28-byte message arrives as 9 + 19 bytes, so the digest must not depend on where
  // update calls split it.
  for (int round = 0; round < 2; round++) {
    h.update(9, "what do y");
    h.update(19, "a want for nothing?");
    h.final(out, sizeof(out));
    EXPECT_EQ(hex(out, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    h.reset();
  }
  // The temporary key vector dies at the end of this statement, so the update and final below have
  // to work without it.
  h.setKey(20, Bytes(20, 0x0b).data());
  h.update(8, "Hi There");
  h.final(out, sizeof(out));
  EXPECT_EQ(hex(out, 32), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
}

TEST(Hmac, PrecomputedPadsGiveTheSameMacs) {
  const Bytes key = bytes("Jefe");
  const Bytes longKey(131, 0xaa);  // hashed first
  for (int bits : {160, 256, 512}) {
    // The long key is over the block size for each digest in the outer loop, so precompute is
    // tried on both a padded and a hashed key.
    for (const Bytes* k : {&key, &longKey}) {
      crypto::Hmac h(bits, k->size(), k->data());
      h.precompute();
      unsigned char out[64];
      for (const char* msg : {"", "what do ya want for nothing?", "a third message"}) {
        h.reset();
        h.update(strlen(msg), msg);
        h.final(out, sizeof(out));
        EXPECT_EQ(mac(bits, *k, bytes(msg)), hex(out, (std::size_t)bits / 8)) << bits << msg;
      }
      // A new key drops the precomputed states.
      h.setKey(key.size(), key.data());
      // setKey came straight after final, without a reset, so it has to begin a new message by
      // itself. Old pads would show up in the pass that started with longKey, where the two keys
      // differ.
      h.update(3, "abc");
      h.final(out, sizeof(out));
      EXPECT_EQ(mac(bits, key, bytes("abc")), hex(out, (std::size_t)bits / 8)) << bits;
    }
  }
}

} // namespace
