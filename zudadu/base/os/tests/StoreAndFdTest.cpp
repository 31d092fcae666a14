// The persistent store's keys and atomic writes; descriptor helpers and the
// descriptor-limit adjustment.

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/os/OsMessages.h"
#include "zudadu/base/os/PersistentStore.h"
#include "zudadu/base/plat/SystemException.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using ostest::TempDir;

// Takes a key through its whole life in a store kept in a directory of its own: absent, written,
// overwritten, removed, and finally gone with the directory. The tests after it cover refused
// keys, stores without a directory, descriptor flags and limits, and the process-wide application
// identity. Cases that alter resource limits or signal handling run in a child process, so that
// this one keeps its own.
TEST(PersistentStore, WriteReadRemove) {
  TempDir d("store");
  os::PersistentStoreFile store((d / "app.d").c_str());
  plat::MBuf<unsigned char> out;
  EXPECT_FALSE(store.read("key", out));
  store.write("key", (const unsigned char*)"value", 5);
  ASSERT_TRUE(store.read("key", out));
  EXPECT_EQ(5, out.length());
  EXPECT_EQ(0, memcmp(out.data(), "value", 5));
  // A stored value of length 0 differs from a missing key: read still returns true, and the 5
  // bytes held in out before are replaced by none.
  store.write("key", (const unsigned char*)"", 0);
  ASSERT_TRUE(store.read("key", out));
  EXPECT_EQ(0, out.length());
  struct stat st;
  ASSERT_EQ(0, stat(store.getDirectory(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  // Removing twice shows that a key already gone is no error.
  store.remove("key");
  store.remove("key");
  EXPECT_FALSE(store.read("key", out));
  // A key is left inside, so removeStore has to delete the contents along with the directory.
  store.write("other", (const unsigned char*)"x", 1);
  store.removeStore();
  EXPECT_NE(0, stat(store.getDirectory(), &st));
}

TEST(PersistentStore, RefusesKeysThatLeaveTheStore) {
  TempDir d("store");
  // The file lies beside app.d, exactly where the key "../victim" would lead if it were joined to
  // the store's path.
  std::string outside = d / "victim";
  ostest::writeFile(outside, "keep");
  os::PersistentStoreFile store((d / "app.d").c_str());
  store.write("ok", (const unsigned char*)"1", 1);
  // Write and remove throw for such keys, while read just reports nothing found. "x..y" is refused
  // too, although it has no slash and would stay inside the directory.
  for (const char* key : {"", ".", "..", "../victim", "a/b", "/etc/passwd", "x..y"}) {
    SCOPED_TRACE(key);
    EXPECT_THROW(store.write(key, (const unsigned char*)"bad", 3), plat::Exception);
    EXPECT_THROW(store.remove(key), plat::Exception);
    plat::MBuf<unsigned char> out;
    EXPECT_FALSE(store.read(key, out));
  }
  EXPECT_THROW(store.remove(nullptr), plat::Exception);
  EXPECT_EQ("keep", ostest::readFile(outside));
  plat::MBuf<unsigned char> out;
  EXPECT_TRUE(store.read("ok", out));  // the store is still there
}

// With no directory set, read finds nothing and write and remove throw. Pointing the store
// elsewhere moves no data: each directory keeps its own file for the same key.
TEST(PersistentStore, WithoutDirectoryThenRepointed) {
  TempDir d("store");
  os::PersistentStoreFile store;
  plat::MBuf<unsigned char> out;
  EXPECT_FALSE(store.read("key", out));
  EXPECT_THROW(store.write("key", (const unsigned char*)"v", 1), plat::Exception);
  EXPECT_THROW(store.remove("key"), plat::Exception);
  store.removeStore();  // nothing to remove

  store.setDirectory((d / "a.d").c_str());
  store.write("key", (const unsigned char*)"a", 1);
  store.setDirectory((d / "b.d").c_str());
  EXPECT_FALSE(store.read("key", out));
  store.write("key", (const unsigned char*)"b", 1);
  // A value is held as a plain file named after its key, so it can be checked without going
  // through the store.
  EXPECT_EQ("a", ostest::readFile(d / "a.d/key"));
  EXPECT_EQ("b", ostest::readFile(d / "b.d/key"));
}

TEST(FdHelpers, InheritableBlockingDup) {
  int p[2];
  os::makePipe(p);
  EXPECT_FALSE(os::getInheritable(p[0]));
  os::setInheritable(p[0], true);
  EXPECT_TRUE(os::getInheritable(p[0]));
  os::setBlocking(p[0], false);
  EXPECT_EQ(O_NONBLOCK, fcntl(p[0], F_GETFL) & O_NONBLOCK);
  os::setBlocking(p[0], true);
  EXPECT_EQ(0, fcntl(p[0], F_GETFL) & O_NONBLOCK);
  int d = os::dupCloseOnExec(p[0]);
  EXPECT_FALSE(os::getInheritable(d));
  // Duplicating a descriptor onto itself fails with EINVAL here, unlike plain dup2, which would
  // succeed and leave the close-on-exec flag as it was.
  EXPECT_FALSE(os::dupOntoNoThrow(d, d));
  EXPECT_EQ(EINVAL, errno);
  // A closed source descriptor: EBADF is a failure, the throwing form says
  // "dup2".
  close(d);
  EXPECT_FALSE(os::dupOntoNoThrow(d, p[1] + 10));
  EXPECT_EQ(EBADF, errno);
  try {
    os::dupOnto(d, p[1] + 10);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(EBADF, e.getErrorCode());
    EXPECT_EQ(0, strncmp(e.message, "dup2: ", 6));
  }
  // On the closed descriptor the plain form throws, while the NoThrow form reports false.
  EXPECT_THROW(os::getInheritable(d), plat::SystemException);
  EXPECT_FALSE(os::setInheritableNoThrow(d, true));
  close(p[0]);
  close(p[1]);
  int s[2];
  os::makeSocketPair(s);
  EXPECT_FALSE(os::getInheritable(s[0]));
  close(s[0]);
  close(s[1]);
}

// The result tells which step failed: 10 to 14 come from the outer child, 21 means that the inner
// child did not get its limit back, and 22 that SIGPIPE was not restored.
TEST(FdHelpers, LimitLoweredForSelectRestoredForChildren) {
  int st = ostest::inChild([] {
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 10;
    if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < 4096) return 0;  // cannot raise
    rl.rlim_cur = 4096;
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return 11;
    // Ignoring SIGPIPE replaces only the default action, so the default has to be in place first,
    // whatever the process inherited.
    signal(SIGPIPE, SIG_DFL);
    os::resetFdLimitStateForTest();
    // Making a socket is what triggers the adjustment: the soft limit drops from 4096 to 1024, the
    // number of descriptors an fd_set can hold, and SIGPIPE becomes ignored.
    int fd = os::makeSocket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || os::getInheritable(fd)) return 12;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur != 1024) return 13;
    struct sigaction sa;
    if (sigaction(SIGPIPE, nullptr, &sa) != 0 || sa.sa_handler != SIG_IGN) return 14;
    // A child before exec gets the saved limit and SIGPIPE back.
    int child = ostest::inChild([] {
      // Both the soft limit and an ignored signal survive exec, so without this step a launched
      // program would start with 1024 descriptors and SIGPIPE ignored.
      os::resetInChild(true);
      struct rlimit r;
      struct sigaction s;
      if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur != 4096) return 1;
      if (sigaction(SIGPIPE, nullptr, &s) != 0 || s.sa_handler != SIG_DFL) return 2;
      return 0;
    });
    return child == 0 ? 0 : 20 + child;
  });
  EXPECT_EQ(0, st);
}

// A handler the program installed itself must survive the adjustment; comparing the function
// pointers before and after proves that it was not replaced by SIG_IGN.
TEST(FdHelpers, IgnoredSigpipeOnlyWhenDefault) {
  int st = ostest::inChild([] {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = [](int) {};
    sigaction(SIGPIPE, &sa, nullptr);
    os::resetFdLimitStateForTest();
    os::capFdLimitOnce();
    struct sigaction now;
    sigaction(SIGPIPE, nullptr, &now);
    return now.sa_handler == sa.sa_handler ? 0 : 1;
  });
  EXPECT_EQ(0, st);
}

TEST(AppInfo, IdentityAndDisplayNames) {
  // The bytes c2 ae are the registered sign in UTF-8. The display name keeps them, while the plain
  // form drops both signs and gives "Zee Setup".
  os::AppInfo::set("app", "Zezuvuz", "ziz", nullptr, "Zee\xc2\xae Setup\xc2\xae");
  EXPECT_TRUE(os::AppInfo::isInitialised());
  EXPECT_STREQ("ziz", os::AppInfo::getPathComp());
  EXPECT_STREQ("Zee\xc2\xae Setup\xc2\xae", os::AppInfo::getDisplayName().get());
  EXPECT_STREQ("Zee Setup", os::AppInfo::getPlainDisplayName().get());
  // With a message key and no literal name, the display name is the text looked up for that key.
  os::AppInfo::set("app", "Zezuvuz", "ziz", "os_websocket_connection_type", nullptr);
  EXPECT_STREQ("Direct WebSocket", os::AppInfo::getDisplayName().get());
  os::AppInfo::setDisplayName("Named");
  EXPECT_STREQ("Named", os::AppInfo::getDisplayName().get());
  // A new set discards "Named" as well; with neither key nor name given, the first argument serves
  // as the display name.
  os::AppInfo::set("app", "Zezuvuz", "ziz", nullptr, nullptr);
  EXPECT_STREQ("app", os::AppInfo::getDisplayName().get());
  // The group is process-wide and outlives this test: replace it twice.
  os::AppInfo::setGroup("grp");
  EXPECT_STREQ("grp", os::AppInfo::getGroup());
  os::AppInfo::setGroup("other");
  EXPECT_STREQ("other", os::AppInfo::getGroup(true));
}

// Texts are looked up by key, and osFormat also fills in its arguments, here "Setup" and then
// "root".
TEST(OsMessages, EnglishTexts) {
  EXPECT_STREQ("Elevation cancelled or not supported.",
               os::osText("os_launchwithpipe_elevate_cancelled"));
  EXPECT_STREQ("Setup - root password required",
               os::osFormat("os_launchprocess_title_fmt", "Setup", "root").get());
}

} // namespace
