/*
 * Checks the encoding of bytes as words, from known phrases down to single word indexes. Each
 * group of four bytes is a little-endian number written as three digits in base 1626, and a
 * shorter last group gives fewer words. Index 0 means no word, so digits are stored plus one.
 * Three bytes can leave a third digit of 0 to 6, which selects one of seven extra words.
 */
#include "zudadu/base/zududi/PassPhrase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string joined(std::vector<unsigned char> bytes) {
  std::vector<plat::String> words;
  zududi::mnemonicWords(words, bytes.size(), bytes.data());
  std::string s;
  for (const plat::String& w : words) {
    if (!s.empty()) s += ' ';
    s += w.c_str();
  }
  return s;
}

TEST(PassPhrase, KnownEncodings) {
  // The 0xfe 0x5d 0x28 case is 2645502 = 1626 * 1626 + 1626, so its digits are 0, 1 and 1:
  // "academy", "acrobat" and the second extra word, "fax".
  struct Case {
    std::vector<unsigned char> bytes;
    const char* words;
  } cases[] = {
      {{}, ""},
      {{0}, "academy"},
      {{4}, "Adam"},                       // one byte: index byte value + 1
      {{0, 0, 0, 0}, "academy academy academy"},
      {{0xfe, 0x5d, 0x28}, "academy acrobat fax"},  // third word from the extras
      {{0xff, 0xff, 0xff}, "Claudia photo yes"},    // the last extra word
      {{0xff, 0xff, 0xff, 0xff}, "natural analyze verbal"},
      {{0, 0, 0, 0, 1}, "academy academy academy acrobat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(joined(c.bytes), c.words);
  }
}

TEST(PassPhrase, WordCountAndIndexRange) {
  const unsigned char bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // ((n + 1) * 3) / 4 words for n bytes.
  const size_t expected[10] = {0, 1, 2, 3, 3, 4, 5, 6, 6, 7};
  for (size_t n = 0; n <= 9; n++) {
    SCOPED_TRACE(n);
    EXPECT_EQ(zududi::mnemonicWordCount(n), expected[n]);
    // Starts with five old words, so both a shorter and a longer result must replace them.
    std::vector<plat::String> words(5, plat::String("old"));
    zududi::mnemonicWords(words, n, bytes);
    EXPECT_EQ(words.size(), expected[n]);
    // Out of range word numbers give the null entry.
    EXPECT_EQ(zududi::mnemonicWordIndex(bytes, n, -1), 0);
    EXPECT_EQ(zududi::mnemonicWordIndex(bytes, n, (long)expected[n]), 0);
    EXPECT_EQ(zududi::mnemonicWord(bytes, n, (long)expected[n]), nullptr);
  }
  // Here n + 1 would wrap to 0, so the count has to be worked out from whole groups of four.
  EXPECT_EQ(zududi::mnemonicWordCount((size_t)-1), ((size_t)-1 / 4) * 3 + 3);
}

TEST(PassPhrase, EveryIndexIsReachableAndWordsAreValid) {
  // Index of the third word of a three-byte group: v / 1626^2 + 1627.
  for (unsigned v = 0; v < 7; v++) {
    // The largest value, 6 * 1626 * 1626 = 15863256, still fits in three bytes.
    unsigned x = v * 1626u * 1626u;
    const unsigned char b[3] = {(unsigned char)x, (unsigned char)(x >> 8), (unsigned char)(x >> 16)};
    EXPECT_EQ(zududi::mnemonicWordIndex(b, 3, 2), 1627 + (int)v);
  }
  // In index order, 1627 to 1633.
  const char* extras[] = {"ego", "fax", "jet", "job", "Rio", "ski", "yes"};
  for (int v = 0; v < 7; v++) {
    unsigned x = (unsigned)v * 1626u * 1626u;
    const unsigned char b[3] = {(unsigned char)x, (unsigned char)(x >> 8), (unsigned char)(x >> 16)};
    EXPECT_STREQ(zududi::mnemonicWord(b, 3, 2), extras[v]);
  }
  // Every base word is 4 to 9 letters and 307 of them are capitalised.
  int capitals = 0;
  for (unsigned v = 0; v < 1626; v++) {
    // A fourth byte makes this a full group; its first digit is v itself, so the loop visits each
    // base word once.
    const unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), 0, 0};
    const char* w = zududi::mnemonicWord(b, 4, 0);
    ASSERT_NE(w, nullptr);
    size_t len = strlen(w);
    EXPECT_GE(len, 4u) << w;
    EXPECT_LE(len, 9u) << w;
    if (w[0] >= 'A' && w[0] <= 'Z') capitals++;
  }
  EXPECT_EQ(capitals, 307);
}

} // namespace
