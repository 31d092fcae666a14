// Helpers that build a text piece by piece must stay linear in the input:
// log lines, file lines and command lines may be long and hostile. A
// quadratic build takes minutes on these sizes; linear ones take
// milliseconds.

#include "zudadu/base/plat/CommandLine.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/base/plat/Regex.h"
#include "zudadu/base/plat/Utf8.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// About a million bytes: a builder that copies its whole text for each byte added would move some
// 10^11 bytes or more.
constexpr size_t kSize = 1 << 20;

// The time is compared only after f returns, so a slow builder is reported late rather than
// stopped. The steady clock is not affected by changes to the system time.
void expectQuick(const char* what, const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  EXPECT_LT(ms, 20000) << what;  // generous: a loaded machine, sanitizers
}

TEST(LongInput, BuildersStayLinear) {
  const std::string controls(kSize, '\x01');
  const std::string badBytes(kSize, '\xff');
  const std::string word(kSize, 'a');
  std::string pairs, words, dollars;
  while (pairs.size() < kSize) pairs += "ab";
  while (words.size() < kSize) words += "xy ";
  while (dollars.size() < kSize) dollars += "$$";

  expectQuick("escapeControlChars", [&] {
    plat::String s = plat::escapeControlChars(controls.c_str(), '\\');
    // Each control byte grows to three characters, the escape sign, ^ and a letter.
    EXPECT_EQ(3 * kSize, (size_t)s.length());
    EXPECT_EQ(0, strncmp("\\^A\\^A", s.get(), 6));
  });
  expectQuick("escapeForDisplay", [&] {
    plat::String s = plat::escapeForDisplay(badBytes.c_str());
    // Each bad byte grows to four characters, \xFF.
    EXPECT_EQ(4 * kSize, (size_t)s.length());
    EXPECT_EQ(0, strncmp("\\xFF\\xFF", s.get(), 8));
  });
  expectQuick("utf8Sanitize", [&] {
    plat::String s = plat::utf8Sanitize(badBytes.c_str(), nullptr, -1);
    // Each bad byte is replaced by three bytes, the length of U+FFFD in UTF-8.
    EXPECT_EQ(3 * kSize, (size_t)s.length());
  });
  expectQuick("makeValidUtf8", [&] {
    plat::DString d;
    d.append(badBytes.c_str());
    EXPECT_TRUE(d.makeValidUtf8());
    EXPECT_EQ(3 * kSize, (size_t)d.length());
  });
  expectQuick("appendReplaced", [&] {
    plat::DString d;
    d.appendReplaced(pairs.c_str(), "a", "cd");
    // Every "ab" becomes "cdb", so kSize / 2 pairs give three bytes each.
    EXPECT_EQ(kSize / 2 * 3, (size_t)d.length());
    EXPECT_EQ(0, strncmp("cdbcdb", d.get(), 6));
  });
  expectQuick("wrap", [&] {
    plat::DString d;
    d.append(words.c_str());
    d.wrap(10, 2);
    // Width 10 and indent 2: the first line holds three words in 8 columns, and the next fills all
    // 10 with its indent. With both line feeds that makes 20 bytes.
    EXPECT_EQ(0, strncmp("xy xy xy\n  xy xy xy\n", d.get(), 20)) << std::string(d.get(), 20);
  });
  expectQuick("expandEnv", [&] {
    plat::DString d = plat::DString::expandEnv(dollars.c_str(), nullptr, false, false);
    // Each "$$" stands for one dollar sign, which halves the length.
    EXPECT_EQ(kSize / 2, (size_t)d.length());
  });
  expectQuick("splitCommandLine", [&] {
    std::vector<plat::String> out;
    plat::splitCommandLine(word.c_str(), out);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(kSize, (size_t)out[0].length());
  });
  expectQuick("append byte by byte", [&] {
    plat::DString d;
    // Single characters test how the buffer grows: enlarging it by a fixed small step would copy
    // the text over and over.
    for (size_t i = 0; i < kSize; i++) d.append(i % 2 ? 'b' : 'a');
    EXPECT_EQ(kSize, (size_t)d.length());
    EXPECT_EQ(0, strncmp("abab", d.get(), 4));
  });
  expectQuick("escapeLineBreaks", [&] {
    std::string lines;
    while (lines.size() < kSize) lines += "a\n\r\\";
    plat::String s = plat::escapeLineBreaks(lines.c_str());
    // Of the four bytes in a group the letter stays and the other three double, giving seven.
    EXPECT_EQ(lines.size() / 4 * 7, (size_t)s.length());
    EXPECT_EQ(0, strncmp("a\\n\\r\\\\a", s.get(), 8)) << std::string(s.get(), 8);
  });
  expectQuick("Regex::replace", [&] {
    plat::Regex re("a");
    plat::DString d;
    re.replace(pairs.c_str(), "<$&>", d, true, 1 << 30);
    // $& puts the match back, so "ab" turns into "<a>b", four bytes per pair.
    EXPECT_EQ(kSize / 2 * 4, (size_t)d.length());
    EXPECT_EQ(0, strncmp("<a>b<a>b", d.get(), 8));
  });
  expectQuick("appendQuotedArg", [&] {
    plat::DString d;
    plat::appendQuotedArg(d, words.c_str());
    // Only the two enclosing quotes are added, as the words contain nothing that needs escaping.
    EXPECT_EQ(words.size() + 2, (size_t)d.length());
  });
}

} // namespace
