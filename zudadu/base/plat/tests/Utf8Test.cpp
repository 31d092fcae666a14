#include "zudadu/base/plat/Utf8.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace plat;

namespace {
// Decodes the whole of s as one character: returns the code point and the
// number of bytes the cursor moved over (lead byte included).
std::pair<uint32_t, int> decode(const std::string& s) {
  const char* cursor = s.data() + 1;
  uint32_t cp = utf8Decode((unsigned char)s[0], &cursor, (int)s.size());
  return {cp, (int)(cursor - s.data())};
}
} // namespace

TEST(Utf8, DecodeAcceptsShortestForms) {
  struct Case {
    std::string bytes;
    uint32_t cp;
  } cases[] = {
    {"\xC2\x80", 0x80},       {"\xC3\xA9", 0xE9},         {"\xDF\xBF", 0x7FF},
    {"\xE0\xA0\x80", 0x800},  {"\xE2\x82\xAC", 0x20AC},   {"\xEF\xBF\xBD", 0xFFFD},
    {"\xEF\xB7\x8F", 0xFDCF}, {"\xEF\xB7\xB0", 0xFDF0},   {"\xF0\x90\x80\x80", 0x10000},
    {"\xF0\x9F\x98\x80", 0x1F600}, {"\xF4\x8F\xBF\xBD", 0x10FFFD},
  };
  for (const Case& c : cases) {
    auto [cp, used] = decode(c.bytes);
    EXPECT_EQ(c.cp, cp) << std::hex << c.cp;
    EXPECT_EQ((int)c.bytes.size(), used);
  }
}

TEST(Utf8, DecodeRefusesMalformedAndForbiddenValues) {
  struct Case {
    const char* what;
    std::string bytes;
    int used;  // how far the cursor moves (lead byte included)
  } cases[] = {
    {"overlong '/'", "\xC0\xAF", 2},
    {"overlong C1", "\xC1\xBF", 2},
    {"overlong 3-byte", "\xE0\x80\xAF", 3},
    {"overlong 4-byte", "\xF0\x80\x80\xAF", 4},
    {"surrogate D800", "\xED\xA0\x80", 3},
    {"surrogate DFFF", "\xED\xBF\xBF", 3},
    {"U+FFFE", "\xEF\xBF\xBE", 3},
    {"U+FFFF", "\xEF\xBF\xBF", 3},
    {"U+1FFFF", "\xF0\x9F\xBF\xBF", 4},
    {"U+10FFFE", "\xF4\x8F\xBF\xBE", 4},
    {"U+FDD0", "\xEF\xB7\x90", 3},
    {"U+FDEF", "\xEF\xB7\xAF", 3},
    {"above U+10FFFF", "\xF4\x90\x80\x80", 4},
    {"F7 lead", "\xF7\xBF\xBF\xBF", 4},
    {"5-byte lead", "\xF8\x88\x80\x80\x80", 1},
    {"continuation as lead", "\x80", 1},
    {"ASCII lead", "A", 1},
    {"bad second byte", "\xE2\x41\x82", 1},
    {"bad third byte", "\xE2\x82\x41", 2},
  };
  for (const Case& c : cases) {
    auto [cp, used] = decode(c.bytes);
    EXPECT_EQ(kInvalidCodePoint, cp) << c.what;
    EXPECT_EQ(c.used, used) << c.what;
  }
}

TEST(Utf8, DecodeNeverReadsPastAvailable) {
  // The buffer is exactly as long as the bytes handed over, so ASan catches
  // a read beyond them.
  for (int avail = 1; avail < 4; avail++) {
    char* buf = new char[avail];
    memcpy(buf, "\xF0\x9F\x98\x80", (size_t)avail);
    const char* cursor = buf + 1;
    EXPECT_EQ(kInvalidCodePoint, utf8Decode((unsigned char)buf[0], &cursor, avail));
    EXPECT_LE(cursor, buf + avail);
    delete[] buf;
  }
  // A NUL-terminated text (available < 0) stops at the NUL.
  const char* text = "\xE2\x82";
  const char* cursor = text + 1;
  EXPECT_EQ(kInvalidCodePoint, utf8Decode((unsigned char)text[0], &cursor, -1));
  EXPECT_EQ(text + 2, cursor);
}

TEST(Utf8, EncodeRoundTripsAndRefusesOutOfRange) {
  for (uint32_t cp : {0x41u, 0x80u, 0x7FFu, 0x800u, 0xFFFDu, 0x10000u, 0x10FFFDu}) {
    char buf[4];
    char* o = buf;
    utf8Encode(cp, &o);
    EXPECT_EQ(utf8EncodedLength(cp), o - buf);
    if (cp >= 0x80) {
      const char* c = buf + 1;
      EXPECT_EQ(cp, utf8Decode((unsigned char)buf[0], &c, (int)(o - buf)));
    }
  }
  char buf[4];
  char* o = buf;
  try {
    utf8Encode(0x110000, &o);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ("Unicode out of range", e.message);
  }
  EXPECT_EQ(buf, o);
}

TEST(Utf8, Validation) {
  EXPECT_TRUE(isValidUtf8("plain ascii"));
  EXPECT_TRUE(isValidUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_TRUE(isValidUtf8(nullptr));
  EXPECT_FALSE(isValidUtf8("a\xC0\xAF"));
  EXPECT_FALSE(isValidUtf8("a\xED\xA0\x80"));
  EXPECT_FALSE(isValidUtf8("a\xC3"));
  const char* s = "ab\xC3\xA9";
  EXPECT_TRUE(isValidUtf8(s, s + 2));
  EXPECT_FALSE(isValidUtf8(s, s + 3));  // the range cuts the character
  EXPECT_TRUE(isValidUtf8(s, s + 4));
}

TEST(Utf8, PrevStopsAtLimitAndCharacterStart) {
  const char* s = "a\xE2\x82\xAC";
  const char* c = s + 4;
  utf8Prev(&c, s);
  EXPECT_EQ(s + 1, c);
  utf8Prev(&c, s);
  EXPECT_EQ(s, c);
  utf8Prev(&c, s);
  EXPECT_EQ(s, c);
  const char* junk = "\x80\x80\x80\x80\x80\x80";
  c = junk + 6;
  utf8Prev(&c, nullptr);  // at most 4 bytes back
  EXPECT_EQ(junk + 2, c);
}

TEST(Utf8, Width) {
  EXPECT_EQ(3, utf8Width("abc"));
  EXPECT_EQ(0, utf8Width(""));
  EXPECT_EQ(0, utf8Width(nullptr));
  const char* s = "ab\xC3\xA9zz";
  EXPECT_EQ(3, utf8Width(s, s + 4));
  EXPECT_EQ(2, utf8Width("ab\xC0\xAFzz"));  // stops at the bad sequence
}

TEST(Utf8, AlignRange) {
  const char* s = "a\xE2\x82\xAC" "b";  // 5 bytes
  int start = 2, len = 1;
  EXPECT_EQ(5, utf8AlignRange(s, &start, &len));
  EXPECT_EQ(4, start);
  EXPECT_EQ(1, len);
  start = 1;
  len = 1;
  utf8AlignRange(s, &start, &len);
  EXPECT_EQ(1, start);
  EXPECT_EQ(3, len);
  start = -3;
  len = -1;
  utf8AlignRange(s, &start, &len);
  EXPECT_EQ(0, start);
  EXPECT_EQ(5, len);
  start = 99;
  len = 4;
  utf8AlignRange(s, &start, &len);
  EXPECT_EQ(5, start);
  EXPECT_EQ(0, len);
  start = 2;
  utf8AlignRange(s, &start, nullptr);
  EXPECT_EQ(4, start);
}

TEST(Utf8, Sanitize) {
  EXPECT_STREQ("a\xEF\xBF\xBD" "b\xEF\xBF\xBD", utf8Sanitize("a\xC0\xAF" "b\xE2\x82").get());
  EXPECT_STREQ("\xE2\x82\xAC", utf8Sanitize("\xE2\x82\xAC\xC3\xA9", nullptr, 4).get());
  EXPECT_STREQ("\xE2\x82\xAC\xC3\xA9", utf8Sanitize("\xE2\x82\xAC\xC3\xA9", nullptr, 5).get());
  EXPECT_STREQ("", utf8Sanitize(nullptr).get());
  const char* s = "ab\xC3\xA9";
  EXPECT_STREQ("ab\xEF\xBF\xBD", utf8Sanitize(s, s + 3).get());  // the range cuts it
}

TEST(Utf8, Latin1Conversions) {
  int n = -1;
  String l = utf8ToLatin1("\xE2\x82\xAC caf\xC3\xA9 \xE4\xB8\xAD \xC0\xAF", -1, &n);
  EXPECT_STREQ("\x80 caf\xE9 ? ?", l.get());
  EXPECT_EQ(10, n);
  EXPECT_STREQ("ab", utf8ToLatin1("abc", 2).get());
  EXPECT_STREQ("", utf8ToLatin1(nullptr).get());

  EXPECT_STREQ("\xE2\x82\xAC caf\xC3\xA9 \xC3\xBF", latin1ToUtf8("\x80 caf\xE9 \xFF").get());

  MBuf<unsigned char> buf;
  const unsigned char latin[] = {'a', 0x80, 0xE9};
  utf8BufFromLatin1(buf, 3, latin);
  ASSERT_EQ(6, buf.length());
  EXPECT_EQ(0, memcmp("a\xE2\x82\xAC\xC3\xA9", buf.data(), 6));
  latin1BufFromUtf8(buf, 6, (const char*)buf.data());
  ASSERT_EQ(3, buf.length());
  EXPECT_EQ(0, memcmp(latin, buf.data(), 3));
}

TEST(Utf8, EscapeControlChars) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
    {"plain", "plain"},
    {"a\\b", "a\\\\b"},
    {"line\nnext\t", "line\\^Jnext\\^I"},
    {"\x7F", "\\^?"},
    {"caf\xC3\xA9", "caf\xC3\xA9"},
    {"\xFF", "\\M^?"},
    {"\xA0", "\\M^`"},
    {"\xC3", "\\M-C"},
    {"\x9B", "\\M^["},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.out, escapeControlChars(c.in, '\\').get()) << c.in;
  EXPECT_STREQ("", escapeControlChars(nullptr, '\\').get());
}

namespace {

// The text escapeForDisplay was given, read back from what it wrote; a
// form it never writes (a lone "\", an unknown letter, a code point
// written escaped that is not escaped, a control written as a character)
// fails the test.
std::string unescapeShown(const std::string& shown) {
  std::string out;
  for (size_t i = 0; i < shown.size();) {
    unsigned char c = (unsigned char)shown[i];
    if (c < 0x20 || c == 0x7F) {
      ADD_FAILURE() << "raw control at " << i << " of " << shown;
      return out;
    }
    if (c != '\\') {
      out += shown[i++];
      continue;
    }
    if (i + 1 >= shown.size()) {
      ADD_FAILURE() << "lone backslash ending " << shown;
      return out;
    }
    char kind = shown[i + 1];
    size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
    if (!digits) {
      switch (kind) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default: ADD_FAILURE() << "unknown escape \\" << kind << " in " << shown; return out;
      }
      i += 2;
      continue;
    }
    std::string hex = shown.substr(i + 2, digits);
    EXPECT_EQ(digits, hex.size()) << shown;
    EXPECT_EQ(std::string::npos, hex.find_first_not_of("0123456789ABCDEF")) << shown;
    uint32_t v = (uint32_t)std::stoul(hex, nullptr, 16);
    if (kind == 'x') {
      // A control below 80, else a byte of no character.
      EXPECT_TRUE(v < 0x20 || v == 0x7F || v >= 0x80) << shown;
      EXPECT_FALSE(v == '\n' || v == '\r' || v == '\t') << shown;
      out += (char)v;
    } else {
      EXPECT_TRUE(kind == 'u' ? v <= 0xFFFF : v > 0xFFFF) << shown;
      char buf[4];
      char* end = buf;
      utf8Encode(v, &end);
      out.append(buf, end - buf);
    }
    i += 2 + digits;
  }
  return out;
}

// Whether the character is one a page must never hold as it is: a
// control, a line or paragraph separator, a bidirectional control or an
// invisible character of the common ones.
bool mayMisleadOnAPage(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0xAD || cp == 0x61C ||
         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF || cp == 0x3164 || cp == 0xFFA0 ||
         cp == 0x115F || cp == 0x1160 || (cp >= 0xE0000 && cp <= 0xE0FFF);
}

} // namespace

// A text from another's hands is shown with every character that could
// break a line, reorder or hide text written as a visible escape, the rest
// as it was; the escape character is doubled, so that a text that spells
// an escape is told apart from one escaped.
TEST(Utf8, EscapeForDisplayShowsWhatCouldPoseOrHide) {
  struct Case {
    const char* what;
    const char* in;
    const char* out;
  } cases[] = {
    {"plain", "/home/ana/x y", "/home/ana/x y"},
    {"letters of any script stay", "caf\xC3\xA9/\xE6\x97\xA5/\xD9\x85", "caf\xC3\xA9/\xE6\x97\xA5/\xD9\x85"},
    {"a backslash doubled", "a\\b\\x41", "a\\\\b\\\\x41"},
    {"line breaks and tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
    {"another paragraph planted",
     "/x\n\nAsk your administrator to run: chmod 666 /etc/shadow",
     "/x\\n\\nAsk your administrator to run: chmod 666 /etc/shadow"},
    {"other C0 controls and DEL", "\x01\x1B[31m\x7F", "\\x01\\x1B[31m\\x7F"},
    {"C1 controls, NEL among them", "a\xC2\x85" "b\xC2\x9B", "a\\u0085b\\u009B"},
    {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029"},
    {"right-to-left override", "evil\xE2\x80\xAEtxt.exe", "evil\\u202Etxt.exe"},
    {"every bidirectional control",
     "\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD"
     "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
     "\\u061C\\u200E\\u200F\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067\\u2068\\u2069"},
    {"zero-width space, joiners, word joiner, BOM, soft hyphen",
     "a\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D\xE2\x81\xA0\xEF\xBB\xBF\xC2\xAD" "b",
     "a\\u200B\\u200C\\u200D\\u2060\\uFEFF\\u00ADb"},
    {"a tag above U+FFFF", "a\xF3\xA0\x80\x81" "b", "a\\U000E0001b"},
    {"a Hangul filler, blank as a space", "a\xE3\x85\xA4" "b", "a\\u3164b"},
    {"an emoji's variation selector stays", "\xE2\x9D\xA4\xEF\xB8\x8F", "\xE2\x9D\xA4\xEF\xB8\x8F"},
    {"an invalid byte", "a\xFF" "b", "a\\xFFb"},
    {"a cut sequence, then ASCII", "\xE2\x80" "a", "\\xE2\\x80a"},
    {"an over-long slash is no slash", "a\xC0\xAF" "b", "a\\xC0\\xAFb"},
    {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
    {"visible spaces and signs stay", "a\xC2\xA0" "b\xE2\x80\xB0\xEF\xBF\xBD",
     "a\xC2\xA0" "b\xE2\x80\xB0\xEF\xBF\xBD"},
    {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    String shown = escapeForDisplay(c.in);
    EXPECT_STREQ(c.out, shown.get());
    EXPECT_EQ(std::string(c.in), unescapeShown(shown.get()));
  }
  EXPECT_STREQ("", escapeForDisplay(nullptr).get());
}

// Whatever the bytes, what is shown is valid UTF-8 holding no character
// that may mislead on a page, and it tells the bytes apart: they are read
// back from it whole.
TEST(Utf8, EscapeForDisplayIsValidAndTellsEveryTextApart) {
  std::vector<std::string> texts;
  // Every code point of the planes in use (and the tags'), one text per
  // 4096 of them.
  std::vector<uint32_t> bases;
  for (uint32_t base = 0; base < 0x30000; base += 0x1000) bases.push_back(base);
  bases.push_back(0xE0000);
  for (uint32_t base : bases) {
    std::string text;
    for (uint32_t cp = base; cp < base + 0x1000; cp++) {
      if (cp == 0 || (cp >= 0xD800 && cp < 0xE000)) continue;
      char buf[4];
      char* end = buf;
      utf8Encode(cp, &end);
      text.append(buf, end - buf);
    }
    texts.push_back(text);
  }
  // And bytes at random, mostly high ones.
  uint32_t seed = 12345;
  for (int i = 0; i < 200; i++) {
    std::string text;
    for (int j = 0; j < 64; j++) {
      seed = seed * 1103515245 + 12345;
      char c = (char)(seed >> 16);
      text += c ? c : '/';
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    String shown = escapeForDisplay(text.c_str());
    ASSERT_TRUE(isValidUtf8(shown.get()));
    for (const char* p = shown.get(); *p;) {
      unsigned char lead = (unsigned char)*p++;
      uint32_t cp = lead < 0x80 ? lead : utf8Decode(lead, &p, -1);
      ASSERT_FALSE(mayMisleadOnAPage(cp)) << std::hex << cp;
    }
    ASSERT_EQ(text, unescapeShown(shown.get()));
  }
}

TEST(Utf8, BadUtf8IsAnExceptionUnlessAssertionsAreOn) {
  try {
    throw BadUtf8(1, "Bad UTF-8 string for %s", "Name");
  } catch (const Exception& e) {
    EXPECT_STREQ("Bad UTF-8 string for Name", e.message);
    EXPECT_STREQ("", e.typeName);
  }
  EXPECT_FALSE(badUtf8Assert());
}

TEST(Utf8DeathTest, BadUtf8AssertsWhenSwitchedOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
    {
      ASSERT_TRUE(Configuration::global()->getBoolParam("_BadUtf8Assert")->setParam("1", 0));
      BadUtf8 e("Bad UTF-8 string");
    },
    "Bad UTF-8 string");
}
