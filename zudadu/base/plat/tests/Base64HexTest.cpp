/*
 * Checks the base64 and hex converters against literal results and by round trips. The encoder is
 * pinned first with fixed texts, because the round trips then use its output as input for the
 * decoder. Refused texts are checked together with the output buffer, whose content and secure
 * mark must survive a failed decode.
 */
#include "zudadu/base/plat/Base64.h"
#include "zudadu/base/plat/Hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace plat;

TEST(Base64, EncodeBothAlphabets) {
  // The bits 111110 111111 1111(00) are the values 62, 63 and 60, so both characters that differ
  // between the alphabets appear.
  const unsigned char fbff[] = {0xFB, 0xFF};
  EXPECT_STREQ("+/8=", base64Encode(2, fbff, false).get());
  EXPECT_STREQ("-_8", base64Encode(2, fbff, true).get());
  struct Case {
    const char* in;
    const char* std;
    const char* url;
  } cases[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.std, base64Encode(strlen(c.in), c.in, false).get());
    EXPECT_STREQ(c.url, base64Encode(strlen(c.in), c.in, true).get());
  }
  EXPECT_STREQ("", base64Encode(5, nullptr).get());
}

TEST(Base64, DecodeRoundTripsEveryLength) {
  unsigned char data[40];
  // 37 is odd and the cast wraps at 256, so the 40 bytes all differ and a shifted or lost byte
  // shows.
  for (int i = 0; i < 40; i++) data[i] = (unsigned char)(i * 37 + 250);
  for (size_t n = 0; n <= sizeof(data); n++) {
    for (bool url : {false, true}) {
      String text = base64Encode(n, data, url);
      MBuf<unsigned char> out;
      ASSERT_TRUE(base64Decode(text.get(), out)) << text.get();
      ASSERT_EQ((int)n, out.length());
      EXPECT_EQ(0, n ? memcmp(data, out.data(), n) : 0);
    }
  }
  // The decoder is not told the alphabet: it takes both, padded or not, and a second decode
  // replaces the first result.
  MBuf<unsigned char> out;
  ASSERT_TRUE(base64Decode("-_8", out));
  ASSERT_EQ(2, out.length());
  EXPECT_EQ(0xFB, out.data()[0]);
  ASSERT_TRUE(base64Decode("+/8=", out));
  EXPECT_EQ(0xFF, out.data()[1]);
}

TEST(Base64, BadTextFailsAndLeavesTheBufferAlone) {
  const char* bad[] = {
    "Zm9vY",        // length 5
    "=",            // starts with "="
    "====",
    "Zm=v",         // "=" inside
    "Z===",         // "=" in position 1 of a group
    "Zm9v=Zm9",     // "=" in position 0
    "Zm9=Zm9v",     // "=" in position 3, not last
    "Zm=",          // "=" in position 2, not followed by another
    "Zm9v\nYmFy",   // line breaks are not skipped
    "Zm9v YmFy",
    "Zm9v\xC3\xA9",  // beyond ASCII
    "Zm*v",
    nullptr,
  };
  for (const char* text : bad) {
    MBuf<unsigned char> out;
    out.assign(3, (const unsigned char*)"old");
    out.setSecure(true);
    EXPECT_FALSE(base64Decode(text, out)) << (text ? text : "(null)");
    ASSERT_EQ(3, out.length());
    EXPECT_EQ(0, memcmp("old", out.data(), 3));
    EXPECT_TRUE(out.secure());
  }
  // Empty text is a success, not a refusal: the buffer is replaced by an empty one and loses its
  // secure mark.
  MBuf<unsigned char> out;
  out.setSecure(true);
  EXPECT_TRUE(base64Decode("", out));
  EXPECT_EQ(0, out.length());
  EXPECT_FALSE(out.secure());
}

TEST(Hex, BinToHexAndDigits) {
  const unsigned char bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_STREQ("000fa5ff", binToHex(4, bytes).get());
  EXPECT_STREQ("", binToHex(0, bytes).get());
  EXPECT_EQ('0', hexDigit(0));
  EXPECT_EQ('9', hexDigit(9));
  EXPECT_EQ('a', hexDigit(10));
  EXPECT_EQ('f', hexDigit(15));
}

TEST(HexDeathTest, DigitOutOfRangeIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(hexDigit(16), "i >= 0 && i <= 15");
  EXPECT_DEATH(hexDigit(-1), "i >= 0 && i <= 15");
}
