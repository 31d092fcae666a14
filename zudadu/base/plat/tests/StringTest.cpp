/*
 * Checks the ownership rules of the string and buffer types: which operations copy, which take
 * over a pointer, and what a moved-from or null object looks like. The string's in-place edits are
 * covered as well, with non-ASCII bytes expected to pass through unchanged.
 */
#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/strUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using plat::MBuf;
using plat::String;

TEST(String, AssignCopiesAndNullStaysNull) {
  String s("abcdef", 3);
  EXPECT_STREQ("abc", s.get());
  s.assign(nullptr);
  EXPECT_TRUE(s.isNull());
  EXPECT_STREQ("", s.c_str());
  // The length is only an upper limit: the text ends at the first zero byte.
  s.assign("a\0b", 5);
  EXPECT_STREQ("a", s.get());
  String t = s;
  EXPECT_STREQ("a", t.get());
  EXPECT_NE(s.get(), t.get());
  String u = std::move(t);
  EXPECT_TRUE(t.isNull());
  EXPECT_STREQ("a", u.get());
}

TEST(String, CaseChanges) {
  String s("Hello, World \xC3\xA9");
  s.toUpperAscii();
  EXPECT_STREQ("HELLO, WORLD \xC3\xA9", s.get());
  s.toLowerAscii();
  EXPECT_STREQ("hello, world \xC3\xA9", s.get());
  s.toUpper();  // C locale: only ASCII changes
  EXPECT_STREQ("HELLO, WORLD \xC3\xA9", s.get());
  s.toLower();
  EXPECT_STREQ("hello, world \xC3\xA9", s.get());
}

TEST(String, InsertEvery) {
  // The separator goes between groups of n characters, never after the last, so 8 characters in
  // fours get one. With n of 0 the text is unchanged.
  struct Case {
    const char* in;
    int n;
    const char* out;
  } cases[] = {
    {"abcdefgh", 4, "abcd-efgh"},
    {"abcdefghi", 4, "abcd-efgh-i"},
    {"abc", 1, "a-b-c"},
    {"abc", 0, "abc"},
    {"", 3, ""},
  };
  for (const Case& c : cases) {
    String s(c.in);
    EXPECT_STREQ(c.out, s.insertEvery('-', c.n).get()) << c.in << " " << c.n;
  }
  String null;
  EXPECT_TRUE(null.insertEvery('-', 2).isNull());
}

TEST(MBuf, ConstructionAndAdoption) {
  unsigned char src[3] = {1, 2, 3};
  MBuf<unsigned char> copy(3, src, false);
  EXPECT_EQ(3, copy.length());
  EXPECT_NE(src, copy.data());
  EXPECT_EQ(0, memcmp(src, copy.data(), 3));

  // A negative length counts as 0, and copying nothing leaves a null pointer.
  MBuf<unsigned char> empty(-4, src, false);
  EXPECT_EQ(0, empty.length());
  EXPECT_EQ(nullptr, empty.data());

  unsigned char* heap = (unsigned char*)malloc(2);
  MBuf<unsigned char> adopted(-1, heap, true);
  EXPECT_EQ(0, adopted.length());
  // Adoption keeps the pointer even when the length is clamped to 0.
  EXPECT_EQ(heap, adopted.data());

  unsigned char* other = (unsigned char*)malloc(5);
  adopted.adopt(5, other);
  EXPECT_EQ(5, adopted.length());
  adopted.adopt(-3, nullptr);
  EXPECT_EQ(0, adopted.length());
  EXPECT_EQ(nullptr, adopted.data());

  MBuf<unsigned char> moved(std::move(copy));
  EXPECT_EQ(3, moved.length());
  EXPECT_EQ(0, copy.length());
}
