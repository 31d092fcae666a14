/*
 * Checks that quoting an argument and splitting a command line undo each other, under rules where
 * a backslash is special only in front of a double quote. Literal cases pin each direction alone;
 * the round trip then joins awkward arguments into one line and splits it again.
 */
#include "zudadu/base/plat/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plat;

namespace {
std::vector<std::string> split(const char* text) {
  std::vector<String> out;
  splitCommandLine(text, out);
  std::vector<std::string> v;
  for (const String& s : out) v.push_back(s.get());
  return v;
}
std::string quote(const char* arg) {
  // An empty DString gets no separating blank, so the result is the quoted argument alone.
  DString d;
  appendQuotedArg(d, arg);
  return d.get();
}
using V = std::vector<std::string>;
} // namespace

TEST(CommandLine, Quoting) {
  EXPECT_EQ("\"\"", quote(""));
  EXPECT_EQ("\"\"", quote(nullptr));
  EXPECT_EQ("plain", quote("plain"));
  EXPECT_EQ("a\\b", quote("a\\b"));  // no blank: unchanged
  // The last backslash is doubled because the closing quote follows it; a single one would make
  // that quote literal.
  EXPECT_EQ("\"dir name\\\\\"", quote("dir name\\"));
  EXPECT_EQ("\"say \\\"hi\\\"\"", quote("say \"hi\""));
  EXPECT_EQ("\"a\\\\\\\"b\"", quote("a\\\"b"));  // backslash before quote: 2n+1
  EXPECT_EQ("\"a\\\\b c\"", quote("a\\\\b c"));  // backslashes before other chars kept
  DString d("cmd");
  appendQuotedArg(d, "x");
  appendQuotedArg(d, "");
  EXPECT_STREQ("cmd x \"\"", d.get());
}

TEST(CommandLine, Splitting) {
  EXPECT_EQ((V{}), split(""));
  EXPECT_EQ((V{}), split(" \t "));
  EXPECT_EQ((V{}), split(nullptr));
  EXPECT_EQ((V{"a", "b"}), split("  a \t b  "));
  EXPECT_EQ((V{"", "x"}), split("\"\" x"));
  EXPECT_EQ((V{"a b", "c"}), split("\"a b\" c"));
  EXPECT_EQ((V{"ab c"}), split("a\"b c\""));         // quotes join to the word
  // In front of a quote each pair of backslashes gives one, and an odd one left over makes the
  // quote literal.
  EXPECT_EQ((V{"a\\\"b"}), split("a\\\\\\\"b"));     // 3 backslashes + quote
  EXPECT_EQ((V{"a\\b c"}), split("\"a\\\\\"b\" c"));  // 2 backslashes + quote toggles
  EXPECT_EQ((V{"a\\\\b"}), split("a\\\\b"));         // not before a quote: kept
  EXPECT_EQ((V{"open end"}), split("\"open end"));
}

TEST(CommandLine, QuoteThenSplitRoundTrips) {
  const char* args[] = {
    "",
    "plain",
    "two words",
    "tab\there",
    "new\nline",
    "\"",
    "\"quoted\"",
    "back\\slash",
    "trailing\\",
    "trailing two\\\\",
    "\\\"",
    "\\\\\"x\\\\\\\"",
    "mixed \\\\\" and \\ \t end\\\\",
    "\\",
    "\\\\",
    " lead and trail ",
    "caf\xC3\xA9 \xE2\x82\xAC",
  };
  DString line;
  V want;
  for (const char* a : args) {
    appendQuotedArg(line, a);
    want.push_back(a);
  }
  EXPECT_EQ(want, split(line.get())) << line.get();
  // Alone, each argument is both first and last on its line, which the joined line tries for just
  // two of them.
  for (const char* a : args) EXPECT_EQ((V{a}), split(quote(a).c_str())) << a;
}
