#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDestFile.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/Thread.h"
#include "FileTestUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace plat {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using filetest::readFile;

// Waits for the file destination's writer: long enough only to catch a hang.
const int kHang = 60000;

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
  ASSERT_TRUE(dest->drain(kHang));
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
  ASSERT_TRUE(dest.drain(kHang));
  EXPECT_THAT(readFile(path), HasSubstr("S: third"));
  EXPECT_THAT(readFile(path + ".bak"), HasSubstr("S: second"));
  EXPECT_THAT(readFile(path + ".bak"), ::testing::Not(HasSubstr("first")));

  dest.setKeepBackup(false);
  dest.setFilename(nullptr);
  dest.setFilename(path.c_str());
  dest.write(30, "S", "fourth");
  ASSERT_TRUE(dest.drain(kHang));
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
      ASSERT_TRUE(dest.drain(kHang));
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
    ASSERT_TRUE(dest.drain(kHang));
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
  ASSERT_TRUE(dest.drain(kHang));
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
  ASSERT_TRUE(dest.drain(kHang));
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
  ASSERT_TRUE(dest2.drain(kHang));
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
  ASSERT_TRUE(dest.drain(kHang));
  std::vector<std::string> got = lines(readFile(path));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "Program 1.0 banner");
}

TEST_F(LogDestFileTest, ReopensAMovedFile) {
  std::string path = dir + "/moving.log";
  LogDestFile dest(nullptr, "prog");
  dest.setFilename(path.c_str());
  dest.write(30, "S", "before");
  ASSERT_TRUE(dest.drain(kHang));
  ASSERT_EQ(rename(path.c_str(), (dir + "/moved.log").c_str()), 0);
  dest.reopenIfMoved();
  dest.write(30, "S", "after");
  ASSERT_TRUE(dest.drain(kHang));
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
  ASSERT_TRUE(dest.drain(kHang));
  std::vector<std::string> got = lines(readFile(path));
  ASSERT_GE(got.size(), 4u);
  EXPECT_THAT(got[0], HasSubstr("LogDestMem: Start replaying stored messages"));
  // The replayed line comes first; the writer's own start may be logged
  // anywhere after it.
  std::string text = readFile(path);
  size_t early = text.find("RoutedSrc: early line");
  size_t late = text.find("RoutedSrc: late line");
  ASSERT_NE(early, std::string::npos);
  ASSERT_NE(late, std::string::npos);
  EXPECT_LT(early, late);
  resetLoggingForTest();
}

// The number after a line's marker, or -1 when the line has none.
int numberAfter(const std::string& line, const char* marker) {
  size_t at = line.find(marker);
  if (at == std::string::npos) return -1;
  return atoi(line.c_str() + at + strlen(marker));
}

// A log file that takes nothing more (a terminal nobody reads, as a stalled
// disk would) holds up no caller: the lines wait, in order and bounded, and
// reach the file once it takes them again.
TEST_F(LogDestFileTest, AStalledFileHoldsUpNoCaller) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(0, grantpt(master));
  ASSERT_EQ(0, unlockpt(master));
  std::string terminal = ptsname(master);

  LogDestFile dest(nullptr, "prog");
  dest.setFilename(terminal.c_str());
  // Far more than a terminal holds: the writer is left waiting on it.
  const int fill = 2000;
  const std::string pad(200, 'p');
  for (int i = 0; i < fill; i++)
    dest.write(30, "S", ("fill " + std::to_string(i) + " " + pad).c_str());
  EXPECT_FALSE(dest.drain(100));
  // The callers go on; past the bound their lines are dropped, said once.
  const int burst = LogDestFile::kMaxPending + 50;
  for (int i = 0; i < burst; i++) dest.write(30, "S", ("burst " + std::to_string(i)).c_str());

  std::string got;
  std::atomic<bool> sawEnd{false};
  std::thread reader([&] {
    char buf[65536];
    while (got.find("S: after") == std::string::npos) {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      ssize_t n = read(master, buf, sizeof(buf));
      if (n <= 0) break;
      got.append(buf, n);
    }
    sawEnd = true;
  });
  ASSERT_TRUE(dest.drain(kHang));
  // Caught up: lines are taken again.
  dest.write(30, "S", "after");
  ASSERT_TRUE(dest.drain(kHang));
  reader.join();
  close(master);
  ASSERT_TRUE(sawEnd);

  std::vector<std::string> all = lines(got);
  int nextFill = 0, nextBurst = 0, markers = 0;
  bool after = false;
  for (std::string l : all) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (int n = numberAfter(l, "S: fill "); n >= 0) {
      EXPECT_EQ(nextFill++, n) << l;
      EXPECT_EQ(0, nextBurst);
    } else if (int n = numberAfter(l, "S: burst "); n >= 0) {
      EXPECT_EQ(nextBurst++, n) << l;
      EXPECT_EQ(0, markers);
    } else if (l.find("LogDestFile: Too many messages, discarding further ones") !=
               std::string::npos) {
      markers++;
    } else if (l.find("S: after") != std::string::npos) {
      after = true;
      EXPECT_EQ(1, markers);
    }
  }
  EXPECT_EQ(fill, nextFill);
  EXPECT_EQ(1, markers);
  EXPECT_TRUE(after);
  // The bound counts every line not yet taken: the burst's own share is
  // what the fill left of it. How much of the fill the writer had taken
  // before it stalled depends on when it ran (on a busy machine, all of
  // it), so the share lies between the bound less the fill and the bound.
  EXPECT_GE(nextBurst, LogDestFile::kMaxPending - fill);
  EXPECT_LE(nextBurst, LogDestFile::kMaxPending);
}

const int kRaceRounds = 150;

// The child side of ThreadsLogWhileTheFileIsSetUp: rounds of a fresh file
// destination taking the "Threading" source's lines while threads start,
// log and end, and the file is set up meanwhile (its writer started then).
TEST(LogDestFileChild, ThreadsLogWhileTheFileIsSetUp) {
  const char* dir = getenv("ZZ_LOGRACE_DIR");
  if (!dir) GTEST_SKIP() << "run by ThreadsLogWhileTheFileIsSetUp";
  const int workers = 4;
  for (int round = 0; round < kRaceRounds; round++) {
    LogDestFile dest("racefile", "prog");
    setLogRouting("Threading:racefile:100");
    std::atomic<bool> set{false};
    std::latch running(workers);
    std::vector<std::thread> churn;
    for (int w = 0; w < workers; w++)
      churn.emplace_back([&] {
        running.count_down();
        // Short threads, each logging as it is made, starts, ends and is
        // joined, until a few more after the file was set.
        for (int after = 0; after < 3;) {
          struct Idle : ThreadRunner {
            void threadRun(Thread*) override {}
          } idle;
          Thread t("Churn", &idle);
          t.start();
          t.join();
          if (set) after++;
        }
      });
    running.wait();
    std::string path = std::string(dir) + "/race" + std::to_string(round) + ".log";
    dest.setFilename(path.c_str());
    set = true;
    for (std::thread& t : churn) t.join();
    ASSERT_TRUE(dest.drain(kHang));
    setLogRouting(nullptr);
  }
  resetLoggingForTest();
}

// Threads that log while the log file is set up (their starts and ends
// logged into it, its writer started by the setting up) hold up nobody:
// the log's locks are taken in one order. The rounds run in a child, so
// that a hang fails the test; the bound only catches a hang.
TEST_F(LogDestFileTest, ThreadsLogWhileTheFileIsSetUp) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("ZZ_LOGRACE_DIR", dir.c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execl("/proc/self/exe", "plat_tests",
          "--gtest_filter=LogDestFileChild.ThreadsLogWhileTheFileIsSetUp", (char*)nullptr);
    _exit(127);
  }
  int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
  ASSERT_GE(pidfd, 0);
  struct pollfd p = {pidfd, POLLIN, 0};
  bool ended = poll(&p, 1, 2 * kHang) == 1;
  close(pidfd);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(ended) << "the rounds hung";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // The rounds ran, and the threads' lines reached the last file.
  EXPECT_THAT(readFile(dir + "/race" + std::to_string(kRaceRounds - 1) + ".log"),
              HasSubstr("Threading: started   Churn"));
}

// The child side of ProcessEndsKeepEveryLine: logs numbered lines into the
// file named by the environment, then ends the way it names.
TEST(LogDestFileChild, LogsThenEnds) {
  const char* how = getenv("ZZ_LOGEND_HOW");
  const char* path = getenv("ZZ_LOGEND_PATH");
  if (!how || !path) GTEST_SKIP() << "run by ProcessEndsKeepEveryLine";
  Configuration::global()->set("LogFile", path, 10);
  initFileLogDest("prog", true);
  LogDestFile* dest = getFileLogDest();
  const std::string pad(300, 'q');
  for (int i = 0; i < 3000; i++)
    dest->write(30, "S", ("line " + std::to_string(i) + " " + pad).c_str());
  if (strcmp(how, "exit") == 0) exit(0);
  if (strcmp(how, "_exit") == 0) {
    drainLogFile(kHang);
    _exit(3);
  }
  // "abort": as a program that drains from its SIGABRT handler.
  struct sigaction sa = {};
  sa.sa_handler = [](int sig) {
    drainLogFileForAbort(kHang);
    signal(sig, SIG_DFL);
    raise(sig);
  };
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGABRT, &sa, nullptr);
  abort();
}

// However the process ends, through its exit handlers, by _exit after the
// drain, or aborting through a handler that drains, every line logged
// before reaches the file. The file is a terminal read here, slower than
// the child logs: its lines are still on their way when it ends.
TEST_F(LogDestFileTest, ProcessEndsKeepEveryLine) {
  struct Case {
    const char* how;
    int status;
  } cases[] = {{"exit", 0}, {"_exit", 3}, {"abort", 128 + SIGABRT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    std::string terminal = ptsname(master);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("ZZ_LOGEND_HOW", c.how, 1);
      setenv("ZZ_LOGEND_PATH", terminal.c_str(), 1);
      // The end as quick as a program's: no leak search first.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      execl("/proc/self/exe", "plat_tests", "--gtest_filter=LogDestFileChild.LogsThenEnds",
            (char*)nullptr);
      _exit(127);
    }
    // Read until the child has ended and its terminal has had nothing more
    // for a while.
    std::string got;
    int status = 0;
    bool ended = false;
    for (int quiet = 0; quiet < 10;) {
      struct pollfd p = {master, POLLIN, 0};
      char buf[4096];
      if (poll(&p, 1, 200) > 0 && (p.revents & POLLIN)) {
        ssize_t n = read(master, buf, sizeof(buf));
        if (n > 0) {
          got.append(buf, n);
          quiet = 0;
          continue;
        }
      }
      if (!ended) ended = waitpid(pid, &status, WNOHANG) == pid;
      if (ended) quiet++;
    }
    close(master);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    EXPECT_EQ(c.status, code);
    int next = 0;
    for (const std::string& l : lines(got)) {
      int n = numberAfter(l, "S: line ");
      if (n < 0) continue;
      EXPECT_EQ(next++, n) << l;
    }
    EXPECT_EQ(3000, next);
  }
}

} // namespace
} // namespace plat
