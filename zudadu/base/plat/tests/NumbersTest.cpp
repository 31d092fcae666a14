/*
 * Pins down the number parsers at the edges of their ranges. The cursor forms return false, or
 * throw in their OrThrow variants, and accept text after the number. The Whole and Range forms
 * take a string that must be a number to its end, and throw BadNum otherwise. Decimal scanning and
 * hex decoding are tested separately, because they neither skip blanks nor accept signs.
 */
#include "zudadu/base/plat/Numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

using namespace plat;

TEST(Numbers, IntAndUIntBounds) {
  // Base 0 takes the base from the prefix: 0x1f is 31, and 017 is octal, 1 * 8 + 7 = 15. Base 1 is
  // refused.
  struct Case {
    const char* text;
    int base;
    bool ok;
    int value;
  } ints[] = {
    {"-2147483648", 10, true, INT32_MIN}, {"2147483647", 10, true, INT32_MAX},
    {"2147483648", 10, false, 0},         {"-2147483649", 10, false, 0},
    {"  +42", 10, true, 42},              {"0x1f", 16, true, 31},
    {"0x1f", 0, true, 31},                {"017", 0, true, 15},
    {"", 10, false, 0},                   {"+", 10, false, 0},
    {"abc", 10, false, 0},                {"99999999999999999999999", 10, false, 0},
    {"5", 1, false, 0},
  };
  for (const auto& c : ints) {
    // An arbitrary value that must survive the call, even when the number overflows.
    errno = 1234;
    int v = -7;
    const char* cursor = c.text;
    EXPECT_EQ(c.ok, parseInt(v, &cursor, c.base)) << c.text;
    EXPECT_EQ(1234, errno) << c.text;
    EXPECT_EQ(c.ok ? c.value : -7, v) << c.text;
    // Success moves the cursor past the number; failure leaves it at the start, before any blanks
    // or sign.
    EXPECT_EQ(c.ok ? c.text + strlen(c.text) : c.text, cursor) << c.text;
  }

  // A minus sign is refused for unsigned numbers even before a zero, where strtoul would accept
  // and negate it.
  struct UCase {
    const char* text;
    bool ok;
    unsigned value;
  } uints[] = {
    {"4294967295", true, 4294967295u}, {"4294967296", false, 0}, {"-1", false, 0},
    {" -0", false, 0},                 {"+7", true, 7},          {"18446744073709551615", false, 0},
  };
  for (const auto& c : uints) {
    errno = 99;
    unsigned v = 5;
    char buf[32];
    strcpy(buf, c.text);
    // A cursor of type char* selects the form for writable text; the cases above use the const
    // one.
    char* cursor = buf;
    EXPECT_EQ(c.ok, parseUInt(v, &cursor, 10)) << c.text;
    EXPECT_EQ(99, errno);
    EXPECT_EQ(c.ok ? c.value : 5u, v) << c.text;
  }
}

TEST(Numbers, CursorFormsAcceptTrailingText) {
  const char* text = "12,-34 rest";
  const char* cursor = text;
  int a = 0, b = 0;
  ASSERT_TRUE(parseInt(a, &cursor, 10));
  EXPECT_EQ(',', *cursor);
  // The cursor stops on the comma, and skipping the separator is left to the caller.
  cursor++;
  ASSERT_TRUE(parseInt(b, &cursor, 10));
  EXPECT_EQ(12, a);
  EXPECT_EQ(-34, b);
  EXPECT_STREQ(" rest", cursor);
}

TEST(Numbers, SixtyFourBit) {
  int64_t s = 0;
  uint64_t u = 0;
  const char* c = "-9223372036854775808";
  EXPECT_TRUE(parseS64(s, &c, 10));
  EXPECT_EQ(INT64_MIN, s);
  c = "9223372036854775808";
  EXPECT_FALSE(parseS64(s, &c, 10));
  c = "18446744073709551615";
  EXPECT_TRUE(parseU64(u, &c, 10));
  EXPECT_EQ(UINT64_MAX, u);
  c = "18446744073709551616";
  EXPECT_FALSE(parseU64(u, &c, 10));
  c = "-1";
  EXPECT_FALSE(parseU64(u, &c, 10));

  EXPECT_EQ(-5, parseS64Whole("-5", 10));
  EXPECT_EQ(255u, parseU64Whole("ff", 16));
  // A null message selects the default text, while a message passed in replaces it when the value
  // is out of range.
  struct Throw {
    std::function<void()> f;
    const char* msg;
  } throws[] = {
    {[] { parseS64Whole("5x", 10); }, "Failed to parse S64 integer"},
    {[] { parseU64Whole("-5", 10); }, "Failed to parse U64 integer"},
    {[] { parseU64Whole(nullptr, 10); }, "Failed to parse U64 integer"},
    {[] { const char* p = "x"; parseIntOrThrow(&p, 10); }, "Failed to parse integer"},
    {[] { const char* p = "-1"; parseUIntOrThrow(&p, 10); }, "Failed to parse integer"},
    {[] { const char* p = ""; parseS64OrThrow(&p, 10); }, "Failed to parse S64 integer"},
    {[] { const char* p = "-"; parseU64OrThrow(&p, 10); }, "Failed to parse U64 integer"},
    {[] { parseIntRange("12x", 10, nullptr, 0, 100); }, "Failed to parse integer"},
    {[] { parseIntRange("101", 10, "Port out of range", 0, 100); }, "Port out of range"},
    {[] { parseUIntRange("0", 10, 1, 5); }, "Failed to parse integer"},
  };
  for (const auto& t : throws) {
    try {
      t.f();
      ADD_FAILURE() << t.msg;
    } catch (const BadNum& e) {
      EXPECT_STREQ(t.msg, e.message);
    }
  }
  EXPECT_EQ(-3, parseIntRange("-3", 10, nullptr, -5, 5));
  // The limits are inclusive: 5 is accepted in the range 1 to 5.
  EXPECT_EQ(5u, parseUIntRange("5", 10, "x", 1, 5));
  char buf[] = "77z";
  char* p = buf;
  EXPECT_EQ(77, parseIntOrThrow(&p, 10));
  EXPECT_EQ('z', *p);
}

TEST(Numbers, ScanDecimalReadsOnlyDigitsWithinTheBound) {
  struct Case {
    const char* text;
    int end;  // bound as an offset, -1 for none
    int consumed;
    uint64_t value;
  } cases[] = {
      {"", -1, 0, 0},
      {"x1", -1, 0, 0},
      {" 1", -1, 0, 0},
      {"+1", -1, 0, 0},
      {"-1", -1, 0, 0},
      {"0", -1, 1, 0},
      {"0042rest", -1, 4, 42},
      {"12345", 3, 3, 123},
      {"12345", 0, 0, 0},
      {"18446744073709551615", -1, 20, UINT64_MAX},
      {"18446744073709551616", -1, 20, UINT64_MAX},
      {"99999999999999999999999999", -1, 26, UINT64_MAX},
  };
  for (const Case& c : cases) {
    // A start value that must be overwritten even when no digit is found: "x1" gives 0 and
    // consumes nothing. On overflow the value sticks at UINT64_MAX, but the remaining digits are
    // still consumed.
    uint64_t v = 7;
    const char* end = c.end < 0 ? nullptr : c.text + c.end;
    EXPECT_EQ(c.text + c.consumed, scanDecimal(c.text, end, v)) << c.text;
    EXPECT_EQ(c.value, v) << c.text;
  }
}

TEST(Numbers, HexDigitsAndDecoding) {
  // Each digit shifts the total by one hex place: 1 * 16 + 15 = 31, then 31 * 16 + 10 = 506, which
  // is 0x1FA.
  unsigned acc = 1;
  EXPECT_TRUE(hexDigitAccumulate('f', acc));
  EXPECT_TRUE(hexDigitAccumulate('A', acc));
  EXPECT_EQ(0x1FAu, acc);
  EXPECT_FALSE(hexDigitAccumulate('g', acc));
  EXPECT_FALSE(hexDigitAccumulate(0, acc));
  EXPECT_EQ(0x1FAu, acc);
  // The one digit decoder: every byte but the 22 digits is -1.
  int digits = 0;
  // The range takes in negative values, as a signed char gives, and values above a byte, which
  // must not wrap round to a digit.
  for (int c = -128; c < 256 + 64; c++) {
    int v = hexDigitValue(c);
    if (v < 0) continue;
    digits++;
    // Setting bit 0x20 maps upper case to lower, so A and a both give 10. The count is 10 digits
    // plus 6 letters in two cases.
    EXPECT_EQ(v, c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10) << c;
  }
  EXPECT_EQ(22, digits);

  unsigned char bytes[3] = {9, 9, 9};
  EXPECT_TRUE(hexDecode("00fFa5", 3, bytes));
  EXPECT_EQ(0x00, bytes[0]);
  EXPECT_EQ(0xFF, bytes[1]);
  EXPECT_EQ(0xA5, bytes[2]);
  unsigned char untouched[3] = {9, 9, 9};
  EXPECT_FALSE(hexDecode("0102x3", 3, untouched));
  EXPECT_FALSE(hexDecode("0102", 3, untouched));  // short: stops at the NUL
  // Still 9 although the first two pairs were valid, so a failure leaves the output's start
  // unwritten.
  EXPECT_EQ(9, untouched[0]);

  MBuf<unsigned char> buf;
  buf.assign(2, (const unsigned char*)"ok");
  buf.setSecure(true);
  // An odd number of digits, a character that is no digit, and null all leave the buffer's bytes
  // and its secure flag as they were. A success replaces both.
  for (const char* bad : {"abc", "zz", (const char*)nullptr}) {
    EXPECT_FALSE(hexToBin(bad, buf));
    ASSERT_EQ(2, buf.length());
    EXPECT_EQ(0, memcmp("ok", buf.data(), 2));
    EXPECT_TRUE(buf.secure());
  }
  EXPECT_TRUE(hexToBin("DEADbeef", buf));
  ASSERT_EQ(4, buf.length());
  EXPECT_EQ(0, memcmp("\xDE\xAD\xBE\xEF", buf.data(), 4));
  EXPECT_FALSE(buf.secure());
  EXPECT_TRUE(hexToBin("", buf));
  EXPECT_EQ(0, buf.length());
}
