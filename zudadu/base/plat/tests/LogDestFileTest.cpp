#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDestFile.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "FileTestUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using filetest::readFile;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) out.push_back(l);
  return out;
}

class LogDestFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = filetest::makeTempDir("logdest");
    ASSERT_FALSE(dir.empty());
    resetParams();
  }
  void TearDown() override {
    setLogToFile(false);
    resetParams();
    LogDestFile::setBanner(nullptr);
    setDefaultLogDir(nullptr);
    filetest::removeTempDir(dir);
  }

  static void resetParams() {
    Configuration* g = Configuration::global();
    for (const char* n : {"LogDir", "LogFile"}) {
      g->getStringParam(n)->resetToDefault(false);
      g->getStringParam(n)->setParam("", 0);
    }
    g->getBoolParam("CompactLog")->resetToDefault(true);
  }
  static void setParam(const char* name, const char* value, int priority) {
    ASSERT_TRUE(Configuration::global()->set(name, value, priority)) << name;
  }

  std::string dir;
};

TEST_F(LogDestFileTest, LongAndCompactLineForms) {
  std::string path = dir + "/out.txt";
  FILE* f = fopen(path.c_str(), "w+");
  ASSERT_NE(f, nullptr);
  {
    LogDestFile dest(nullptr, "prog", f);
    EXPECT_TRUE(dest.isReady());
    for (int level : {-3, 0, 5, 10, 30, 31}) dest.write(level, "SetupDlg", "hello");
    setParam("CompactLog", "1", 10);
    dest.write(30, "SetupDlg", "compact");
  }
  fclose(f);
  std::vector<std::string> got = lines(readFile(path));
  ASSERT_EQ(got.size(), 7u);
  const char* prios[] = {"11", "11", "12", "13", "14", "15"};
  for (int i = 0; i < 6; i++) {
    std::regex re(std::string("<") + prios[i] +
                  "> \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z [^ ]* prog\\[" +
                  std::to_string(getpid()) + "\\]: SetupDlg: hello");
    EXPECT_TRUE(std::regex_match(got[i], re)) << got[i];
  }
  EXPECT_TRUE(std::regex_match(got[6], std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} SetupDlg: compact")))
    << got[6];
}

TEST_F(LogDestFileTest, PathRules) {
  setenv("ZZ_LOGTEST_DIR", "/env/dir", 1);
  struct Case {
    const char* dir;
    const char* file;
    const char* expected;  // null: no path
  };
  const Case cases[] = {
    {"/var/log/", "a.log", "/var/log/a.log"},
    {"/tmp", "a.log", "/tmp/a.log"},
    {"/tmp", "/x/b.log", "/x/b.log"},
    {"$ZZ_LOGTEST_DIR", "a.log", "/env/dir/a.log"},
    {"/tmp", "${ZZ_LOGTEST_DIR}.log", "/env/dir.log"},
    {"/tmp", "", nullptr},
    // No directory anywhere: never the filesystem root.
    {"", "a.log", nullptr},
  };
  for (const Case& c : cases) {
    String p = buildLogFilePath(c.dir, c.file);
    if (c.expected)
      EXPECT_STREQ(p.get(), c.expected) << c.dir << " " << c.file;
    else
      EXPECT_TRUE(p.isNull()) << c.dir << " " << c.file << " gave " << p.get();
  }
  // An empty directory means the default one: the Default-priority
  // "LogDir", or the product's directory when one was given.
  setParam("LogDir", "/dflt", 0);
  EXPECT_STREQ(buildLogFilePath("", "a.log").get(), "/dflt/a.log");
  setDefaultLogDir("/prod/dir/");
  EXPECT_STREQ(buildLogFilePath("", "a.log").get(), "/prod/dir/a.log");
  unsetenv("ZZ_LOGTEST_DIR");
}

TEST_F(LogDestFileTest, EmptyLogDirUsesTheProductDirectory) {
  initFileLogDest("prog", false);
  LogDestFile* dest = getFileLogDest();
  ASSERT_NE(dest, nullptr);
  EXPECT_EQ(LogDest::find("FILE"), dest);
  setDefaultLogDir((dir + "/prod").c_str());
  setParam("LogFile", "a.log", 10);
  setParam("LogDir", "", 10);
  EXPECT_FALSE(dest->isReady());
  setLogToFile(true);
  EXPECT_STREQ(dest->getFilename().get(), (dir + "/prod/a.log").c_str());
  dest->write(30, "SetupDlg", "into the product directory");
  EXPECT_THAT(readFile(dir + "/prod/a.log"), HasSubstr("SetupDlg: into the product directory"));

  // The file destination follows later changes of either parameter.
  setParam("LogDir", (dir + "/other").c_str(), 10);
  EXPECT_STREQ(dest->getFilename().get(), (dir + "/other/a.log").c_str());
  setLogToFile(false);
  EXPECT_TRUE(dest->getFilename().isNull());
  EXPECT_FALSE(dest->isReady());
}

TEST_F(LogDestFileTest, OpeningCreatesDirectoriesAndKeepsOneBackup) {
  std::string path = dir + "/a/b/x.log";
  LogDestFile dest(nullptr, "prog");
  EXPECT_FALSE(dest.isReady());
  dest.setFilename(path.c_str());
  EXPECT_TRUE(dest.isReady());
  dest.write(30, "S", "first");
  dest.setFilename(nullptr);
  dest.setFilename(path.c_str());
  dest.write(30, "S", "second");
  dest.setFilename(nullptr);
  dest.setFilename(path.c_str());
  dest.write(30, "S", "third");
  EXPECT_THAT(readFile(path), HasSubstr("S: third"));
  EXPECT_THAT(readFile(path + ".bak"), HasSubstr("S: second"));
  EXPECT_THAT(readFile(path + ".bak"), ::testing::Not(HasSubstr("first")));

  dest.setKeepBackup(false);
  dest.setFilename(nullptr);
  dest.setFilename(path.c_str());
  dest.write(30, "S", "fourth");
  EXPECT_THAT(readFile(path + ".bak"), HasSubstr("S: second"));
  EXPECT_THAT(readFile(path), ::testing::Not(HasSubstr("third")));
}

// A log path whose final component is a link (to a file, to nothing yet)
// or a second name of another file is refused: nothing is truncated,
// created or renamed through it. Missing folders are made 0755 whatever
// the umask.
TEST_F(LogDestFileTest, RefusesLinksAndMakesFoldersOthersCannotWrite) {
  std::string victim = dir + "/victim";
  std::ofstream(victim) << "precious";
  ASSERT_EQ(0, mkdir((dir + "/logs").c_str(), 0777));
  struct Case {
    const char* name;
    std::string target;
    bool hardLink;
  } cases[] = {
    {"x.log", victim, false},
    {"dangling.log", dir + "/created-through-link", false},
    {"hard.log", victim, true},
  };
  for (const Case& c : cases) {
    for (bool keepBackup : {true, false}) {
      std::string path = dir + "/logs/" + c.name;
      unlink(path.c_str());
      ASSERT_EQ(0, c.hardLink ? link(c.target.c_str(), path.c_str())
                              : symlink(c.target.c_str(), path.c_str()));
      LogDestFile dest(nullptr, "prog");
      dest.setKeepBackup(keepBackup);
      dest.setFilename(path.c_str());
      ::testing::internal::CaptureStderr();
      dest.write(30, "S", "must not land");
      std::string err = ::testing::internal::GetCapturedStderr();
      SCOPED_TRACE(std::string(c.name) + (keepBackup ? " with backup" : ""));
      EXPECT_EQ("precious", readFile(victim));
      struct stat st;
      EXPECT_NE(0, lstat((dir + "/created-through-link").c_str(), &st));
      if (c.hardLink && keepBackup) {
        // The second name is moved aside as the backup and a new file made.
        EXPECT_EQ("", err);
        EXPECT_THAT(readFile(path), HasSubstr("S: must not land"));
        unlink((path + ".bak").c_str());
        continue;
      }
      EXPECT_THAT(err, StartsWith("Error opening log file: "));
      EXPECT_THAT(err, HasSubstr(path));
      EXPECT_NE(0, lstat((path + ".bak").c_str(), &st));
      ASSERT_EQ(0, lstat(path.c_str(), &st));
      EXPECT_EQ(!c.hardLink, S_ISLNK(st.st_mode));
    }
  }

  // Only a regular file is moved aside as the backup; a FIFO (like a
  // device) keeps its name, and one without a reader is not waited for.
  std::string fifo = dir + "/logs/fifo.log";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  {
    LogDestFile dest(nullptr, "prog");
    dest.setFilename(fifo.c_str());
    ::testing::internal::CaptureStderr();
    dest.write(30, "S", "nowhere");
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), StartsWith("Error opening log file: "));
    struct stat st;
    EXPECT_NE(0, lstat((fifo + ".bak").c_str(), &st));
    ASSERT_EQ(0, lstat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }

  mode_t old = umask(0);
  std::string path = dir + "/new/sub/y.log";
  {
    LogDestFile dest(nullptr, "prog");
    dest.setFilename(path.c_str());
    dest.write(30, "S", "written");
  }
  umask(old);
  EXPECT_THAT(readFile(path), HasSubstr("S: written"));
  for (const char* d : {"/new", "/new/sub"}) {
    struct stat st;
    ASSERT_EQ(0, stat((dir + d).c_str(), &st)) << d;
    EXPECT_EQ(0755u, st.st_mode & 07777) << d;
  }
}

TEST_F(LogDestFileTest, SizeLimitClosesTheFile) {
  std::string path = dir + "/limited.log";
  LogDestFile dest(nullptr, "prog");
  dest.setFilename(path.c_str());
  dest.setMaxSize(100);
  std::string text(20, 'x');
  dest.write(30, "S", ("one " + text).c_str());  // about 80 bytes
  dest.write(30, "S", ("two " + text).c_str());  // crosses the limit: still written
  dest.write(30, "S", ("three " + text).c_str());
  std::vector<std::string> got = lines(readFile(path));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_THAT(got[1], HasSubstr("S: two"));
}

TEST_F(LogDestFileTest, UnwritableLogFileFallsBackToTheDefault) {
  std::string blocker = dir + "/afile";
  std::ofstream(blocker) << "a regular file";
  setParam("LogDir", (dir + "/default").c_str(), 0);
  setParam("LogFile", "d.log", 0);
  setParam("LogFile", (blocker + "/x.log").c_str(), 10);

  LogDestFile dest(nullptr, "prog");
  dest.setFilename(currentLogFilePath().get());
  ::testing::internal::CaptureStderr();
  dest.write(30, "SetupDlg", "after the fallback");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, StartsWith("Error opening log file: "));
  EXPECT_THAT(err, HasSubstr("Reverting to default log file " + dir + "/default/d.log\n"));

  std::vector<std::string> got = lines(readFile(dir + "/default/d.log"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_THAT(got[0], StartsWith("<11> "));
  EXPECT_THAT(got[0], HasSubstr(": LogDestFile: Error opening log file: "));
  EXPECT_THAT(got[0], HasSubstr(blocker));
  EXPECT_THAT(got[1], HasSubstr("SetupDlg: after the fallback"));

  // When the default cannot be opened either, the line is dropped.
  setParam("LogDir", blocker.c_str(), 0);
  LogDestFile dest2(nullptr, "prog");
  dest2.setFilename(currentLogFilePath().get());
  ::testing::internal::CaptureStderr();
  dest2.write(30, "SetupDlg", "lost");
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("Error opening default log file: "));
}

TEST_F(LogDestFileTest, BannerStartsEachFile) {
  LogDestFile::setBanner("Program 1.0 banner");
  std::string path = dir + "/banner.log";
  LogDestFile dest(nullptr, "prog");
  dest.setFilename(path.c_str());
  dest.write(30, "S", "one");
  dest.write(30, "S", "two");
  std::vector<std::string> got = lines(readFile(path));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "Program 1.0 banner");
}

TEST_F(LogDestFileTest, ReopensAMovedFile) {
  std::string path = dir + "/moving.log";
  LogDestFile dest(nullptr, "prog");
  dest.setFilename(path.c_str());
  dest.write(30, "S", "before");
  ASSERT_EQ(rename(path.c_str(), (dir + "/moved.log").c_str()), 0);
  dest.reopenIfMoved();
  dest.write(30, "S", "after");
  EXPECT_THAT(readFile(path), HasSubstr("S: after"));
  EXPECT_THAT(readFile(path), ::testing::Not(HasSubstr("before")));
  EXPECT_THAT(readFile(dir + "/moved.log"), HasSubstr("S: before"));
}

TEST_F(LogDestFileTest, RoutedLinesReachTheFile) {
  resetLoggingForTest();
  LogSrc src("RoutedSrc");
  src.info("early line");
  std::string path = dir + "/routed.log";
  LogDestFile dest("routedfile", "prog");
  dest.setFilename(path.c_str());
  setLogRouting("*:routedfile:100");
  src.info("late line");
  std::vector<std::string> got = lines(readFile(path));
  ASSERT_GE(got.size(), 4u);
  EXPECT_THAT(got[0], HasSubstr("LogDestMem: Start replaying stored messages"));
  EXPECT_THAT(readFile(path), HasSubstr("RoutedSrc: early line"));
  EXPECT_THAT(got.back(), HasSubstr("RoutedSrc: late line"));
  resetLoggingForTest();
}

} // namespace
} // namespace plat
