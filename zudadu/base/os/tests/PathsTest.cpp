// Per-user temporary directory and names, program look-up in PATH,
// directory enumeration, uid parsing and ELF facts.

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/plat/SystemException.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ostest::TempDir;

// The expectations below rely on these names: "testapp" begins "testapp.sock" when no prefix is
// passed, and "ziz" appears in the ".ziz-<uid>" folder and in the share folders.
struct PathsTest : testing::Test {
  void SetUp() override { os::AppInfo::set("testapp", "Zezuvuz", "ziz", nullptr, nullptr); }
};

TEST_F(PathsTest, UserTmpDirCreatedPrivate) {
  TempDir base("tmpbase");
  plat::String d = os::getUserTmpDir(nullptr, base.path.c_str());
  EXPECT_EQ(base.path + "/.ziz-" + std::to_string(geteuid()), d.c_str());
  struct stat st;
  // lstat looks at the name itself, so a link to a folder would fail the S_ISDIR check.
  ASSERT_EQ(0, lstat(d.get(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  // Found again as it is.
  EXPECT_STREQ(d.get(), os::getUserTmpDir(nullptr, base.path.c_str()).get());
  // With a suffix only the name is made.
  EXPECT_EQ(base.path + "/.ziz-abc", os::getUserTmpDir("abc", base.path.c_str()).c_str());
}

// Each case plants something at the exact path getUserTmpDir would use, then expects an exception
// whose message gives both the reason and that path.
TEST_F(PathsTest, UserTmpDirRefusesWhatAnotherUserCouldControl) {
  struct Case {
    const char* what;
    // dir is the path to plant at; base is the folder around it, which only the symlink case
    // needs, for the link's target.
    std::function<void(const std::string& dir, const std::string& base)> make;
    const char* expect;
  } cases[] = {
    {"symlink to a private dir",
     [](const std::string& d, const std::string& b) {
       // The target is private and the caller's own, so the link alone is the ground for refusal.
       mkdir((b + "/real").c_str(), 0700);
       ASSERT_EQ(0, symlink((b + "/real").c_str(), d.c_str()));
     },
     "is a symbolic link"},
    {"plain file",
     [](const std::string& d, const std::string&) { ostest::writeFile(d, "x"); },
     "is not a directory"},
    {"group-writable",
     [](const std::string& d, const std::string&) {
       mkdir(d.c_str(), 0700);
       // mkdir's mode is cut by the umask (0770 under 022 becomes 0750); chmod sets the exact bits
       // the message must show.
       chmod(d.c_str(), 0770);
     },
     "accessible by other users (mode 770)"},
    {"world-readable",
     [](const std::string& d, const std::string&) {
       mkdir(d.c_str(), 0700);
       chmod(d.c_str(), 0704);
     },
     "accessible by other users (mode 704)"},
    {"owned by another user",
     [](const std::string& d, const std::string&) {
       mkdir(d.c_str(), 0700);
       if (geteuid() == 0) {
         ASSERT_EQ(0, chown(d.c_str(), 65534, 65534));
       }
     },
     "belongs to another user (uid 65534)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without root the folder cannot be given away: it would stay a private one of the caller's,
    // be accepted and fail the case.
    if (!strcmp(c.what, "owned by another user") && geteuid() != 0) continue;
    TempDir base("tmpbase");
    std::string d = base.path + "/.ziz-" + std::to_string(geteuid());
    c.make(d, base.path);
    try {
      os::getUserTmpDir(nullptr, base.path.c_str());
      ADD_FAILURE() << "accepted";
    } catch (plat::Exception& e) {
      EXPECT_NE(nullptr, strstr(e.message, c.expect)) << e.message;
      EXPECT_NE(nullptr, strstr(e.message, d.c_str())) << e.message;
    }
    // Names under it are refused the same way.
    EXPECT_THROW(os::makeUserTmpPath("sock", nullptr, nullptr, 0, -1, base.path.c_str()),
                 plat::Exception);
  }
}

// The name is prefix, suffix, then up to two numbers. A fifth argument of -1 leaves out the last
// number, and a fourth of 0 is then left out as well.
TEST_F(PathsTest, MakeUserTmpPath) {
  TempDir base("tmpbase");
  std::string dir = base.path + "/.ziz-" + std::to_string(geteuid());
  EXPECT_EQ(dir + "/testapp.sock",
            os::makeUserTmpPath("sock", nullptr, nullptr, 0, -1, base.path.c_str()).c_str());
  // -1 as the fourth argument stands for this process's pid.
  EXPECT_EQ(dir + "/pre.lock." + std::to_string(getpid()) + ".2",
            os::makeUserTmpPath("lock", nullptr, "pre", -1, 2, base.path.c_str()).c_str());
  // With a last number given, the 0 before it is written too: ".0.1".
  EXPECT_EQ(dir + "/pre.x.0.1",
            os::makeUserTmpPath("x", nullptr, "pre", 0, 1, base.path.c_str()).c_str());
  EXPECT_EQ(dir + "/pre.x.77",
            os::makeUserTmpPath("x", nullptr, "pre", 77, -1, base.path.c_str()).c_str());
}

// Replaces PATH for one scope; the destructor puts it back on an early return from a failed check
// or on an exception too.
struct PathEnv {
  std::string saved;
  // Tells an unset PATH from an empty one, so that the destructor unsets it rather than leaving it
  // empty.
  bool had;
  explicit PathEnv(const std::string& value) {
    const char* p = getenv("PATH");
    had = p != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (p) saved = p;
    setenv("PATH", value.c_str(), 1);
  }
  ~PathEnv() {
    if (had)
      setenv("PATH", saved.c_str(), 1);
    else
      unsetenv("PATH");
  }
};

// bin1 holds an executable "tool" and a "data" that is not executable; bin2 holds an executable
// "data". The order of the two in PATH thus decides what a look-up of "data" gives.
TEST_F(PathsTest, FindInPathAndTilde) {
  TempDir d("path");
  std::string bin1 = d / "bin1", bin2 = d / "bin2";
  mkdir(bin1.c_str(), 0755);
  mkdir(bin2.c_str(), 0755);
  ostest::writeFile(bin1 + "/tool", "#!/bin/sh\n");
  chmod((bin1 + "/tool").c_str(), 0755);
  ostest::writeFile(bin1 + "/data", "x");
  chmod((bin1 + "/data").c_str(), 0644);
  ostest::writeFile(bin2 + "/data", "#!/bin/sh\n");
  chmod((bin2 + "/data").c_str(), 0755);
  char real[PATH_MAX];
  // The look-up returns resolved paths, so the expected one is resolved too, in case the temporary
  // folder is reached through a link.
  ASSERT_NE(nullptr, realpath(bin1.c_str(), real));
  std::string realTool = std::string(real) + "/tool";
  {
    // The '~' entry lies between the two folders: "tool" is found in bin1 before it is reached,
    // while the search for "other" gets to it and throws.
    PathEnv env(bin1 + ":~/bin:" + bin2);
    EXPECT_EQ(realTool, os::findInPath("tool", true).c_str());
    try {
      os::findInPath("other", true);
      FAIL() << "no exception";
    } catch (plat::Exception& e) {
      EXPECT_STREQ("PATH contains invalid '~' character", e.message);
    }
  }
  {
    PathEnv env(bin1 + "::" + bin2);
    // The first existing entry decides, even when not executable.
    EXPECT_TRUE(os::findInPath("data", true).isNull());
    // With false as the second argument PATH is not searched: a bare name gives null, though a
    // path with slashes is still checked and resolved below.
    EXPECT_TRUE(os::findInPath("tool", false).isNull());
    EXPECT_TRUE(os::findInPath("missing", true).isNull());
    EXPECT_EQ(realTool, os::findInPath((bin1 + "/tool").c_str(), false).c_str());
    EXPECT_TRUE(os::findInPath((bin1 + "/data").c_str(), false).isNull());
    EXPECT_TRUE(os::findInPath(nullptr, true).isNull());
    // findExecutable gives the same result as findInPath here, but reports a missing program by an
    // exception instead of null.
    EXPECT_EQ(realTool, os::findExecutable("tool", true, true).c_str());
    try {
      os::findExecutable("missing-zz", true, true);
      FAIL();
    } catch (plat::SystemException& e) {
      EXPECT_EQ(ENOENT, e.getErrorCode());
      // 46 is the length of the expected text; whatever follows it in the message is not compared.
      EXPECT_EQ(0, strncmp(e.message, "missing-zz does not exist or is not executable", 46));
    }
  }
}

TEST_F(PathsTest, OwnExecutableAndElf) {
  const char* own = os::getOwnExePath();
  EXPECT_EQ('/', own[0]);
  // A null name stands for the running program.
  EXPECT_STREQ(own, os::findExecutable(nullptr, true, false).get());
  plat::String interp = os::getElfInterpreter(own);
  ASSERT_FALSE(interp.isNull());
  EXPECT_EQ('/', interp.get()[0]);
  TempDir d("elf");
  ostest::writeFile(d / "text", "not elf at all");
  EXPECT_THROW(os::getElfInterpreter((d / "text").c_str()), plat::Exception);
  // The ELF magic with a class byte of 7, which is neither 32-bit (1) nor 64-bit (2). The literal
  // is split because "\x7fE" would be read as one longer hex escape. The 60 zeros make 65 bytes,
  // more than a 64-byte header, so the class is at fault and not the length.
  ostest::writeFile(d / "class", std::string("\x7f" "ELF\x07", 5) + std::string(60, '\0'));
  try {
    os::getElfInterpreter((d / "class").c_str());
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ("Unknown ELF class", e.message);
  }
  EXPECT_FALSE(os::isSetuidRoot((d / "text").c_str()));
  // A missing file answers false too, without an exception.
  EXPECT_FALSE(os::isSetuidRoot((d / "none").c_str()));
}

TEST_F(PathsTest, DirEnumListsEntries) {
  TempDir d("enum");
  ostest::writeFile(d / "a", "");
  mkdir((d / "b").c_str(), 0700);
  os::DirEnum e(d.path.c_str());
  // A set, because the order in which a directory lists its entries is not defined. The exact
  // comparison below also shows that "." and ".." are left out.
  std::set<std::string> names;
  while (const char* n = e.next()) {
    names.insert(n);
    // fullPath belongs to the entry last returned by next, so it is asked inside the loop.
    EXPECT_EQ(d.path + "/" + n, e.fullPath());
  }
  EXPECT_EQ((std::set<std::string>{"a", "b"}), names);
  EXPECT_THROW(os::DirEnum((d / "none").c_str()), plat::SystemException);
}

TEST_F(PathsTest, ParseUid) {
  uid_t u = 1;
  EXPECT_TRUE(os::parseUid(nullptr, u));
  EXPECT_EQ(geteuid(), u);
  // Above INT32_MAX (2147483647), so a signed 32-bit parse would fail here.
  EXPECT_TRUE(os::parseUid("4000000000", u));
  EXPECT_EQ(4000000000u, u);
  EXPECT_TRUE(os::parseUid("-1", u));
  EXPECT_EQ((uid_t)-1, u);
  // Besides text that is no number, or has something after it, the last two lie outside 32 bits:
  // one below INT32_MIN, one above 4294967295.
  for (const char* bad : {"", "x", "12x", "-3000000000", "99999999999"}) EXPECT_FALSE(os::parseUid(bad, u)) << bad;
}

TEST_F(PathsTest, ShareDirs) {
  std::vector<plat::String> dirs;
  os::getShareDirs(dirs, "/etc/ziz");
  // Fatal, since the lines below index the first three entries; more may follow them.
  ASSERT_GE(dirs.size(), 3u);
  // The folder passed in comes first, ahead of those derived from the program's own folder.
  EXPECT_STREQ("/etc/ziz", dirs[0].get());
  plat::String exeDir = os::findExecutableDir(nullptr, true, false);
  EXPECT_EQ(std::string(exeDir.get()) + "/ziz", dirs[1].get());
  EXPECT_EQ(std::string(exeDir.get()) + "/share/ziz", dirs[2].get());
  EXPECT_STREQ(dirs[1].get(), os::getDataDir().get());
}

} // namespace
