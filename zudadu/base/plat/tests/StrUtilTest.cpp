/*
 * Pins down the edge cases of the string helpers: null and empty input, bounds, UTF-8 boundaries,
 * tokenising, globbing and hashing. Most tests are tables of input and expected output run through
 * one loop, so a new case is usually one more row. The bounded appends are tried at every buffer
 * size around the text's length, which covers each possible cut position. The tokenisers share a
 * cursor convention: the cursor moves past what was consumed and becomes null once the text is
 * used up.
 */
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/StringSet.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace plat;

TEST(StrUtil, NullSafeLengthsAndCopies) {
  EXPECT_EQ(0, strLen(nullptr));
  EXPECT_EQ(3, strLen("abc"));
  EXPECT_EQ(0, strLenMax(nullptr, 5));
  EXPECT_EQ(0, strLenMax("abc", 0));
  EXPECT_EQ(2, strLenMax("abc", 2));
  EXPECT_EQ(3, strLenMax("abc", 10));
  // A negative maximum means no limit.
  EXPECT_EQ(3, strLenMax("abc", -1));
  EXPECT_TRUE(strDup(nullptr).isNull());
  EXPECT_STREQ("ab", strDup("abc", 2).get());
  EXPECT_TRUE(strDupMalloc(nullptr).isNull());
  EXPECT_STREQ("abc", strDupMalloc("abc").get());

  char buf[4] = "zzz";
  // The result is the full source length, 6, not the 3 characters stored, so a result not below
  // the buffer size tells the caller that the text was cut.
  EXPECT_EQ(6, strCopyBounded(buf, "abcdef", sizeof(buf)));
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ(0, strCopyBounded(buf, nullptr, sizeof(buf)));
  EXPECT_STREQ("", buf);
  EXPECT_EQ(2, strCopyBounded(buf, "ab", 0));  // no room: nothing written
}

TEST(StrUtil, ComparisonsAndSearches) {
  EXPECT_EQ(0, strCmpNullSafe(nullptr, nullptr));
  // Null is distinct from the empty string here and orders before it.
  EXPECT_LT(strCmpNullSafe(nullptr, ""), 0);
  EXPECT_GT(strCmpNullSafe("", nullptr), 0);
  EXPECT_LT(strCmpNullSafe("a", "b"), 0);

  EXPECT_TRUE(strStartsWith("abc", "ab"));
  // A null prefix counts as empty and so matches, while null text starts with nothing but the
  // empty prefix. The suffix checks below follow the same rule.
  EXPECT_TRUE(strStartsWith("abc", nullptr));
  EXPECT_TRUE(strStartsWith(nullptr, ""));
  EXPECT_FALSE(strStartsWith(nullptr, "a"));
  EXPECT_FALSE(strStartsWith("ab", "abc"));
  EXPECT_TRUE(strStartsWithNoCase("ABC", "ab"));
  EXPECT_TRUE(strEndsWith("abc", "bc"));
  EXPECT_TRUE(strEndsWith("abc", nullptr));
  EXPECT_TRUE(strEndsWith(nullptr, ""));
  EXPECT_FALSE(strEndsWith(nullptr, "c"));
  EXPECT_FALSE(strEndsWith("bc", "abc"));
  EXPECT_TRUE(strEndsWithNoCase("file.PNG", ".png"));

  const char* hay = "Hello World";
  EXPECT_EQ(hay + 6, strCaseFind(hay, "wORLD"));
  EXPECT_EQ(hay, strCaseFind(hay, ""));
  EXPECT_EQ(hay, strCaseFind(hay, nullptr));
  EXPECT_EQ(nullptr, strCaseFind((const char*)nullptr, "a"));
  EXPECT_EQ(nullptr, strCaseFind(hay, "xyz"));

  // The second argument is an exclusive end, and null means search up to the terminator. With s +
  // 2 as the end only "ab" is searched, so 'c' is not found.
  EXPECT_TRUE(strHasChar("abc", nullptr, 'c'));
  const char* s = "abc";
  EXPECT_FALSE(strHasChar(s, s + 2, 'c'));
  EXPECT_FALSE(strHasChar(s, s, 'a'));
  EXPECT_FALSE(strHasChar(nullptr, nullptr, 'a'));
  // The terminator is not part of the searched text, so looking for 0 finds nothing.
  EXPECT_FALSE(strHasChar("", nullptr, 0));
}

TEST(StrUtil, NextLineSplitsOnLfAndDropsTheCrBeforeIt) {
  // A CR goes only when an LF directly follows, so "a\rb\r" is one line with both CRs kept. A
  // final LF does not start another empty line. The row with an embedded zero passes its length,
  // because the string would otherwise end at "x".
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n\nc", {"a", "b", "", "c"}},
      {"a\rb\r", {"a\rb"}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    size_t pos = 0;
    std::string_view line;
    while (plat::nextLine(c.text.data(), c.text.size(), pos, line)) got.emplace_back(line);
    EXPECT_EQ(c.lines, got) << c.text;
    // The position must end exactly at the text's size, whether or not the last line had an LF.
    EXPECT_EQ(c.text.size(), pos);
  }
}

TEST(StrUtil, TrimAndRemove) {
  char a[] = " \t\r\n  text  \r\n";
  strTrimRight(a);
  // Each trim touches its own end only: the leading blanks survive until strTrimLeft runs.
  EXPECT_STREQ(" \t\r\n  text", a);
  strTrimLeft(a);
  EXPECT_STREQ("text", a);
  char b[] = "a-b_c-d";
  strRemoveChars(b, "-_");
  EXPECT_STREQ("abcd", b);
  strTrimLeft(nullptr);
  strTrimRight(nullptr);
  strRemoveChars(nullptr, "x");
  EXPECT_FALSE(strHasNonBlank(nullptr));
  EXPECT_FALSE(strHasNonBlank(" \t\r\n"));
  EXPECT_TRUE(strHasNonBlank(" x "));
}

TEST(StrUtil, Fnv1a) {
  EXPECT_EQ(0xe71fa2190541574bull, strHashFnv1a("abc"));
  // With no bytes to mix in, the hash stays at its starting value, and null hashes like the empty
  // string.
  EXPECT_EQ(0xcbf29ce484222325ull, strHashFnv1a(""));
  EXPECT_EQ(0xcbf29ce484222325ull, strHashFnv1a(nullptr));
}

TEST(StrUtil, BoundedAppendsNeverSplitACharacter) {
  // "é" is C3 A9, "€" is E2 82 AC, "😀" is F0 9F 98 80. For every buffer size
  // the result is a prefix of whole characters and valid UTF-8.
  const char* src = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  size_t srcLen = strlen(src);
  // The text has 11 bytes, so sizes run from room for the terminator alone to more than enough. At
  // size 5 four bytes are free: "a" and the two-byte character take 3, and the next character
  // needs 3 more, so the result stops at 3 bytes.
  for (size_t size = 1; size <= srcLen + 3; size++) {
    // The filler leaves no stray zero byte that could stand in for a missing terminator.
    std::vector<char> buf(size, 'Q');
    buf[0] = 0;
    strCatBounded(buf.data(), size, src);
    EXPECT_TRUE(isValidUtf8(buf.data())) << size;
    EXPECT_EQ(0, strncmp(buf.data(), src, strlen(buf.data()))) << size;
    EXPECT_LT(strlen(buf.data()), size);

    std::vector<char> pbuf(size, 'Q');
    pbuf[0] = 0;
    strCatPrintf(pbuf.data(), size, "%s", src);
    // The formatted append must cut at the same place as the plain one.
    EXPECT_STREQ(buf.data(), pbuf.data()) << size;
  }
  char buf[8] = "ab";
  // Of 8 bytes, "ab" and the terminator take 3. The first character uses 3 of the 5 left, and the
  // second does not fit in the remaining 2.
  strCatBounded(buf, sizeof(buf), "\xE2\x82\xAC\xE2\x82\xAC");  // room for one
  EXPECT_STREQ("ab\xE2\x82\xAC", buf);
  // The last argument limits how many source bytes are taken, so only "x" is added although the
  // buffer is nearly full anyway.
  strCatBounded(buf, sizeof(buf), "xyz", 1);
  EXPECT_STREQ("ab\xE2\x82\xACx", buf);
  strCatBounded(buf, sizeof(buf), nullptr);
  EXPECT_STREQ("ab\xE2\x82\xACx", buf);

  char fixed[16] = "";
  strCatFixed(fixed, "%d", 8080);
  strCatFixed(fixed, ":%s", "a very long tail");
  // The 16-byte array holds 15 characters and the terminator, so the second append is cut after
  // "lon".
  EXPECT_STREQ("8080:a very lon", fixed);
}

TEST(StrUtil, MessagesCutAtAWordAndMarked) {
  const std::string mark = "\xE2\x80\xA6";
  const std::string reason = "/home/u is writable by other users (mode 0777)";
  // The size covers the text already there, the kept part, the 3-byte mark and the terminator. For
  // "abc def ghi" with size 11, 10 bytes are usable and 7 remain beside the mark, which is just
  // "abc def". When even the mark does not fit, as with 2 free bytes after "abcd", the text is cut
  // without one.
  struct Case {
    const char* what;
    std::string before;  // already in the buffer
    std::string src;
    size_t size;
    std::string want;
  } cases[] = {
    {"fits whole", "", reason, reason.size() + 1, reason},
    {"fits after what is there", "x: ", "a b", 7, "x: a b"},
    {"cut inside \"(mode\": that word goes", "", reason, reason.size() - 6,
     "/home/u is writable by other users" + mark},
    {"cut on a blank: the blank goes", "", "abc def ghi", 8 + mark.size(), "abc def" + mark},
    {"cut inside a word after what is there", "Error: ", "one two three", 7 + 10 + 1,
     "Error: one two" + mark},
    {"one word longer than the room: a character boundary", "", std::string(20, 'x'),
     10 + mark.size() + 1, std::string(10, 'x') + mark},
    {"a word of two-byte characters cut between them", "",
     "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 5 + mark.size() + 1, "\xC3\xA9\xC3\xA9" + mark},
    {"no room for the mark: a plain cut", "abcd", "efgh", 7, "abcdef"},
    {"null", "ab", "", 8, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> buf(c.size, 'Q');
    memcpy(buf.data(), c.before.c_str(), c.before.size() + 1);
    // An empty source in the table stands for a null argument.
    strCatCutAtWord(buf.data(), c.size, c.src.empty() ? nullptr : c.src.c_str());
    EXPECT_EQ(c.want, buf.data());
    EXPECT_LT(strlen(buf.data()), c.size);
    EXPECT_TRUE(isValidUtf8(buf.data()));
  }
  // Every size of the wizard's refusal text: valid UTF-8, whole words of
  // the text and the mark when cut.
  const std::string refusal = "No private folder to run the program from: /h\xC3\xA9/.local/share "
                              "does not let programs run (noexec); the program's own path: /tmp "
                              "is writable by other users (mode 1777)";
  for (size_t size = 1; size <= refusal.size() + 1; size++) {
    std::vector<char> buf(size, 'Q');
    buf[0] = 0;
    strCatCutAtWord(buf.data(), size, refusal.c_str());
    std::string got = buf.data();
    ASSERT_TRUE(isValidUtf8(got.c_str())) << size;
    ASSERT_LT(got.size(), size);
    if (size == refusal.size() + 1) {
      EXPECT_EQ(refusal, got);
    } else if (size > mark.size() + 3) {
      // Smaller sizes are checked only for valid UTF-8 and length, since there may be no room for
      // both a word and the mark.
      ASSERT_GE(got.size(), mark.size()) << size;
      ASSERT_EQ(mark, got.substr(got.size() - mark.size())) << size << ": " << got;
      std::string kept = got.substr(0, got.size() - mark.size());
      ASSERT_EQ(0u, refusal.compare(0, kept.size(), kept)) << size;
      // Ends a word, unless the first word alone is longer than the room.
      if (kept.size() && refusal.find(' ') < size - 1 - mark.size()) {
        // The first character left out must be a blank. At size 7, 3 bytes remain beside the mark:
        // "No " is cut back to "No", and a blank follows it in the full text.
        EXPECT_EQ(' ', refusal[kept.size()]) << size << ": " << got;
      }
    }
  }
}

TEST(StrUtil, FixTruncationOnlyCutsIncompleteSequences) {
  struct Case {
    const char* in;  // the terminator is the last byte
    // Size of the data including its terminator, so "ab" plus a lone lead byte gives 4.
    size_t n;
    const char* out;
  } cases[] = {
    {"ab\xC3", 4, "ab"},             // lone 2-byte lead
    {"ab\xE2\x82", 5, "ab"},         // 3-byte sequence missing one
    {"\xF0\x9F\x98", 4, ""},          // 4-byte sequence missing one
    {"ab\xC3\xA9", 5, "ab\xC3\xA9"},  // complete: untouched
    {"ab\x82\x82", 5, "ab\x82\x82"},  // stray continuation bytes: untouched
    {"a", 2, "a"},
  };
  for (const Case& c : cases) {
    char buf[16];
    memcpy(buf, c.in, c.n);
    buf[c.n - 1] = 0;
    utf8FixTruncation(buf, c.n);
    EXPECT_STREQ(c.out, buf);
  }
}

TEST(StrUtil, CatChars) {
  char buf[8] = "a";
  // "a", two 3-byte characters and the terminator fill all 8 bytes, so the third repeat is dropped
  // whole.
  strCatChars(buf, sizeof(buf), 0x20AC, 3);  // only two fit with the NUL
  EXPECT_STREQ("a\xE2\x82\xAC\xE2\x82\xAC", buf);
  strCatChars(buf, sizeof(buf), 0x20AC, 1);  // none fits
  EXPECT_STREQ("a\xE2\x82\xAC\xE2\x82\xAC", buf);
  char small[4] = "";
  strCatChars(small, sizeof(small), 'x', 10);
  EXPECT_STREQ("xxx", small);
  // 0x110000 is one past the last Unicode code point. It is rejected even though small is already
  // full and nothing could be written.
  EXPECT_THROW(strCatChars(small, sizeof(small), 0x110000, 1), Exception);
}

namespace {
// Runs a tokeniser over a copy of text and collects the tokens ("<null>"
// never appears: tokens are never null until the end).
template <typename F>
std::vector<std::string> tokens(const char* text, F next) {
  // The tokenisers take a char** into writable text, so a literal has to be copied first.
  std::string copy(text);
  char* cursor = copy.data();
  std::vector<std::string> out;
  while (cursor) {
    char* t = next(&cursor);
    // When empty tokens are skipped, text such as ",,," starts with a non-null cursor yet yields
    // no token, so the null result must end the loop as well.
    if (!t) break;
    out.push_back(t);
  }
  return out;
}
using V = std::vector<std::string>;
} // namespace

TEST(StrUtil, Tokenisers) {
  // The last argument decides about empty tokens: false keeps them, so "a," gives "a" and "",
  // while true drops them at the start, in the middle and at the end.
  auto plain = [](char** c) { return strToken(c, ',', false); };
  auto skip = [](char** c) { return strToken(c, ',', true); };
  EXPECT_EQ((V{"a", "", "b"}), tokens("a,,b", plain));
  EXPECT_EQ((V{"a", "b"}), tokens("a,,b", skip));
  EXPECT_EQ((V{"", "a"}), tokens(",a", plain));
  EXPECT_EQ((V{"a", ""}), tokens("a,", plain));
  EXPECT_EQ((V{""}), tokens("", plain));
  EXPECT_EQ((V{}), tokens("", skip));
  EXPECT_EQ((V{}), tokens(",,,", skip));
  EXPECT_EQ((V{"a", "b"}), tokens(",,a,,b,,", skip));

  auto str = [](char** c) { return strTokenStr(c, "::", false); };
  // Only the whole separator splits, so the single colon in "b:c" stays, and the four colons in a
  // row enclose one empty token.
  EXPECT_EQ((V{"a", "b:c", "", "d"}), tokens("a::b:c::::d", str));
  auto strSkip = [](char** c) { return strTokenStr(c, "::", true); };
  EXPECT_EQ((V{"a", "b:c", "d"}), tokens("::a::b:c::::d::", strSkip));

  std::string text = "k=v;w";
  char* cursor = text.data();
  // Starts with a value that is no separator, so each call must be seen to overwrite it. Zero at
  // the end means that the text ran out rather than that a separator was met.
  char found = 'x';
  EXPECT_STREQ("k", strTokenAny(&cursor, "=;", &found, false));
  EXPECT_EQ('=', found);
  EXPECT_STREQ("v", strTokenAny(&cursor, "=;", &found, false));
  EXPECT_EQ(';', found);
  EXPECT_STREQ("w", strTokenAny(&cursor, "=;", &found, false));
  EXPECT_EQ(0, found);
  EXPECT_EQ(nullptr, cursor);
  EXPECT_EQ(nullptr, strTokenAny(&cursor, "=;", &found, false));
}

TEST(StrUtil, SplitLastAndSkips) {
  std::string path = "/usr/lib/file.so";
  char* cursor = path.data();
  // The part after the last separator is returned and the cursor keeps the part before it, without
  // the separator. If there is none, the whole text is returned and the cursor becomes null, so a
  // further call returns null.
  EXPECT_STREQ("file.so", strSplitLast(&cursor, '/'));
  EXPECT_STREQ("/usr/lib", cursor);
  std::string word = "plain";
  cursor = word.data();
  EXPECT_STREQ("plain", strSplitLast(&cursor, '/'));
  EXPECT_EQ(nullptr, cursor);
  EXPECT_EQ(nullptr, strSplitLast(&cursor, '/'));

  std::string s = "  \tx y";
  cursor = s.data();
  strSkipChars(&cursor, " \t");
  EXPECT_STREQ("x y", cursor);
  std::string blanks = "   ";
  cursor = blanks.data();
  strSkipChars(&cursor, " ");
  // Skipping everything leaves null rather than an empty string, the same end signal that the
  // tokenisers give.
  EXPECT_EQ(nullptr, cursor);

  std::string rep = "ababX";
  cursor = rep.data();
  // A count of -1 skips every leading repeat; the call below stops after 2 at most.
  strSkipStr(&cursor, "ab", -1);
  EXPECT_STREQ("X", cursor);
  std::string only = "abab";
  cursor = only.data();
  strSkipStr(&cursor, "ab", 2);
  EXPECT_EQ(nullptr, cursor);
}

TEST(StrUtil, StringSetsAndVectors) {
  // Duplicates collapse and the set is ordered, so "b,a,b" gives 2 entries with "a" first.
  StringSet set("b,a,b", ',');
  ASSERT_EQ(2u, set.size());
  EXPECT_STREQ("a", set.begin()->get());
  EXPECT_TRUE(set.contains("b"));
  EXPECT_FALSE(set.contains(nullptr));
  // Null text gives no entries, but the empty string gives one empty entry, just as "x,,y" gives
  // three.
  EXPECT_EQ(0u, StringSet(nullptr, ',').size());
  StringSet empty("", ',');
  ASSERT_EQ(1u, empty.size());
  EXPECT_TRUE(empty.contains(""));
  StringSet items("x,,y", ',');
  EXPECT_EQ(3u, items.size());
  // insert reports whether the entry was new. Null is an entry of its own, separate from the empty
  // one that "x,,y" put in.
  EXPECT_TRUE(items.insert(nullptr));
  EXPECT_FALSE(items.insert(nullptr));
  EXPECT_TRUE(items.begin()->isNull());  // null orders first
  EXPECT_TRUE(items.erase("x"));
  EXPECT_FALSE(items.erase("x"));

  std::vector<String> vec;
  addUniqueString(vec, "a");
  addUniqueString(vec, "a");
  addUniqueString(vec, nullptr);
  addUniqueString(vec, nullptr);
  addUniqueString(vec, "b");
  // Null is also kept just once, which leaves "a", null and "b" in order of arrival.
  ASSERT_EQ(3u, vec.size());
  EXPECT_TRUE(vec[1].isNull());

  const char* arr[] = {"x", nullptr, "z"};
  std::vector<String> copies = strVectorFromArray(3, arr);
  ASSERT_EQ(3u, copies.size());
  EXPECT_STREQ("x", copies[0].get());
  // The strings are copied, not pointed to, while a null element stays null.
  EXPECT_NE(arr[0], copies[0].get());
  EXPECT_TRUE(copies[1].isNull());
}

TEST(StrUtil, Glob) {
  // The pattern must cover the whole text, and a star also matches nothing. The row with five
  // stars has no "b" in its long text, so a matcher that retried every placement of every star
  // would take extremely long to say no.
  struct Case {
    const char* pattern;
    const char* text;
    bool cs, match;
  } cases[] = {
    {"*", "", true, true},
    {"*", "anything", true, true},
    {"", "", true, true},
    {"", "a", true, false},
    {"a*c", "abbbc", true, true},
    {"a*c", "abbbd", true, false},
    {"*.png", "icon.PNG", true, false},
    {"*.png", "icon.PNG", false, true},
    {"a**b*", "ab", true, true},
    {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true, false},
    {"a?c", "abc", true, false},  // '?' is an ordinary byte
    {"a?c", "a?c", true, true},
    {"abc", "ab", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.match, globMatch(c.pattern, c.text, c.cs)) << c.pattern << " " << c.text;
  EXPECT_TRUE(globMatch(nullptr, nullptr));
}

TEST(StrUtil, SecretHelpers) {
  unsigned char buf[5] = {1, 2, 3, 4, 5};
  secureZero(buf, 4);
  // The OR is zero only if all four bytes are. The fifth lies outside the given length and must
  // survive.
  EXPECT_EQ(0, buf[0] | buf[1] | buf[2] | buf[3]);
  EXPECT_EQ(5, buf[4]);
  secureZero(nullptr, 3);
  EXPECT_TRUE(memEqualConstTime("abcd", "abcd", 4));
  EXPECT_FALSE(memEqualConstTime("abcd", "abcx", 4));
  // A difference in the first byte counts as much as one in the last. Only the results are checked
  // here, not the timing.
  EXPECT_FALSE(memEqualConstTime("xbcd", "abcd", 4));
  EXPECT_TRUE(memEqualConstTime("a", "b", 0));
}
