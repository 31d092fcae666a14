/*
 * Checks the DES key schedule and block function against known vectors. The implementation under
 * test takes each key byte with its bits in the opposite order to the standard, so standard keys
 * are mirrored byte by byte before use. Further tests cover decryption in place, the ignored key
 * bits, and copying and clearing a schedule.
 */
#include "zudadu/base/crypto/Des.h"

#include "TestHex.h"

#include <gtest/gtest.h>

#include <cstring>

using cryptotest::hex;
using cryptotest::unhex;

namespace {

unsigned char reverseBits(unsigned char b) {
  unsigned char r = 0;
  // Bit i moves to bit 7 - i: 0x13 (00010011) becomes 0xC8 (11001000), the first key byte of the
  // test below.
  for (int i = 0; i < 8; i++)
    if (b & (1 << i)) r = (unsigned char)(r | (0x80 >> i));
  return r;
}

std::string encrypt(const std::vector<unsigned char>& key, const std::vector<unsigned char>& block) {
  crypto::DesKeySchedule ks;
  crypto::desSetKeyEncrypt(ks, key.data());
  unsigned char out[8];
  crypto::desCryptBlock(ks, block.data(), out);
  return hex(out, 8);
}

std::vector<unsigned char> reversedKey(const std::vector<unsigned char>& key) {
  std::vector<unsigned char> r;
  // Only the bits within each byte are mirrored; the bytes keep their order.
  for (unsigned char b : key) r.push_back(reverseBits(b));
  return r;
}

TEST(Des, KeyBytesAreReadLeastSignificantBitFirst) {
  // The standard example key 13 34 57 79 9B BC DF F1, with each byte's bits
  // reversed.
  EXPECT_EQ(encrypt(unhex("c82cea9ed93dfb8f"), unhex("0123456789abcdef")), "85e813540f0ab405");
}

TEST(Des, StandardVectorsHoldWithBitReversedKeys) {
  struct Case {
    const char* standardKey;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
      {"0101010101010101", "95f8a5e5dd31d900", "8000000000000000"},
      {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},
      {"0e329232ea6d0d73", "8787878787878787", "0000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standardKey);
    EXPECT_EQ(encrypt(reversedKey(unhex(c.standardKey)), unhex(c.plain)), c.cipher);
  }
}

TEST(Des, DecryptionScheduleInvertsEncryptionInPlace) {
  const auto key = unhex("3ca719e4528bd60f");
  crypto::DesKeySchedule enc, dec;
  crypto::desSetKeyEncrypt(enc, key.data());
  crypto::desSetKeyDecrypt(dec, key.data());
  unsigned char block[8] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
  crypto::desCryptBlock(enc, block, block);  // same buffer for in and out
  EXPECT_NE(memcmp(block, "password", 8), 0);
  crypto::desCryptBlock(dec, block, block);
  EXPECT_EQ(memcmp(block, "password", 8), 0);
}

TEST(Des, MostSignificantBitOfEachKeyByteIsIgnored) {
  const auto key = unhex("c82cea9ed93dfb8f");
  crypto::DesKeySchedule ref;
  crypto::desSetKeyEncrypt(ref, key.data());
  for (int i = 0; i < 8; i++) {
    auto k = key;
    // The standard's parity bit is the lowest of each byte; mirrored, it is 0x80.
    k[i] ^= 0x80;
    crypto::DesKeySchedule ks;
    crypto::desSetKeyEncrypt(ks, k.data());
    // Comparing the whole schedules shows that the bit is dropped during key setup, not just
    // without effect on one block.
    EXPECT_EQ(memcmp(&ks, &ref, sizeof(ks)), 0) << "byte " << i;
  }
  // The least significant bit does matter.
  auto k = key;
  k[0] ^= 0x01;
  EXPECT_NE(encrypt(k, unhex("0123456789abcdef")), "85e813540f0ab405");
}

TEST(Des, ClearAndCopySchedule) {
  const auto key = unhex("c82cea9ed93dfb8f");
  crypto::DesKeySchedule ks, saved;
  crypto::desSetKeyEncrypt(ks, key.data());
  // The source comes first, the destination second.
  crypto::desCopyKey(ks, saved);
  crypto::desClearKey(ks);
  unsigned char zeros[sizeof(ks)] = {};
  EXPECT_EQ(memcmp(&ks, zeros, sizeof(ks)), 0);
  // Restoring from the copy after the original was wiped shows that the copy shares nothing with
  // it.
  crypto::desCopyKey(saved, ks);
  unsigned char out[8];
  crypto::desCryptBlock(ks, unhex("0123456789abcdef").data(), out);
  EXPECT_EQ(hex(out, 8), "85e813540f0ab405");
}

} // namespace
