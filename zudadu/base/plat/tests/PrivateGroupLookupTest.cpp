#include "zudadu/base/plat/Path.h"

#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The probe and the module as the namespace's /tmp holds them (copied
// there, as the build folder may lie below the /tmp the namespace hides).
const char* const probe = "/tmp/bin/plat_walk_probe";
const char* const moduleDir = "/tmp/nss";

// A copy of what fd reads, at path with mode; false when it fails.
bool copyTo(int fd, const std::string& path, mode_t mode) {
  int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (out < 0) return false;
  char buf[65536];
  off_t at = 0;
  ssize_t n;
  bool ok = true;
  while ((n = pread(fd, buf, sizeof buf, at)) > 0) {
    ok = ok && write(out, buf, (size_t)n) == n;
    at += n;
  }
  return close(out) == 0 && ok && n == 0;
}

// The output of the probe (stdout and stderr) run for account on
// folders, started fresh with the directory module on its library path,
// matching names as mode says (ZZ_DIR_NSS_MODE, DirectoryNss.c); " [status
// N]" follows when it did not exit with 0.
std::string runProbe(const char* account, const char* mode,
                     const std::vector<std::string>& folders) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    setenv("LD_LIBRARY_PATH", moduleDir, 1);
    setenv("ZZ_DIR_NSS_MODE", mode, 1);
    std::vector<const char*> argv = {probe, account};
    for (const std::string& f : folders) argv.push_back(f.c_str());
    argv.push_back(nullptr);
    execv(probe, (char* const*)argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buf, (size_t)n);
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return text + " [lost]";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += " [status " + std::to_string(status) + "]";
  return text;
}

// A directory client with listing off finds its accounts and groups by
// number and by name but never lists them; its users often share one
// primary group whose entry names none of them. A group counts as the
// user's own only where the databases bound who holds it: the directory
// account's own group in the form such clients give it (number and name
// the account's) passes; one whose entry (found by lookup) names another
// user, one another account listed in the files has as primary group, and
// one named like another account (found by lookup) that has it as primary
// group, are held by another; a directory account's primary group named
// otherwise, or named like it but with another number, and a listed
// account's primary group named otherwise (the local "users", which a
// directory account may share), cannot be shown to be the user's alone.
// A listed account's own group passes with any number. A name counts as
// the directory account's only where the lookup by name gives it: not
// where a local account of the files bears it (the probe takes such an
// account by number), nor where a second directory account of that name
// comes first. Another holds the group where login gives it to a listed
// account: the module, like directory clients, may match a local
// account's name to the directory account's (up to case and surrounding
// blanks; with a default domain; up to width, format characters, accent
// forms and case folding) and give it that account's groups; where it
// matches exactly, a local name the C library's case mapping alone would
// fold to the user's (a dotless i) takes nothing. Run in a mount
// namespace whose nsswitch.conf adds the test's directory module
// (libnss_zzdir) after the files, which list root and the accounts below;
// the probe, a fresh process, takes the account's uid and group.
TEST(PrivateGroupLookup, DirectoryAccountsThatAreNotListedCount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  const std::string unbounded = ", which the account databases cannot show to be the user's alone";
  struct Case {
    const char* what;
    const char* account;
    std::string owner;  // uid:gid of the 0775 folder /tmp/w/<account>
    bool listed;
    std::string expected;
    const char* mode = "";  // how the module matches names
  } cases[] = {
    {"the directory account's own group", "dirdesk", "4300:4300", false, "passes"},
    {"a group whose entry names another user", "dirpal", "4310:4310", false,
     "/tmp/w/dirpal is writable by group dirpal (mode 0775)"},
    {"a group a listed account has as primary group", "dirlisted", "4320:4321", false,
     "/tmp/w/dirlisted is writable by group dirlisted (mode 0775)"},
    {"a group named like another account that has it as primary group", "dirtwin", "4330:4331", false,
     "/tmp/w/dirtwin is writable by group dircrew (mode 0775)"},
    {"a primary group of two directory accounts whose entry names no one", "dirshare1", "4340:4345", false,
     "/tmp/w/dirshare1 is writable by group dirstaff (mode 0775)" + unbounded},
    {"a primary group of two directory accounts whose entry names only the user", "dirmate1",
     "4350:4355", false, "/tmp/w/dirmate1 is writable by group dirteam (mode 0775)" + unbounded},
    {"a listed account's primary group users, a directory account's too", "zzlocal", "4360:100", true,
     "/tmp/w/zzlocal is writable by group users (mode 0775)" + unbounded},
    {"a directory account's primary group users, a listed account's too", "dirusers", "4361:100", false,
     "/tmp/w/dirusers is writable by group users (mode 0775)"},
    {"a directory account's group named like it, its number not the account's", "dirself",
     "4370:4371", false, "/tmp/w/dirself is writable by group dirself (mode 0775)" + unbounded},
    {"a listed account's own group named like it, its number not the account's", "zzfiles",
     "4380:4381", true, "passes"},
    // A name is the user's as login resolves it (the files first): a local
    // account of the directory account's name logs in under that name.
    {"a directory account's own group naming as member a listed local account of its name", "4390",
     "4390:4390", false, "/tmp/w/4390 is writable by group dirnamesake (mode 0775)"},
    // Named like another account, it cannot be the user's alone by the
    // rules that need no login answer: login is not asked who holds it.
    {"a directory account's own group named like a listed local account of its name", "4392",
     "4392:4392", false, "/tmp/w/4392 is writable by group dirsame (mode 0775)" + unbounded},
    {"a directory account's own group named like it, whose name the lookup gives another", "4395",
     "4395:4395", false, "/tmp/w/4395 is writable by group dirdouble (mode 0775)" + unbounded},
    // The directory matches names without case and surrounding blanks: a
    // local account whose name differs from the directory account's only
    // so gets its groups at login.
    {"a directory account's own group named like it, a listed local account of its name in other case",
     "dircase", "4400:4400", false, "/tmp/w/dircase is writable by group dircase (mode 0775)"},
    {"a directory account's own group naming it, a listed local account of its name in upper case",
     "dirmember", "4402:4402", false, "/tmp/w/dirmember is writable by group dirmember (mode 0775)"},
    {"a directory account's own group named like it, a listed local account of its name and a blank",
     "dirpad", "4404:4404", false, "/tmp/w/dirpad is writable by group dirpad (mode 0775)"},
    {"a directory account's own group naming it in other case between blanks", "dirupper", "4406:4406",
     false, "passes"},
    // A default domain: the lookup of the local account's name answers
    // with the directory account, and login gives the local one its group.
    {"a directory account's own group, a listed local account of its name without the domain", "4410",
     "4410:4410", false, "/tmp/w/4410 is writable by group jdoe@corp.example (mode 0775)", "suffix"},
    // A directory that folds width, format characters, accent forms and
    // case: a local account whose name folds to the directory account's.
    {"a directory account's own group, a listed local account of its name folded fully (ss)", "4420",
     "4420:4420", false, "/tmp/w/4420 is writable by group strau\u00df (mode 0775)", "fold"},
    {"a directory account's own group, a listed local account of its name in full-width letters", "4422",
     "4422:4422", false, "/tmp/w/4422 is writable by group fwuser (mode 0775)", "fold"},
    {"a directory account's own group, a listed local account of its name with a zero-width space",
     "4424", "4424:4424", false, "/tmp/w/4424 is writable by group zwuser (mode 0775)", "fold"},
    {"a directory account's own group, a listed local account of its name and a no-break space", "4426",
     "4426:4426", false, "/tmp/w/4426 is writable by group nbuser (mode 0775)", "fold"},
    {"a directory account's own group, a listed local account of its name with a decomposed accent",
     "4428", "4428:4428", false, "/tmp/w/4428 is writable by group jos\u00e9 (mode 0775)", "fold"},
    // An exactly matching directory gives a local dotless-i name nothing of
    // the directory account's.
    {"a directory account's own group, a listed local account of its name with a dotless i", "iris",
     "4412:4412", false, "passes", "exact"},
  };
  int probeFd = open(ZZ_WALK_PROBE, O_RDONLY | O_CLOEXEC);
  int moduleFd = open(ZZ_DIR_NSS, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probeFd, 0) << ZZ_WALK_PROBE;
  ASSERT_GE(moduleFd, 0) << ZZ_DIR_NSS;
  std::string got = filetest::inPrivateTmp([&]() -> std::string {
    if (mkdir("/tmp/bin", 0755) != 0 || mkdir(moduleDir, 0755) != 0 || !copyTo(probeFd, probe, 0755) ||
        !copyTo(moduleFd, std::string(moduleDir) + "/libnss_zzdir.so.2", 0755))
      return std::string("cannot copy the probe and the module: ") + strerror(errno);
    std::ofstream("/tmp/nsswitch.conf") << "passwd: files zzdir\ngroup: files zzdir\nshadow: files\n";
    std::ofstream("/tmp/passwd") << "root:x:0:0:root:/root:/bin/sh\n"
                                    "zzpeer:x:4322:4321:listed peer:/nonexistent:/usr/sbin/nologin\n"
                                    "zzlocal:x:4360:100:listed:/nonexistent:/bin/sh\n"
                                    "zzfiles:x:4380:4381:listed:/nonexistent:/bin/sh\n"
                                    "dirnamesake:x:4391:4391:local:/nonexistent:/bin/sh\n"
                                    "dirsame:x:4393:4393:local:/nonexistent:/bin/sh\n"
                                    "DirCase:x:4401:4401:local:/nonexistent:/bin/sh\n"
                                    "DIRMEMBER:x:4403:4403:local:/nonexistent:/bin/sh\n"
                                    "dirpad :x:4405:4405:local:/nonexistent:/bin/sh\n"
                                    "jdoe:x:4411:4411:local:/nonexistent:/bin/sh\n"
                                    "\u0131ris:x:4413:4413:local:/nonexistent:/bin/sh\n"
                                    "strauss:x:4421:4421:local:/nonexistent:/bin/sh\n"
                                    "\uff46\uff57\uff55\uff53\uff45\uff52:x:4423:4423:local:/nonexistent:/bin/sh\n"
                                    "zw\u200buser:x:4425:4425:local:/nonexistent:/bin/sh\n"
                                    "nbuser\u00a0:x:4427:4427:local:/nonexistent:/bin/sh\n"
                                    "jose\u0301:x:4429:4429:local:/nonexistent:/bin/sh\n";
    std::ofstream("/tmp/group") << "root:x:0:\nusers:x:100:\nzzfiles:x:4381:\n";
    for (const char* file : {"nsswitch.conf", "passwd", "group"}) {
      std::string from = std::string("/tmp/") + file, to = std::string("/etc/") + file;
      if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return "no bind mount on " + to + ": " + strerror(errno);
    }
    std::string out;
    if (mkdir("/tmp/w", 0755) != 0) return "mkdir /tmp/w";
    for (const Case& c : cases) {
      std::string folder = std::string("/tmp/w/") + c.account;
      std::string make = "mkdir -m 0775 " + folder + " && chown " + c.owner + " " + folder;
      if (system(make.c_str()) != 0) return "failed: " + make;
      std::string answer = runProbe(c.account, c.mode, {folder});
      std::string expected = std::string(c.account) + " " + c.owner + (c.listed ? " listed\n" : " not listed\n") +
                             c.expected + "\n";
      if (answer != expected) out += std::string(c.what) + ": '" + answer + "', not '" + expected + "'\n";
    }
    return out;
  });
  close(probeFd);
  close(moduleFd);
  EXPECT_EQ("", got);
}

} // namespace
