/*
 * Tests loc::format, which fills %S, %D and %X directives from a chain of FormatArg values. Nearly
 * all cases go through check, which compares the output and whether a bad directive was logged; a
 * refused directive stays in the output with its '%' doubled while the rest of the text is still
 * formatted.
 */
#include "zudadu/base/loc/Format.h"

#include "LocTestUtil.h"

#include <gtest/gtest.h>

using loc::FormatArg;

namespace {

struct Case {
  const char* text;
  std::string expected;
  bool bad;
};

void check(const Case& c, const FormatArg* args) {
  loctest::LogCapture log;
  plat::DString out;
  // Old content shows that format replaces the output rather than appending to it.
  out.append("previous");
  loc::format(out, c.text, args);
  EXPECT_EQ(c.expected, out.get()) << c.text;
  // Compared with the flag in both directions, so a complaint about a good text fails as well.
  EXPECT_EQ(c.bad, log.has("Localize", std::string("Bad loc string for args - ") + c.text))
    << c.text;
}

// Positions count from 1, so "%0$S" and "%2$S" are refused with one argument, as are a precision
// of zero and a position too large for an integer. A precision longer than the text is harmless.
TEST(LocFormat, OneStringArgument) {
  FormatArg abc("abcdef");
  for (const Case& c : std::vector<Case>{
         {"%S", "abcdef", false},
         {"<%S>", "<abcdef>", false},
         {"%.3S", "abc", false},
         {"%.30S", "abcdef", false},
         {"%1$S", "abcdef", false},
         {"%1$.2S", "ab", false},
         {".2%1$S", ".2abcdef", false},
         {"%+S", "%%+S", true},
         {"%D", "%%D", true},
         {"%X", "%%X", true},
         {"%2$S", "%%2$S", true},
         {"%0$S", "%%0$S", true},
         {"%1S", "%%1S", true},
         {"%.0S", "%%.0S", true},
         {"%.S", "%%.S", true},
         {"%s", "%%s", true},
         {"%Q and %S", "%%Q and abcdef", true},
         {"100%% done", "100% done", false},
         {"ends with %", "ends with %%", true},
         {"%++D", "%%++D", true},
         {"%99999999999$S", "%%99999999999$S", true},
         {"", "", false},
       })
    check(c, &abc);
}

TEST(LocFormat, TwoArgumentsNeedPositions) {
  // Arguments form a chain through the second constructor parameter: b must exist first, a is
  // position 1 and b position 2. With more than one argument a bare "%S" is refused.
  FormatArg b("b");
  FormatArg a("a", &b);
  for (const Case& c : std::vector<Case>{
         {"%1$S and %2$S", "a and b", false},
         {"%2$S, %1$S", "b, a", false},
         {"%S", "%%S", true},
         {"%3$S", "%%3$S", true},
         {"%1$S %1$S", "a a", false},
       })
    check(c, &a);
}

// Signedness decides which directives fit: "%+D" needs a signed argument and "%X" an unsigned one.
// Precision is for strings only.
TEST(LocFormat, Numbers) {
  FormatArg five(int32_t(5));
  FormatArg minus(int32_t(-7));
  FormatArg u255(uint32_t(255));
  FormatArg umax(uint32_t(4294967295u));
  check({"%D", "5", false}, &five);
  check({"%+D", "+5", false}, &five);
  check({"%+D", "-7", false}, &minus);
  check({"%X", "%%X", true}, &five);
  check({"%D", "255", false}, &u255);
  check({"%X", "ff", false}, &u255);
  check({"%X", "ffffffff", false}, &umax);
  check({"%+D", "%%+D", true}, &u255);
  check({"%.2D", "%%.2D", true}, &u255);
  check({"%+X", "%%+X", true}, &u255);
  check({"%S", "%%S", true}, &u255);
}

TEST(LocFormat, NoArguments) {
  check({"%S", "%%S", true}, nullptr);
  check({"%1$S", "%%1$S", true}, nullptr);
  check({"50%%", "50%", false}, nullptr);
  check({"plain", "plain", false}, nullptr);
}

TEST(LocFormat, PrecisionKeepsWholeCharacters) {
  // "é" is two bytes straddling the limit: it is left out.
  FormatArg accent("ab\xc3\xa9z");
  // Byte 3 is the first half of the two-byte character, so a limit of 3 keeps two bytes and a
  // limit of 4 keeps all four.
  check({"%.3S", "ab", false}, &accent);
  check({"%.4S", "ab\xc3\xa9", false}, &accent);
  // Invalid bytes become U+FFFD when cut, never read past the NUL.
  FormatArg broken("a\xff\xc3");
  check({"%.8S", "a\xef\xbf\xbd\xef\xbf\xbd", false}, &broken);
  // Without a precision the bytes pass through unchanged.
  check({"%S", "a\xff\xc3", false}, &broken);
  FormatArg null(static_cast<const char*>(nullptr));
  check({"[%S]", "[]", false}, &null);
}

TEST(LocFormat, OutputMayAliasText) {
  plat::DString out;
  // The text lives in the buffer being written, so format may not clear or grow it before it has
  // finished reading.
  out.append("%1$S-%1$S");
  FormatArg x("x");
  loc::format(out, out.get(), &x);
  EXPECT_STREQ("x-x", out.get());
}

} // namespace
