/*
 * Checks a stdio wrapper against real files in a temporary directory: whole-file and line reads,
 * the open modes and their flags, the "-" name, and who closes the stream. Most blocks open a file
 * in a scope of their own, so that its destructor closes the stream before the next block reads or
 * reopens the same path. Later blocks rely on the contents left by earlier ones.
 */
#include "zudadu/base/plat/StdioFile.h"

#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace {

using filetest::TempDir;
using plat::StdioFile;

TEST(StdioFile, ReadAll) {
  TempDir t;
  plat::MBuf<unsigned char> out;
  {
    StdioFile f(t.write("data", "12345").c_str(), StdioFile::ModeRead);
    // The limit is inclusive: 5 bytes pass with a limit of 5, while the next block fails on the
    // same file with 4.
    f.readAll(out, 5);
    ASSERT_EQ(5, out.length());
    EXPECT_EQ("12345", std::string((const char*)out.data(), 5));
  }
  {
    StdioFile f((t / "data").c_str(), StdioFile::ModeRead);
    try {
      f.readAll(out, 4);
      FAIL();
    } catch (plat::Exception& e) {
      EXPECT_STREQ("Error: file is too large (5 > 4)", e.message);
    }
  }
  {
    StdioFile f(t.write("empty", "").c_str(), StdioFile::ModeRead);
    try {
      f.readAll(out, 100);
      FAIL();
    } catch (plat::StdlibException& e) {
      EXPECT_EQ(0u, std::string(e.message).find("Reading from file failed"));
    }
    // The 5 bytes of the first block are still there after both failed reads.
    EXPECT_EQ(5, out.length());  // untouched on failure
  }
  {
    // Part-way through: only the remaining bytes, no uninitialised tail.
    StdioFile f((t / "data").c_str(), StdioFile::ModeRead);
    char c;
    ASSERT_EQ(1u, fread(&c, 1, 1, f.get()));
    f.readAll(out, 100);
    ASSERT_EQ(4, out.length());
    EXPECT_EQ("2345", std::string((const char*)out.data(), 4));
  }
}

TEST(StdioFile, ReadLine) {
  TempDir t;
  std::string longLine(1000, 'L');
  // Only the LF is removed, so "one\r" keeps its CR. Each of the two invalid bytes becomes its own
  // replacement character, EF BF BD, and the last line counts although no LF ends it.
  std::string text = "one\r\n\n" + longLine + "\nbad\xff\xfe end\nlast";
  StdioFile f(t.write("lines", text).c_str(), StdioFile::ModeRead);
  plat::DString line;
  const char* want[] = {"one\r", "", longLine.c_str(), "bad\xef\xbf\xbd\xef\xbf\xbd end", "last"};
  for (const char* w : want) {
    ASSERT_TRUE(f.readLine(line));
    EXPECT_STREQ(w, line.get());
  }
  EXPECT_FALSE(f.readLine(line));
  EXPECT_STREQ("", line.get());
}

TEST(StdioFile, OpenModes) {
  TempDir t;
  std::string p = t / "f";
  {
    StdioFile f(p.c_str(), StdioFile::ModeWrite, StdioFile::FlagPrivate);
    fputs("a", f.get());
  }
  struct stat st;
  ASSERT_EQ(0, stat(p.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  {
    StdioFile f(p.c_str(), StdioFile::ModeWrite, StdioFile::FlagAppend);
    fputs("b", f.get());
    // The file is read back by path while f is still open, so the buffered "b" has to reach it
    // first.
    f.flush();
    EXPECT_EQ("ab", filetest::readFile(p));
  }
  {
    // Without a truncate flag the old contents stay and writing starts at the front, so "ab"
    // becomes "Xb".
    StdioFile f(p.c_str(), StdioFile::ModeReadWrite);
    fputs("X", f.get());
  }
  EXPECT_EQ("Xb", filetest::readFile(p));
  {
    StdioFile f(p.c_str(), StdioFile::ModeReadWrite, StdioFile::FlagTruncate);
  }
  EXPECT_EQ("", filetest::readFile(p));
  std::string created = t / "created";
  { StdioFile f(created.c_str(), StdioFile::ModeReadWrite, StdioFile::FlagCreate); }
  EXPECT_EQ(0, stat(created.c_str(), &st));

  try {
    StdioFile f((t / "none").c_str(), StdioFile::ModeRead);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ("Error opening \"" + t / "none" + "\": No such file or directory (2)", e.message);
  }
  try {
    StdioFile f((t / "none").c_str(), StdioFile::ModeReadWrite);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(ENOENT, e.errorCode);
  }
  // With this flag a failed open is reported by isOpen() instead of an exception.
  StdioFile quiet((t / "none").c_str(), StdioFile::ModeRead, StdioFile::FlagNoThrow);
  EXPECT_FALSE(quiet.isOpen());

  StdioFile in("-", StdioFile::ModeRead);
  EXPECT_EQ(stdin, in.get());
  StdioFile out("-", StdioFile::ModeWrite);
  EXPECT_EQ(stdout, out.get());
  try {
    StdioFile rw("-", StdioFile::ModeReadWrite);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ("Invalid mode for stdin/stdout", e.message);
  }
}

TEST(StdioFile, ResetClosesOnlyOwnedStreams) {
  TempDir t;
  FILE* a = fopen(t.write("a", "x").c_str(), "r");
  ASSERT_NE(nullptr, a);
  {
    StdioFile f(a, false);
  }
  EXPECT_EQ('x', fgetc(a));  // still open
  // g takes the stream over as its owner, so the test neither closes a itself nor uses it after
  // the reset.
  StdioFile g(a, true);
  g.reset(nullptr, false);
  EXPECT_EQ(nullptr, g.get());
}

} // namespace
