/*
 * Checks that a file replacement is all or nothing: text goes to a temporary beside the target,
 * and the target changes only at commit. Each test works in its own temporary directory and closes
 * the transaction in an inner scope, so the checks after the brace also cover what the destructor
 * leaves behind. Directory listings catch stray temporaries, and mode checks cover what the
 * replaced file ends up with.
 */
#include "zudadu/base/plat/TransactedFile.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/SystemException.h"

#include "FileTestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using filetest::TempDir;
using filetest::listDir;
using filetest::readFile;

mode_t modeOf(const std::string& p) {
  struct stat st;
  EXPECT_EQ(0, stat(p.c_str(), &st)) << p;
  // Drops the file type bits, so a regular file of mode 0640 compares equal to plain 0640.
  return st.st_mode & 07777;
}

TEST(TransactedFile, TargetChangesOnlyOnCommit) {
  TempDir t;
  std::string target = t.write("settings", "old");
  {
    plat::TransactedFile f(target.c_str(), 0);
    ASSERT_TRUE(f.isOpen());
    fputs("new contents", f.get());
    // Without the flush the text could still sit in the stdio buffer, and the target would read
    // "old" even if it were the file being written.
    fflush(f.get());
    EXPECT_EQ("old", readFile(target));
    EXPECT_EQ(2u, listDir(t.path()).size());
    f.commit();
    EXPECT_STREQ("", f.getTempPath());
    f.commit();  // a second commit does nothing
  }
  EXPECT_EQ("new contents", readFile(target));
  EXPECT_EQ(std::vector<std::string>{"settings"}, listDir(t.path()));
}

TEST(TransactedFile, AbandonedTransactionLeavesOldFileAndNoTemporary) {
  TempDir t;
  std::string target = t.write("settings", "old");
  {
    plat::TransactedFile f(target.c_str(), 0);
    fputs("half", f.get());
  }
  EXPECT_EQ("old", readFile(target));
  EXPECT_EQ(std::vector<std::string>{"settings"}, listDir(t.path()));
}

TEST(TransactedFile, TemporaryIsFreshAndNeverFollowsALink) {
  TempDir t;
  std::string victim = t.write("victim", "precious");
  std::string target = t / "settings";
  // The old fixed temporary name, planted as a link to another file.
  ASSERT_EQ(0, symlink(victim.c_str(), (target + ".tmp").c_str()));
  {
    plat::TransactedFile a(target.c_str(), 0);
    // Opened while a is live and never committed: its cleanup runs after a's commit and must leave
    // the new target alone.
    plat::TransactedFile b(target.c_str(), 0);
    std::string ta = a.getTempPath(), tb = b.getTempPath();
    EXPECT_NE(ta, tb);
    EXPECT_NE(target + ".tmp", ta);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(0u, ta.rfind(target + ".", 0)) << "same directory: " << ta;
    struct stat st;
    // lstat, since stat would follow a link and report the regular file behind it.
    ASSERT_EQ(0, lstat(ta.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    fputs("x", a.get());
    a.commit();
  }
  EXPECT_EQ("precious", readFile(victim));
  EXPECT_EQ("x", readFile(target));
}

TEST(TransactedFile, KeepsTheTargetsModeAndPrivateFlag) {
  TempDir t;
  std::string target = t.write("settings", "old");
  ASSERT_EQ(0, chmod(target.c_str(), 0640));
  {
    plat::TransactedFile f(target.c_str(), 0);
    f.commit();
  }
  EXPECT_EQ(0640u, modeOf(target));

  std::string fresh = t / "fresh";
  {
    plat::TransactedFile f(fresh.c_str(), plat::StdioFile::FlagPrivate);
    f.commit();
  }
  EXPECT_EQ(0600u, modeOf(fresh));

  ASSERT_EQ(0, chmod(target.c_str(), 0644));
  {
    // The flag wins over the existing mode: 0644 becomes 0600, not kept as above.
    plat::TransactedFile f(target.c_str(), plat::StdioFile::FlagPrivate);
    f.commit();
  }
  EXPECT_EQ(0600u, modeOf(target));
}

TEST(TransactedFile, OpenFailureNamesTheTarget) {
  TempDir t;
  std::string target = t / "missing-dir/settings";
  try {
    plat::TransactedFile f(target.c_str(), 0);
    FAIL() << "no exception";
  } catch (plat::SystemException& e) {
    EXPECT_EQ(ENOENT, e.getErrorCode());
    EXPECT_NE(std::string::npos, std::string(e.message).find(target)) << e.message;
  }
  plat::TransactedFile quiet(target.c_str(), plat::StdioFile::FlagNoThrow);
  EXPECT_FALSE(quiet.isOpen());
  // With nothing open, commit must neither throw nor create anything.
  quiet.commit();
  EXPECT_TRUE(listDir(t.path()).empty());
}
} // namespace
