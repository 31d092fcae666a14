/*
 * Checks when plat::testFeaturesEnabled says yes, using key files written into a temporary
 * directory tree. The fixture points the search at two folders, a and b, and captures what the
 * check logs, so tests can see both the answer and its reason. The answer is cached, so a test
 * that changes files or permissions after asking must call resetTestFeaturesForTest before asking
 * again. The matching key is read from the source tree's testdata.
 */
#include "zudadu/base/plat/TestFeatures.h"

#include "zudadu/base/plat/PlatSysTestSeam.h"
#include "zudadu/base/plat/PlatTestSeam.h"

#include "LogTestUtil.h"
#include "FileTestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The directory hook is a plain function pointer and cannot carry state, so the list it returns is
// kept at namespace scope and refilled by each SetUp.
std::vector<std::string> searchDirs;

std::vector<plat::String> dirsForTest() {
  std::vector<plat::String> out;
  for (const std::string& d : searchDirs) out.emplace_back(d.c_str());
  return out;
}

class TestFeaturesTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = filetest::makeTempDir("tf");
    ASSERT_FALSE(root_.empty());
    mkdir((root_ + "/a").c_str(), 0755);
    mkdir((root_ + "/b").c_str(), 0755);
    searchDirs = {root_ + "/a", root_ + "/b"};
    // The directories are in place before the cached answer is dropped, so the next question is
    // worked out from this test's folders.
    plat::setTestFeaturesDirs(&dirsForTest);
    plat::resetTestFeaturesForTest();
    plat::resetLoggingForTest();
    plat::setLogRouting("TestFeaturesEnableKey:capture:100");
  }
  // The hooks and the cached answer are global, so they are put back here; otherwise a later test
  // would search a removed directory or reuse this test's answer.
  void TearDown() override {
    plat::setLogRouting(nullptr);
    plat::resetLoggingForTest();
    plat::setTestFeaturesDirs(nullptr);
    plat::resetTestFeaturesForTest();
    filetest::removeTempDir(root_);
  }
  // Reads the bytes unchanged in binary mode. A file that cannot be opened yields an empty string,
  // which MatchingKeyTurnsOnAndTheAnswerIsKept rules out first.
  static std::string key() {
    std::ifstream f(std::string(ZZ_SOURCE_DIR) + "/testdata/testfeatures/TestFeaturesEnableKey",
                    std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Replaces an earlier key in the same folder, since opening the stream truncates the file.
  void write(const std::string& dir, const std::string& bytes) {
    std::ofstream(root_ + "/" + dir + "/TestFeaturesEnableKey", std::ios::binary) << bytes;
  }
  bool logged(const std::string& text) {
    for (auto& l : log_.from("TestFeaturesEnableKey"))
      if (l.text.find(text) != std::string::npos) return true;
    return false;
  }
  std::string root_;
  plat::test::CaptureDest log_{"capture"};
};

TEST_F(TestFeaturesTest, NoKeyFileMeansOff) {
  EXPECT_FALSE(plat::testFeaturesEnabled());
  EXPECT_TRUE(logged("Enabled 0"));
  EXPECT_FALSE(logged("Error reading"));
}

std::vector<std::string> checkedTops;

std::vector<plat::String> topsForTest() {
  std::vector<plat::String> out;
  for (const std::string& d : checkedTops) out.emplace_back(d.c_str());
  return out;
}

// A key below a folder found through the program's own folder counts only
// when nobody else could have put it there; a refused one is passed over
// (with a warning) for the next directory's.
TEST_F(TestFeaturesTest, KeyInAFolderOthersCouldWriteIsPassedOver) {
  filetest::FakeUserDb users;
  ASSERT_EQ(0, chmod(root_.c_str(), 0755));
  checkedTops = {root_ + "/a"};
  plat::setTestFeaturesDirs(&dirsForTest, &topsForTest);
  write("a", key());
  std::string path = root_ + "/a/TestFeaturesEnableKey";
  ASSERT_EQ(0, chmod(path.c_str(), 0644));
  std::string a = "'" + root_ + "/a'";
  std::string k = "'" + path + "'";
  // Each change is a shell command that loosens one permission; "true" is the shell's no-op, so
  // the last case tests the untouched setup.
  struct {
    const char* what;
    std::string change;
    bool enabled;
  } cases[] = {
    {"folder open to all", "chmod 0777 " + a, false},
    {"key open to a group others share", "chmod 0664 " + k + " && chgrp 4244 " + k, false},
    {"the user's own", "true", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, system(c.change.c_str()));
    plat::resetTestFeaturesForTest();
    // Captured lines pile up across rounds, so they are cleared to keep a warning from an earlier
    // case from answering for this one.
    log_.lines.clear();
    EXPECT_EQ(c.enabled, plat::testFeaturesEnabled());
    EXPECT_EQ(!c.enabled, logged("Ignoring " + path + ": "));
    // Puts folder mode, key mode and group back, so that each case differs from the good state in
    // one respect only.
    ASSERT_EQ(0, system(("chmod 0755 " + a + "; chmod 0644 " + k + "; chgrp " +
                         std::to_string(getegid()) + " " + k).c_str()));
  }
  // The next directory's key (outside the checked folder) still counts.
  ASSERT_EQ(0, chmod((root_ + "/a").c_str(), 0777));
  write("b", key());
  plat::resetTestFeaturesForTest();
  EXPECT_TRUE(plat::testFeaturesEnabled());
  plat::setTestFeaturesDirs(&dirsForTest);
}

TEST_F(TestFeaturesTest, MatchingKeyTurnsOnAndTheAnswerIsKept) {
  ASSERT_FALSE(key().empty());
  write("b", key());
  EXPECT_TRUE(plat::testFeaturesEnabled());
  EXPECT_TRUE(logged("Enabled 1"));
  // Computed once: removing the file changes nothing.
  system(("rm -f '" + root_ + "/b/TestFeaturesEnableKey'").c_str());
  EXPECT_TRUE(plat::testFeaturesEnabled());
}

TEST_F(TestFeaturesTest, OnlyTheFirstKeyFileFoundCounts) {
  // The key in a is wrong by one extra byte and the one in b is right. The answer is still no,
  // because a comes first and its mismatch ends the search.
  write("a", key() + "x");
  write("b", key());
  EXPECT_FALSE(plat::testFeaturesEnabled());
}

TEST_F(TestFeaturesTest, WrongOrOversizedKeyIsOff) {
  // Dropping the first byte gives a key that is wrong but within the size limit; substr(1) needs a
  // key that is not empty.
  write("a", key().substr(1));
  EXPECT_FALSE(plat::testFeaturesEnabled());
  plat::resetTestFeaturesForTest();
  // One byte above the 1025 limit, so the file is reported as a read error instead of being
  // compared.
  std::string big(1026, 'k');
  write("a", big);
  EXPECT_FALSE(plat::testFeaturesEnabled());
  EXPECT_TRUE(logged("Error reading '" + root_ +
                     "/a/TestFeaturesEnableKey': Error: file is too large (1026 > 1025)"));
  EXPECT_TRUE(logged("Enabled 0"));
  plat::resetTestFeaturesForTest();
  write("a", "");
  EXPECT_FALSE(plat::testFeaturesEnabled());
}

} // namespace
