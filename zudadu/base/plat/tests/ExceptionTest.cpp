/*
 * Checks the text that plat::Exception carries and how it is rendered, with an optional type tag
 * in brackets. It also covers the two kinds of assertion: one throws an exception that can be
 * caught, the other prints and aborts, which is why it is tested in a child process.
 */
#include "zudadu/base/plat/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

TEST(Exception, TextFormWithAndWithoutTag) {
  char buf[256];
  plat::Exception plain("x");
  EXPECT_STREQ("x", plat::formatException(buf, plain));
  plat::Exception tagged("x");
  tagged.setTypeName("EndOfStream");
  EXPECT_STREQ("[EndOfStream] x", plat::formatException(buf, tagged));
}

TEST(Exception, TextOfTheExceptionBeingHandled) {
  plat::Exception tagged("ours");
  tagged.setTypeName("EndOfStream");
  const struct {
    std::function<void()> raise;
    const char* text;
  } cases[] = {
    {[&] { throw tagged; }, "[EndOfStream] ours"},
    {[] { throw std::runtime_error("theirs"); }, "theirs"},
    {[] { throw 42; }, "unknown exception"},
  };
  for (const auto& c : cases) {
    char buf[256];
    try {
      c.raise();
      ADD_FAILURE() << "nothing thrown";
    } catch (...) {
      // The call has to stay inside the catch block, because it describes the exception being
      // handled at that moment.
      EXPECT_STREQ(c.text, plat::formatCurrentException(buf));
    }
  }
}

TEST(Exception, LongTextsAreCutOnCharacterBoundaries) {
  std::string msg(300, 'm');
  plat::Exception e(1, "%s", msg.c_str());
  // 255 bytes and the terminator fill 256; the tag is cut likewise to 63.
  EXPECT_EQ(255u, strlen(e.message));
  e.setTypeName(std::string(70, 't').c_str());
  EXPECT_EQ(63u, strlen(e.typeName));

  // 254 ASCII bytes then a two-byte character: the character does not fit
  // and is dropped whole.
  std::string utf(254, 'a');
  utf += "\xC3\xA9";
  plat::Exception u(utf.c_str());
  EXPECT_EQ(254u, strlen(u.message));

  // The bracketed form is bounded as a whole.
  char buf[256];
  // Brackets, tag and blank take 66 characters, which leaves 189 of the 255 for the message.
  plat::formatException(buf, e);
  EXPECT_EQ(255u, strlen(buf));
  EXPECT_EQ(0, strncmp(buf, ("[" + std::string(63, 't') + "] ").c_str(), 66));
}

TEST(Exception, ThrownAssertionIsCaughtAsException) {
  char buf[256];
  try {
    int p = 0;
    PLAT_ASSERT_THROW(p == 1);
    FAIL() << "no throw";
  } catch (plat::Exception& e) {
    std::string text = plat::formatException(buf, e);
    EXPECT_EQ(0u, text.find("[AssertionFail] Assertion 'p == 1' failed at "));
    EXPECT_NE(std::string::npos, text.find("ExceptionTest.cpp:"));
  }
}

TEST(Exception, AppendedContext) {
  plat::Exception e("open");
  // The context is joined to the message with ": ".
  e.appendMessage("%s (%d)", "No such file or directory", 2);
  EXPECT_STREQ("open: No such file or directory (2)", e.message);
}

// Fails an assertion whose logger fails another one. Without a guard against re-entry the two
// would call each other without end.
void failTwice() {
  plat::setAssertionLogger([](int, const char*) {
    // A failure while the handler runs aborts at once, printing nothing more.
    PLAT_ASSERT(false && "second");
  });
  PLAT_ASSERT(1 + 1 == 3);
}

TEST(ExceptionDeathTest, FatalAssertionPrintsAndAborts) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(PLAT_ASSERT(1 + 1 == 3), "Assertion '1 \\+ 1 == 3' failed at .*ExceptionTest.cpp:[0-9]+");
  // The first failure must still be reported, so its text has to be out before the logger fails.
  EXPECT_DEATH(failTwice(), "Assertion '1 \\+ 1 == 3' failed");
}

} // namespace
