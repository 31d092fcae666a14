// Lock and PID files against a lock held by another process.

#include "zudadu/base/os/LockFile.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Time.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ostest::readFile;
using ostest::TempDir;

// Reads one byte, waiting at most five seconds and going on after signals
// (a SIGCHLD handler installed by another test interrupts blocking calls).
bool readByteWithin(int fd, char* c) {
  int64_t deadline = plat::monotonicNow() + 5LL * 10000000;
  for (;;) {
    int64_t left = (deadline - plat::monotonicNow()) / 10000;
    if (left <= 0) return false;
    struct pollfd pf = {fd, POLLIN, 0};
    int r = poll(&pf, 1, (int)left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = read(fd, c, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

// Another process that holds a created lock on path until stopped.
struct Holder {
  pid_t pid = -1;
  explicit Holder(const std::string& path, const char* contents = "other\n") {
    int ready[2], stop[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) return;
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      close(stop[1]);
      close(ready[0]);
      os::LockFile lf(path.c_str(), contents, false, false);
      char c = lf.isHeld() ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      ssize_t n;
      do n = read(stop[0], &c, 1);
      while (n < 0 && errno == EINTR);
      lf.release();
      _exit(0);
    }
    close(ready[1]);
    close(stop[0]);
    stopFd = stop[1];
    char c = 0;
    if (readByteWithin(ready[0], &c)) held = c == 'y';
    close(ready[0]);
  }
  ~Holder() {
    close(stopFd);
    if (pid <= 0) return;
    // The child ends once the stop pipe closes; never wait for ever.
    int64_t deadline = plat::monotonicNow() + 5LL * 10000000;
    int st;
    for (;;) {
      pid_t r = waitpid(pid, &st, WNOHANG);
      if (r == pid || (r < 0 && errno != EINTR)) return;
      if (plat::monotonicNow() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        ADD_FAILURE() << "lock holder did not end";
        return;
      }
      poll(nullptr, 0, 1);
    }
  }
  int stopFd = -1;
  bool held = false;
};

TEST(LockFile, HeldByAnotherProcess) {
  TempDir dir("lock");
  std::string p = dir / "app.pid";
  Holder other(p);
  ASSERT_TRUE(other.held);
  {
    // Creating: no lock, and the other's contents stay.
    auto pid = os::LockFile::createPidFile(p.c_str());
    EXPECT_FALSE(pid->isHeld());
    EXPECT_EQ("other\n", readFile(p));
  }
  EXPECT_EQ("other\n", readFile(p));  // the failed attempt removed nothing
  // Testing: the lock is reported held.
  os::LockFile probe(p.c_str(), nullptr, true, false);
  EXPECT_TRUE(probe.isHeld());
}

TEST(LockFile, CreateWriteRemove) {
  TempDir dir("lock");
  std::string p = dir / "app.pid";
  {
    auto pid = os::LockFile::createPidFile(p.c_str());
    ASSERT_TRUE(pid->isHeld());
    EXPECT_EQ(std::to_string(getpid()) + "\n", readFile(p));
    struct stat st;
    ASSERT_EQ(0, stat(p.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777);
    // Nobody else holds it: testing finds it free.
    os::LockFile probe(p.c_str(), nullptr, true, false);
    EXPECT_FALSE(probe.isHeld());
  }
  EXPECT_EQ("<missing>", readFile(p));
  {
    os::LockFile priv(p.c_str(), "", false, true);
    ASSERT_TRUE(priv.isHeld());
    struct stat st;
    ASSERT_EQ(0, stat(p.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    priv.release();
  }
  EXPECT_EQ("", readFile(p));  // release removes nothing
  os::LockFile missing((dir / "none").c_str(), nullptr, true, false);
  EXPECT_FALSE(missing.isHeld());
}

TEST(LockFile, ReplacedFileIsNotRemoved) {
  TempDir dir("lock");
  std::string p = dir / "app.lock";
  {
    os::LockFile lf(p.c_str(), "mine", false, true);
    ASSERT_TRUE(lf.isHeld());
    // Another process replaces the file at the same name.
    std::string tmp = dir / "new";
    ostest::writeFile(tmp, "theirs");
    ASSERT_EQ(0, rename(tmp.c_str(), p.c_str()));
  }
  EXPECT_EQ("theirs", readFile(p));
}

TEST(LockFile, SymlinkIsRefused) {
  TempDir dir("lock");
  std::string target = dir / "target";
  ostest::writeFile(target, "keep");
  std::string p = dir / "link";
  ASSERT_EQ(0, symlink(target.c_str(), p.c_str()));
  EXPECT_THROW(os::LockFile(p.c_str(), "x", false, false), plat::SystemException);
  EXPECT_EQ("keep", readFile(target));
}

} // namespace
