// Copies of the running program for others to start by path: what is
// copied is the running image, whole, into a private folder through its
// checked descriptor; a planted name is never followed; a folder that
// fails the check, whose file system does not let programs run or has no
// room for the copy is passed over for the next; the removal never takes
// the running program.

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
  // Each place with the entry at fault, apart from the text.
  try {
    os::copyOwnProgram(dirs({open + "/sub", open}), "p");
    ADD_FAILURE() << "no refusal";
  } catch (os::ProgramRefused& e) {
    ASSERT_EQ(2u, e.places.size());
    EXPECT_EQ(open + "/sub", e.places[0].path.c_str());
    EXPECT_EQ(open, e.places[0].refusal.path.c_str());
    EXPECT_EQ(plat::TrustFault::writableByOthers, e.places[0].refusal.fault);
    EXPECT_EQ(open + " is writable by other users (mode 0777)", e.places[0].why.c_str());
    EXPECT_EQ(open, e.places[1].refusal.path.c_str());
  }
}

// A refusal longer than a message may be is cut after a word and marked,
// the user's own folder first; every place's reason stays whole apart.
TEST(ProgramCopy, LongRefusalIsCutAfterAWord) {
  ostest::TempDir t("pcopy");
  ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
  std::string open = t / "open-to-every-user-of-this-machine-and-so-never-a-place-for-a-program";
  ASSERT_EQ(0, mkdir(open.c_str(), 0777));
  ASSERT_EQ(0, chmod(open.c_str(), 0777));
  std::string reason = open + " is writable by other users (mode 0777)";
  try {
    os::copyOwnProgram(dirs({open + "/a", open + "/b", open + "/c"}), "p");
    ADD_FAILURE() << "no refusal";
  } catch (os::ProgramRefused& e) {
    std::string text = e.message;
    std::string whole = "No private folder to run the program from: " + reason + "; " + reason + "; " + reason;
    ASSERT_GT(whole.size(), 255u);
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ("\xE2\x80\xA6", text.substr(text.size() - 3)) << text;
    std::string kept = text.substr(0, text.size() - 3);
    EXPECT_EQ(0u, whole.find(kept)) << text;
    EXPECT_EQ(' ', whole[kept.size()]) << text;
    EXPECT_NE(' ', kept.back()) << text;
    ASSERT_EQ(3u, e.places.size());
    EXPECT_EQ(reason, e.places[2].why.c_str());
  }
}

// The copies are removed by name, but never the running program itself (a
// user who keeps the program where its copy would go): a copy of this test
// program run from there leaves itself; this process then removes it.
TEST(ProgramCopy, RemovalNeverTakesTheRunningProgram) {
  if (const char* dir = getenv("ZZ_PCOPY_REMOVE")) {
    os::removeOwnProgramCopies(dirs({dir}), "prog");
    return;
  }
  ostest::TempDir t("pcopy");
  ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
  std::string dir = t / "copies";
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  ASSERT_EQ(0, system(("cp /proc/" + std::to_string(getpid()) + "/exe '" + dir + "/prog'").c_str()));
  EXPECT_EQ(0, system(("ZZ_PCOPY_REMOVE='" + dir + "' '" + dir +
                       "/prog' --gtest_filter=ProgramCopy.RemovalNeverTakesTheRunningProgram >/dev/null 2>&1")
                        .c_str()));
  EXPECT_EQ(0, access((dir + "/prog").c_str(), F_OK));
  os::removeOwnProgramCopies(dirs({dir}), "prog");
  EXPECT_NE(0, access((dir + "/prog").c_str(), F_OK));
}

// A folder that cannot take the copy is passed over for the next one: on a
// file system mounted noexec (a hardened /tmp), or with no room for it (the
// part written is removed). With none left, the failure names the reason.
TEST(ProgramCopy, FolderThatCannotTakeTheCopyIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
  struct Row {
    const char* what;
    unsigned long flags;
    const char* options;
    const char* reason;  // after the folder's path
  } rows[] = {
    {"noexec", MS_NOEXEC, "mode=0755", "/p does not let programs run (noexec)"},
    {"full", 0, "mode=0755,size=64k", "/p/prog: No space left on device (28)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ostest::TempDir t("pcopy");
    ASSERT_EQ(0, chmod(t.path.c_str(), 0755));
    std::string place = t / "place", other = t / "other";
    ASSERT_EQ(0, mkdir(place.c_str(), 0755));
    std::string reason = row.flags & MS_NOEXEC ? place + row.reason : "Writing " + place + row.reason;
    EXPECT_EQ("", proctest::isolated([&] {
      PT_CHECK(unshare(CLONE_NEWNS) == 0);
      PT_CHECK(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0);
      PT_CHECK(mount("pcopy", place.c_str(), "tmpfs", row.flags, row.options) == 0);
      plat::String path = os::copyOwnProgram(dirs({place + "/p", other}), "prog");
      PT_CHECK_EQ(std::string(path.c_str()), other + "/prog");
      PT_CHECK(access((place + "/p/prog").c_str(), F_OK) != 0);
      PT_CHECK(ostest::readFile(other + "/prog") == ostest::readFile("/proc/self/exe"));
      PT_CHECK_EQ(message([&] { os::copyOwnProgram(dirs({place + "/p"}), "prog"); }),
                  "No private folder to run the program from: " + reason);
      PT_CHECK(access((place + "/p/prog").c_str(), F_OK) != 0);
      return std::string();
    }));
  }
}

} // namespace
