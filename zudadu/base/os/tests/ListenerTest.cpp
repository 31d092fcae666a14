#include "zudadu/base/os/NamedPipeListener.h"
#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/io/tests/IpcTestUtil.h"
#include "zudadu/base/os/UnixIo.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/rdr/FdInStream.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <vector>

using ipctest::Collector;
using ipctest::runUntil;
using ipctest::TempDir;

namespace {

// A path under dir padded to exactly len bytes.
std::string pathOfLength(const std::string& dir, size_t len) {
  std::string p = dir + "/s";
  if (p.size() < len) p += std::string(len - p.size(), 'x');
  return p;
}

int errorOf(const std::function<void()>& f, std::string* message = nullptr) {
  try {
    f();
  } catch (plat::SystemException& e) {
    if (message) *message = e.message;
    return e.getErrorCode();
  }
  return 0;
}

// A socket file at path that nobody listens on any more.
void makeStaleSocket(const std::string& path) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un addr;
  ASSERT_TRUE(os::makeUnixAddress(path.c_str(), &addr));
  ASSERT_EQ(0, bind(s, (struct sockaddr*)&addr, sizeof(addr)));
  close(s);
}

// A listener that counts its accept attempts and fails the first
// `failures` of them as a full kernel buffer would.
struct ProbedListener : os::NamedPipeListener {
  using os::NamedPipeListener::NamedPipeListener;
  int attempts = 0;
  int failures = 0;
  io::Io* acceptIo() override {
    attempts++;
    if (failures > 0) {
      failures--;
      throw plat::SystemException("accept", ENOBUFS);
    }
    return os::NamedPipeListener::acceptIo();
  }
};

} // namespace

TEST(NamedPipeListener, PathsOf107BytesWorkAnd108Fail) {
  io::FdSelectManager mgr;
  TempDir dir;
  std::string ok = pathOfLength(dir.path, 107), tooLong = pathOfLength(dir.path, 108);
  ASSERT_EQ(107u, ok.size());
  {
    os::NamedPipeListener l(ok.c_str(), os::NamedPipeListener::NoOwner, false, true);
    Collector c;
    l.setAcceptor(&c);
    io::Io* client = new os::UnixIo(ok.c_str());
    ASSERT_TRUE(runUntil(mgr, [&] { return c.ios.size() == 1; }));
    client->shutdown(false, false);
  }
  std::string msg;
  EXPECT_EQ(ENAMETOOLONG, errorOf([&] {
    os::NamedPipeListener l(tooLong.c_str(), os::NamedPipeListener::NoOwner, false, true);
  }, &msg));
  // The error names the path (never a silently shortened one).
  EXPECT_EQ(0u, msg.find("NamedPipeListener(" + tooLong + "): ")) << msg;
  EXPECT_FALSE(plat::fileExistsNoThrow(tooLong.c_str()));
  EXPECT_EQ(ENAMETOOLONG, errorOf([&] { new os::UnixIo(tooLong.c_str()); }, &msg));
  EXPECT_EQ(0u, msg.find("UnixIo(" + tooLong + "): ")) << msg;
  EXPECT_EQ(ENAMETOOLONG, errorOf([&] { os::UnixIo::isBound(tooLong.c_str(), false); }, &msg));
  EXPECT_EQ(0u, msg.find("UnixIo(" + tooLong + "): ")) << msg;
}

TEST(NamedPipeListener, StaleFileIsReboundLiveOneIsRefused) {
  io::FdSelectManager mgr;
  TempDir dir;
  std::string path = dir.sub("sock");
  makeStaleSocket(path);
  ASSERT_FALSE(os::UnixIo::isBound(path.c_str(), false));
  os::NamedPipeListener first(path.c_str(), os::NamedPipeListener::NoOwner, false, true);
  EXPECT_TRUE(os::UnixIo::isBound(path.c_str(), false));

  std::string msg;
  EXPECT_EQ(EADDRINUSE, errorOf([&] {
    os::NamedPipeListener second(path.c_str(), os::NamedPipeListener::NoOwner, false, true);
  }, &msg));
  EXPECT_EQ(0u, msg.find("name already bound")) << msg;
  // The refused attempt removed nothing: the first still serves the name.
  Collector c;
  first.setAcceptor(&c);
  io::Io* client = new os::UnixIo(path.c_str());
  ASSERT_TRUE(runUntil(mgr, [&] { return c.ios.size() == 1; }));
  client->shutdown(false, false);
}

TEST(NamedPipeListener, FileModesAndRemovalOnDestruction) {
  io::FdSelectManager mgr;
  TempDir dir;
  struct Case {
    bool priv;
    mode_t mode;
  };
  for (Case c : {Case{true, 0600}, Case{false, 0666}}) {
    std::string path = dir.sub(c.priv ? "priv" : "open");
    {
      os::NamedPipeListener l(path.c_str(), os::NamedPipeListener::NoOwner, false, c.priv);
      struct stat st;
      ASSERT_EQ(0, lstat(path.c_str(), &st));
      EXPECT_TRUE(S_ISSOCK(st.st_mode));
      EXPECT_EQ(c.mode, st.st_mode & 0777) << std::oct << st.st_mode;
      EXPECT_TRUE(st.st_mode & S_ISVTX);
    }
    EXPECT_FALSE(plat::fileExistsNoThrow(path.c_str()));
  }
}

TEST(NamedPipeListener, MakesThePrivateDirectory) {
  io::FdSelectManager mgr;
  TempDir dir;
  std::string sub = dir.sub("made"), path = sub + "/sock";
  os::NamedPipeListener l(path.c_str(), os::NamedPipeListener::NoOwner, true, true);
  struct stat st;
  ASSERT_EQ(0, lstat(sub.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0700u, st.st_mode & 0777);
}

// An existing directory is taken only when it is this user's own private
// one (the rule of every private directory); otherwise nothing is bound.
TEST(NamedPipeListener, ExistingDirectoryMustBeOwnAndPrivate) {
  io::FdSelectManager mgr;
  TempDir dir;
  std::string open = dir.sub("open"), link = dir.sub("link"), own = dir.sub("own");
  ASSERT_EQ(0, mkdir(open.c_str(), 0700));
  ASSERT_EQ(0, chmod(open.c_str(), 0755));
  ASSERT_EQ(0, symlink(open.c_str(), link.c_str()));
  ASSERT_EQ(0, mkdir(own.c_str(), 0700));
  struct Case {
    std::string dir;
    const char* refusal;  // null: accepted
  } cases[] = {
    {open, "is accessible by other users"},
    {link, "is a symbolic link"},
    {own, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::string path = c.dir + "/sock";
    std::string message;
    try {
      os::NamedPipeListener l(path.c_str(), os::NamedPipeListener::NoOwner, true, true);
    } catch (plat::Exception& e) {
      message = e.message;
    }
    if (c.refusal) {
      EXPECT_NE(std::string::npos, message.find(c.refusal)) << message;
      EXPECT_FALSE(plat::fileExistsNoThrow(path.c_str()));
    } else {
      EXPECT_EQ("", message);
    }
  }
  struct stat st;
  ASSERT_EQ(0, stat(open.c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 0777);  // left as it was
}

TEST(NamedPipeListener, AsRootGivesDirectoryAndSocketToTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  io::FdSelectManager mgr;
  TempDir dir;
  std::string sub = dir.sub("owned"), path = sub + "/sock";
  mkdir(sub.c_str(), 0755);  // wrong mode and owner: fixed
  {
    os::NamedPipeListener l(path.c_str(), 65534, true, true);
    struct stat st;
    ASSERT_EQ(0, lstat(sub.c_str(), &st));
    EXPECT_EQ(65534u, st.st_uid);
    EXPECT_EQ(0700u, st.st_mode & 0777);
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_EQ(65534u, st.st_uid);
  }
  // A symbolic link in place of the directory is never followed.
  std::string target = dir.sub("target"), link = dir.sub("link");
  mkdir(target.c_str(), 0755);
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  EXPECT_EQ(ENOTDIR, errorOf([&] {
    os::NamedPipeListener l((link + "/sock").c_str(), 65534, true, true);
  }));
  struct stat st;
  ASSERT_EQ(0, stat(target.c_str(), &st));
  EXPECT_EQ(0u, st.st_uid);
}

TEST(NamedPipeListener, AcceptedConnectionsCarryTheirNamesAndFlags) {
  io::FdSelectManager mgr;
  TempDir dir;
  std::string path = dir.sub("a b%");
  os::NamedPipeListener l(path.c_str(), os::NamedPipeListener::NoOwner, false, true);
  Collector c;
  l.setAcceptor(&c);
  os::UnixIo* client = new os::UnixIo(path.c_str());
  ASSERT_TRUE(runUntil(mgr, [&] { return c.ios.size() == 1; }));
  io::Io* server = c.ios[0];
  EXPECT_TRUE(server->hasFlag("incoming"));
  EXPECT_TRUE(server->isSecureTransport());
  std::string uid = std::to_string(geteuid());
  EXPECT_EQ("<unix-server-" + path + "-uid-" + uid + ">", server->displayName().c_str());
  EXPECT_EQ("<unix-client-" + path + "-uid-" + uid + ">", client->displayName().c_str());
  EXPECT_STREQ("", server->peerEndpoint().c_str());  // the client has no path
  std::string enc = "[unix:" + dir.path + "/a b%25]";
  EXPECT_EQ(enc, client->peerEndpoint().c_str());
  EXPECT_EQ(geteuid(), os::UnixIo::namedPipeCredCheck(server, geteuid()));
  try {
    os::UnixIo::namedPipeCredCheck(server, geteuid() + 1);
    ADD_FAILURE() << "not thrown";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("namedPipeCredCheck: uid mismatch", e.message);
  }

  // Bytes flow both ways.
  client->getOutStream()->writeU32(0x01020304);
  client->getOutStream()->flush();
  server->setHandler(nullptr, false);
  EXPECT_EQ(0x01020304u, server->getInStream()->readU32());
  client->shutdown(false, false);
}

TEST(NamedPipeListener, VanishedSocketFileIsRecreatedAtRefresh) {
  io::FdSelectManager mgr;
  TempDir dir;
  std::string path = dir.sub("sock");
  os::NamedPipeListener l(path.c_str(), os::NamedPipeListener::NoOwner, false, true);
  Collector c;
  l.setAcceptor(&c);
  ASSERT_EQ(0, unlink(path.c_str()));
  l.refresh();
  ASSERT_TRUE(runUntil(mgr, [&] { return plat::fileExistsNoThrow(path.c_str()); }));
  EXPECT_EQ(&c, l.getAcceptor());
  io::Io* client = new os::UnixIo(path.c_str());
  ASSERT_TRUE(runUntil(mgr, [&] { return c.ios.size() == 1; }));
  client->shutdown(false, false);

  // A present file is only touched.
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW));
  l.refresh();
  struct stat st;
  ASSERT_TRUE(runUntil(mgr, [&] { return lstat(path.c_str(), &st) == 0 && st.st_mtime > 1000; }));
  EXPECT_TRUE(os::UnixIo::isBound(path.c_str(), false));

  // The touch is seen before its report reaches the loop, and a refresh
  // while one is under way does nothing: the reports come in order, so one
  // posted now comes after it.
  bool reported = false;
  std::unique_ptr<io::DiskWorker::Job> marker =
    io::DiskWorker::post([] {}, [&](const plat::Exception&) { reported = true; });
  ASSERT_TRUE(runUntil(mgr, [&] { return reported; }));

  // The look and the touch are the disk worker's: with the worker held, a
  // refresh returns at once and changes nothing until it is let go.
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW));
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::unique_ptr<io::DiskWorker::Job> hold = io::DiskWorker::post(
    [&] {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return release; });
    },
    nullptr);
  l.refresh();
  ASSERT_EQ(0, lstat(path.c_str(), &st));
  EXPECT_EQ(1000, st.st_mtime);
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(runUntil(mgr, [&] { return lstat(path.c_str(), &st) == 0 && st.st_mtime > 1000; }));
}

// An end that runs no destructor removes every live listener's socket
// file, but only the file its listener made: one swapped in at the path
// since (another program's) stays, and a listener gone already is not
// looked at again.
TEST(NamedPipeListener, AbnormalEndRemovesOnlyTheFilesTheListenersMade) {
  io::FdSelectManager mgr;
  TempDir dir;
  std::string mine = dir.sub("mine"), swapped = dir.sub("swapped"), gone = dir.sub("gone");
  const uid_t none = os::NamedPipeListener::NoOwner;
  auto a = std::make_unique<os::NamedPipeListener>(mine.c_str(), none, false, true);
  auto b = std::make_unique<os::NamedPipeListener>(swapped.c_str(), none, false, true);
  {
    os::NamedPipeListener c(gone.c_str(), none, false, true);
  }
  // Planted where the listener's file was, and where the gone one's was.
  std::string other = dir.sub("other");
  int f = open(other.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(f, 0);
  close(f);
  ASSERT_EQ(0, rename(other.c_str(), swapped.c_str()));
  ASSERT_EQ(0, link(swapped.c_str(), gone.c_str()));

  os::NamedPipeListener::removeFilesForAbnormalEnd();
  struct stat st;
  EXPECT_NE(0, lstat(mine.c_str(), &st));
  ASSERT_EQ(0, lstat(swapped.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0, lstat(gone.c_str(), &st));
  // The listeners' own ends later find nothing of theirs to remove.
  a.reset();
  b.reset();
  EXPECT_EQ(0, lstat(swapped.c_str(), &st));
}

// Two programs starting at once: the check, the removal of a stale file and
// the bind are one step under a lock on the directory. The first program is
// played by the test: it holds the lock while a second program (a child)
// starts, waits until the child has opened the directory for the lock, then
// binds the name and lets go. The child must then find the name taken;
// without the lock it would have checked, removed and bound on its own.
TEST(NamedPipeListener, SecondStartWaitsForTheBindLockAndFindsTheNameTaken) {
  TempDir dir;
  char real[PATH_MAX];
  ASSERT_NE(nullptr, realpath(dir.path.c_str(), real));
  for (bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "stale file at the path" : "no file at the path");
    std::string path = dir.sub(stale ? "stale" : "fresh");
    if (stale) makeStaleSocket(path);
    int lockFd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(0, flock(lockFd, LOCK_EX));

    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(lockFd);  // the lock stays with the parent's descriptor
      io::FdSelectManager mgr;
      try {
        os::NamedPipeListener l(path.c_str(), os::NamedPipeListener::NoOwner, false, true);
        _exit(0);
      } catch (plat::SystemException& e) {
        _exit(e.getErrorCode() == EADDRINUSE ? 1 : 2);
      }
    }
    ASSERT_GT(pid, 0);
    // The child is at the lock once it holds the directory open.
    auto childHasDirOpen = [&] {
      std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
      DIR* d = opendir(fdDir.c_str());
      if (!d) return false;
      bool found = false;
      while (struct dirent* e = readdir(d)) {
        char target[PATH_MAX];
        ssize_t n = readlink((fdDir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (strcmp(target, real) == 0) found = true;
      }
      closedir(d);
      return found;
    };
    int status = 0;
    bool waiting = false;
    int64_t deadline = plat::monotonicNow() + 20000LL * 10000;
    while (!waiting && plat::monotonicNow() < deadline) {
      waiting = childHasDirOpen();
      if (!waiting && waitpid(pid, &status, WNOHANG) == pid) break;  // done without the lock
      if (!waiting) usleep(500);
    }
    // The first program binds the name while it still holds the lock.
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr;
    ASSERT_TRUE(os::makeUnixAddress(path.c_str(), &addr));
    unlink(path.c_str());
    ASSERT_EQ(0, bind(s, (struct sockaddr*)&addr, sizeof addr));
    ASSERT_EQ(0, listen(s, 4));
    close(lockFd);
    if (waiting) {
      ASSERT_EQ(pid, waitpid(pid, &status, 0));
    }
    EXPECT_TRUE(waiting) << "the second start never waited for the lock";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
      << "the second start was not refused: status " << status;
    EXPECT_TRUE(os::UnixIo::isBound(path.c_str(), false));
    close(s);
  }
}

TEST(NamedPipeListener, RunningOutOfDescriptorsPausesAcceptingInsteadOfSpinning) {
  io::FdSelectManager mgr;
  TempDir dir;
  std::string path = dir.sub("sock");
  ProbedListener l(path.c_str(), os::NamedPipeListener::NoOwner, false, true);
  Collector c;
  l.setAcceptor(&c);
  mgr.wait(0);  // the initial marked-readable turn
  int clientFd = os::UnixIo::connectSocket(path.c_str(), false, false);

  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  struct rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  std::vector<int> filler;
  for (;;) {
    int d = dup(0);
    if (d < 0) break;
    filler.push_back(d);
  }
  ASSERT_EQ(EMFILE, errno);
  l.attempts = 0;
  bool paused = runUntil(mgr, [&] { return !l.isAccepting(); });
  int attemptsWhilePaused = l.attempts;
  for (int d : filler) close(d);
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(paused);
  EXPECT_TRUE(c.ios.empty());

  ASSERT_TRUE(runUntil(mgr, [&] { return c.ios.size() == 1; }));
  EXPECT_TRUE(l.isAccepting());
  EXPECT_LE(l.attempts, attemptsWhilePaused + 2) << "accept was retried while paused";
  EXPECT_EQ(1, attemptsWhilePaused);
  close(clientFd);
}

// A failed accept is logged and retried after the pause: the listener
// stays in the loop and takes the connection then.
TEST(NamedPipeListener, FailedAcceptPausesAndRetries) {
  io::FdSelectManager mgr;
  TempDir dir;
  std::string path = dir.sub("sock");
  ProbedListener l(path.c_str(), os::NamedPipeListener::NoOwner, false, true);
  l.failures = 1;
  Collector c;
  l.setAcceptor(&c);
  int clientFd = os::UnixIo::connectSocket(path.c_str(), false, false);
  ASSERT_TRUE(runUntil(mgr, [&] { return l.failures == 0; }));
  EXPECT_FALSE(l.isAccepting());
  EXPECT_TRUE(mgr.isRegistered(&l));
  ASSERT_TRUE(runUntil(mgr, [&] { return c.ios.size() == 1; }));
  EXPECT_TRUE(l.isAccepting());
  close(clientFd);
}

TEST(FdListener, WaitForConnection) {
  io::FdSelectManager mgr;
  TempDir dir;
  std::string path = dir.sub("sock");
  os::NamedPipeListener l(path.c_str(), os::NamedPipeListener::NoOwner, false, true);
  EXPECT_FALSE(l.waitForConnection(0));
  EXPECT_FALSE(l.waitForConnection(5));
  int fd = os::UnixIo::connectSocket(path.c_str(), false, false);
  EXPECT_TRUE(l.waitForConnection(-1));
  io::Io* server = l.acceptIo();
  ASSERT_NE(nullptr, server);
  server->shutdown(false, false);
  close(fd);
  EXPECT_EQ(EMFILE, errorOf([] { rdr::waitFd(1024, false, 0); }));
}
