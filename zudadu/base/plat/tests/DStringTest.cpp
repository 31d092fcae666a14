/*
 * Pins down how plat::DString behaves as a growable, NUL-terminated text buffer that may also have
 * no buffer at all. The tests edit strings by appending, formatting, replacing, repairing and
 * wrapping, then compare the text from get() with length(), capacity() and hasBuffer(), which
 * expose the state behind it. Much of the care goes to edits whose source lies in the string's own
 * buffer and to the remembered end of the text staying right after each change. ExpandEnv also
 * changes the process environment.
 */
#include "zudadu/base/plat/DString.h"

#include "zudadu/base/plat/Exception.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cstdlib>
#include <map>
#include <string>

using plat::DString;

TEST(DString, GrowthIsEightThenPowersOfTwoAndNeverShrinks) {
  DString s;
  EXPECT_FALSE(s.hasBuffer());
  EXPECT_STREQ("", s.get());
  // Capacity counts the terminator: 3 is raised to the minimum of 8, and 9 goes to the next power
  // of two, 16.
  s.reserve(3);
  EXPECT_EQ(8, s.capacity());
  s.reserve(9);
  EXPECT_EQ(16, s.capacity());
  s.append("0123456789abcdefg");  // 18 bytes with the terminator
  EXPECT_EQ(32, s.capacity());
  // Clearing drops the text but keeps the 32 bytes, and a smaller reserve does not give them back.
  s.clear();
  s.reserve(4);
  EXPECT_EQ(32, s.capacity());
}

TEST(DString, AppendHonoursLengthNulAndSelfOverlap) {
  DString s;
  // A null pointer adds nothing. The length is an upper limit: 3 takes "abc", while 10 stops at
  // the NUL and takes just "xy".
  s.append(nullptr).append("abcdef", 3).append("xy\0z", 10).append("");
  EXPECT_STREQ("abcxy", s.get());
  s.append(s.get() + 1);  // a piece of its own buffer, moved by the growth
  EXPECT_STREQ("abcxybcxy", s.get());
}

// The remembered end follows every change, including text written in place
// through buf() and a NUL produced by formatting.
TEST(DString, LengthFollowsInPlaceWritesAndEveryChange) {
  DString s;
  EXPECT_EQ(0, s.length());
  s.append("hello world");
  // The length was 11 before this write, so length() must notice the new NUL instead of answering
  // from memory.
  s.buf()[5] = 0;  // cut in place
  EXPECT_EQ(5, s.length());
  s.append('!');
  EXPECT_STREQ("hello!", s.get());
  s.reserve(64);
  char* b = s.buf();
  // The six bytes include the terminator. The text is now 12 characters, and the next reserve has
  // to carry them all over, not just the 6 of "hello!".
  memcpy(b + 6, " more", 6);  // extended in place, then grown
  s.reserve(200);
  s.append("?");
  EXPECT_STREQ("hello! more?", s.get());
  EXPECT_EQ(12, s.length());
  s.format("%c%s", 0, "gone");  // "%c" with a NUL ends the text
  EXPECT_EQ(12, s.length());
  // Appending NUL characters, singly or by count, leaves the length at 12.
  s.append('\0').appendChars(0, 3);
  EXPECT_EQ(12, s.length());
  s.truncate(5);
  s.append("s");
  EXPECT_STREQ("hellos", s.get());
  DString moved = std::move(s);
  moved.append(".");
  EXPECT_STREQ("hellos.", moved.get());
  DString copy(moved);
  copy.replace(0, 1, "J").append("!");
  EXPECT_STREQ("Jellos.!", copy.get());
  // Each of the two l's grows by one character, so the text goes from 8 to 10 and the following
  // append must land at the new end.
  copy.replaceAll("l", "LL");
  copy.append("#");
  EXPECT_STREQ("JeLLLLos.!#", copy.get());
  copy.clear();
  copy.append("x");
  EXPECT_STREQ("x", copy.get());
  EXPECT_EQ(1, copy.length());
}

TEST(DString, FormatRetriesWithTheExactLength) {
  DString s("%d-", 7);
  std::string big(1000, 'q');
  // Formatting appends to the "7-" already there: 2 + 1000 + 1 is 1003 characters, and with the
  // terminator 1004 bytes round up to 1024.
  s.format("%s!", big.c_str());
  EXPECT_EQ("7-" + big + "!", std::string(s.get()));
  EXPECT_EQ(1003, s.length());
  EXPECT_EQ(1024, s.capacity());
  DString e;
  e.format("%s", "");
  EXPECT_STREQ("", e.get());
}

TEST(DString, ReplaceChecksTheRange) {
  DString s("hello world");
  // The range is start and exclusive end, so 6 to 11 is exactly "world".
  s.replace(6, 11, "there");
  EXPECT_STREQ("hello there", s.get());
  s.replace(0, 0, ">> ");
  EXPECT_STREQ(">> hello there", s.get());
  // A null replacement deletes the range.
  s.replace(3, 9, nullptr);
  EXPECT_STREQ(">> there", s.get());
  s.replace(3, 8, s.get() + 3, 2);  // replacement from its own text
  EXPECT_STREQ(">> th", s.get());
  // Start after end, a negative start, and an end of 6 beyond the length of 5: each leaves the
  // text as it was.
  for (auto [start, end] : {std::pair{3, 2}, {-1, 2}, {0, 6}}) {
    s.replace(start, end, "X");
    EXPECT_STREQ(">> th", s.get()) << start << "," << end;
  }
}

TEST(DString, AppendCharsInUtf8) {
  DString s;
  // The four code points cover the UTF-8 lengths of one, two, three and four bytes.
  s.appendChars('a', 3).appendChars(0xE9, 2).appendChars(0x20AC, 1).appendChars(0x1F600, 1);
  s.appendChars('z', 0).appendChars('z', -5);
  EXPECT_STREQ("aaa\xC3\xA9\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", s.get());
  try {
    // One past the last code point, 0x10FFFF. The text must be unchanged after the throw.
    s.appendChars(0x110000, 1);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ("Unicode out of range", e.message);
  }
  EXPECT_STREQ("aaa\xC3\xA9\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", s.get());
}

TEST(DString, ReplacedAndReplaceAll) {
  DString s;
  s.appendReplaced("aaa", "aa", "b");  // non-overlapping, left to right
  EXPECT_STREQ("ba", s.get());
  // A null replacement removes each match, and the result goes after the "ba" already present.
  s.appendReplaced("x.y.z", ".", nullptr);
  EXPECT_STREQ("baxyz", s.get());

  DString t("one, two, three");
  t.replaceAll(", ", " and ");
  EXPECT_STREQ("one and two and three", t.get());
  t.replaceAll("and", "&");
  EXPECT_STREQ("one & two & three", t.get());
  // Both t's become the whole 17-character text, giving 15 + 34 = 49 characters. The inserted text
  // is not searched again, though it contains t's itself.
  t.replaceAll("t", t.get());  // replacement that lives in the old buffer
  EXPECT_STREQ("one & one & two & threewo & one & two & threehree", t.get());

  DString none;
  // With no text there is nothing to replace, and no buffer may be allocated for it.
  none.replaceAll("a", "b");
  EXPECT_FALSE(none.hasBuffer());
}

TEST(DStringDeathTest, EmptyNeedleIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DString s;
  // The pattern is looked for in what the dying child prints to stderr.
  EXPECT_DEATH(s.appendReplaced("abc", "", "x"), "findLen");
}

TEST(DString, MakeValidUtf8) {
  DString good("caf\xC3\xA9");
  int cap = good.capacity();
  EXPECT_FALSE(good.makeValidUtf8());
  EXPECT_EQ(cap, good.capacity());

  // An overlong form, a surrogate and a byte that UTF-8 never uses. The literals are split because
  // a hex escape takes in as many hex digits as follow, so "\xAFb" would be read as one escape.
  DString bad("a\xC0\xAF" "b\xED\xA0\x80" "c\xFF");
  EXPECT_TRUE(bad.makeValidUtf8());
  EXPECT_STREQ("a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD", bad.get());
  // Three letters and three replacement characters of 3 bytes make 12, so the new buffer has 13
  // bytes, not a power of two.
  EXPECT_EQ(bad.length() + 1, bad.capacity());
  bad.append("more");  // growth from the odd capacity still works
  EXPECT_STREQ("a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBDmore", bad.get());
}

TEST(DString, AssignCopiesCapacityAndText) {
  DString a("abc");
  a.reserve(40);
  DString b("zz");
  // The capacity is copied too: 64 from a, although "abc" needs 4 bytes. Assigning a string
  // without a buffer takes b's buffer away.
  b.assign(a);
  EXPECT_STREQ("abc", b.get());
  EXPECT_EQ(64, b.capacity());
  DString empty;
  b.assign(empty);
  EXPECT_FALSE(b.hasBuffer());
}

TEST(DString, Wrap) {
  // A line may be exactly width long, and a word longer than width is not split. The indent goes
  // on lines made by wrapping, not on those that began after a line break in the input. Width
  // counts characters, not bytes: the last case has 6 characters in 11 bytes and fits 6.
  struct Case {
    const char* in;
    int width, indent;
    const char* out;
  } cases[] = {
    {"aaa bbb ccc", 7, 2, "aaa bbb\n  ccc"},
    {"a verylongword b", 5, 0, "a\nverylongword\nb"},
    {"aaa bbb   ", 20, 0, "aaa bbb"},              // trailing spaces vanish
    {"  lead\n  next word", 40, 0, "  lead\n  next word"},
    {"one two\nthree four", 9, 1, "one two\nthree\n four"},
    {"aaaaaaa   \nb", 7, 2, "aaaaaaa\nb"},        // no blank line for spaces
    {"\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9", 6, 0, "\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9"},
  };
  for (const Case& c : cases) {
    DString s(c.in);
    s.wrap(c.width, c.indent);
    EXPECT_STREQ(c.out, s.get()) << c.in;
  }
  DString none;
  none.wrap(5, 0);
  EXPECT_FALSE(none.hasBuffer());
}

TEST(DString, ExpandEnv) {
  setenv("ZZ_TEST_HOME", "/home/me", 1);
  unsetenv("ZZ_TEST_UNSET");
  // ZZ_TEST_HOME has different values here and in the environment, so the result shows which
  // source wins: the map.
  std::map<std::string, std::string> vars{{"name", "val"}, {"ZZ_TEST_HOME", "/mapped"}};
  // Unknown names expand to nothing, a '$' with no name after it is dropped, and an unclosed brace
  // swallows the rest.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
    {"$$", "$"},
    {"${}", "$"},
    {"a$ b", "a b"},
    {"x$", "x"},
    {"${ZZ_TEST_HOME}x", "/home/mex"},
    {"$ZZ_TEST_HOME/x", "/home/me/x"},
    {"[$ZZ_TEST_UNSET]", "[]"},
    {"${unterminated", ""},
    {"$name$name.", "."},  // no map here: both unknown
  };
  for (const Case& c : cases)
    EXPECT_STREQ(c.out, DString::expandEnv(c.in, nullptr, false, true).get()) << c.in;

  EXPECT_STREQ("valval. /mapped",
               DString::expandEnv("$name$name. ${ZZ_TEST_HOME}", &vars, false, true).get());
  // With the last argument false the environment is not consulted, so even a variable that is set
  // counts as unknown.
  EXPECT_STREQ("[]", DString::expandEnv("[$ZZ_TEST_HOME]", nullptr, false, false).get());
  EXPECT_STREQ("", DString::expandEnv(nullptr, nullptr, true, true).get());
  try {
    // The third argument turns an unknown name into an exception.
    DString::expandEnv("ok ${ZZ_TEST_UNSET} no", &vars, true, true);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ("unknown environment variable: ZZ_TEST_UNSET", e.message);
  }
}

TEST(DString, StrFormatAndHandOver) {
  plat::String s = plat::strFormat("%s=%d", "x", 42);
  EXPECT_STREQ("x=42", s.get());
  DString d("abc");
  // The text is handed over, which leaves d without a buffer.
  plat::String t = d.toString();
  EXPECT_STREQ("abc", t.get());
  EXPECT_FALSE(d.hasBuffer());
}
