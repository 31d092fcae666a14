/*
 * Checks how plat::SystemException and its relatives turn an error number into a message, a tag
 * and a stored code. The cases go from the plain constructor through the formatting and
 * errno-reading forms to the helpers that throw or only fetch the system's text. The expected
 * texts and numbers are those of Linux.
 */
#include "zudadu/base/plat/SystemException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(SystemException, MessageAndTag) {
  struct Case {
    const char* context;
    int code;
    const char* message;
    const char* tag;
  } cases[] = {
    {"fileRemove(/x)", ENOENT, "fileRemove(/x): No such file or directory (2)", "System-2"},
    {"", 0, "Success (0)", "System-0"},
    {"ctx", 0, "ctx: Success (0)", "System-0"},
    {"", EEXIST, "File exists (17)", "System-17"},
    {"open", -5, "open: Unknown error -5 (-5)", "System--5"},
  };
  // With a context the message is "context: text (code)"; an empty context drops the colon too, so
  // EEXIST alone gives "File exists (17)". A negative code keeps its sign, hence the double dash
  // in "System--5".
  for (const Case& c : cases) {
    plat::SystemException e(c.context, c.code);
    EXPECT_STREQ(c.message, e.message) << c.context << " " << c.code;
    EXPECT_STREQ(c.tag, e.typeName);
    EXPECT_EQ(c.code, e.errorCode);
    // Passed on as a plain Exception (by value, to another thread), the
    // code goes along; an Exception of its own has none.
    plat::Exception copied = e;
    EXPECT_EQ(c.code, copied.getErrorCode());
  }
  EXPECT_EQ(0, plat::Exception("text").getErrorCode());
}

TEST(SystemException, FormattedAndErrnoForms) {
  plat::SystemExceptionFmt f("mkDir(%s)", EEXIST, "/tmp/a");
  EXPECT_STREQ("mkDir(/tmp/a): File exists (17)", f.message);
  EXPECT_STREQ("System-17", f.typeName);

  // StdlibException takes its code from errno, so errno is set directly before it is built.
  errno = ENOTDIR;
  plat::StdlibException s("opendir(%s)", "/f");
  EXPECT_EQ(ENOTDIR, s.errorCode);
  EXPECT_STREQ("opendir(/f): Not a directory (20)", s.message);

  // Caught through the base class.
  try {
    throw plat::SystemExceptionFmt("x%d", EACCES, 1);
  } catch (plat::Exception& e) {
    EXPECT_TRUE(e.hasTag("System-13"));
    EXPECT_NE(nullptr, dynamic_cast<plat::SystemException*>(&e));
  }
}

TEST(SystemException, LongContextKeepsCodeBounded) {
  // 300 characters exceed the message buffer, so the text is cut at 255 and loses its "(2)"
  // ending; the code survives in errorCode.
  std::string ctx(300, 'c');
  plat::SystemException e(ctx.c_str(), ENOENT);
  EXPECT_EQ(255u, strlen(e.message));
  EXPECT_EQ(ENOENT, e.errorCode);
}

TEST(SystemException, CheckSysCallAndStrError) {
  EXPECT_NO_THROW(plat::checkSysCall(0, "x"));
  EXPECT_NO_THROW(plat::checkSysCall(5, "x"));
  errno = EBADF;
  try {
    plat::checkSysCall(-1, "close(%d)", 7);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_STREQ("close(7): Bad file descriptor (9)", e.message);
  }
  char buf[64];
  EXPECT_TRUE(plat::strError(ENOENT, buf, sizeof(buf)));
  EXPECT_STREQ("No such file or directory", buf);
  // The full text cannot fit in four bytes. Only termination within the buffer is checked, not the
  // result.
  char tiny[4];
  plat::strError(ENOENT, tiny, sizeof(tiny));
  EXPECT_LT(strlen(tiny), sizeof(tiny));
}

TEST(TimedOut, Tag) {
  plat::TimedOut t;
  EXPECT_STREQ("Timed out", t.message);
  EXPECT_STREQ("TimedOut", t.typeName);
}

} // namespace
