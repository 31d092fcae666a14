/*
 * Checks two text helpers: stripMnemonic, which removes menu-style & marks in place and reports
 * the marked character, and the terminal colour functions, tried on a pipe.
 */
#include "zudadu/base/plat/TextUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace plat;

TEST(TextUtil, StripMnemonic) {
  struct Case {
    const char* in;
    const char* out;
    uint32_t ch;
    int markAt;  // -1: no mark
  } cases[] = {
    {"Save &As", "Save As", 'A', 5},
    {"Fish && Chips", "Fish & Chips", 0, -1},
    {"&File", "File", 'F', 0},
    {"Trailing&", "Trailing", 0, -1},
    {"&a &b", "a b", 'a', 0},            // only the first mark counts
    {"&&&x", "&x", 'x', 1},
    {"&\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 0xE9, 0},
    {"&\xC3", "\xC3", 0, -1},             // not valid UTF-8: no mark
    {"", "", 0, -1},
    {"plain", "plain", 0, -1},
  };
  for (const Case& c : cases) {
    std::string s(c.in);
    // A non-null start value proves that the call itself stores null when there is no mark. In
    // "&&&x" the first pair becomes a plain &, so the mark falls on x at offset 1.
    char* mark = (char*)1;
    EXPECT_EQ(c.ch, stripMnemonic(s.data(), &mark)) << c.in;
    EXPECT_STREQ(c.out, s.c_str()) << c.in;
    if (c.markAt < 0)
      EXPECT_EQ(nullptr, mark) << c.in;
    else
      EXPECT_EQ(s.data() + c.markAt, mark) << c.in;
  }
  EXPECT_EQ(0u, stripMnemonic(nullptr));
}

TEST(TextUtil, TerminalColours) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  EXPECT_FALSE(isTerminal(fds[0]));
  setenv("TERM", "xterm-256color", 1);
  EXPECT_FALSE(terminalSupportsColour(fds[1]));  // a pipe is no terminal
  FILE* f = fdopen(fds[1], "w");
  ASSERT_NE(nullptr, f);
  setTerminalColour(f, "31;1", true);
  char buf[16] = {};
  // ESC, [, 31, ;, 1 and m make seven bytes. They must have been flushed by now, or this read
  // would block on the empty pipe.
  ASSERT_EQ(7, read(fds[0], buf, sizeof(buf)));
  EXPECT_STREQ("\033[31;1m", buf);
  fclose(f);
  close(fds[0]);
}
