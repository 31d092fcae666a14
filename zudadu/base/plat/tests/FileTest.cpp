/*
 * Tests the file helpers on real files, mostly inside a temporary directory that each test makes
 * for itself. Many helpers come in pairs: one throws a SystemException that names the call, the
 * path and the error code, the other reports failure by its result. The rest covers directories
 * and their modes, removal that does not follow symbolic links, ownership and permissions, stdio
 * streams, and locks seen from a second process. Expected modes are exact, so the tests set them
 * with chmod where the umask could interfere.
 */
#include "zudadu/base/plat/File.h"

#include "zudadu/base/plat/FileLock.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using filetest::TempDir;

// Uses lstat, so a link would give its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits along with the permissions.
mode_t modeOf(const std::string& p) {
  struct stat st;
  EXPECT_EQ(0, lstat(p.c_str(), &st)) << p;
  return st.st_mode & 07777;
}

TEST(File, RemoveMissingNamesCallAndCode) {
  struct stat st;
  // The path is fixed because the whole message is compared, so the test can't run where it
  // exists.
  if (lstat("/x", &st) == 0) GTEST_SKIP() << "/x exists here";
  try {
    plat::fileRemove("/x");
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_STREQ("fileRemove(/x): No such file or directory (2)", e.message);
    EXPECT_STREQ("System-2", e.typeName);
    EXPECT_EQ(ENOENT, e.errorCode);
  }
  EXPECT_FALSE(plat::fileRemoveNoThrow("/x"));
}

TEST(File, QueriesAndRenames) {
  TempDir t;
  std::string f = t.write("f", "hello");
  EXPECT_TRUE(plat::fileExists(f.c_str()));
  EXPECT_FALSE(plat::fileExists((t / "none").c_str()));
  EXPECT_FALSE(plat::fileExists((f + "/below").c_str()));  // ENOTDIR is "missing"
  EXPECT_TRUE(plat::fileIsDir(t.path().c_str()));
  EXPECT_FALSE(plat::fileIsDir(f.c_str()));
  EXPECT_EQ(5, plat::fileGetSize(f.c_str()));
  struct stat st;
  ASSERT_EQ(0, stat(f.c_str(), &st));
  EXPECT_EQ(plat::timeFromUnix(st.st_mtime), plat::fileGetTime(f.c_str()));
  try {
    plat::fileGetSize((t / "none").c_str());
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ("fileGetSize(" + t / "none" + "): No such file or directory (2)", e.message);
  }
  // From here on the file is named g, so the later renames of f fail for want of a source.
  plat::fileRename(f.c_str(), (t / "g").c_str());
  EXPECT_FALSE(plat::fileRenameNoThrow(f.c_str(), (t / "h").c_str()));
  EXPECT_THROW(plat::fileRename(f.c_str(), (t / "h").c_str()), plat::SystemException);
  int fd = plat::fileOpenFd((t / "g").c_str(), O_RDONLY);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  // The comparison is by file, not by name. A path that doesn't exist counts as different and does
  // not throw.
  EXPECT_TRUE(plat::fileIsSameAsFd(fd, (t / "g").c_str()));
  EXPECT_FALSE(plat::fileIsSameAsFd(fd, t.path().c_str()));
  EXPECT_FALSE(plat::fileIsSameAsFd(fd, (t / "none").c_str()));
  close(fd);
  // This variant returns -1 like open(), while fileOpenFd throws for the same path.
  EXPECT_EQ(-1, plat::openCloexec((t / "none").c_str(), O_RDONLY));
  EXPECT_THROW(plat::fileOpenFd((t / "none").c_str(), O_RDONLY), plat::SystemException);
}

TEST(File, MkDirCases) {
  TempDir t;
  std::string d = t / "d";
  // The result tells whether the directory was created: true for a new one, false for one already
  // there.
  EXPECT_TRUE(plat::mkDir(d.c_str(), true));
  EXPECT_EQ(0700u, modeOf(d));
  EXPECT_FALSE(plat::mkDir(d.c_str(), false));
  ASSERT_EQ(0, chmod(d.c_str(), 0755));
  // Asking for a private directory does not change the mode of an existing one unless the third
  // argument allows it.
  EXPECT_FALSE(plat::mkDir(d.c_str(), true, false));
  EXPECT_EQ(0755u, modeOf(d));
  EXPECT_FALSE(plat::mkDir(d.c_str(), true, true));  // fixed up
  EXPECT_EQ(0700u, modeOf(d));

  std::string file = t.write("file", "");
  try {
    // An existing name counts as success only if it is a directory; for a plain file the EEXIST is
    // passed on.
    plat::mkDir(file.c_str(), false);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(EEXIST, e.errorCode);
    EXPECT_EQ("mkDir(" + file + "): File exists (17)", e.message);
  }
  try {
    plat::mkDir((t / "no/such").c_str(), false);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(ENOENT, e.errorCode);
  }

  // A symbolic link to a directory counts as existing, but is never made
  // private: that would change the link's target.
  std::string target = t / "target";
  ASSERT_EQ(0, mkdir(target.c_str(), 0755));
  ASSERT_EQ(0, symlink(target.c_str(), (t / "link").c_str()));
  EXPECT_FALSE(plat::mkDir((t / "link").c_str(), false));
  EXPECT_THROW(plat::mkDir((t / "link").c_str(), true, true), plat::SystemException);
  EXPECT_EQ(0755u, modeOf(target));

  EXPECT_TRUE(plat::mkDirRecursive((t / "r/s/t").c_str(), true));
  EXPECT_TRUE(plat::fileIsDir((t / "r/s/t").c_str()));
  // The directories made on the way are private too, not just the last one.
  EXPECT_EQ(0700u, modeOf(t / "r"));
  EXPECT_FALSE(plat::mkDirRecursive((t / "r/s/t").c_str(), true));
  EXPECT_THROW(plat::mkDirRecursive((file + "/x/y").c_str(), false), plat::SystemException);

  // The parent gets the setgid bit and an uneven mode, so a copy can't be confused with a default.
  // The private variant keeps setgid and the owner's bits: 02751 becomes 02700.
  ASSERT_EQ(0, chmod(t.path().c_str(), 02751));
  EXPECT_TRUE(plat::mkDirMatchParent((t / "m").c_str(), false));
  EXPECT_EQ(02751u, modeOf(t / "m"));
  EXPECT_TRUE(plat::mkDirMatchParent((t / "p").c_str(), true));
  EXPECT_EQ(02700u, modeOf(t / "p"));
  EXPECT_FALSE(plat::mkDirMatchParent((t / "p").c_str(), true));
  ASSERT_EQ(0, chmod(t.path().c_str(), 0700));
}

TEST(File, RmDirNeverFollowsLinks) {
  TempDir t;
  std::string outside = t / "outside";
  ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
  // This file lies outside the tree but is reachable through its links. It must survive, which
  // shows that the links were removed and not followed.
  t.write("outside/keep", "k");
  std::string d = t / "tree";
  ASSERT_EQ(0, mkdir(d.c_str(), 0755));
  ASSERT_EQ(0, mkdir((d + "/sub").c_str(), 0755));
  ASSERT_EQ(0, mkdir((d + "/sub/deeper").c_str(), 0755));
  t.write("tree/sub/deeper/f", "x");
  t.write("tree/g", "x");
  ASSERT_EQ(0, symlink(outside.c_str(), (d + "/sub/linkdir").c_str()));
  ASSERT_EQ(0, symlink((outside + "/keep").c_str(), (d + "/linkfile").c_str()));

  EXPECT_THROW(plat::rmDir(d.c_str(), false), plat::SystemException);  // not empty
  // A link to a directory given as the path itself is not entered.
  ASSERT_EQ(0, symlink(outside.c_str(), (t / "toplink").c_str()));
  EXPECT_THROW(plat::rmDir((t / "toplink").c_str(), true), plat::SystemException);

  plat::rmDir(d.c_str(), true);
  EXPECT_FALSE(plat::fileExistsNoThrow(d.c_str()));
  EXPECT_EQ("k", filetest::readFile(outside + "/keep"));
  try {
    // A missing directory is an error even when removing recursively.
    plat::rmDir(d.c_str(), true);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ("rmDir(" + d + "): No such file or directory (2)", e.message);
  }
}

TEST(File, PermissionHelpers) {
  TempDir t;
  std::string f = t.write("f", "x");
  ASSERT_EQ(0, chmod(f.c_str(), 0666));
  // Only root can give a file away. In that case making it private must also bring the owner back
  // to the current user.
  if (geteuid() == 0) {
    ASSERT_EQ(0, chown(f.c_str(), 65534, 65534));
  }
  // With -1 there is no descriptor, so the path is what identifies the file.
  plat::fileMakePrivate(-1, f.c_str());
  struct stat st;
  ASSERT_EQ(0, stat(f.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
  EXPECT_EQ(geteuid(), st.st_uid);
  // For root the group must still be 65534; for other users the value is compared with itself, so
  // nothing is checked.
  EXPECT_EQ(geteuid() == 0 ? 65534u : st.st_gid, st.st_gid);  // group unchanged

  ASSERT_EQ(0, chmod(f.c_str(), 0640));
  // Opening for reading is enough, because changing the mode depends on who owns the file and not
  // on how it was opened.
  FILE* fp = fopen(f.c_str(), "r");
  ASSERT_NE(nullptr, fp);
  plat::fileMakePrivateStream(fp, nullptr);
  EXPECT_EQ(0600u, modeOf(f));
  std::string model = t.write("model", "");
  ASSERT_EQ(0, chmod(model.c_str(), 0754));
  EXPECT_TRUE(plat::fileCopyPermsStream(model.c_str(), fp));
  EXPECT_EQ(0754u, modeOf(f));
  // Without a model file the result is false and the mode stays as it was.
  EXPECT_FALSE(plat::fileCopyPerms((t / "none").c_str(), fileno(fp)));
  EXPECT_EQ(0754u, modeOf(f));
  fclose(fp);

  std::string d = t / "d";
  ASSERT_EQ(0, mkdir(d.c_str(), 0777));
  // mkdir's mode is reduced by the umask, so the full 0777 has to be set separately.
  ASSERT_EQ(0, chmod(d.c_str(), 0777));
  plat::fileMakeSticky(d.c_str());
  EXPECT_EQ(01777u, modeOf(d));
  // A second call finds the bit already set and changes nothing.
  plat::fileMakeSticky(d.c_str());
  EXPECT_EQ(01777u, modeOf(d));
  EXPECT_THROW(plat::fileMakeSticky((t / "none").c_str()), plat::SystemException);
}

TEST(File, StreamHelpers) {
  TempDir t;
  std::string f = t.write("f", "abcdef");
  FILE* fp = fopen(f.c_str(), "r+");
  ASSERT_NE(nullptr, fp);
  EXPECT_EQ(6, plat::streamGetSize(fp));
  // Measuring the size must put the position back where it was.
  EXPECT_EQ(0, plat::streamTell(fp));
  plat::streamSeek(fp, 2, SEEK_SET);
  EXPECT_EQ(2, plat::streamTell(fp));
  // A position before the start of the file is invalid, whichever variant is used.
  EXPECT_FALSE(plat::streamSeekNoThrow(fp, -10, SEEK_SET));
  EXPECT_THROW(plat::streamSeek(fp, -10, SEEK_SET), plat::SystemException);
  fflush(fp);
  plat::fileTruncate(fp, 3);
  EXPECT_EQ(3, plat::fileGetSize(f.c_str()));
  fclose(fp);
}

TEST(File, LocksAreExclusiveBetweenProcesses) {
  TempDir t;
  std::string f = t.write("lock", "");
  FILE* fp = fopen(f.c_str(), "r+");
  ASSERT_NE(nullptr, fp);
  ASSERT_TRUE(plat::fileLock(fp, false));
  // The lock is tried from a child because it is held per process, and a second attempt in this
  // one would not conflict. Status 1 means the child got the lock, which ends with the child.
  // Leaving by _exit skips the destructors and buffers inherited from the parent.
  auto otherProcessGetsLock = [&f]() {
    pid_t pid = fork();
    if (pid == 0) {
      FILE* other = fopen(f.c_str(), "r+");
      bool got = other && plat::fileLock(other, false);
      _exit(got ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
  };
  EXPECT_FALSE(otherProcessGetsLock());
  plat::fileUnlock(fp);
  EXPECT_TRUE(otherProcessGetsLock());
  fclose(fp);
  FILE* ro = fopen(f.c_str(), "r");
  EXPECT_THROW(plat::fileLock(ro, false), plat::SystemException);  // EBADF: not open for writing
  fclose(ro);
}

TEST(File, ChDir) {
  TempDir t;
  char here[4096];
  ASSERT_NE(nullptr, getcwd(here, sizeof(here)));
  plat::chDir(t.path().c_str());
  EXPECT_FALSE(plat::chDirNoThrow((t / "none").c_str()));
  EXPECT_THROW(plat::chDir((t / "none").c_str()), plat::SystemException);
  // The working directory belongs to the whole process, so it is restored for the tests that
  // follow.
  EXPECT_TRUE(plat::chDirNoThrow(here));
}

} // namespace
