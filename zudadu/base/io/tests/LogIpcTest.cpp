#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/io/LogDestIpc.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "IpcTestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <vector>

using ipctest::runUntil;

namespace {

// Records every line it is given.
class Recorder : public plat::LogDest {
public:
  Recorder() : plat::LogDest("ipctestrec") {}
  struct Line {
    int level;
    std::string src, text;
  };
  void write(int level, const char* src, const char* text) override {
    plat::Lock l(m);
    lines.push_back({level, src, text});
  }
  std::vector<Line> snapshot() {
    plat::Lock l(m);
    return lines;
  }

private:
  plat::Mutex m;
  std::vector<Line> lines;
};

Recorder& recorder() {
  static Recorder* r = new Recorder();
  return *r;
}

struct Closed : io::MsgIpc::Callback {
  bool closed = false;
  void msgIpcClosed(io::MsgIpc*) override { closed = true; }
};

std::string mixedText() {
  std::string s = "a";
  while (s.size() < 1999) s += "\xC3\xA9";
  s += "z";
  return s;  // 2000 bytes; byte 1024 is the middle of an é
}

// Starts this test program again in the child role `test`, giving it one
// end of a socket pair in the environment variable `env`. Returns the
// child's pid (-1 when fork failed) and the parent's end in *parentFd.
pid_t startChild(const char* env, const char* test, int* parentFd) {
  int fds[2];
  os::makeSocketPair(fds);
  std::string exe = ipctest::selfExe();
  std::string filter = std::string("--gtest_filter=") + test;
  pid_t pid = fork();
  if (pid == 0) {
    fcntl(fds[1], F_SETFD, 0);
    setenv(env, std::to_string(fds[1]).c_str(), 1);
    execl(exe.c_str(), exe.c_str(), filter.c_str(), (char*)nullptr);
    _exit(127);
  }
  close(fds[1]);
  *parentFd = fds[0];
  return pid;
}

// The child role's end of the socket pair, from `env`; -1 when this is not
// a child.
int childFd(const char* env) {
  const char* fdText = getenv(env);
  if (!fdText) return -1;
  int fd = atoi(fdText);
  os::setInheritable(fd, false);
  return fd;
}

// Runs the loop until the child has exited (its status in status) or the
// time is up (status left as it was).
void awaitChild(io::FdSelectManager& mgr, pid_t pid, int& status, int seconds) {
  int64_t deadline = plat::monotonicNow() + seconds * 10000000LL;
  while (waitpid(pid, &status, WNOHANG) == 0 && plat::monotonicNow() < deadline) mgr.wait(5);
}

} // namespace

// The child role: a helper process whose log goes to the parent.
TEST(LogIpcChild, Run) {
  int fd = childFd("ZZ_LOGIPC_FD");
  if (fd < 0) GTEST_SKIP() << "child role only";
  io::FdSelectManager mgr;
  io::LogDestIpc* dest = io::LogDestIpc::instance();
  plat::LogSrc src("Child");
  plat::setLogRouting("*:ipc:200");
  plat::logStartupDone();
  // Queued before the channel and the peer's level exist: the cap applies.
  for (int i = 0; i < 1002; i++) src.info("line %d", i);

  Closed cb;
  io::MsgIpc ch(&cb, "AdminHelper", false, true);
  ch.accept(new io::FdIo(fd, true));
  dest->setIpc(&ch);
  ASSERT_TRUE(runUntil(mgr, [&] { return dest->isLevelKnown() && dest->queuedLines() == 0; }));
  EXPECT_EQ(100, src.getLevel());  // the parent keeps up to 100
  src.log(150, "filtered");
  src.write(30, std::string(2000, 'x').c_str());
  src.write(30, mixedText().c_str());
  src.info("done");
  ASSERT_TRUE(runUntil(mgr, [&] { return cb.closed; }, 8000));
  dest->setIpc(nullptr);
}

TEST(LogIpc, ChildLogRoutedToTheParent) {
  io::FdSelectManager mgr;
  plat::resetLoggingForTest();
  recorder();
  io::LogSrcViaIpc admin("Admin");
  plat::setLogRouting("Admin:ipctestrec:100");
  ASSERT_EQ(100, admin.getLevel());

  int parentFd = -1;
  pid_t pid = startChild("ZZ_LOGIPC_FD", "LogIpcChild.Run", &parentFd);
  ASSERT_GT(pid, 0);
  size_t base = recorder().snapshot().size();
  {
    io::MsgIpc ch(nullptr, "AdminHelperClient", false, true);
    ch.accept(new io::FdIo(parentFd, true));
    admin.attachIpc(&ch, true, -1);
    auto childLines = [&] {
      std::vector<Recorder::Line> out;
      auto all = recorder().snapshot();
      for (size_t i = base; i < all.size(); i++)
        if (all[i].src == "Admin") out.push_back(all[i]);
      return out;
    };
    bool got = runUntil(mgr, [&] {
      auto l = childLines();
      return !l.empty() && l.back().text == "Child: done";
    }, 15000);
    if (!got) kill(pid, SIGKILL);
    ASSERT_TRUE(got);
    auto lines = childLines();
    size_t marker = lines.size();
    for (size_t i = 0; i < lines.size(); i++)
      if (lines[i].text == "LogDestIpc: Too many messages, discarding further ones") {
        EXPECT_EQ(marker, lines.size()) << "marker twice";
        marker = i;
        EXPECT_EQ(0, lines[i].level);
      }
    ASSERT_LT(marker, lines.size());
    // The queue held 1000 lines before the marker; those of other sources
    // above the parent's level were not sent, so the child's own lines are
    // a contiguous run a little shorter than that.
    EXPECT_LE(marker, 1000u);
    int next = 0;
    for (size_t i = 0; i < marker; i++)
      if (lines[i].text.rfind("Child: line ", 0) == 0) {
        EXPECT_EQ("Child: line " + std::to_string(next), lines[i].text);
        next++;
      }
    EXPECT_GE(next, 950);
    bool sawFirst = false, sawDropped = false, sawFiltered = false;
    std::vector<std::string> longOnes;
    for (auto& l : lines) {
      if (l.text == "Child: line 0") sawFirst = true;
      if (l.text == "Child: line 1001" || l.text == "Child: line 1000") sawDropped = true;
      if (l.text == "Child: filtered") sawFiltered = true;
      if (l.text.size() > 1000) longOnes.push_back(l.text);
    }
    EXPECT_TRUE(sawFirst);
    EXPECT_FALSE(sawDropped);
    EXPECT_FALSE(sawFiltered);
    ASSERT_EQ(2u, longOnes.size());
    EXPECT_EQ("Child: " + std::string(1024, 'x'), longOnes[0]);
    EXPECT_EQ("Child: " + mixedText().substr(0, 1023), longOnes[1]);
  }  // closing the channel ends the child
  int status = 0;
  awaitChild(mgr, pid, status, 10);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  plat::setLogRouting(nullptr);
  plat::resetLoggingForTest();
}

// The child role of the long run: 50,000 lines, logged in bursts the loop
// sends between (the queue holds 1000). Each line kicks the loop once.
TEST(LogIpcChild, Many) {
  int fd = childFd("ZZ_LOGIPC_MANY_FD");
  if (fd < 0) GTEST_SKIP() << "child role only";
  io::FdSelectManager mgr;
  io::LogDestIpc* dest = io::LogDestIpc::instance();
  plat::LogSrc src("Child");
  plat::setLogRouting("Child:ipc:200");
  plat::logStartupDone();
  Closed cb;
  io::MsgIpc ch(&cb, "AdminHelper", false, true);
  ch.accept(new io::FdIo(fd, true));
  dest->setIpc(&ch);
  ASSERT_TRUE(runUntil(mgr, [&] { return dest->isLevelKnown(); }));
  for (int i = 0; i < 50000; i++) {
    src.info("line %d", i);
    if (i % 250 == 249) {
      ASSERT_TRUE(runUntil(mgr, [&] { return dest->queuedLines() == 0; })) << "at line " << i;
    }
  }
  src.info("done");
  ASSERT_TRUE(runUntil(mgr, [&] { return cb.closed; }, 30000));
  dest->setIpc(nullptr);
}

// A helper forwarding every line of a long package install: every line
// arrives, in order, and the helper's loop keeps running to the end.
TEST(LogIpc, FiftyThousandLinesFromAChildAllArrive) {
  io::FdSelectManager mgr;
  plat::resetLoggingForTest();
  // Counts the child's lines as they come instead of keeping them.
  struct Counter : plat::LogDest {
    Counter() : plat::LogDest("ipctestcount") {}
    void write(int, const char* src, const char* text) override {
      if (strcmp(src, "Admin") != 0) return;
      if (strcmp(text, "Child: done") == 0) {
        done = true;
        return;
      }
      if (text == "Child: line " + std::to_string(next)) next++;
      else outOfOrder++;
    }
    int next = 0, outOfOrder = 0;
    bool done = false;
  };
  static Counter* counter = new Counter();
  io::LogSrcViaIpc admin("Admin");
  plat::setLogRouting("Admin:ipctestcount:100");

  int parentFd = -1;
  pid_t pid = startChild("ZZ_LOGIPC_MANY_FD", "LogIpcChild.Many", &parentFd);
  ASSERT_GT(pid, 0);
  int status = -1;
  {
    io::MsgIpc ch(nullptr, "AdminHelperClient", false, true);
    ch.accept(new io::FdIo(parentFd, true));
    admin.attachIpc(&ch, true, -1);
    // Ends with the child's last line, or with the child (failing).
    bool got = runUntil(mgr, [&] {
      return counter->done || waitpid(pid, &status, WNOHANG) == pid;
    }, 120000);
    if (!got) kill(pid, SIGKILL);
    EXPECT_TRUE(counter->done) << "child status " << status;
    EXPECT_EQ(50000, counter->next);
    EXPECT_EQ(0, counter->outOfOrder);
  }  // closing the channel ends the child
  if (status == -1) awaitChild(mgr, pid, status, 30);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  plat::setLogRouting(nullptr);
  plat::resetLoggingForTest();
}

// A channel whose peer has gone but that is still attached: sending a line
// logs "Discarding message" on the channel's own source, which the "ipc"
// destination must not take back in, or every send would queue a line and
// a kick for the next one and the loop would never rest.
TEST(LogIpc, ClosedPeerLetsTheLoopGoIdle) {
  io::FdSelectManager mgr;
  plat::resetLoggingForTest();
  io::LogDestIpc* dest = io::LogDestIpc::instance();
  plat::LogSrc src("Helper");
  plat::setLogRouting("*:ipc:200");
  plat::logStartupDone();
  int fds[2];
  os::makeSocketPair(fds);
  Closed cb;
  io::MsgIpc ch(&cb, "AdminHelper", false, true);
  ch.accept(new io::FdIo(fds[0], true));
  dest->setIpc(&ch);
  {
    // The peer tells its level, then goes away.
    io::MsgIpc peer(nullptr, "AdminHelperClient", false, true);
    peer.accept(new io::FdIo(fds[1], true));
    rdr::FramedOutStream* out = peer.writeMsg("setLogLevel");
    out->writeU32(200);
    out->endMsg(true);
    ASSERT_TRUE(runUntil(mgr, [&] { return dest->isLevelKnown(); }));
    peer.reset(false);
  }
  ASSERT_TRUE(runUntil(mgr, [&] { return cb.closed; }));
  src.info("after the peer left");
  int busyTurns = 0;
  bool idle = false;
  while (!idle && busyTurns < 200) {
    if (mgr.wait(50))
      busyTurns++;
    else
      idle = true;
  }
  EXPECT_TRUE(idle) << busyTurns << " busy turns";
  EXPECT_EQ(0u, dest->queuedLines());
  dest->setIpc(nullptr);
  plat::setLogRouting(nullptr);
  plat::resetLoggingForTest();
}
