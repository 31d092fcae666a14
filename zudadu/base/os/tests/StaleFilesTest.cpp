// Cleaning stale socket files (and telling whether one is served) under the
// directory lock, and wrapping descriptors into connections.

#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/TcpIo.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/DirectoryLock.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/os/StaleFiles.h"
#include "zudadu/base/os/UnixIo.h"
#include "zudadu/base/os/WrapDescriptor.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// A socket file nobody serves (bound, then closed), or a served one whose
// descriptor is returned.
int makeSocketFile(const std::string& path, bool serve, uid_t owner = (uid_t)-1) {
  struct sockaddr_un a;
  if (!os::makeUnixAddress(path.c_str(), &a)) {
    // Never bind a shortened path: it would be another file.
    ADD_FAILURE() << "socket path too long (" << path.size() << " bytes): " << path;
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bind(fd, (struct sockaddr*)&a, sizeof a) != 0) ADD_FAILURE() << "bind " << path;
  if (owner != (uid_t)-1 && lchown(path.c_str(), owner, owner) != 0) ADD_FAILURE() << "chown";
  if (serve) {
    listen(fd, 4);
    return fd;
  }
  close(fd);
  return -1;
}

class StaleFiles : public ::testing::Test {
protected:
  void SetUp() override { os::AppInfo::set("app", "Zezuvuz", "ziz", nullptr, nullptr); }
  ostest::TempDir base{"stale"};
  std::string userDir(uid_t uid) { return base.path + "/.ziz-" + std::to_string(uid); }
};

// The own directory: stale sockets matching the filters go, served ones,
// other names and anything that is not a socket stay.
TEST_F(StaleFiles, OwnDirectoryRemovesOnlyStaleMatchingSockets) {
  std::string dir = userDir(geteuid());
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  makeSocketFile(dir + "/app.launchpipe.1", false);
  makeSocketFile(dir + "/app.launchpipe", false);
  int live = makeSocketFile(dir + "/app.launchpipe.2", true);
  makeSocketFile(dir + "/app.other.1", false);
  makeSocketFile(dir + "/other.launchpipe.1", false);
  ostest::writeFile(dir + "/app.launchpipe.3", "not a socket");
  ASSERT_EQ(0, symlink((dir + "/app.other.1").c_str(), (dir + "/app.launchpipe.4").c_str()));

  EXPECT_EQ(2, os::detail::cleanStaleFiles("launchpipe", "app", base.path.c_str(), false));
  EXPECT_FALSE(exists(dir + "/app.launchpipe.1"));
  EXPECT_FALSE(exists(dir + "/app.launchpipe"));
  EXPECT_TRUE(exists(dir + "/app.launchpipe.2"));
  EXPECT_TRUE(exists(dir + "/app.other.1"));
  EXPECT_TRUE(exists(dir + "/other.launchpipe.1"));
  EXPECT_TRUE(exists(dir + "/app.launchpipe.3"));
  EXPECT_TRUE(exists(dir + "/app.launchpipe.4"));  // a link is never touched

  // Without filters every stale socket goes.
  EXPECT_EQ(2, os::detail::cleanStaleFiles(nullptr, nullptr, base.path.c_str(), false));
  EXPECT_FALSE(exists(dir + "/app.other.1"));
  EXPECT_TRUE(exists(dir + "/app.launchpipe.2"));
  close(live);
}

// As root every user's directory is cleaned, but only a real directory
// owned by the user its name carries, and only sockets of that user.
TEST_F(StaleFiles, AllUsersRefusesForeignDirectoriesLinksAndNonSockets) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to create other users' files";
  chmod(base.path.c_str(), 0755);
  const uid_t u = 65534;
  std::string good = userDir(u);
  ASSERT_EQ(0, mkdir(good.c_str(), 0700));
  makeSocketFile(good + "/app.sock.1", false, u);
  makeSocketFile(good + "/app.sock.2", false, 0);  // root's file in the user's dir
  ostest::writeFile(good + "/app.sock.3", "data");
  ASSERT_EQ(0, chown(good.c_str(), u, u));

  // A directory named for uid 12345 but owned by 65534: not entered.
  std::string wrongOwner = userDir(12345);
  ASSERT_EQ(0, mkdir(wrongOwner.c_str(), 0700));
  makeSocketFile(wrongOwner + "/app.sock.1", false, u);
  ASSERT_EQ(0, chown(wrongOwner.c_str(), u, u));

  // A link named for uid 0 pointing at a directory of stale sockets.
  std::string target = base / "elsewhere";
  ASSERT_EQ(0, mkdir(target.c_str(), 0700));
  makeSocketFile(target + "/app.sock.1", false);
  ASSERT_EQ(0, symlink(target.c_str(), userDir(0).c_str()));

  // A name that carries no uid.
  std::string noUid = base.path + "/.ziz-abc";
  ASSERT_EQ(0, mkdir(noUid.c_str(), 0700));
  makeSocketFile(noUid + "/app.sock.1", false);

  EXPECT_EQ(1, os::detail::cleanStaleFiles(nullptr, nullptr, base.path.c_str(), true));
  EXPECT_FALSE(exists(good + "/app.sock.1"));
  EXPECT_TRUE(exists(good + "/app.sock.2"));
  EXPECT_TRUE(exists(good + "/app.sock.3"));
  EXPECT_TRUE(exists(wrongOwner + "/app.sock.1"));
  EXPECT_TRUE(exists(target + "/app.sock.1"));
  EXPECT_TRUE(exists(noUid + "/app.sock.1"));
}

// A socket bound a moment ago and not yet listening refuses connections as
// one nobody serves does: while the directory's lock is taken (a listener
// binds and starts listening under it) such a socket is left alone; once
// its process is gone it goes.
TEST_F(StaleFiles, SocketBoundUnderTheDirectoryLockIsKept) {
  std::string dir = userDir(geteuid());
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  std::string path = dir + "/app.launchpipe.1";
  struct sockaddr_un a;
  ASSERT_TRUE(os::makeUnixAddress(path.c_str(), &a));
  int binding = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int lock = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(0, flock(lock, LOCK_EX));
  ASSERT_EQ(0, bind(binding, (struct sockaddr*)&a, sizeof a));

  EXPECT_EQ(0, os::detail::cleanStaleFiles("launchpipe", "app", base.path.c_str(), false));
  EXPECT_TRUE(exists(path));

  flock(lock, LOCK_UN);
  close(lock);
  close(binding);
  EXPECT_EQ(1, os::detail::cleanStaleFiles("launchpipe", "app", base.path.c_str(), false));
  EXPECT_FALSE(exists(path));
}

// Whether a matching socket is served, nothing removed: a stale one does
// not count; a served one does, and so does one the probe cannot tell from
// a served one: bound under the directory's lock, which stays taken.
TEST_F(StaleFiles, AnyServedSocketCountsOnlyLiveOnesAndRemovesNothing) {
  std::string dir = userDir(geteuid());
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  const char* b = base.path.c_str();
  EXPECT_FALSE(os::detail::anyServedSocket("launchpipe", "app", b));
  makeSocketFile(dir + "/app.launchpipe.1", false);
  int other = makeSocketFile(dir + "/other.launchpipe.2", true);
  ostest::writeFile(dir + "/app.launchpipe.3", "not a socket");
  EXPECT_FALSE(os::detail::anyServedSocket("launchpipe", "app", b));
  EXPECT_TRUE(exists(dir + "/app.launchpipe.1"));
  int live = makeSocketFile(dir + "/app.launchpipe.4", true);
  EXPECT_TRUE(os::detail::anyServedSocket("launchpipe", "app", b));
  close(live);
  EXPECT_FALSE(os::detail::anyServedSocket("launchpipe", "app", b));

  int lock = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(0, flock(lock, LOCK_EX));
  EXPECT_TRUE(os::detail::anyServedSocket("launchpipe", "app", b));
  close(lock);
  close(other);
  EXPECT_EQ(3, os::detail::cleanStaleFiles("launchpipe", nullptr, b, false));
}

// The directory's lock: one holder at a time (another open of the folder
// waits, then gives up with EWOULDBLOCK); released with the object, the
// caller's descriptor staying open; a folder that cannot be opened is not
// locked.
TEST_F(StaleFiles, DirectoryLockHasOneHolderAndGoesWithTheObject) {
  std::string dir = userDir(geteuid());
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    os::DirectoryLock first(fd);
    EXPECT_TRUE(first.held());
    os::DirectoryLock second(dir.c_str());
    EXPECT_TRUE(second.opened());
    EXPECT_FALSE(second.held());
    EXPECT_EQ(EWOULDBLOCK, second.error());
  }
  EXPECT_NE(-1, fcntl(fd, F_GETFD));
  {
    os::DirectoryLock again(dir.c_str());
    EXPECT_TRUE(again.held());
    EXPECT_NE(0, flock(fd, LOCK_EX | LOCK_NB));
  }
  EXPECT_EQ(0, flock(fd, LOCK_EX | LOCK_NB));
  close(fd);
  os::DirectoryLock missing((base / "none").c_str());
  EXPECT_FALSE(missing.opened());
  EXPECT_FALSE(missing.held());
  EXPECT_EQ(ENOENT, missing.error());
}

TEST_F(StaleFiles, MissingDirectoryOrBaseIsNoError) {
  EXPECT_EQ(0, os::detail::cleanStaleFiles(nullptr, nullptr, (base / "none").c_str(), true));
  EXPECT_EQ(0, os::detail::cleanStaleFiles(nullptr, nullptr, base.path.c_str(), true));
}

// ------------------------------------------------------------ wrapping

TEST(WrapDescriptor, KindFollowsTheDescriptor) {
  io::FdSelectManager mgr;
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));  // inheritable at first
  io::Io* unixIo = os::wrapDescriptor(sv[0]);
  EXPECT_NE(nullptr, dynamic_cast<os::UnixIo*>(unixIo));
  EXPECT_FALSE(os::getInheritable(sv[0]));
  unixIo->shutdown(false, false);
  close(sv[1]);

  int p[2];
  ASSERT_EQ(0, pipe(p));
  io::Io* pipeIo = os::wrapDescriptor(p[0]);
  EXPECT_EQ(nullptr, dynamic_cast<os::UnixIo*>(pipeIo));
  EXPECT_EQ(nullptr, dynamic_cast<io::TcpIo*>(pipeIo));
  EXPECT_NE(nullptr, dynamic_cast<io::FdIo*>(pipeIo));
  pipeIo->shutdown(false, false);
  close(p[1]);

  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_DGRAM, 0, sv));
  io::Io* dgram = os::wrapDescriptor(sv[0]);
  EXPECT_EQ(nullptr, dynamic_cast<os::UnixIo*>(dgram));
  dgram->shutdown(false, false);
  close(sv[1]);

  int l = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(0, bind(l, (struct sockaddr*)&a, sizeof a));
  ASSERT_EQ(0, listen(l, 1));
  ASSERT_EQ(0, getsockname(l, (struct sockaddr*)&a, &len));
  int c = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(0, connect(c, (struct sockaddr*)&a, sizeof a));
  io::Io* tcp = os::wrapDescriptor(c);
  EXPECT_NE(nullptr, dynamic_cast<io::TcpIo*>(tcp));
  tcp->shutdown(false, false);
  close(l);

  EXPECT_THROW(os::wrapDescriptor(1000), plat::Exception);  // not open
}

} // namespace
