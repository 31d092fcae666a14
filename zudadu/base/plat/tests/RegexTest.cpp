/*
 * Runs regular expressions through compiling, searching, group capture, replacing, splitting and
 * escaping, and compares exact results. Small helpers compile a pattern, do one operation and turn
 * the outcome into text, so that tables of cases can be checked as plain strings: an error becomes
 * its message, a match its byte offsets, split pieces a bracketed list. The tests share no state,
 * so they can run in any order. Positions count bytes of UTF-8, not characters, and the later
 * tests use inputs large enough to show slow matching or a buffer that does not grow.
 */
#include "zudadu/base/plat/Regex.h"

#include "zudadu/base/plat/Utf8.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace plat;

namespace {

// The prefix added for BadUtf8 lets the table tell an encoding error from a syntax error. Its
// handler stands before the general one, which would otherwise be free to take the exception
// first.
std::string compileError(const char* pattern, uint32_t flags = 0) {
  try {
    Regex re(pattern, flags);
  } catch (const BadUtf8& e) {
    return std::string("BadUtf8: ") + e.message;
  } catch (const Exception& e) {
    // Syntax errors must carry an empty type name; only the message tells them apart.
    EXPECT_STREQ(e.typeName, "") << pattern;
    return e.message;
  }
  return "(compiled)";
}

std::string delimitedError(const char* text) {
  try {
    // fromDelimited moves the pointer it is given, so it gets a local copy and the caller's text
    // pointer stays put.
    const char* p = text;
    Regex::fromDelimited(&p);
  } catch (const Exception& e) {
    return e.message;
  }
  return "(compiled)";
}

// "start,end" of the first match, or "none".
std::string find(const char* pattern, const std::string& subject, uint32_t flags = 0) {
  Regex re(pattern, flags);
  // On the way in, end is the limit of the subject; after a match it is the end of the match.
  // Passing the limit lets a subject hold NUL bytes, as the three-byte case "a\0b" in MatchTable
  // does.
  const char* end = subject.data() + subject.size();
  const char* s = re.search(subject.data(), &end, nullptr, nullptr, 0);
  if (!s) return "none";
  return std::to_string(s - subject.data()) + "," + std::to_string(end - subject.data());
}

// With copy set, text outside the matches goes to the output too; without it just the replacements
// do. So "b" in "abcb" with "[$&]" gives "a[b]c[b]" or "[b][b]". The default count is the largest
// 32-bit int, in effect no limit.
std::string replaced(const char* pattern, const char* subject, const char* tmpl, bool copy, int count = 0x7FFFFFFF) {
  Regex re(pattern);
  DString out;
  re.replace(subject, tmpl, out, copy, count);
  return out.c_str();
}

std::string pieces(const char* pattern, const char* subject) {
  Regex re(pattern);
  std::vector<String> out;
  re.split(subject, out);
  std::string s;
  // A null piece (a group that took no part) prints as [null], which keeps it apart from an empty
  // piece, printed as [].
  for (const String& p : out) s += std::string("[") + (p.isNull() ? "null" : p.get()) + "]";
  return s;
}

// For n = 2 this gives "((a))": n capturing groups, each one level deeper than the last.
std::string nestedGroups(int n) { return std::string((size_t)n, '(') + "a" + std::string((size_t)n, ')'); }

} // namespace

TEST(Regex, CompileErrors) {
  // The pattern is a std::string because some cases are built at run time. The last two cases pin
  // the depth limit: 17 capturing groups are too deep, and so are 16 inside a (?:...), since a
  // non-capturing group counts as a level as well.
  struct Case {
    std::string pattern;
    const char* error;
  } cases[] = {
    {"a{2}", "unsupported UNSAFE counted quantifier"},
    {"(a)\\1", "unsupported UNSAFE backreference"},
    {"(?=a)", "unsupported lookahead assertion '(?=...'"},
    {"(?!a)", "unsupported lookahead assertion '(?!...'"},
    {"a)", "trailing characters: \")\""},
    {"a)bc", "trailing characters: \")bc\""},
    {"(a", "expected closing ')'"},
    {"(?a)", "unexpected metacharacter '?'"},
    {"*a", "unexpected metacharacter '*'"},
    {"a**", "unexpected metacharacter '*'"},
    {"^*", "unexpected metacharacter '*'"},
    {"}", "unexpected metacharacter '}'"},
    {"]", "unexpected metacharacter ']'"},
    {"\\q", "invalid escape sequence '\\q'"},
    {"\\", "unterminated escape sequence"},
    {"\\01", "illegal decimal escape sequence"},
    {"\\cA\\c1", "expected control letter after '\\c'"},
    {"\\x4", "expected hex escape after '\\x'"},
    {"\\u12", "expected Unicode escape after '\\u'"},
    {"\\uDE00", "unexpected low surrogate"},
    {"\\uD83D", "expected low surrogate after high surrogate"},
    {"\\uD83Dx", "expected low surrogate after high surrogate"},
    {"\\uD83D\\u0041", "expected low surrogate after high surrogate"},
    {"[a", "expected closing ']'"},
    {"[\\q]", "invalid class escape sequence '\\q'"},
    {"[\\1]", "invalid class escape sequence '\\1'"},
    {"a\xFF", "BadUtf8: Bad UTF-8 string"},
    {nestedGroups(17), "unsupported depth of nested expressions"},
    {"(?:" + nestedGroups(16) + ")", "unsupported depth of nested expressions"},
  };
  for (const Case& c : cases) EXPECT_EQ(compileError(c.pattern.c_str()), c.error) << c.pattern;

  // Odd forms that must still compile: empty patterns and alternatives, a hyphen at the end of a
  // class, and the classes [] and [^], which MatchTable shows matching nothing and even a newline.
  for (const char* ok : {"", "a|b|", "[a-]", "[]", "[^]", "\\-", "\\0", "\\uD83D\\uDE00", "(?:a)", "a*?b+?c??"})
    EXPECT_EQ(compileError(ok), "(compiled)") << ok;
  // Sixteen levels is the deepest nesting accepted.
  EXPECT_EQ(compileError(nestedGroups(16).c_str()), "(compiled)");
}

TEST(Regex, DepthIsRestoredAfterGroupsClose) {
  // Many groups one after another, each 16 deep, are fine.
  std::string p;
  // If closing a group did not lower the depth count, the second run of 16 would already go past
  // the limit. The total number of groups has no such limit here: 5 * 16 = 80.
  for (int i = 0; i < 5; i++) p += nestedGroups(16);
  Regex re(p.c_str());
  EXPECT_EQ(re.numGroups(), 80);
}

TEST(Regex, DelimitedForms) {
  const char* text = "/ab/mi rest";
  const char* p = text;
  auto re = Regex::fromDelimited(&p);
  EXPECT_EQ(re->flags(), (uint32_t)(Regex::MultiLine | Regex::IgnoreCase));
  // The pointer is left just behind the flags, at the first character that cannot be one, so a
  // caller can go on parsing from there.
  EXPECT_STREQ(p, " rest");
  EXPECT_TRUE(re->test("xABy"));

  // A slash inside a class does not end the literal, and an escaped slash stands for itself. The
  // pattern therefore matches "/x/y", found from the second byte of "//x/y".
  p = "/[/]x\\/y/";
  re = Regex::fromDelimited(&p);
  EXPECT_TRUE(re->test("//x/y"));
  EXPECT_EQ(*p, 0);

  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
    {"ab/", "expected '/'-delimited regex"},
    {"/ab", "expected terminating '/'"},
    {"/[ab/", "expected terminating ']'"},
    {"/ab\\", "unterminated escape sequence"},
    {"/ab/g", "unsupported flag 'g'"},
    {"/ab/y", "unsupported flag 'y'"},
    {"/ab/mm", "invalid flag 'm'"},
    {"/ab/x", "invalid flag 'x'"},
    {"/ab/m1", "invalid flag '1'"},
    {"/a)b/", "trailing characters: \")b\""},
    {"/a\nb/", "illegal line break in literal"},
    {"/a\xC3/", "Bad UTF-8 string"},
  };
  // Among the flag errors, g and y are recognised but unsupported, while an unknown letter, a
  // digit or a repeated flag is invalid. Errors in the pattern itself come through with the same
  // messages as in CompileErrors.
  for (const Case& c : cases) EXPECT_EQ(delimitedError(c.text), c.error) << c.text;
}

TEST(Regex, Substitution) {
  const char* p = "s/(b+)/<$1\\/\\t\\$\\x41>/i;";
  // Starts with a value to show that the call replaces it rather than adding to it.
  String repl("old");
  auto re = Regex::fromSubstitution(&p, repl);
  // Escapes in the replacement are resolved while parsing: \/ gives a slash, \t a tab, \$ a dollar
  // and \x41 the letter A. The reference $1 is kept for the replacing step.
  EXPECT_STREQ(repl.get(), "<$1/\t$A>");
  EXPECT_STREQ(p, ";");
  EXPECT_EQ(re->flags(), (uint32_t)Regex::IgnoreCase);
  DString out;
  re->replaceAll("aBbc", repl.get(), out, true);
  // With the i flag the match is "Bb", which fills $1. The "$A" left by the escapes is no group
  // reference and is copied as it stands.
  EXPECT_STREQ(out.c_str(), "a<Bb/\t$A>c");

  for (auto [text, error] : {std::pair{"/a/b/", "expected 's/../../' substitution"},
                             std::pair{"s/a/b", "expected terminating '/'"},
                             std::pair{"s/a/\\q/", "invalid escape sequence '\\q'"},
                             std::pair{"s/a/b\\", "unterminated escape sequence"}}) {
    const char* q = text;
    String r;
    try {
      Regex::fromSubstitution(&q, r);
      // Reached when a bad substitution is accepted, which would otherwise pass unnoticed.
      ADD_FAILURE() << text;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.message, error) << text;
    }
  }
}

// Expected values are byte offsets. U+2028 counts as a line break and takes three bytes, so in the
// multi-line case behind it b starts at 4. Alternatives are tried in order: a|ab takes just "a"
// from "ab". Ignoring case does not reach é and É. A bad UTF-8 byte counts as one character that .
// and [^x] match but \w does not. In [\d-z] the hyphen is literal, because \d cannot start a
// range.
TEST(Regex, MatchTable) {
  const uint32_t M = Regex::MultiLine, I = Regex::IgnoreCase, S = Regex::DotAll;
  struct Case {
    const char* pattern;
    std::string subject;
    uint32_t flags;
    const char* expected;
  } cases[] = {
    {"", "", 0, "0,0"},
    {"", "abc", 0, "0,0"},
    {"a|ab", "ab", 0, "0,1"},
    {"ab|a", "ab", 0, "0,2"},
    {"a*", "aaa", 0, "0,3"},
    {"a*?", "aaa", 0, "0,0"},
    {"a+?", "aaa", 0, "0,1"},
    {"a??b", "ab", 0, "0,2"},
    {"x*", "aaa", 0, "0,0"},
    {"b+", "abbbc", 0, "1,4"},
    {"ab?c", "xacx", 0, "1,3"},
    {"^b", "ab", 0, "none"},
    {"^b", "a\nb", M, "2,3"},
    {"^b", "a\xE2\x80\xA8" "b", M, "4,5"},
    {"a$", "a\nb", 0, "none"},
    {"a$", "a\nb", M, "0,1"},
    {"a$", "ba", 0, "1,2"},
    {"\\bfoo\\b", "a foo.", 0, "2,5"},
    {"\\bfoo\\b", "afoo", 0, "none"},
    {"\\Boo", "foo", 0, "1,3"},
    {"[A-Z]+", "abc", I, "0,3"},
    {"[a-z]+", "ABC", I, "0,3"},
    {"k", "K", I, "0,1"},
    {"\xC3\xA9", "\xC3\x89", I, "none"},
    {"\xC3\xA9", "x\xC3\xA9", I, "1,3"},
    {"[\xC3\xA0-\xC3\xBF]+", "a\xC3\xA9\xC3\xBC!", 0, "1,5"},
    {"[^a]", "a\xE2\x82\xAC", 0, "1,4"},
    {".", "\xF0\x9F\x98\x80", 0, "0,4"},
    {"\\uD83D\\uDE00", "x\xF0\x9F\x98\x80", 0, "1,5"},
    {"a.b", "a\nb", 0, "none"},
    {"a.b", "a\nb", S, "0,3"},
    {"[a-]+", "x-a-", 0, "1,4"},
    {"[\\d-z]+", "a1-z9", 0, "1,5"},
    {"[]", "abc", 0, "none"},
    {"[^]", "\n", 0, "0,1"},
    {"\\-", "a-", 0, "1,2"},
    {"a\\0b", std::string("a\0b", 3), 0, "0,3"},
    {"\\s+", "a \t\xC2\xA0" "b", 0, "1,5"},
    {"\\S+", " ab ", 0, "1,3"},
    {"\\W", "ab!", 0, "2,3"},
    {"[\\D]", "12x", 0, "2,3"},
    {"\\x41\\u0042\\cC", "AB\x03", 0, "0,3"},
    {"(a|b)*c", "xababc", 0, "1,6"},
    {"(?:ab)+", "abababx", 0, "0,6"},
    {"z", "a\xFFz", 0, "2,3"},
    {".", "\xFF", 0, "0,1"},
    {"[^x]", "\xFF", 0, "0,1"},
    {"\\w", "\xFF", 0, "none"},
    // Skipping ahead to possible first bytes keeps anchors and boundaries.
    {"\\bfoo", "xfoo foo", 0, "5,8"},
    {"^key", "akey\nkey", M, "5,8"},
    {"\xC3\xBC|z", "\xC3\xA9\xC3\xBCz", 0, "2,4"},
    {"[\xC3\xBC]x", "\xC3\xBC\xC3\xBCx", 0, "2,5"},
    {"K", "xxk", I, "2,3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find(c.pattern, c.subject, c.flags), c.expected) << "/" << c.pattern << "/ on '" << c.subject << "'";
}

TEST(Regex, GroupsAndExtract) {
  // In the first subject the first semicolon fails, as "Linux" is followed by a blank and not by
  // the closing bracket; the search goes on to the second and captures "en-US".
  Regex ua(";\\s*(\\w+(?:[-_]\\w+)?)\\)");
  EXPECT_STREQ(ua.extractGroup("(X11; Linux aarch64; en-US)").get(), "en-US");
  EXPECT_TRUE(ua.extractGroup("(X11 Linux)").isNull());
  // A group that took no part gives null, while one that matched nothing, as in the next check,
  // gives an empty string.
  EXPECT_TRUE(Regex("(a)|b").extractGroup("b").isNull());
  EXPECT_STREQ(Regex("x(a*)").extractGroup("x").get(), "");

  // Groups inside a repetition report their last iteration; groups that
  // took no part are null.
  Regex re("((a)|(b))+(c)?");
  const char* subject = "abba";
  const char* gs[5];
  const char* ge[5];
  const char* end = nullptr;
  // Nine groups are asked for, but the pattern has four, so search must stop at those and stay
  // within the five slots of each array. The four rounds of the repetition take a, b, b, a, and
  // the last one decides what groups 0 to 2 report.
  ASSERT_EQ(re.search(subject, &end, gs, ge, 9), subject);
  EXPECT_EQ(end, subject + 4);
  EXPECT_EQ(std::string(gs[0], ge[0]), "a");
  EXPECT_EQ(std::string(gs[1], ge[1]), "a");
  EXPECT_EQ(gs[2], nullptr);  // (b) was reset when the outer group restarted
  EXPECT_EQ(ge[2], nullptr);
  EXPECT_EQ(gs[3], nullptr);

  // Only the asked-for groups are written.
  const char* one[1] = {nullptr};
  const char* oneEnd[1] = {nullptr};
  EXPECT_NE(re.search(subject, nullptr, one, oneEnd, 1), nullptr);
  EXPECT_EQ(std::string(one[0], oneEnd[0]), "a");

  const char* none[1];
  const char* miss = "xyz";
  const char* missEnd = miss + 3;
  // A miss clears what went in: the end pointer, until now the limit of the subject, and the group
  // start both become null. The array of group ends may be null while the one for starts is given.
  EXPECT_EQ(re.search(miss, &missEnd, none, nullptr, 1), nullptr);
  EXPECT_EQ(missEnd, nullptr);
  EXPECT_EQ(none[0], nullptr);
}

TEST(Regex, TestAndMatchesWhole) {
  Regex re("^#\\s*WaylandEnable\\s*=\\s*false", Regex::MultiLine);
  EXPECT_TRUE(re.test("[daemon]\n# WaylandEnable = false\n"));
  EXPECT_FALSE(re.test("[daemon]\nWaylandEnable=false\n"));

  Regex word("[a-z]+");
  EXPECT_TRUE(word.matchesWhole("abc"));
  EXPECT_FALSE(word.matchesWhole("abc1"));
  EXPECT_FALSE(word.matchesWhole("1abc"));
  EXPECT_FALSE(word.matchesWhole(""));
  EXPECT_TRUE(Regex("a*").matchesWhole(""));
  EXPECT_TRUE(Regex("a|ab").matchesWhole("ab"));  // a later alternative may finish the subject
  const char* s = "abcX";
  // The end pointer cuts the subject short: with s + 3 the X is out of reach, so the whole of
  // "abc" matches here and the search for X below fails.
  EXPECT_TRUE(word.matchesWhole(s, s + 3));
  EXPECT_TRUE(word.test(s, s + 1));
  EXPECT_FALSE(Regex("X").test(s, s + 3));
}

TEST(Regex, Replace) {
  EXPECT_EQ(replaced("b", "abcb", "[$&]", true), "a[b]c[b]");
  EXPECT_EQ(replaced("b", "abcb", "[$&]", false), "[b][b]");
  EXPECT_EQ(replaced("b", "abcb", "[$&]", true, 1), "a[b]cb");
  // An empty pattern matches before a, before b and at the end, which makes three replacements in
  // two characters.
  EXPECT_EQ(replaced("", "ab", "-", true), "-a-b-");
  EXPECT_EQ(replaced("x", "ab", "-", true), "ab");
  // The match is "a" and group 2 took no part. So $2 is empty, $1 is "a", $$ is one dollar, $` the
  // empty text before the match and $' the "c" after it. There is no group 3, and $x and $0 are
  // not references, so these three stay as written. The final c is copied text.
  EXPECT_EQ(replaced("(a)(b)?", "ac", "<$2|$1|$$|$`|$'|$3|$x|$0>", true), "<|a|$||c|$3|$x|$0>c");
  EXPECT_EQ(replaced("(\\w+)@(\\w+)", "me@host", "$2 at $1", true), "host at me");
  // A dollar at the very end of the template is literal, once for each of the three matches.
  EXPECT_EQ(replaced("a", "aaa", "$", false), "$$$");
}

TEST(Regex, EmptyMatchesAdvanceByWholeCharacters) {
  // An empty match before a multi-byte character must not split it.
  std::string out = replaced("", "\xC3\xA9\xE2\x82\xAC", "-", true);
  EXPECT_EQ(out, "-\xC3\xA9-\xE2\x82\xAC-");
  EXPECT_TRUE(isValidUtf8(out.c_str()));
  // Split has to step by whole characters in the same way: a two-byte one, then a four-byte one.
  EXPECT_EQ(pieces("x*", "\xC3\xA9\xF0\x9F\x98\x80"), "[\xC3\xA9][\xF0\x9F\x98\x80]");
}

TEST(Regex, Split) {
  EXPECT_EQ(pieces(",", "a,b"), "[a][b]");
  EXPECT_EQ(pieces("(,)", "a,b"), "[a][,][b]");
  // The groups of each separator go between the pieces, with null for the alternative not taken:
  // the comma gives [,][null] and the semicolon [null][;].
  EXPECT_EQ(pieces("(,)|(;)", "a,b;c"), "[a][,][null][b][null][;][c]");
  // An empty subject gives no pieces when the pattern can match it, and one empty piece when it
  // cannot.
  EXPECT_EQ(pieces("x*", ""), "");
  EXPECT_EQ(pieces(",", ""), "[]");
  EXPECT_EQ(pieces(",", "a,"), "[a][]");
  // Empty matches split between characters but add no empty piece at either end.
  EXPECT_EQ(pieces("", "abc"), "[a][b][c]");
  EXPECT_EQ(pieces("\\s*", "a b"), "[a][b]");
}

TEST(Regex, Escape) {
  EXPECT_STREQ(Regex::escape("1.5", false).get(), "\\u0031\\.5");
  EXPECT_STREQ(Regex::escape("a/b\n", false).get(), "a/b\n");
  // With the second argument set, the slash and the line breaks are escaped too, as fromDelimited
  // would end the literal at the one and refuse the others.
  EXPECT_STREQ(Regex::escape("a/b\r\n\xE2\x80\xA8", true).get(), "a\\/b\\r\\n\\u2028");
  // A bad byte becomes [], which matches nothing, so the resulting pattern has no match at all.
  EXPECT_STREQ(Regex::escape("x\xFFy", false).get(), "x[]y");
  const char* tricky = "9^$\\.*+?()[]{}|/\xC3\xA9";
  String p = Regex::escape(tricky, false);
  EXPECT_TRUE(Regex(p.get()).matchesWhole(tricky)) << p.get();
  String d = Regex::escape(tricky, true);
  std::string delimited = std::string("/") + d.get() + "/";
  // Goes the full way round: escaped text between slashes must parse as one literal and match the
  // original string whole.
  const char* cur = delimited.c_str();
  EXPECT_TRUE(Regex::fromDelimited(&cur)->matchesWhole(tricky));
}

TEST(Regex, LinearTime) {
  std::string subject(100000, 'a');
  auto t0 = std::chrono::steady_clock::now();
  Regex re("(a*)*b");
  // There is no b, so the search has to fail from all 100000 starts, and (a*)* can divide the
  // letters in exponentially many ways. A null end pointer means that the subject runs up to its
  // NUL.
  EXPECT_EQ(re.search(subject.c_str(), nullptr, nullptr, nullptr, 1), nullptr);
  Regex re2("(a|aa)*c");
  EXPECT_FALSE(re2.test(subject.c_str()));
  EXPECT_FALSE(Regex("(x+x+)+y").test(std::string(5000, 'x').c_str()));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 20000);  // exponential backtracking would never finish
}

TEST(Regex, ReplaceWithAMatchAtEveryPosition) {
  // An empty match at every position; the result goes behind what the
  // output already holds, all of it in one piece.
  std::string subject(4000, 'a');
  DString out("<");
  Regex("x*").replaceAll(subject.c_str(), "-", out, true);
  // The 4000 letters have 4001 empty matches, counting the one at the end: one dash first, then
  // one behind each letter.
  std::string want = "<-";
  for (int i = 0; i < 4000; i++) want += "a-";
  EXPECT_EQ(out.c_str(), want);
  std::vector<String> parts;
  Regex("x*").split(subject.c_str(), parts);
  EXPECT_EQ(parts.size(), 4000u);
}

TEST(Regex, LargeProgramsGrow) {
  // Escapes that expand to long range tables exceed any per-byte estimate.
  std::string p;
  // Each round adds six characters of pattern, 1800 in all, so the program must come out larger
  // than 4 * 1814 = 7256.
  for (int i = 0; i < 300; i++) p += "\\s\\S\\W";
  Regex re(p.c_str());
  EXPECT_GT(re.program().size(), 4 * (p.size() + 14));
  std::string subject;
  // Each " x!" satisfies one \s\S\W, so the 900 characters use up the whole pattern, including
  // what was compiled after the program grew.
  for (int i = 0; i < 300; i++) subject += " x!";
  EXPECT_TRUE(re.matchesWhole(subject.c_str()));
}
