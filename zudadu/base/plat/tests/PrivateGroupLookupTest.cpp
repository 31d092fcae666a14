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
// folders, started fresh with the directory module on its library path;
// " [status N]" follows when it did not exit with 0.
std::string runProbe(const char* account,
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
// number and by name but never lists them. The private-group check looks
// the user's entry and the group's entry up by number as well as listing
// both databases: such a user's own group is private, while one whose
// entry (found by lookup) names another user, one another account listed
// in /etc/passwd has as primary group, and one named like another account
// (found by lookup) that has it as primary group, are shared. Run with the
// system's databases in a mount namespace whose nsswitch.conf adds the
// test's directory module (libnss_zzdir) after the files, and whose
// /etc/passwd lists one account more (zzpeer, in dirlisted's group); the
// probe, a fresh process, takes the directory account's uid and group.
TEST(PrivateGroupLookup, DirectoryAccountsThatAreNotListedCount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  struct Case {
    const char* what;
    const char* account;
    std::string owner;  // uid:gid of the 0775 folder /tmp/w/<account>
    std::string expected;
  } cases[] = {
    {"the directory account's own group", "dirdesk", "4300:4300", "passes"},
    {"a group whose entry names another user", "dirpal", "4310:4310",
     "/tmp/w/dirpal is writable by group dirpal (mode 0775)"},
    {"a group a listed account has as primary group", "dirlisted", "4320:4321",
     "/tmp/w/dirlisted is writable by group dirlisted (mode 0775)"},
    {"a group named like another account that has it as primary group", "dirtwin", "4330:4331",
     "/tmp/w/dirtwin is writable by group dircrew (mode 0775)"},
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
    std::string passwd = filetest::readFile("/etc/passwd");
    if (!passwd.empty() && passwd.back() != '\n') passwd += '\n';
    std::ofstream("/tmp/passwd") << passwd << "zzpeer:x:4322:4321:listed peer:/nonexistent:/usr/sbin/nologin\n";
    for (const char* file : {"nsswitch.conf", "passwd"}) {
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
      std::string answer = runProbe(c.account, {folder});
      std::string expected = std::string(c.account) + " " + c.owner + " not listed\n" + c.expected + "\n";
      if (answer != expected) out += std::string(c.what) + ": '" + answer + "', not '" + expected + "'\n";
    }
    return out;
  });
  close(probeFd);
  close(moduleFd);
  EXPECT_EQ("", got);
}

} // namespace
