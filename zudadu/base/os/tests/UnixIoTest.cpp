#include "zudadu/base/os/NamedPipeListener.h"
#include "zudadu/base/io/tests/IpcTestUtil.h"
#include "zudadu/base/os/UnixIo.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

using ipctest::Collector;
using ipctest::runUntil;

namespace {

// Starts this test program as uid/gid 65534 running only the child role.
pid_t startAsOtherUser(const std::string& socketPath) {
  std::string exe = ipctest::selfExe();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("ZZ_UNIXIO_CHILD_PATH", socketPath.c_str(), 1);
    execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
          exe.c_str(), "--gtest_filter=UnixIoChild.ConnectAndWait", (char*)nullptr);
    _exit(127);
  }
  return pid;
}

int waitChild(pid_t pid) {
  int64_t deadline = plat::monotonicNow() + 10LL * 10000000;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (plat::monotonicNow() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    struct timespec ts = {0, 2000000};
    nanosleep(&ts, nullptr);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// The child role: connects to the socket named in the environment and waits
// until the parent closes (the parent may close as soon as it has accepted,
// so the child sends nothing).
TEST(UnixIoChild, ConnectAndWait) {
  const char* path = getenv("ZZ_UNIXIO_CHILD_PATH");
  if (!path) GTEST_SKIP() << "child role only";
  int fd = os::UnixIo::connectSocket(path, false, false);
  char c;
  while (read(fd, &c, 1) > 0) {
  }
  close(fd);
}

TEST(UnixIo, PeerOfAnotherUserIsRefusedByTheUidCheck) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  io::FdSelectManager mgr;
  ipctest::TempDir dir(0711);  // reachable by the other user
  std::string path = dir.sub("sock");
  os::NamedPipeListener l(path.c_str(), os::NamedPipeListener::NoOwner, false, false);
  Collector c;
  l.setAcceptor(&c);
  pid_t pid = startAsOtherUser(path);
  ASSERT_GT(pid, 0);
  bool got = runUntil(mgr, [&] { return c.ios.size() == 1; }, 8000);
  if (!got) {
    kill(pid, SIGKILL);
    waitChild(pid);
    FAIL() << "the other user's process did not connect";
  }
  io::Io* server = c.ios[0];
  EXPECT_NE(std::string::npos, std::string(server->displayName().c_str()).find("-uid-65534>"));
  EXPECT_EQ(65534u, dynamic_cast<os::UnixIo*>(server)->getPeerEuid());
  EXPECT_EQ(65534u, os::UnixIo::namedPipeCredCheck(server, 65534));
  try {
    os::UnixIo::namedPipeCredCheck(server, geteuid());
    ADD_FAILURE() << "not thrown";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("namedPipeCredCheck: uid mismatch", e.message);
  }
  server->shutdown(false, false);
  c.ios.clear();
  EXPECT_EQ(0, waitChild(pid));
}

TEST(UnixIo, BoundTestAnswers) {
  io::FdSelectManager mgr;
  ipctest::TempDir dir;
  std::string path = dir.sub("sock");
  EXPECT_FALSE(os::UnixIo::isBound(path.c_str(), false));  // missing
  {
    os::NamedPipeListener l(path.c_str(), os::NamedPipeListener::NoOwner, false, true);
    EXPECT_TRUE(os::UnixIo::isBound(path.c_str(), false));
  }
  EXPECT_FALSE(os::UnixIo::isBound(path.c_str(), false));
  // A plain file at the path is not a socket anybody serves.
  FILE* f = fopen(path.c_str(), "w");
  fclose(f);
  EXPECT_FALSE(os::UnixIo::isBound(path.c_str(), false));
}
