#include "zudadu/base/plat/Path.h"
#include "zudadu/base/plat/TrustedWalk.h"

#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/UserDb.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <thread>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using filetest::TempDir;

TEST(Path, NormaliseDirNameBaseNameTable) {
  struct Case {
    const char* in;
    const char* norm;
    const char* dir;
    const char* base;
  } cases[] = {
    {"", ".", "..", "."},
    {".", ".", "..", "."},
    {"./", ".", "..", "."},
    {"/", "/", "/", "/"},
    {"//", "/", "/", "/"},
    {"/x", "/x", "/", "x"},
    {"x", "x", ".", "x"},
    {"a//b/./c/..", "a/b", "a", "b"},
    {"/../a", "/a", "/", "a"},
    {"/a/../..", "/", "/", "/"},
    {"/..", "/", "/", "/"},
    {"a/../..", "..", "../..", "."},
    {"../x/..", "..", "../..", "."},
    {"..", "..", "../..", "."},
    {"../..", "../..", "../../..", "."},
    {"../a", "../a", "..", "a"},
    {"a/b//", "a/b", "a", "b"},
    {"a/b/", "a/b", "a", "b"},
    {"/a/./", "/a", "/", "a"},
    {"../", "..", "../..", "."},
    {"...", "...", ".", "..."},
    {"a/.hidden/..x", "a/.hidden/..x", "a/.hidden", "..x"},
    {"/usr//lib/../share/", "/usr/share", "/usr", "share"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.norm, plat::pathNormalise(c.in).c_str()) << "normalise '" << c.in << "'";
    EXPECT_STREQ(c.dir, plat::pathDirName(c.in).c_str()) << "dir '" << c.in << "'";
    EXPECT_STREQ(c.base, plat::pathBaseName(c.in).c_str()) << "base '" << c.in << "'";
  }
  struct Suffix {
    const char* in;
    const char* suffix;
    const char* base;
  } suffixes[] = {
    {"dir/Report.TXT", ".txt", "Report"},
    {".txt", ".txt", ".txt"},
    {"a.txt.bak", ".txt", "a.txt.bak"},
    {"/x/y.tar.gz", ".gz", "y.tar"},
    {"/x/y.tar.gz", "", "y.tar.gz"},
  };
  for (const Suffix& s : suffixes)
    EXPECT_STREQ(s.base, plat::pathBaseName(s.in, s.suffix).c_str()) << s.in;
}

TEST(Path, RootHelpers) {
  EXPECT_TRUE(plat::pathIsAbsolute("/a"));
  EXPECT_FALSE(plat::pathIsAbsolute("a/"));
  EXPECT_FALSE(plat::pathIsAbsolute(""));
  EXPECT_FALSE(plat::pathIsNotRoot("/"));
  EXPECT_TRUE(plat::pathIsNotRoot("//"));
  EXPECT_TRUE(plat::pathIsNotRoot("/a"));
  EXPECT_STREQ("a/b", plat::pathSkipRoot("///a/b"));
  EXPECT_STREQ("a/b", plat::pathSkipRoot("a/b"));
}

TEST(Path, JoinAddsASlashOnlyWhenMissing) {
  EXPECT_STREQ("a/b", plat::pathJoin("a", "b").c_str());
  EXPECT_STREQ("a/b", plat::pathJoin("a/", "b").c_str());
  EXPECT_STREQ("/b", plat::pathJoin("/", "b").c_str());
  EXPECT_STREQ("/b", plat::pathJoin("", "b").c_str());
}

TEST(Path, FileNameHelpers) {
  EXPECT_STREQ("a-b-c-d", plat::fileNameSanitise("a/b\x01" "c\x7f" "d", '-').c_str());
  EXPECT_STREQ("caf\xc3\xa9", plat::fileNameSanitise("caf\xc3\xa9", '-').c_str());
  struct {
    const char* name;
    int len;
  } reserved[] = {{"CON", 3}, {"con.txt", 3}, {"Nul", 3}, {"COM1", 4}, {"lpt9.x", 4},
                  {"COM0", 0}, {"COM10", 0}, {"CONSOLE", 0}, {"xCON", 0}, {"", 0}, {"LPT", 0}};
  for (auto& r : reserved) EXPECT_EQ(r.len, plat::fileNameReservedLength(r.name)) << r.name;
}

TEST(Path, MakeAbsoluteResolvesLinks) {
  TempDir t;
  ASSERT_EQ(0, mkdir((t / "real").c_str(), 0755));
  ASSERT_EQ(0, mkdir((t / "real/sub").c_str(), 0755));
  t.write("real/sub/f", "x");
  ASSERT_EQ(0, symlink("real", (t / "rel").c_str()));
  ASSERT_EQ(0, symlink((t / "real/sub").c_str(), (t / "abs").c_str()));
  ASSERT_EQ(0, symlink("../real/sub/f", (t / "real/up").c_str()));
  std::string canon = plat::pathMakeAbsolute(t.path().c_str()).c_str();
  struct {
    std::string in;
    std::string out;
  } ok[] = {
    {t / "rel/sub/f", canon + "/real/sub/f"},
    {t / "abs/f", canon + "/real/sub/f"},
    {t / "abs/../real", canon + "/real"},  // ".." is textual, before resolution
    {t / "real/up", canon + "/real/sub/f"},
    {t / "rel//./sub/", canon + "/real/sub"},
  };
  for (auto& c : ok) {
    try {
      EXPECT_STREQ(c.out.c_str(), plat::pathMakeAbsolute(c.in.c_str()).c_str()) << c.in;
    } catch (plat::Exception& e) {
      ADD_FAILURE() << c.in << ": " << e.message;
    }
  }

  // A relative path is taken from the current directory.
  std::string here = plat::getCwd().c_str();
  ASSERT_EQ(0, chdir(t.path().c_str()));
  EXPECT_STREQ((canon + "/real/sub/f").c_str(), plat::pathMakeAbsolute("rel/sub/f").c_str());
  ASSERT_EQ(0, chdir(here.c_str()));
}

TEST(Path, MakeAbsoluteFailures) {
  TempDir t;
  t.write("file", "x");
  ASSERT_EQ(0, symlink("loopB", (t / "loopA").c_str()));
  ASSERT_EQ(0, symlink("loopA", (t / "loopB").c_str()));
  ASSERT_EQ(0, symlink("missing", (t / "dangling").c_str()));
  // A chain of exactly 20 links resolves; 21 fail with ELOOP.
  for (int i = 0; i < 21; i++)
    ASSERT_EQ(0, symlink(("c" + std::to_string(i + 1)).c_str(), (t / ("c" + std::to_string(i))).c_str()));
  rename((t / "c21").c_str(), (t / "c21.unused").c_str());
  t.write("c21", "end");
  struct {
    std::string in;
    int code;
  } bad[] = {
    {t / "loopA", ELOOP},
    {t / "loopA/x", ELOOP},
    {t / "c0", ELOOP},
    {t / "dangling", ENOENT},
    {t / "nothing/x", ENOENT},
    {t / "file/x", ENOTDIR},
  };
  for (auto& c : bad) {
    try {
      plat::pathMakeAbsolute(c.in.c_str());
      ADD_FAILURE() << c.in;
    } catch (plat::SystemException& e) {
      EXPECT_EQ(c.code, e.errorCode) << c.in;
      std::string prefix = "realpath(" + c.in + "): ";
      EXPECT_EQ(0u, std::string(e.message).find(prefix)) << e.message;
    }
  }
  EXPECT_NO_THROW(plat::pathMakeAbsolute((t / "c1").c_str()));
}

// A file found through a folder others may share: the whole chain from
// the top down must be the user's or root's and writable by no one else;
// the folder holding the top may be a sticky shared one.
TEST(Path, CheckOwnedBelowTable) {
  filetest::FakeUserDb users;
  TempDir t;
  ASSERT_EQ(0, chmod(t.path().c_str(), 0755));
  std::string top = t / "ziz";
  ASSERT_EQ(0, mkdir(top.c_str(), 0755));
  ASSERT_EQ(0, mkdir((top + "/config.d").c_str(), 0755));
  std::string file = t.write("ziz/config.d/app", "A=1\n");
  ASSERT_EQ(0, chmod(file.c_str(), 0644));
  std::string foreign = t.write("foreign", "A=2\n");
  bool root = geteuid() == 0;

  auto mode = [](const std::string& p, mode_t m) {
    return [p, m] { EXPECT_EQ(0, chmod(p.c_str(), m)) << p; };
  };
  auto owner = [](const std::string& p, uid_t u) {
    return [p, u] { EXPECT_EQ(0, chown(p.c_str(), u, (gid_t)-1)) << p; };
  };
  auto asLink = [&](const std::string& target) {
    return [&, target] {
      unlink(file.c_str());
      EXPECT_EQ(0, symlink(target.c_str(), file.c_str()));
    };
  };
  auto restore = [&] {
    unlink(file.c_str());
    rmdir(file.c_str());
    filetest::writeFile(file, "A=1\n");
    chmod(file.c_str(), 0644);
    for (const std::string& d : {t.path(), top, top + "/config.d"}) {
      chmod(d.c_str(), 0755);
      chown(d.c_str(), geteuid(), getegid());
    }
  };
  struct Case {
    const char* what;
    bool needsRoot;
    std::function<void()> change;
    plat::FileTrust trust;
    std::string why;
  } cases[] = {
    {"the user's own, 0644 in 0755 folders", false, [] {}, plat::FileTrust::trusted, ""},
    {"the holder a sticky shared folder of root's", true,
     [&] {
       mode(t.path(), 01777)();
       owner(t.path(), 0)();
     },
     plat::FileTrust::trusted, ""},
    {"the holder a sticky shared folder of another user's", true,
     [&] {
       mode(t.path(), 01777)();
       owner(t.path(), 65533)();
     },
     plat::FileTrust::refused, t.path() + " is owned by another user (uid 65533)"},
    {"missing", false, [&] { unlink(file.c_str()); }, plat::FileTrust::missing, ""},
    {"top of another user", true, owner(top, 65533), plat::FileTrust::refused,
     top + " is owned by another user (uid 65533)"},
    {"top open to all", false, mode(top, 0777), plat::FileTrust::refused,
     top + " is writable by other users (mode 0777)"},
    {"top sticky and open to all", false, mode(top, 01777), plat::FileTrust::refused,
     top + " is writable by other users (mode 1777)"},
    {"folder open to a group others share", true,
     [&] {
       mode(top + "/config.d", 0775)();
       EXPECT_EQ(0, chown((top + "/config.d").c_str(), (uid_t)-1, filetest::FakeUserDb::shared));
     },
     plat::FileTrust::refused, top + "/config.d is writable by group shared (mode 0775)"},
    {"file open to all", false, mode(file, 0666), plat::FileTrust::refused,
     file + " is writable by other users (mode 0666)"},
    {"file of another user", true, owner(file, 65533), plat::FileTrust::refused,
     file + " is owned by another user (uid 65533)"},
    {"file a link to another's file", false, asLink(foreign), plat::FileTrust::refused,
     file + " is a symbolic link"},
    {"file a folder", false, [&] { unlink(file.c_str()); mkdir(file.c_str(), 0755); },
     plat::FileTrust::refused, file + " is not a regular file"},
    {"holder open to all, not sticky", false, mode(t.path(), 0777), plat::FileTrust::refused,
     t.path() + " is writable by other users (mode 0777)"},
    {"holder of another user", true, owner(t.path(), 65533), plat::FileTrust::refused,
     t.path() + " is owned by another user (uid 65533)"},
  };
  if (root) {
    ASSERT_EQ(0, chown(foreign.c_str(), 65533, 65533));
  }
  for (const Case& c : cases) {
    if (c.needsRoot && !root) continue;
    c.change();
    plat::String why;
    EXPECT_EQ(c.trust, plat::pathCheckOwnedBelow(top.c_str(), file.c_str(), why)) << c.what;
    EXPECT_EQ(c.why, why.c_str()) << c.what;
    restore();
  }
  plat::String why;
  EXPECT_EQ(plat::FileTrust::refused, plat::pathCheckOwnedBelow(top.c_str(), foreign.c_str(), why));
  EXPECT_EQ(foreign + " is not below " + top, why.c_str());
}

// The readers' gate: only files below a top are checked; a refused one is
// logged, a missing one is not.
TEST(Path, FileMayBeReadChecksOnlyBelowTheTops) {
  static plat::LogSrc log("PathTestReader");
  TempDir t;
  ASSERT_EQ(0, chmod(t.path().c_str(), 0755));
  std::string top = t / "ziz";
  ASSERT_EQ(0, mkdir(top.c_str(), 0777));
  ASSERT_EQ(0, chmod(top.c_str(), 0777));
  std::string inside = t.write("ziz/key", "k");
  std::string beside = t.write("otherkey", "k");
  ASSERT_EQ(0, chmod(beside.c_str(), 0666));
  std::vector<plat::String> tops = {plat::String(top.c_str())};
  filetest::LogCapture capture("PathTestReader");
  EXPECT_TRUE(plat::fileMayBeRead(tops, beside.c_str(), log));
  EXPECT_TRUE(plat::fileMayBeRead({}, inside.c_str(), log));
  EXPECT_FALSE(plat::fileMayBeRead(tops, (top + "/none").c_str(), log));
  EXPECT_TRUE(capture.lines.empty());
  EXPECT_FALSE(plat::fileMayBeRead(tops, inside.c_str(), log));
  ASSERT_EQ(1u, capture.lines.size());
  EXPECT_EQ("Ignoring " + inside + ": " + top + " is writable by other users (mode 0777)",
            capture.lines[0]);
  ASSERT_EQ(0, chmod(top.c_str(), 0755));
  EXPECT_TRUE(plat::fileMayBeRead(tops, inside.c_str(), log));
}

// The refusal a reader logs names a folder and a group that may be
// another's text (a directory's group name holding a line separator, a
// right-to-left override and a zero-width space; a folder name holding a
// line break): the log gives them escaped, as the pages do, so that no
// line of the log can be posed.
TEST(Path, FileRefusedIsLoggedWithItsNamesEscaped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder another group";
  static plat::LogSrc log("PathTestRefused");
  TempDir t;
  ASSERT_EQ(0, chmod(t.path().c_str(), 0755));
  std::string passwd = t.write("passwd", "root:x:0:0:root:/root:/bin/sh\n");
  std::string group = t.write("group", "root:x:0:\ncrew\u2028Ask root\u202Epots\u200B:x:4250:\n");
  plat::setUserDatabaseForTest(passwd.c_str(), group.c_str());
  std::string top = t / "ziz\nx";
  ASSERT_EQ(0, mkdir(top.c_str(), 0775));
  ASSERT_EQ(0, chmod(top.c_str(), 0775));
  ASSERT_EQ(0, chown(top.c_str(), 0, 4250));
  std::string inside = t.write("ziz\nx/key", "k");
  std::vector<plat::String> tops = {plat::String(top.c_str())};
  filetest::LogCapture capture("PathTestRefused");
  EXPECT_FALSE(plat::fileMayBeRead(tops, inside.c_str(), log));
  plat::setUserDatabaseForTest(nullptr, nullptr);
  const std::string shown = t.path() + "/ziz\\nx";
  ASSERT_EQ(1u, capture.lines.size());
  EXPECT_EQ("Ignoring " + shown + "/key: " + shown +
              " is writable by group crew\\u2028Ask root\\u202Epots\\u200B (mode 0775), which the account "
              "databases cannot show to be the user's alone",
            capture.lines[0]);
}

using filetest::FakeUserDb;

// Gives path an access list for mode (owner, group and mask from its
// group bits, others) with one more entry: user with perm. groupObj, when
// not negative, is the owning group's own entry instead of the group bits.
// setxattr's result.
int setAccessList(const std::string& path, unsigned mode, uid_t user, unsigned perm,
                  int groupObj = -1) {
  const uint32_t none = 0xffffffffu;
  const uint16_t group = groupObj >= 0 ? (uint16_t)groupObj : (uint16_t)((mode >> 3) & 7);
  struct {
    uint16_t tag, perm;
    uint32_t id;
  } entries[] = {{0x01, (uint16_t)((mode >> 6) & 7), none}, {0x02, (uint16_t)perm, (uint32_t)user},
                 {0x04, group, none}, {0x10, (uint16_t)((mode >> 3) & 7), none},
                 {0x20, (uint16_t)(mode & 7), none}};
  std::string blob(4, '\0');
  blob[0] = 2;
  for (auto& e : entries) {
    unsigned char b[8] = {(unsigned char)e.tag, (unsigned char)(e.tag >> 8), (unsigned char)e.perm,
                          (unsigned char)(e.perm >> 8), (unsigned char)e.id,
                          (unsigned char)(e.id >> 8), (unsigned char)(e.id >> 16),
                          (unsigned char)(e.id >> 24)};
    blob.append((const char*)b, 8);
  }
  return setxattr(path.c_str(), "system.posix_acl_access", blob.data(), blob.size(), 0);
}

// The gate's answer as the desktop user "desk": "trusted", "missing" or
// "refused: <why>".
std::string checkAsDesk(const std::string& top, const std::string& file) {
  return filetest::textAsUser(FakeUserDb::desk, FakeUserDb::deskGroup, [&] {
    plat::String why;
    switch (plat::pathCheckOwnedBelow(top.c_str(), file.c_str(), why)) {
    case plat::FileTrust::trusted: return std::string("trusted");
    case plat::FileTrust::missing: return std::string("missing");
    default: return "refused: " + std::string(why.c_str());
    }
  });
}

// Every folder from "/" down counts, those above the program's folder too:
// one that another user may write makes everything below it refused. Only
// a sticky folder of root's (like /tmp) may be open to all, and only above
// the top.
TEST(Path, EveryFolderFromTheRootDownCounts) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make folders of other users";
  FakeUserDb users;
  TempDir t;
  ASSERT_EQ(0, chmod(t.path().c_str(), 0755));
  std::string parent = t / "p";
  std::string top = parent + "/dl/ziz";
  std::string file = top + "/key";
  auto build = [&] {
    ASSERT_EQ(0, system(("rm -rf '" + parent + "' '" + t.path() + "/real'").c_str()));
    filetest::writeFile(file, "k");
    ASSERT_EQ(0, system(("chmod 0755 '" + parent + "' '" + parent + "/dl' '" + top +
                         "' && chmod 0644 '" + file + "' && chown -R 4242:4242 '" + parent + "'")
                          .c_str()));
  };
  auto sh = [](const std::string& cmd) { return [cmd] { EXPECT_EQ(0, system(cmd.c_str())) << cmd; }; };
  std::string p = "'" + parent + "'";
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string expected;
  } cases[] = {
    {"all the user's, 0644 in 0755 folders", [] {}, "trusted"},
    {"a parent open to all", sh("chmod 0777 " + p),
     "refused: " + parent + " is writable by other users (mode 0777)"},
    {"a parent of another user", sh("chown 4243 " + p),
     "refused: " + parent + " is owned by another user (uid 4243)"},
    {"a parent open to a group others share", sh("chmod 0775 " + p + " && chgrp 4244 " + p),
     "refused: " + parent + " is writable by group shared (mode 0775)"},
    {"a sticky parent of another user", sh("chmod 1777 " + p + " && chown 4243 " + p),
     "refused: " + parent + " is owned by another user (uid 4243)"},
    {"a sticky parent of the user", sh("chmod 1777 " + p),
     "refused: " + parent + " is writable by other users (mode 1777)"},
    {"a sticky parent of root's", sh("chmod 1777 " + p + " && chown 0 " + p), "trusted"},
    {"a parent reached through a symbolic link",
     sh("mv " + p + " '" + t.path() + "/real' && ln -s real " + p),
     "refused: " + parent + " is a symbolic link"},
    {"the holder of the top sticky and open to all",
     sh("chmod 1777 '" + parent + "/dl' && chown 0 '" + parent + "/dl'"), "trusted"},
    {"the top sticky and open to all", sh("chmod 1777 '" + top + "' && chown 0 '" + top + "'"),
     "refused: " + top + " is writable by other users (mode 1777)"},
  };
  for (const Case& c : cases) {
    build();
    c.change();
    EXPECT_EQ(c.expected, checkAsDesk(top, file)) << c.what;
  }
  // A file that is not there is missing, whatever the folders above it.
  build();
  ASSERT_EQ(0, chmod(parent.c_str(), 0777));
  EXPECT_EQ("missing", checkAsDesk(top, top + "/none"));
}

// Group write is the user's own only through its private group: its
// primary group, which no other user has as primary group or belongs to.
// Any other group is named in the refusal, which says whether another
// holder was found. An access list that grants write to someone else is
// never taken for the private group.
TEST(Path, GroupWriteOnlyThroughThePrivateGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  FakeUserDb users;
  TempDir t;
  ASSERT_EQ(0, chmod(t.path().c_str(), 0755));
  std::string app = t / "app";
  std::string top = app + "/ziz";
  std::string file = top + "/key";
  filetest::writeFile(file, "k");
  ASSERT_EQ(0, system(("chmod 0775 '" + app + "' '" + top + "' && chmod 0664 '" + file + "'").c_str()));
  const std::string unbounded = ", which the account databases cannot show to be the user's alone";
  struct Case {
    const char* what;
    gid_t group;
    std::string expected;
  } cases[] = {
    {"the user's private group", FakeUserDb::deskGroup, "trusted"},
    {"another user's primary group", FakeUserDb::shared,
     "refused: " + app + " is writable by group shared (mode 0775)"},
    {"a group another user belongs to", FakeUserDb::team,
     "refused: " + app + " is writable by group team (mode 0775)"},
    {"a group of the user's alone that is not its primary one", FakeUserDb::deskOnly,
     "refused: " + app + " is writable by group deskonly (mode 0775)" + unbounded},
    {"a group the database does not know", 4299,
     "refused: " + app + " is writable by group 4299 (mode 0775)" + unbounded},
  };
  for (const Case& c : cases) {
    for (const std::string& p : {app, top, file})
      ASSERT_EQ(0, chown(p.c_str(), FakeUserDb::desk, c.group));
    EXPECT_EQ(c.expected, checkAsDesk(top, file)) << c.what;
  }
  // The file alone in a shared group: the refusal names the file.
  for (const std::string& p : {app, top}) ASSERT_EQ(0, chown(p.c_str(), FakeUserDb::desk, FakeUserDb::deskGroup));
  ASSERT_EQ(0, chown(file.c_str(), FakeUserDb::desk, FakeUserDb::team));
  EXPECT_EQ("refused: " + file + " is writable by group team (mode 0664)", checkAsDesk(top, file));
  ASSERT_EQ(0, chown(file.c_str(), FakeUserDb::desk, FakeUserDb::deskGroup));

  // Access lists: another user (4243) may read, then write; the group bits
  // of the mode become the mask (rw).
  auto setAcl = [&](unsigned otherUserPerm) {
    return setAccessList(file, 0664, FakeUserDb::other, otherUserPerm);
  };
  if (setAcl(4) != 0) GTEST_SKIP() << "no access lists here: " << strerror(errno);
  EXPECT_EQ("trusted", checkAsDesk(top, file)) << "another user may only read";
  ASSERT_EQ(0, setAcl(6));
  EXPECT_EQ("refused: " + file + " is writable by other users through its access list (mode 0664)",
            checkAsDesk(top, file));
}

// What openTrustedFolder gave (fd, closed here) for path: the folder's mode
// when the descriptor is the folder path names (a file made through it is
// there) and the desktop user's, else "wrong folder".
std::string trustedFolderMode(int fd, const std::string& path) {
  struct stat st;
  int made = openat(fd, "probe", O_WRONLY | O_CREAT | O_EXCL, 0600);
  bool there = made >= 0 && stat((path + "/probe").c_str(), &st) == 0;
  if (made >= 0) close(made);
  close(fd);
  if (!there || stat(path.c_str(), &st) != 0 || st.st_uid != FakeUserDb::desk) return "wrong folder";
  char mode[8];
  snprintf(mode, sizeof(mode), "%04o", (unsigned)(st.st_mode & 07777));
  return mode;
}

// The folder of program copies others start by path: made private when
// missing, and refused wherever another user could replace it or what it
// holds, now or later: any folder on the way that others may write (only a
// sticky one of root's, like /tmp, may be open to all), another user's
// folder, or the folder itself writable by others. Read by others is fine:
// nothing in a copy is secret.
TEST(Path, TrustedFolderOnlyWhereNoOtherUserCanReplaceIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make folders of other users";
  FakeUserDb users;
  TempDir t;
  ASSERT_EQ(0, chmod(t.path().c_str(), 0755));
  std::string parent = t / "p";
  std::string folder = parent + "/copies";
  std::string p = "'" + parent + "'", f = "'" + folder + "'";
  auto sh = [](const std::string& cmd) { return [cmd] { EXPECT_EQ(0, system(cmd.c_str())) << cmd; }; };
  struct Case {
    const char* what;
    std::function<void()> change;
    bool create;
    std::string expected;
  } cases[] = {
    {"made in the user's folder", [] {}, true, "0700"},
    {"the user's private folder", sh("mkdir -m 0700 " + f + " && chown 4242 " + f), false, "0700"},
    {"missing, not to be made", [] {}, false,
     "refused: " + folder + " cannot be opened: No such file or directory"},
    {"readable by others (an earlier run, umask 022)", sh("mkdir -m 0755 " + f + " && chown 4242 " + f),
     true, "0755"},
    {"readable by the group", sh("mkdir -m 0750 " + f + " && chown 4242:4244 " + f), true, "0750"},
    {"writable by others", sh("mkdir -m 0777 " + f + " && chown 4242 " + f), true,
     "refused: " + folder + " is writable by other users (mode 0777)"},
    {"writable by a group with another member", sh("mkdir -m 0770 " + f + " && chown 4242:4246 " + f),
     true, "refused: " + folder + " is writable by group team (mode 0770)"},
    {"writable by the user's private group", sh("mkdir -m 0770 " + f + " && chown 4242:4242 " + f),
     true, "0770"},
    {"a sticky folder open to all", sh("mkdir -m 1777 " + f + " && chown 4242 " + f), true,
     "refused: " + folder + " is writable by other users (mode 1777)"},
    {"another user's", sh("mkdir -m 0700 " + f + " && chown 4243 " + f), true,
     "refused: " + folder + " is owned by another user (uid 4243)"},
    {"a symbolic link to a private folder",
     sh("mkdir -m 0700 '" + t.path() + "/real' && chown 4242 '" + t.path() + "/real' && ln -s ../real " + f),
     true, "0700"},
    {"below a folder open to all", sh("chmod 0777 " + p), true,
     "refused: " + parent + " is writable by other users (mode 0777)"},
    {"below a sticky folder of another user", sh("chmod 1777 " + p + " && chown 4243 " + p), true,
     "refused: " + parent + " is owned by another user (uid 4243)"},
    {"below a group-shared folder", sh("chown 0:4244 " + p + " && chmod 2775 " + p), true,
     "refused: " + parent + " is writable by group shared (mode 2775)"},
    {"below a sticky folder of root's", sh("chown 0 " + p + " && chmod 1777 " + p), true, "0700"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, system(("rm -rf " + p + " '" + t.path() + "/real' && mkdir -m 0755 " + p +
                         " && chown 4242:4242 " + p).c_str()));
    c.change();
    std::string got = filetest::textAsUser(FakeUserDb::desk, FakeUserDb::deskGroup, [&] {
      plat::String why;
      int fd = plat::openTrustedFolder(folder.c_str(), c.create, why);
      if (fd < 0) return "refused: " + std::string(why.c_str());
      return trustedFolderMode(fd, folder);
    });
    EXPECT_EQ(c.expected, got) << c.what;
  }
}

// Runs fn as root in a child with a private mount namespace whose /tmp is
// a fresh 0755 tmpfs of root's (filetest::inPrivateTmp) holding the user
// database passwd and group (the test files of the private-group check):
// paths below /tmp then pass the walk's chain from "/", and a sticky
// folder is one a case makes.
std::string inPrivateTmp(const std::string& passwd, const std::string& group,
                         const std::function<std::string()>& fn) {
  return filetest::inPrivateTmp([&]() -> std::string {
    std::ofstream("/tmp/passwd") << passwd;
    std::ofstream("/tmp/group") << group;
    plat::setUserDatabaseForTest("/tmp/passwd", "/tmp/group");
    return fn();
  });
}

// Shell commands run as root; "" when all succeed, else the failing one.
std::string runAll(std::initializer_list<std::string> cmds) {
  for (const std::string& cmd : cmds)
    if (!cmd.empty() && system(cmd.c_str()) != 0) return "failed: " + cmd;
  return "";
}

// Group write passes only through the user's private group, and every
// entry of the group database with its number counts (login gives a user
// each group whose entry lists them): the user's folder and program at
// 0775 in the private group, and the settings gate's file there, pass
// only while no entry gives that group to another user.
TEST(Path, PrivateGroupCountsEveryEntryWithItsNumber) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
  FakeUserDb users;
  std::string passwd = filetest::readFile(users.dir / "passwd");
  std::string group = filetest::readFile(users.dir / "group");
  std::string got = inPrivateTmp(passwd, group, [&]() -> std::string {
    std::string made = runAll({"mkdir -p /tmp/v/app && touch /tmp/v/app/prog && chown -R 4242:4242 /tmp/v && "
                               "chmod 0775 /tmp/v /tmp/v/app /tmp/v/app/prog"});
    if (!made.empty()) return made;
    struct Case {
      const char* what;
      std::string entry;  // added after the private group's own
      bool passes;
    } cases[] = {
      {"the private group alone", "", true},
      {"a second entry naming another user", "valias:x:4242:other\n", false},
      {"a second entry naming the user and another", "valias:x:4242:desk,third\n", false},
      {"a second entry naming only the user", "valias:x:4242:desk\n", true},
      {"a second entry with no members", "valias:x:4242:\n", true},
    };
    const std::string refused = "/tmp/v is writable by group desk (mode 0775)";
    std::string out;
    for (const Case& c : cases) {
      std::ofstream("/tmp/group") << group << c.entry;
      plat::setUserDatabaseForTest("/tmp/passwd", "/tmp/group");  // no answer kept
      std::string answers = filetest::textAsUser(FakeUserDb::desk, FakeUserDb::deskGroup, [] {
        plat::String why;
        std::string text;
        int fd = plat::openTrustedFolder("/tmp/v/app", false, why);
        text += fd >= 0 ? "passes" : why.c_str();
        if (fd >= 0) close(fd);
        fd = plat::openTrustedFile("/tmp/v/app/prog", why);
        text += std::string("|") + (fd >= 0 ? "passes" : why.c_str());
        if (fd >= 0) close(fd);
        bool read = plat::pathCheckOwnedBelow("/tmp/v/app", "/tmp/v/app/prog", why) ==
                    plat::FileTrust::trusted;
        return text + "|" + (read ? "passes" : why.c_str());
      });
      std::string one = c.passes ? "passes" : refused;
      std::string expected = one + "|" + one + "|" + one;
      if (answers != expected)
        out += std::string(c.what) + ": '" + answers + "', not '" + expected + "'\n";
    }
    return out;
  });
  EXPECT_EQ("", got);
}

// Home layouts with symbolic links (dotfiles kept elsewhere, a home split
// over disks): the program folder "<home>/.local/share/app" is found through
// links the user made to folders of their own, and never through a link
// another user owns or could change, nor through a loop. Nor through a
// link whose meaning depends on who reads it: one on /proc (the desktop
// reads another process's), or one leading through a sticky folder (once
// /tmp has been cleared, another user may take the name the link keeps).
// A home below a sticky folder, reached without a link, passes. Run in a
// private /tmp of root's; /tmp/sticky stands for the shared /tmp.
TEST(Path, TrustedFolderFollowsOnlyLinksNoOtherUserCanChange) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount and other users' folders";
  FakeUserDb users;
  std::string passwd = filetest::readFile(users.dir / "passwd");
  std::string group = filetest::readFile(users.dir / "group");
  const std::string home = "/tmp/home", folder = home + "/.local/share/app";
  const std::string sticky = "/tmp/sticky", home2 = sticky + "/home2";
  const std::string onProc = " is a symbolic link on /proc, whose target depends on the process that reads it";
  const std::string throughSticky =
    "refused: " + sticky + " is writable by other users (mode 1777) on a symbolic link's way: once it is "
    "cleared, another user may take the link's target";
  // What the walking process does first: a link naming its own pid or
  // descriptors, or its current folder.
  auto linkLocal = [home](std::function<std::string()> target) {
    return [home, target] { (void)!symlink(target().c_str(), (home + "/.local").c_str()); };
  };
  auto dirFd = [home] { return open((home + "/dots/local").c_str(), O_RDONLY | O_DIRECTORY); };
  struct Case {
    const char* what;
    std::string user;  // run as the user in the home folder
    std::string root;  // run as root after that
    std::function<void()> walker;
    std::string path;      // "" for folder
    std::string expected;  // the folder's mode, or "refused: " and why
  } cases[] = {
    {"plain folders", "", "", nullptr, "", "0700"},
    {"~/.local a link to the user's dotfiles", "mkdir -p dots/local && ln -s dots/local .local", "", nullptr,
     "", "0700"},
    {"~/.local/share a link to another disk (absolute)",
     "mkdir -p .local /tmp/disk/share && ln -s /tmp/disk/share .local/share", "", nullptr, "", "0700"},
    {"~/.local/share/app a link to an existing 0755 folder",
     "mkdir -p .local/share /tmp/disk/app && chmod 0755 /tmp/disk/app && ln -s ../../../disk/app .local/share/app",
     "", nullptr, "", "0755"},
    {"'..' after a link goes back from its target, not from its name",
     "mkdir -p dots/local && ln -s dots/local .local", "", nullptr, home + "/.local/../made", "0700"},
    {"a home below a sticky folder, no link on the way", "", "", nullptr, home2 + "/.local/share/app", "0700"},
    {"a home below a sticky folder, ~/.local a relative link",
     "mkdir -p " + home2 + "/dots/local && ln -s dots/local " + home2 + "/.local", "", nullptr,
     home2 + "/.local/share/app", "0700"},
    // '..' leads back to the sticky folder, judged before the link.
    {"a home below a sticky folder, ~/.local/share/app a relative link climbing to the user's "
     "folder beside the home",
     "mkdir -p " + sticky + "/vcopy " + home2 + "/.local/share && ln -s ../../../vcopy " + home2 +
       "/.local/share/app",
     "", nullptr, home2 + "/.local/share/app", throughSticky},
    {"a link in a folder open to all", "mkdir -p .local /tmp/disk/share && ln -s /tmp/disk/share .local/share",
     "chmod 0777 " + home + "/.local", nullptr, "",
     "refused: " + home + "/.local is writable by other users (mode 0777)"},
    {"a link to a folder below a folder open to all", "mkdir -p /tmp/shared/local && ln -s /tmp/shared/local .local",
     "", nullptr, "", "refused: /tmp/shared is writable by other users (mode 0777)"},
    {"a link another user owns", "mkdir -p .local /tmp/disk/share && ln -s /tmp/disk/share .local/share",
     "chown -h 4243:4243 " + home + "/.local/share", nullptr, "",
     "refused: " + home + "/.local/share is a symbolic link of another user (uid 4243)"},
    {"a loop of links", "mkdir -p .local/share && ln -s app2 .local/share/app && ln -s app .local/share/app2", "",
     nullptr, "", "refused: " + folder + " is a symbolic link beyond the 40 a path may lead through"},
    {"~/.local a link to the user's link in a sticky folder, back to the home",
     "mkdir -p tl && ln -s " + home + "/tl " + sticky + "/vlink && ln -s " + sticky + "/vlink .local", "",
     nullptr, "", throughSticky},
    {"~/.local a link to the user's folder in a sticky folder",
     "mkdir -p " + sticky + "/vdir && ln -s " + sticky + "/vdir .local", "", nullptr, "", throughSticky},
    {"~/.local a link below /proc/self/cwd, the walk run from ~/cwd", "mkdir -p cwd/loc && ln -s /proc/self/cwd/loc .local",
     "", [home] { (void)!chdir((home + "/cwd").c_str()); }, "", "refused: /proc/self" + onProc},
    {"~/.local a link below /proc/<pid>/root", "mkdir -p dots/local", "",
     linkLocal([home] { return "/proc/" + std::to_string(getpid()) + "/root" + home + "/dots/local"; }), "",
     "refused: /proc/<pid>/root" + onProc},
    {"~/.local a link to /dev/fd/N", "mkdir -p dots/local", "",
     linkLocal([dirFd] { return "/dev/fd/" + std::to_string(dirFd()); }), "", "refused: /proc/self" + onProc},
    {"~/.local a link to /dev/stdin", "mkdir -p dots/local", "", linkLocal([dirFd] {
       dup2(dirFd(), 0);
       return std::string("/dev/stdin");
     }),
     "", "refused: /proc/self" + onProc},
  };
  std::string got = inPrivateTmp(passwd, group, [&]() -> std::string {
    std::string out;
    for (const Case& c : cases) {
      std::string asUser = "cd " + home + " && setpriv --reuid=4242 --regid=4242 --clear-groups sh -c '" + c.user + "'";
      std::string made = runAll({"rm -rf " + home + " /tmp/disk /tmp/shared " + sticky + " && mkdir -m 0700 " + home +
                                   " /tmp/disk && mkdir -m 0777 /tmp/shared && mkdir -m 1777 " + sticky +
                                   " && mkdir -m 0700 " + home2 + " && chown 4242:4242 " + home +
                                   " /tmp/disk /tmp/shared " + home2,
                                 c.user.empty() ? "" : asUser, c.root});
      if (!made.empty()) return std::string(c.what) + ": " + made;
      std::string path = c.path.empty() ? folder : c.path;
      std::string answer = filetest::textAsUser(FakeUserDb::desk, FakeUserDb::deskGroup, [&] {
        if (c.walker) c.walker();
        plat::String why;
        int fd = plat::openTrustedFolder(path.c_str(), true, why);
        std::string text = fd < 0 ? "refused: " + std::string(why.c_str()) : trustedFolderMode(fd, path);
        std::string pid = "/proc/" + std::to_string(getpid()) + "/";
        size_t at = text.find(pid);
        return at == std::string::npos ? text : text.replace(at, pid.size(), "/proc/<pid>/");
      });
      if (answer != c.expected) out += std::string(c.what) + ": '" + answer + "', not '" + c.expected + "'\n";
    }
    return out;
  });
  EXPECT_EQ("", got);
}

// The program's own path, which others start with no copy in between when
// it passes: every folder from "/" (a sticky one too) and the file must be
// changeable by root and the user only, and no link on the way may lie on
// /proc. Run in a private /tmp of root's, so the chain above the fixtures
// passes.
TEST(Path, TrustedFileOnlyWhereOnlyRootAndTheUserCanChangeIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount and other users' files";
  FakeUserDb users;
  std::string passwd = filetest::readFile(users.dir / "passwd");
  std::string group = filetest::readFile(users.dir / "group");
  std::string got = inPrivateTmp(passwd, group, [&]() -> std::string {
    struct Case {
      const char* what;
      const char* setup;
      const char* path;
      const char* expected;
    } cases[] = {
      {"a system folder", "mkdir -p /tmp/sys && touch /tmp/sys/prog && chmod 0755 /tmp/sys/prog",
       "/tmp/sys/prog", "trusted"},
      {"the user's own folders",
       "mkdir -m 0700 /tmp/home && mkdir /tmp/home/bin && touch /tmp/home/bin/prog && chown -R 4242 /tmp/home",
       "/tmp/home/bin/prog", "trusted"},
      {"a link the user made to it",
       "mkdir -m 0700 /tmp/home && touch /tmp/home/prog && ln -s ../home/prog /tmp/home/link && chown -Rh 4242 /tmp/home",
       "/tmp/home/link", "trusted"},
      {"below a sticky folder of root's",
       "mkdir -m 1777 /tmp/sticky && mkdir /tmp/sticky/dl && touch /tmp/sticky/dl/prog && chown -R 4242 /tmp/sticky/dl",
       "/tmp/sticky/dl/prog", "/tmp/sticky is writable by other users (mode 1777)"},
      {"below a folder open to all", "mkdir -m 0777 /tmp/open && touch /tmp/open/prog", "/tmp/open/prog",
       "/tmp/open is writable by other users (mode 0777)"},
      {"a file others may write", "mkdir /tmp/sys && touch /tmp/sys/prog && chmod 0757 /tmp/sys/prog",
       "/tmp/sys/prog", "/tmp/sys/prog is writable by other users (mode 0757)"},
      {"a file of another user", "mkdir /tmp/sys && touch /tmp/sys/prog && chown 4243 /tmp/sys/prog",
       "/tmp/sys/prog", "/tmp/sys/prog is owned by another user (uid 4243)"},
      {"a link of another user",
       "mkdir /tmp/sys && touch /tmp/sys/prog && ln -s prog /tmp/sys/link && chown -h 4243 /tmp/sys/link",
       "/tmp/sys/link", "/tmp/sys/link is a symbolic link of another user (uid 4243)"},
      {"a folder", "mkdir /tmp/sys", "/tmp/sys", "/tmp/sys is not a regular file"},
      {"a link the user made through /proc/self/root",
       "mkdir -p /tmp/sys /tmp/home && touch /tmp/sys/prog && ln -s /proc/self/root/tmp/sys/prog /tmp/home/link && "
       "chown -h 4242 /tmp/home /tmp/home/link",
       "/tmp/home/link", "/proc/self is a symbolic link on /proc, whose target depends on the process that reads it"},
      {"a link the user made through a sticky folder of root's",
       "mkdir -m 0700 /tmp/home && mkdir -m 1777 /tmp/sticky && touch /tmp/home/prog && "
       "ln -s /tmp/home/prog /tmp/sticky/vlink && ln -s /tmp/sticky/vlink /tmp/home/link && "
       "chown -Rh 4242 /tmp/home /tmp/sticky/vlink",
       "/tmp/home/link", "/tmp/sticky is writable by other users (mode 1777)"},
    };
    std::string out;
    for (const Case& c : cases) {
      if (system(("rm -rf /tmp/sys /tmp/home /tmp/sticky /tmp/open && " + std::string(c.setup)).c_str()) != 0)
        return std::string("setup failed: ") + c.what;
      std::string got = filetest::textAsUser(FakeUserDb::desk, FakeUserDb::deskGroup, [&] {
        plat::String why;
        plat::TrustRefusal refusal;
        int fd = plat::openTrustedFile(c.path, why, &refusal);
        if (fd < 0) {
          // The whole refusal: its text, and an entry that exists.
          struct stat st;
          std::string text = why.c_str();
          if (text != refusal.text.c_str()) text += " (refusal text: " + std::string(refusal.text.c_str()) + ")";
          if (!refusal.path.get() || lstat(refusal.path.c_str(), &st) != 0)
            text += " (names no entry that exists: '" + std::string(refusal.path.c_str()) + "')";
          return text;
        }
        struct stat a, b;
        bool same = fstat(fd, &a) == 0 && stat(c.path, &b) == 0 && a.st_ino == b.st_ino && S_ISREG(a.st_mode);
        close(fd);
        return std::string(same ? "trusted" : "wrong file");
      });
      if (got != c.expected) out += std::string(c.what) + ": '" + got + "', not '" + c.expected + "'\n";
    }
    return out;
  });
  EXPECT_EQ("", got);
}

// What is read is what was checked: while two folders are swapped over and
// over (one holding the user's file, one another user's), a long run of
// lookups never gives the other user's file.
TEST(Path, FolderSwapDuringLookupsNeverGivesTheOtherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  static plat::LogSrc log("PathTestSwap");
  TempDir t;
  ASSERT_EQ(0, chmod(t.path().c_str(), 0755));
  filetest::writeFile(t / "a/ziz/key", "mine");
  filetest::writeFile(t / "b/ziz/key", "theirs");
  ASSERT_EQ(0, system(("chmod -R go-w '" + t.path() + "' && chown 65533 '" +
                       t.path() + "/b/ziz/key'").c_str()));
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    while (!stop) {
      if (renameat2(AT_FDCWD, (t / "a").c_str(), AT_FDCWD, (t / "b").c_str(), RENAME_EXCHANGE) == 0)
        swaps++;
    }
  });
  std::vector<plat::String> tops = {plat::String((t / "a").c_str())};
  int readMine = 0, readTheirs = 0;
  filetest::LogCapture capture("PathTestSwap");
  for (int i = 0; i < 3000; i++) {
    plat::CheckedFile f = plat::openIfMayBeRead(tops, (t / "a/ziz/key").c_str(), log);
    if (!f.isOpen()) continue;
    plat::MBuf<unsigned char> data;
    f.readAll(data, 100);
    std::string text((const char*)data.data(), (size_t)data.length());
    (text == "mine" ? readMine : readTheirs)++;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(0, readTheirs);
  EXPECT_GT(readMine, 0);
  EXPECT_GT(swaps.load(), 0);
  // Refusals, when the swap put the other user's file in place, say so.
  for (const std::string& l : capture.lines)
    EXPECT_NE(std::string::npos, l.find("is owned by another user (uid 65533)")) << l;
}

TEST(Path, CheckSecure) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to build root-owned fixtures";
  TempDir t;
  ASSERT_EQ(0, chmod(t.path().c_str(), 0755));
  std::string canonTop = plat::pathMakeAbsolute(t.path().c_str()).c_str();
  // The fixture sits in the build tree; its ancestors must pass for the
  // fixture to say anything.
  try {
    plat::pathCheckSecure(canonTop.c_str());
  } catch (plat::Exception& e) {
    GTEST_SKIP() << "build tree is not a secure chain: " << e.message;
  }
  ASSERT_EQ(0, mkdir((t / "a").c_str(), 0755));
  ASSERT_EQ(0, mkdir((t / "a/b").c_str(), 0755));
  std::string file = t.write("a/b/conf", "x");
  ASSERT_EQ(0, chmod(file.c_str(), 0644));
  ASSERT_EQ(0, symlink("a/b/conf", (t / "link").c_str()));

  EXPECT_STREQ((canonTop + "/a/b/conf").c_str(), plat::pathCheckSecure(file.c_str()).c_str());
  EXPECT_STREQ((canonTop + "/a/b/conf").c_str(),
               plat::pathCheckSecure((t / "link").c_str(), "/x").c_str());

  struct {
    std::string path;
    mode_t mode;
    uid_t owner;
    std::string failing;
  } bad[] = {
    {t / "a/b", 0775, 0, canonTop + "/a/b"},
    {t / "a/b", 0757, 0, canonTop + "/a/b"},
    {t / "a", 01777, 0, canonTop + "/a"},
    {t / "a/b/conf", 0664, 0, canonTop + "/a/b/conf"},
    {t / "a/b", 0755, 65534, canonTop + "/a/b"},
  };
  for (auto& c : bad) {
    ASSERT_EQ(0, chmod(c.path.c_str(), c.mode));
    ASSERT_EQ(0, chown(c.path.c_str(), c.owner, 0));
    try {
      plat::pathCheckSecure(file.c_str());
      ADD_FAILURE() << c.path;
    } catch (plat::Exception& e) {
      EXPECT_EQ(c.failing + ": permissions are not restrictive enough", std::string(e.message));
    }
    chmod(c.path.c_str(), c.path == file ? 0644 : 0755);
    chown(c.path.c_str(), 0, 0);
  }
  EXPECT_NO_THROW(plat::pathCheckSecure(file.c_str()));

  try {
    plat::pathCheckSecure((t / "a/none").c_str(), "/target");
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_EQ(t / "a/none" + " must be created and point to /target", std::string(e.message));
  }
  EXPECT_THROW(plat::pathCheckSecure((t / "a/none").c_str()), plat::SystemException);
}

TEST(Path, FindFiles) {
  TempDir t;
  ASSERT_EQ(0, mkdir((t / "d1").c_str(), 0755));
  ASSERT_EQ(0, mkdir((t / "d2").c_str(), 0755));
  ASSERT_EQ(0, mkdir((t / "d2/deep").c_str(), 0755));
  t.write("d2/x", "1");
  t.write("d2/deep/target", "1");
  ASSERT_EQ(0, symlink("..", (t / "d2/deep/up").c_str()));  // would loop if followed
  std::string d1 = t / "d1", d2 = t / "d2/";
  const char* dirs[] = {d1.c_str(), d2.c_str(), nullptr};
  EXPECT_STREQ((t / "d2/x").c_str(), plat::findFileInDirs(dirs, "x").c_str());
  EXPECT_TRUE(plat::findFileInDirs(dirs, "nope").isNull());
  EXPECT_STREQ((t / "d2/deep/target").c_str(),
               plat::findFileRecursive(t.path().c_str(), "target").c_str());
  EXPECT_TRUE(plat::findFileRecursive(t.path().c_str(), "nothing").isNull());
  EXPECT_TRUE(plat::findFileRecursive((t / "missing").c_str(), nullptr).isNull());
  EXPECT_FALSE(plat::findFileRecursive(t.path().c_str(), nullptr).isNull());
}

TEST(Path, UniqueNamesAndRotation) {
  TempDir t;
  std::string dir = t.path();
  std::string first = plat::makeUniqueFileName(dir.c_str(), "log.txt", "-", "", 5).c_str();
  EXPECT_EQ(t / "log.txt", first);
  t.write("log.txt", "");
  EXPECT_EQ(t / "log-1.txt", plat::makeUniqueFileName(dir.c_str(), "log.txt", "-", "", 5).c_str());
  t.write("log-1.txt", "");
  EXPECT_EQ(t / "log-2.txt", plat::makeUniqueFileName(dir.c_str(), "log.txt", "-", "", 5).c_str());
  EXPECT_EQ(t / "log(1).txt", plat::makeUniqueFileName(dir.c_str(), "log.txt", "(", ")", 5).c_str());
  EXPECT_EQ(t / "a-b.txt", plat::makeUniqueFileName(dir.c_str(), "a/b.txt", "-", "", 5).c_str());
  EXPECT_EQ(t / "noext", plat::makeUniqueFileName(dir.c_str(), "noext", "-", "", 5).c_str());
  try {
    plat::makeUniqueFileName(dir.c_str(), "log.txt", "-", "", 1);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ("Too many files with same name", e.message);
  }
  EXPECT_THROW(plat::makeUniqueFileName(dir.c_str(), "fresh", "-", "", -1), plat::Exception);

  std::string base = t / "app.log";
  t.write("app.log", "0");
  t.write("app.log.old", "1");
  t.write("app.log.old1", "2");
  t.write("app.log.old2", "3");
  EXPECT_TRUE(plat::fileRotate(base.c_str(), ".old", 3));
  EXPECT_EQ("0", filetest::readFile(base + ".old"));
  EXPECT_EQ("1", filetest::readFile(base + ".old1"));
  EXPECT_EQ("2", filetest::readFile(base + ".old2"));
  EXPECT_EQ("3", filetest::readFile(base + ".old3"));
  EXPECT_FALSE(plat::fileRotate(base.c_str(), ".old", 3));  // base is gone now
}

// The name of a kind of fault, as the tables below write it.
std::string faultName(plat::TrustFault f) { return plat::trustFaultName(f); }

// One decision for every write or make refused: the code, then whose the
// entry is. Judged as a user who is not root (in a child as uid 4242 when
// the test runs as root), so that root's entries count as root's; through
// a descriptor too, on a read-only mount where the test may mount one.
TEST(Path, WriteFaultIsJudgedFromTheCodeThenTheOwner) {
  const uid_t user = geteuid() == 0 ? 4242 : geteuid();
  struct stat roots = {}, users = {}, others = {};
  roots.st_uid = 0;
  users.st_uid = user;
  others.st_uid = user + 1;
  struct Row {
    int code;
    const struct stat* st;
    bool readOnlyFs;
    plat::TrustFault want;
  } rows[] = {
    {EROFS, &users, false, plat::TrustFault::readOnly},
    {EACCES, &roots, true, plat::TrustFault::readOnly},
    {ENOSPC, &roots, false, plat::TrustFault::full},
    {EDQUOT, &users, false, plat::TrustFault::full},
    {EACCES, &roots, false, plat::TrustFault::rootOwned},
    {EPERM, &others, false, plat::TrustFault::otherOwner},
    {EACCES, &users, false, plat::TrustFault::notWritable},
    {EPERM, &users, false, plat::TrustFault::notWritable},
    {EIO, &roots, false, plat::TrustFault::other},
    {ENOENT, &users, false, plat::TrustFault::other},
  };
  std::string got;
  auto judge = [&] {
    for (const Row& r : rows)
      got += std::string(plat::trustFaultName(plat::writeFaultOf(r.code, *r.st, r.readOnlyFs))) + " ";
  };
  std::string want;
  for (const Row& r : rows) want += std::string(plat::trustFaultName(r.want)) + " ";
  if (geteuid() == 0) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_t pid = fork();
    if (pid == 0) {
      ::close(fds[0]);
      if (setresuid(user, user, user) != 0) _exit(2);
      judge();
      ssize_t n = write(fds[1], got.data(), got.size());
      _exit(n == (ssize_t)got.size() ? 0 : 3);
    }
    ::close(fds[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, (size_t)n);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    judge();
  }
  EXPECT_EQ(want, got);
  // Root may write root's entries: a refused permission there is not root's.
  if (geteuid() == 0) {
    EXPECT_EQ(plat::TrustFault::notWritable, plat::writeFaultOf(EACCES, roots, false));
  }

  // Through a descriptor: the owner and the mount's flag are read from it.
  TempDir t;
  int fd = open(t.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(plat::TrustFault::full, plat::writeFaultAt(ENOSPC, fd));
  EXPECT_EQ(plat::TrustFault::notWritable, plat::writeFaultAt(EACCES, fd));
  EXPECT_EQ(plat::TrustFault::other, plat::writeFaultAt(EACCES, -1));
  ::close(fd);
  if (geteuid() != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    // A private mount namespace with a read-only bind of the folder.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      _exit(0);  // no namespaces here: nothing to judge
    if (mount(t.path().c_str(), t.path().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, t.path().c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      _exit(0);
    int ro = open(t.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    _exit(ro >= 0 && plat::writeFaultAt(EACCES, ro) == plat::TrustFault::readOnly ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a read-only mount is readOnly";
}

// A refused folder names an entry that exists and has the fault, and the
// kind of fault, apart from its text, so that a caller can tell the user
// what to change: the folder itself or the folder above it (where a folder
// cannot be made, the first part of its path that exists), another user's
// link, a loop, the first link of a way through a folder others may write
// (reached through '..' too), the link that leads to a folder that cannot
// be made (root's empty mount point, where a drive is not mounted). The
// kind gives its second name in parentheses. Harmless layouts beside the
// hostile ones pass with no refusal. Run in a private /tmp of root's:
// /tmp/p is the user's 0755 folder and the folder asked for is
// /tmp/p/copies, unless a case says otherwise.
TEST(Path, TrustedFolderRefusalNamesTheEntryAndTheFault) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount and other users' folders";
  FakeUserDb users;
  std::string passwd = filetest::readFile(users.dir / "passwd");
  std::string group = filetest::readFile(users.dir / "group");
  const std::string p = "/tmp/p", f = p + "/copies";
  const std::string onTheWay =
    " on a symbolic link's way: once it is cleared, another user may take the link's target";
  // Root's sticky folder that the group team (desk and third) may write,
  // with the user's folder real in it.
  const std::string groupSticky =
    "mkdir -m 1775 /tmp/gsticky && chgrp 4246 /tmp/gsticky && chmod 1775 /tmp/gsticky && "
    "mkdir -m 0700 /tmp/gsticky/real && chown 4242 /tmp/gsticky/real";
  const std::string ownReal = "mkdir -m 0700 /tmp/real && chown 4242 /tmp/real";
  // Root's empty folder where a drive is mounted, and the user's link to a
  // folder on that drive (or to the folder itself).
  const std::string mountPoint = "mkdir -m 0755 /tmp/mnt";
  const std::string unbounded = ", which the account databases cannot show to be the user's alone";
  const std::string local = p + "/local";
  struct Case {
    const char* what;
    std::string change;  // run as root; "" for none
    bool create;
    std::string path;   // "" for f
    std::string fault;  // "passed" when it passes
    std::string at;     // the entry named ("" for none)
    std::string text;
    bool accessList = false;  // then another user may write f through its access list
    bool groupReadsOnly = false;  // and the owning group's own entry gives no write
  } cases[] = {
    {"passes", "", true, "", "passed", "", ""},
    {"missing, not to be made", "", false, "", "other", "",
     f + " cannot be opened: No such file or directory"},
    {"the folder open to all", "mkdir -m 0777 " + f + " && chown 4242 " + f, true, "",
     "writableByOthers", f, f + " is writable by other users (mode 0777)"},
    {"the folder above open to all", "chmod 0777 " + p, true, "", "writableByOthers", p,
     p + " is writable by other users (mode 0777)"},
    {"the folder writable by a group with another member",
     "mkdir -m 0770 " + f + " && chown 4242:4246 " + f, true, "", "writableByGroup(team)", f,
     f + " is writable by group team (mode 0770)"},
    {"the folder writable by a group no other holder was found of, but not the user's private one",
     "mkdir -m 0770 " + f + " && chown 4242:4247 " + f, true, "", "unboundedGroup(deskonly)", f,
     f + " is writable by group deskonly (mode 0770)" + unbounded},
    {"the folder writable by another user through its access list",
     "mkdir -m 0770 " + f + " && chown 4242:4242 " + f, true, "", "accessList", f,
     f + " is writable by other users through its access list (mode 0770)", true},
    // The mode's group bits are the list's mask here: the group is not
    // what gives the write.
    {"the list, not the shared group it names, gives another user write",
     "mkdir -m 0700 " + f + " && chown 4242:4246 " + f, true, "", "accessList", f,
     f + " is writable by other users through its access list (mode 0770)", true, true},
    {"another user's folder", "mkdir -m 0700 " + f + " && chown 4243 " + f, true, "", "otherOwner", f,
     f + " is owned by another user (uid 4243)"},
    {"below a sticky folder of another user", "chmod 1777 " + p + " && chown 4243 " + p, true, "",
     "otherOwner", p, p + " is owned by another user (uid 4243)"},
    {"root's folder itself", "mkdir -m 0755 " + f, true, "", "rootOwned", f,
     f + " is not the user's own (uid 0)"},
    {"to be made in root's folder", "chown 0:0 " + p, true, "", "rootOwned", p,
     p + " cannot take the folder copies: Permission denied (it belongs to root, mode 0755)"},
    {"the user's 0555 folder", "mkdir -m 0555 " + f + " && chown 4242 " + f, true, "", "notWritable",
     f, f + " is not writable by the user (mode 0555)"},
    {"to be made in the user's 0555 folder", "chmod 0555 " + p, true, "", "notWritable", p,
     p + " cannot take the folder copies: Permission denied (its mode 0555 gives the user no write "
         "or search)"},
    {"below the user's folder without search (0600)", "chmod 0600 " + p, true, "", "notWritable", p,
     f + " cannot be opened: Permission denied"},
    {"on a read-only mount",
     "mount -t tmpfs -o mode=0755 zzro " + p + " && mkdir -m 0700 " + f + " && chown 4242 " + p + " " + f +
       " && mount -o remount,ro " + p,
     true, "", "readOnly", f, f + " is on a file system mounted read-only"},
    {"to be made on a read-only mount",
     "mount -t tmpfs -o mode=0755,uid=4242,gid=4242 zzro " + p + " && mount -o remount,ro " + p, true, "",
     "readOnly", p, p + " cannot take the folder copies: Read-only file system"},
    {"a link another user owns", ownReal + " && ln -s ../real " + f + " && chown -h 4243 " + f, true, "",
     "link", f, f + " is a symbolic link of another user (uid 4243)"},
    {"a loop of links", "ln -s loop2 " + f + " && ln -s copies " + p + "/loop2", true, "", "linkLoop", f,
     f + " is a symbolic link beyond the 40 a path may lead through"},
    // The link given is named, not the place on its way that refuses it.
    {"a link leading through /proc", ownReal + " && ln -s /proc/self/root/tmp/real " + f, true, "",
     "linkWay", f, "/proc/self is a symbolic link on /proc, whose target depends on the process that reads it"},
    {"an absolute link whose way crosses a sticky folder open to all",
     "mkdir -m 1777 /tmp/sticky && mkdir -m 0700 /tmp/sticky/real && chown 4242 /tmp/sticky/real && "
     "ln -s /tmp/sticky/real " + f,
     true, "", "linkWay", f, "/tmp/sticky is writable by other users (mode 1777)" + onTheWay},
    {"an absolute link whose way crosses root's sticky folder a group may write",
     groupSticky + " && ln -s /tmp/gsticky/real " + f, true, "", "linkWay", f,
     "/tmp/gsticky is writable by group team (mode 1775)" + onTheWay},
    {"a relative link climbing with '..' to root's sticky folder a group may write",
     groupSticky + " && mkdir -m 0700 /tmp/gsticky/vcopy && chown 4242 /tmp/gsticky/vcopy && "
                   "ln -s ../vcopy /tmp/gsticky/real/copies && chown -h 4242 /tmp/gsticky/real/copies",
     true, "/tmp/gsticky/real/copies", "linkWay", "/tmp/gsticky/real/copies",
     "/tmp/gsticky is writable by group team (mode 1775)" + onTheWay},
    {"a link through root's sticky folder of a group not shown to be the user's alone",
     "mkdir -m 1775 /tmp/gsticky && chgrp 4247 /tmp/gsticky && chmod 1775 /tmp/gsticky && "
     "mkdir -m 0700 /tmp/gsticky/real && chown 4242 /tmp/gsticky/real && ln -s /tmp/gsticky/real " + f,
     true, "", "linkWay", f, "/tmp/gsticky is writable by group deskonly (mode 1775)" + unbounded + "," + onTheWay},
    {"a link to a folder on a drive that is not mounted",
     mountPoint + " && ln -s /tmp/mnt/.local " + local, true, local + "/share/copies",
     "linkMissing(/tmp/mnt/.local)", local,
     local + " leads to /tmp/mnt/.local, which is not there (/tmp/mnt cannot take the folder .local: "
             "Permission denied)"},
    {"a link to the mount point of a drive that is not mounted",
     mountPoint + " && ln -s /tmp/mnt " + local, true, local + "/copies", "linkMissing(/tmp/mnt/copies)",
     local,
     local + " leads to /tmp/mnt/copies, which is not there (/tmp/mnt cannot take the folder copies: "
             "Permission denied)"},
    // Root's link on the way: the user's link that leads through it is named.
    {"a link whose target's way passes a link of root's to a drive that is not mounted",
     mountPoint + " && mkdir -m 0755 /tmp/mnt2 && ln -s /tmp/mnt /tmp/mnt2/data && ln -s /tmp/mnt2/data/.local " +
       local,
     true, local + "/copies", "linkMissing(/tmp/mnt/.local)", local,
     local + " leads to /tmp/mnt/.local, which is not there (/tmp/mnt cannot take the folder .local: "
             "Permission denied)"},
    // The first link leads to the user's folder; the second one is named.
    {"a link to the user's folder that holds a link to a drive that is not mounted",
     mountPoint + " && mkdir -m 0700 " + p + "/dots && chown 4242 " + p + "/dots && ln -s dots " + local +
       " && ln -s /tmp/mnt/copies " + p + "/dots/copies",
     true, local + "/copies", "linkMissing(/tmp/mnt/copies)", p + "/dots/copies",
     p + "/dots/copies leads to /tmp/mnt/copies, which is not there (/tmp/mnt cannot take the folder "
         "copies: Permission denied)"},
    // A link's target not there in root's folder: the link, whatever else
    // that folder holds or whether the user may read it.
    {"a link to a folder not there in root's folder that holds others",
     "mkdir -m 0755 /tmp/mnt /tmp/mnt/other && ln -s /tmp/mnt/.local " + local, true,
     local + "/share/copies", "linkMissing(/tmp/mnt/.local)", local,
     local + " leads to /tmp/mnt/.local, which is not there (/tmp/mnt cannot take the folder .local: "
             "Permission denied)"},
    {"a link to a folder not there in root's folder the user cannot read",
     "mkdir -m 0711 /tmp/mnt && ln -s /tmp/mnt/.local " + local, true, local + "/share/copies",
     "linkMissing(/tmp/mnt/.local)", local,
     local + " leads to /tmp/mnt/.local, which is not there (/tmp/mnt cannot take the folder .local: "
             "Permission denied)"},
    // Root's folder a link leads to that the user cannot read is not taken
    // for a mount point without its drive: its own kind (the link is
    // root's, but in the user's folder: the user may replace it).
    {"a link to root's folder the user cannot read", "mkdir -m 0711 /tmp/mnt && ln -s /tmp/mnt " + local,
     true, local + "/copies", "rootOwned(" + local + ")", "/tmp/mnt",
     "/tmp/mnt cannot take the folder copies: Permission denied (it belongs to root, mode 0711)"},
    // A folder of the user's whose mode refuses entries is there: its own
    // kind, link or not.
    {"a link to the user's folder that takes no entries",
     "mkdir -m 0555 " + p + "/locked && chown 4242 " + p + "/locked && ln -s locked " + local, true,
     local + "/copies", "notWritable", p + "/locked",
     p + "/locked cannot take the folder copies: Permission denied (its mode 0555 gives the user no "
         "write or search)"},
    // A full file system reached through the user's link on that same file
    // system: replacing the link there would take room too, so it is not
    // offered.
    {"a full file system reached through the user's link on it",
     "mount -t tmpfs -o nr_inodes=3,mode=0755,uid=4242,gid=4242 zzfull " + p + " && mkdir " + p +
       "/real && chown 4242:4242 " + p + "/real && ln -s real " + local + " && chown -h 4242:4242 " + local,
     true, local + "/copies", "full", p + "/real",
     p + "/real cannot take the folder copies: No space left on device (its file system is full)"},
    {"root's sticky folder a group may write, reached with no link", groupSticky, true,
     "/tmp/gsticky/real/copies", "passed", "", ""},
    {"a link through root's sticky folder only the user's private group may write",
     "mkdir -m 1775 /tmp/gsticky && chgrp 4242 /tmp/gsticky && chmod 1775 /tmp/gsticky && "
     "mkdir -m 0700 /tmp/gsticky/real && chown 4242 /tmp/gsticky/real && ln -s /tmp/gsticky/real " + f,
     true, "", "passed", "", ""},
    {"the user's 0755 folder", "mkdir -m 0755 " + f + " && chown 4242 " + f, true, "", "passed", "", ""},
    {"a link to the user's own folder", ownReal + " && ln -s ../real " + f, true, "", "passed", "", ""},
    {"0775 folders in the user's private group",
     "chmod 0775 " + p + " && mkdir -m 0775 " + f + " && chown 4242:4242 " + f, true, "", "passed", "", ""},
  };
  std::string got = inPrivateTmp(passwd, group, [&]() -> std::string {
    std::string out;
    for (const Case& c : cases) {
      std::string made = runAll({"umount " + p + " 2>/dev/null; rm -rf " + p +
                                   " /tmp/real /tmp/sticky /tmp/gsticky /tmp/mnt /tmp/mnt2 && mkdir -m 0755 " + p +
                                   " && chown 4242:4242 " + p,
                                 c.change});
      if (!made.empty()) return std::string(c.what) + ": " + made;
      if (c.accessList &&
          setAccessList(f, 0770, FakeUserDb::other, 7, c.groupReadsOnly ? 5 : -1) != 0)
        return std::string(c.what) + ": no access list: " + strerror(errno);
      std::string path = c.path.empty() ? f : c.path;
      std::string answer = filetest::textAsUser(FakeUserDb::desk, FakeUserDb::deskGroup, [&] {
        plat::String why;
        plat::TrustRefusal refusal;
        refusal.path.assign("stale");
        refusal.text.assign("stale");
        int fd = plat::openTrustedFolder(path.c_str(), c.create, why, &refusal);
        if (fd >= 0) close(fd);
        std::string text = refusal.text.c_str();
        std::string fault = fd >= 0 && refusal.fault == plat::TrustFault::other ? "passed" : faultName(refusal.fault);
        if (refusal.related.get()) fault += "(" + std::string(refusal.related.c_str()) + ")";
        if (text != why.c_str()) text += " (why: " + std::string(why.c_str()) + ")";
        return fault + "|" + (refusal.path.get() ? refusal.path.c_str() : "") + "|" + text;
      });
      std::string expected = c.fault + "|" + c.at + "|" + c.text;
      if (answer != expected) out += std::string(c.what) + ": '" + answer + "', not '" + expected + "'\n";
    }
    return out;
  });
  EXPECT_EQ("", got);
}

// A folder that cannot be made is judged at the folder that cannot take
// its name, whether links led there or not: the same kind at the same
// folder with HOME by its real path, with HOME reached through root's link
// (/home leading to var/home, as image-based desktops and moved /home
// disks have it), and with ~/.local the user's link to their folder on
// another file system. The full one names that link too, as the user may
// replace it with a folder on HOME's file system, and so do root's and
// another user's folder that the link leads to. ~/.local stands for
// the folder at ~/.local's place: the folder the user's link leads to in
// the third way; a folder of root's there holds an entry, as one left by a
// tool run through sudo does (root's empty folder a link leads to is a
// mount point whose drive is not mounted).
// Where that place is itself a link whose target is not there, and the
// part missing lies in root's folder (with entries or not, on a read-only
// file system or not), the link that leads there is named, the outermost
// one (~/.local itself in every way); a folder of the user's own keeps its
// kind. Where the user's link leads to root's or another user's folder
// (its target, through root's link too, or a folder below it), that folder
// is named with its kind and the user's link as related. Root's or another
// user's folder tells whether it may be made the user's own (inside HOME by
// its real path, on HOME's mount, no mount point), HOME being given as the
// way reaches it (through root's link in the second): the folder at
// ~/.local's place may in the first two ways, not where the user's link
// leads out of HOME; one a mount brings into HOME names the mount. A folder of the user's whose mode gives
// no search tells so.
TEST(Path, TrustedFolderFaultIsTheSameThroughLinks) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount and other users' folders";
  FakeUserDb users;
  std::string passwd = filetest::readFile(users.dir / "passwd");
  std::string group = filetest::readFile(users.dir / "group");
  const std::string home = "/tmp/var/home/u", userLink = home + "/.local";
  struct Way {
    const char* what;
    std::string path;   // the folder asked for
    std::string local;  // the folder at ~/.local's place
    bool linked;        // ~/.local the user's link
    std::string givenHome;  // HOME as the environment gives it
  } ways[] = {
    {"HOME by its real path", home + "/.local/share/app", home + "/.local", false, home},
    {"HOME through root's link", "/tmp/home/u/.local/share/app", home + "/.local", false,
     "/tmp/home/u"},
    {"~/.local the user's link", home + "/.local/share/app", "/tmp/scratch/u/local", true, home},
  };
  // In each case "@" stands for the folder at ~/.local's place, "^" for
  // ~/.local itself (the outermost link where the place is a link).
  const std::string rootsFull = "mkdir -m 0755 /tmp/rf /tmp/rf/other";
  const std::string ownLink = " && chown -h 4242:4242 ";
  // Root's empty folder on a read-only file system (a drive's mount point
  // on an image-based desktop's read-only root), and one that holds entries.
  const std::string roEmpty = "mkdir /tmp/ro && mount -t tmpfs -o ro,mode=0755 zzro /tmp/ro";
  const std::string roFull = "mkdir /tmp/ro && mount -t tmpfs -o mode=0755 zzro /tmp/ro && "
                             "mkdir /tmp/ro/other && mount -o remount,ro /tmp/ro";
  struct Case {
    const char* what;
    std::string change;  // run as root, "@" replaced; "" for none
    std::string fault;   // "passed" when it passes; "(related)" added with "@", "^" replaced
    std::string at;      // the entry named, "@", "^" replaced
    std::string text;    // "@", "^" replaced
    bool namesLink = false;  // the user's link as related, where there is one
    bool atPlace = false;    // root's or another user's at ~/.local's place or below:
                             // "[own]" where that is inside HOME and root's
    std::string mount = "";  // the mount that brings it into HOME, "@" replaced,
                             // where that is inside HOME: "[mount <path>]"
  } cases[] = {
    {"nothing there yet", "", "passed", "", ""},
    {"the user's folders", "mkdir -p @/share && chown -R 4242:4242 @", "passed", "", ""},
    {"root's ~/.local", "mkdir -m 0755 @ @/state", "rootOwned", "@",
     "@ cannot take the folder share: Permission denied (it belongs to root, mode 0755)", true,
     true},
    // Below the link's target: the link offered all the same.
    {"root's empty ~/.local/share",
     "mkdir -m 0755 @ && chown 4242:4242 @ && mkdir -m 0755 @/share", "rootOwned", "@/share",
     "@/share cannot take the folder app: Permission denied (it belongs to root, mode 0755)", true,
     true},
    {"root's ~/.local and ~/.local/share", "mkdir -m 0755 @ @/share", "rootOwned", "@/share",
     "@/share cannot take the folder app: Permission denied (it belongs to root, mode 0755)", true,
     true},
    {"another user's ~/.local", "mkdir -m 0755 @ && chown 4243:4244 @", "otherOwner", "@",
     "@ is owned by another user (uid 4243)", true, true},
    {"another user's ~/.local/share",
     "mkdir -m 0755 @ @/share && chown 4242:4242 @ && chown 4243:4244 @/share", "otherOwner",
     "@/share", "@/share is owned by another user (uid 4243)", true, true},
    {"the user's ~/.local at mode 0500", "mkdir -m 0500 @ && chown 4242:4242 @", "notWritable", "@",
     "@ cannot take the folder share: Permission denied (its mode 0500 gives the user no write or "
     "search)"},
    // As chmod -R 600 leaves it: search is what is missing.
    {"the user's ~/.local at mode 0600", "mkdir -m 0600 @ && chown 4242:4242 @",
     "notWritable[nosearch]", "@", "@/share cannot be opened: Permission denied"},
    {"the user's ~/.local/share/app at mode 0600",
     "mkdir -p @/share/app && chown -R 4242:4242 @ && chmod 0600 @/share/app",
     "notWritable[nosearch]", "@/share/app", "@/share/app is not searchable by the user (mode 0600)"},
    // Its mode gives write and search: an attribute refuses the entry, and
    // the mode is not blamed.
    {"the user's immutable ~/.local",
     "mkdir -m 0755 @ && chown 4242:4242 @ && chattr +i @", "notWritable", "@",
     "@ cannot take the folder share: Operation not permitted"},
    {"~/.local on a read-only file system",
     "mkdir @ && mount -t tmpfs -o ro,mode=0755,uid=4242,gid=4242 zzro @", "readOnly", "@",
     "@ cannot take the folder share: Read-only file system"},
    {"~/.local on a file system with no inodes left",
     "mkdir @ && mount -t tmpfs -o nr_inodes=2,mode=0755,uid=4242,gid=4242 zzfull @ && touch @/filler",
     "full", "@", "@ cannot take the folder share: No space left on device (its file system is full)",
     true},
    {"~/.local on a file system with no space left",
     "mkdir @ && truncate -s 256k /tmp/full.img && "
     "mke2fs -q -F -m 0 -b 1024 -N 64 -E root_owner=4242:4242 /tmp/full.img && mount -o loop /tmp/full.img @ && "
     "{ dd if=/dev/zero of=@/filler bs=1k count=1024 2>/dev/null; true; }",
     "full", "@", "@ cannot take the folder share: No space left on device (its file system is full)",
     true},
    // The place a link whose target is not there.
    {"@ the user's link to a folder not there in root's folder that holds entries",
     rootsFull + " && ln -s /tmp/rf/.local @" + ownLink + "@", "linkMissing(/tmp/rf/.local)", "^",
     "^ leads to /tmp/rf/.local, which is not there (/tmp/rf cannot take the folder .local: "
     "Permission denied)"},
    {"@ the user's link onto a drive not mounted beside another one in root's folder",
     "mkdir -p -m 0755 /tmp/media/u/other && mount -t tmpfs zzother /tmp/media/u/other && "
     "ln -s /tmp/media/u/usb/.local @" + ownLink + "@",
     "linkMissing(/tmp/media/u/usb)", "^",
     "^ leads to /tmp/media/u/usb, which is not there (/tmp/media/u cannot take the folder usb: "
     "Permission denied)"},
    {"@ root's link to a folder not there in root's folder that holds entries",
     rootsFull + " && ln -s /tmp/rf/.local @", "linkMissing(/tmp/rf/.local)", "^",
     "^ leads to /tmp/rf/.local, which is not there (/tmp/rf cannot take the folder .local: "
     "Permission denied)"},
    {"@ the user's link to root's link to a folder not there in root's folder that holds entries",
     rootsFull + " && mkdir -m 0755 /tmp/rl && ln -s /tmp/rf/.local /tmp/rl/l && ln -s /tmp/rl/l @" +
       ownLink + "@",
     "linkMissing(/tmp/rf/.local)", "^",
     "^ leads to /tmp/rf/.local, which is not there (/tmp/rf cannot take the folder .local: "
     "Permission denied)"},
    {"@ the user's link to a folder not there in root's empty folder on a read-only file system",
     roEmpty + " && ln -s /tmp/ro/.local @" + ownLink + "@", "linkMissing(/tmp/ro/.local)", "^",
     "^ leads to /tmp/ro/.local, which is not there (/tmp/ro cannot take the folder .local: "
     "Read-only file system)"},
    {"@ the user's link to a folder not there in root's folder that holds entries on a read-only "
     "file system",
     roFull + " && ln -s /tmp/ro/.local @" + ownLink + "@", "linkMissing(/tmp/ro/.local)", "^",
     "^ leads to /tmp/ro/.local, which is not there (/tmp/ro cannot take the folder .local: "
     "Read-only file system)"},
    {"@ the user's link to root's empty folder on a read-only file system",
     roEmpty + " && ln -s /tmp/ro @" + ownLink + "@", "linkMissing(/tmp/ro/share)", "^",
     "^ leads to /tmp/ro/share, which is not there (/tmp/ro cannot take the folder share: "
     "Read-only file system)"},
    // The user's own folder, and root's folder that holds entries reached
    // whole, keep their kind.
    {"@ the user's link to a folder not there on the user's read-only file system",
     "mkdir /tmp/uro && mount -t tmpfs -o ro,mode=0755,uid=4242,gid=4242 zzro /tmp/uro && "
     "ln -s /tmp/uro/.local @" + ownLink + "@",
     "readOnly", "/tmp/uro", "/tmp/uro cannot take the folder .local: Read-only file system"},
    {"@ the user's link to root's folder that holds entries on a read-only file system",
     roFull + " && ln -s /tmp/ro @" + ownLink + "@", "readOnly", "/tmp/ro",
     "/tmp/ro cannot take the folder share: Read-only file system"},
    // The target itself root's or another user's: the user's link offered, the last
    // one followed (@ itself where ~/.local leads to it).
    {"@ the user's link to root's folder that holds entries",
     rootsFull + " && ln -s /tmp/rf @" + ownLink + "@", "rootOwned(@)", "/tmp/rf",
     "/tmp/rf cannot take the folder share: Permission denied (it belongs to root, mode 0755)"},
    {"@ the user's link to root's folder the user cannot search",
     "mkdir -m 0700 /tmp/rf && mkdir /tmp/rf/other && ln -s /tmp/rf @" + ownLink + "@",
     "rootOwned(@)", "/tmp/rf", "/tmp/rf/share cannot be opened: Permission denied"},
    {"@ the user's link to another user's folder that holds entries",
     "mkdir -m 0755 /tmp/of /tmp/of/x && chown -R 4243:4244 /tmp/of && ln -s /tmp/of @" + ownLink + "@",
     "otherOwner(@)", "/tmp/of", "/tmp/of is owned by another user (uid 4243)"},
    {"@/share/app the user's link to root's folder that holds entries",
     "mkdir -p @/share && chown -R 4242:4242 @ && " + rootsFull + " && ln -s /tmp/rf @/share/app" +
       ownLink + "@/share/app",
     "rootOwned(@/share/app)", "/tmp/rf", "/tmp/rf is not the user's own (uid 0)"},
    // Root's link in a folder of the user's (HOME, or the user's folder
    // ~/.local leads to), left by a command run as root: the user may
    // remove it, so it is offered as the user's own link is.
    {"@ root's link to root's folder that holds entries", rootsFull + " && ln -s /tmp/rf @",
     "rootOwned(@)", "/tmp/rf",
     "/tmp/rf cannot take the folder share: Permission denied (it belongs to root, mode 0755)"},
    // A system folder mounted at ~/.local's place or on the folder asked
    // for: root's, not on HOME's mount, never to be made the user's own;
    // the mount named where it lies inside HOME.
    {"a system folder mounted on @",
     "mkdir -m 0755 /tmp/sysl /tmp/sysl/share && mkdir @ && chown 4242:4242 @ && "
     "mount --bind /tmp/sysl @",
     "rootOwned", "@/share",
     "@/share cannot take the folder app: Permission denied (it belongs to root, mode 0755)", true,
     false, "@"},
    {"a system folder mounted on @/share/app",
     "mkdir -p @/share/app && chown -R 4242:4242 @ && mkdir -m 0755 /tmp/sysl && "
     "mount --bind /tmp/sysl @/share/app",
     "rootOwned", "@/share/app", "@/share/app is not the user's own (uid 0)", true, false,
     "@/share/app"},
  };
  auto inL = [&](std::string s, const std::string& local) {
    for (size_t at = s.find_first_of("@^"); at != std::string::npos; at = s.find_first_of("@^", at)) {
      const std::string& by = s[at] == '@' ? local : userLink;
      s.replace(at, 1, by);
      at += by.size();
    }
    return s;
  };
  std::string got = inPrivateTmp(passwd, group, [&]() -> std::string {
    std::string out;
    for (const Way& w : ways) {
      for (const Case& c : cases) {
        std::string change = inL(c.change, w.local);
        std::string made = runAll(
          {"umount " + home + "/.local/share/app /tmp/scratch/u/local/share/app 2>/dev/null; "
           "umount " + home + "/.local /tmp/scratch/u/local /tmp/ro /tmp/uro /tmp/media/u/other 2>/dev/null; "
           "chattr -i " + home + "/.local /tmp/scratch/u/local 2>/dev/null; "
           "rm -rf /tmp/var /tmp/home /tmp/scratch /tmp/full.img /tmp/sysl /tmp/rf /tmp/rl /tmp/of /tmp/ro /tmp/uro /tmp/media && "
           "mkdir -p -m 0755 /tmp/var/home /tmp/scratch && mkdir -m 0755 " + home + " /tmp/scratch/u && "
           "chown 4242:4242 " + home + " /tmp/scratch/u && ln -s var/home /tmp/home",
           w.linked ? "ln -s " + w.local + " " + userLink + " && chown -h 4242:4242 " + userLink : "",
           change});
        if (!made.empty()) {
          if (change.find("mount -o loop") != std::string::npos) {
            printf("[ note ] %s, %s: skipped, no loop device: %s\n", w.what, c.what, made.c_str());
            continue;
          }
          if (change.find("chattr") != std::string::npos) {
            printf("[ note ] %s, %s: skipped, no attributes here: %s\n", w.what, c.what, made.c_str());
            continue;
          }
          out += std::string(w.what) + ", " + c.what + ": " + made + "\n";
          continue;
        }
        std::string answer = filetest::textAsUser(FakeUserDb::desk, FakeUserDb::deskGroup, [&] {
          plat::String why;
          plat::TrustRefusal refusal;
          setenv("HOME", w.givenHome.c_str(), 1);
          int fd = plat::openTrustedFolder(w.path.c_str(), true, why, &refusal);
          if (fd >= 0) close(fd);
          std::string fault = fd >= 0 && refusal.fault == plat::TrustFault::other ? "passed" : faultName(refusal.fault);
          if (refusal.noSearch) fault += "[nosearch]";
          if (refusal.related.get()) fault += "(" + std::string(refusal.related.c_str()) + ")";
          if (refusal.mayBeMadeOwn) fault += "[own]";
          if (refusal.mount.get()) fault += "[mount " + std::string(refusal.mount.c_str()) + "]";
          return fault + "|" + (refusal.path.get() ? refusal.path.c_str() : "") + "|" + refusal.text.c_str();
        });
        std::string fault = inL(c.fault, w.local) + (c.namesLink && w.linked ? "(" + userLink + ")" : "") +
                            // (Another user's folder is moved aside, never made one's own.)
                            (c.atPlace && !w.linked && c.fault != "otherOwner" ? "[own]" : "") +
                            (!c.mount.empty() && !w.linked ? "[mount " + inL(c.mount, w.local) + "]" : "");
        std::string expected = fault + "|" + inL(c.at, w.local) + "|" + inL(c.text, w.local);
        if (answer != expected)
          out += std::string(w.what) + ", " + c.what + ": '" + answer + "', not '" + expected + "'\n";
      }
    }
    return out;
  });
  EXPECT_EQ("", got);
}

// The process keeps its first answer about a group: a check after an
// administrator added an entry that gives the user's group to another
// user, or removed it, answers as before (the change counts from the next
// start); with the answers dropped, as at a fresh start, the check reads
// the group database as it is then.
TEST(Path, GroupDatabaseReadOncePerProcess) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount";
  FakeUserDb users;
  std::string passwd = filetest::readFile(users.dir / "passwd");
  std::string group = filetest::readFile(users.dir / "group");
  std::string got = inPrivateTmp(passwd, group, [&]() -> std::string {
    std::string made = runAll({"mkdir -p -m 0775 /tmp/v/app && chown -R 4242:4242 /tmp/v /tmp/group && "
                               "chmod 0775 /tmp/v"});
    if (!made.empty()) return made;
    // As desk, which may rewrite the group file.
    return filetest::textAsUser(FakeUserDb::desk, FakeUserDb::deskGroup, [&] {
      std::string out;
      struct Step {
        const char* entry;
        bool fresh;  // the answers dropped first
      } steps[] = {{"", false},
                   {"valias:x:4242:other\n", false},
                   {"valias:x:4242:other\n", true},
                   {"", false},
                   {"", true}};
      for (const Step& step : steps) {
        std::ofstream("/tmp/group", std::ios::trunc) << group << step.entry;
        if (step.fresh) plat::setGroupHoldingBoundForTest(-1);
        plat::String why;
        int fd = plat::openTrustedFolder("/tmp/v/app", false, why);
        if (fd >= 0) close(fd);
        out += std::string(fd >= 0 ? "passes" : why.c_str()) + "|" +
               (plat::groupHolding(FakeUserDb::desk, FakeUserDb::deskGroup) == plat::GroupHolding::userAlone
                  ? "private"
                  : "shared") +
               "\n";
      }
      return out;
    });
  });
  const std::string refused = "/tmp/v is writable by group desk (mode 0775)|shared\n";
  EXPECT_EQ("passes|private\npasses|private\n" + refused + refused + "passes|private\n", got);
}

} // namespace
