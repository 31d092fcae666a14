// Copies of the running program for others to start by path: what is
// copied is the running image, whole, into a private folder through its
// checked descriptor; a planted name is never followed; a folder that
// fails the check or whose file system does not let programs run is passed
// over for the next.

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/ProgramCopy.h"
#include "zudadu/base/plat/Exception.h"
#include "ProcTestUtil.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

std::string message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (plat::Exception& e) {
    return e.message;
  }
  return "";
}

std::vector<plat::String> dirs(std::initializer_list<std::string> list) {
  std::vector<plat::String> out;
  for (const std::string& d : list) out.emplace_back(d.c_str());
  return out;
}

TEST(ProgramCopy, TheRunningImageWholeAndPrivateNeverThroughAPlantedName) {
  ostest::TempDir t("pcopy");
  ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
  std::string dir = t / "copies";
  std::string outside = t / "outside";
  ostest::writeFile(outside, "not to be touched");
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  // A link planted at the name, and a file left by an earlier run.
  for (const char* planted : {"link", "file"}) {
    SCOPED_TRACE(planted);
    std::string copy = dir + "/prog";
    unlink(copy.c_str());
    if (!strcmp(planted, "link"))
      ASSERT_EQ(0, symlink(outside.c_str(), copy.c_str()));
    else
      ostest::writeFile(copy, "old");
    plat::String made = os::copyOwnProgram(dirs({dir}), "prog");
    EXPECT_EQ(copy, made.c_str());
    EXPECT_EQ("not to be touched", ostest::readFile(outside));
    struct stat st;
    ASSERT_EQ(0, lstat(copy.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    EXPECT_EQ(geteuid(), st.st_uid);
    EXPECT_TRUE(ostest::readFile(copy) == ostest::readFile("/proc/self/exe")) << "not the same bytes";
    // It runs.
    EXPECT_EQ(0, system(("'" + copy + "' --gtest_filter=None >/dev/null 2>&1").c_str()));
  }
  os::removeOwnProgramCopies(dirs({dir, t / "none"}), "prog");
  EXPECT_NE(0, access((dir + "/prog").c_str(), F_OK));
}

// The folders in order: one others may write is passed over, with its
// reason in the failure when none serves; a missing one is made private.
TEST(ProgramCopy, FoldersThatFailTheCheckArePassedOver) {
  ostest::TempDir t("pcopy");
  ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
  std::string open = t / "open", made = t / "made/below";
  ASSERT_EQ(0, mkdir(open.c_str(), 0777));
  ASSERT_EQ(0, chmod(open.c_str(), 0777));
  plat::String path = os::copyOwnProgram(dirs({open + "/sub", made}), "p");
  EXPECT_EQ(made + "/p", path.c_str());
  EXPECT_NE(0, access((open + "/sub").c_str(), F_OK));
  struct stat st;
  ASSERT_EQ(0, stat(made.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 07777);
  EXPECT_EQ("No private folder to run the program from: " + open +
              " is writable by other users (mode 0777); " + open + " is writable by other users (mode 0777)",
            message([&] { os::copyOwnProgram(dirs({open + "/sub", open}), "p"); }));
}

// A folder on a file system mounted noexec (a hardened /tmp) is passed
// over for the next one.
TEST(ProgramCopy, NoexecFileSystemIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
  ostest::TempDir t("pcopy");
  ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
  std::string noexec = t / "noexec", other = t / "other";
  ASSERT_EQ(0, mkdir(noexec.c_str(), 0755));
  EXPECT_EQ("", proctest::isolated([&] {
    PT_CHECK(unshare(CLONE_NEWNS) == 0);
    PT_CHECK(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
    PT_CHECK(mount("pcopy", noexec.c_str(), "tmpfs", MS_NOEXEC, "mode=0755") == 0);
    plat::String path = os::copyOwnProgram(dirs({noexec + "/p", other}), "prog");
    PT_CHECK_EQ(std::string(path.c_str()), other + "/prog");
    PT_CHECK(access((noexec + "/p/prog").c_str(), F_OK) != 0);
    PT_CHECK_EQ(message([&] { os::copyOwnProgram(dirs({noexec + "/p"}), "prog"); }),
                "No private folder to run the program from: " + noexec +
                  "/p does not let programs run (noexec)");
    return std::string();
  }));
}

} // namespace
