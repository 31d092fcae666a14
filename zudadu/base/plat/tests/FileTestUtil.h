#pragma once
// Helpers of the file tests (also used by other modules' tests): a private
// temporary directory, short and outside the checkout (so socket paths stay
// far from their limit wherever the tree lies), removed with its contents at
// the end, reading a whole file, listing a directory, and running a step of a test as an
// ordinary user; fixture directories filled once by a script, and a
// destination recording one log source.

#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDest.h"
#include "zudadu/base/plat/Mutex.h"
#include "zudadu/base/plat/PlatTestSeam.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace filetest {

// Where test directories go: $TMPDIR when it is set to a short absolute
// path, else /tmp.
inline std::string tempBase() {
  const char* t = getenv("TMPDIR");
  if (t && t[0] == '/' && strlen(t) < 48) {
    std::string s = t;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  }
  return "/tmp";
}

// The name prefix of every test directory (so a leftover is recognisable).
inline const char* tempPrefix() { return "zz-"; }

// A fresh directory <base>/zz-<tag>XXXXXX with the given mode; "" (and a
// test failure) when it cannot be made.
inline std::string makeTempDir(const char* tag = "plat-", mode_t mode = 0700) {
  std::string tmpl = tempBase() + "/" + tempPrefix() + tag + "XXXXXX";
  char* p = mkdtemp(&tmpl[0]);
  EXPECT_NE(nullptr, p) << "mkdtemp " << tmpl << ": " << strerror(errno);
  if (!p) return "";
  if (mode != 0700) chmod(p, mode);
  return tmpl;
}

// Removes a directory a test made with everything in it, first giving back
// permissions a test may have taken away. Only directories made by
// makeTempDir are touched.
inline void removeTempDir(const std::string& path) {
  std::string start = tempBase() + "/" + tempPrefix();
  if (path.size() <= start.size() || path.compare(0, start.size(), start) != 0 ||
      path.find('\'') != std::string::npos || path.find("/..") != std::string::npos)
    return;
  std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
  (void)!system(cmd.c_str());
}

class TempDir {
public:
  explicit TempDir(const char* tag = "plat-", mode_t mode = 0700) : path_(makeTempDir(tag, mode)) {}
  ~TempDir() { removeTempDir(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  std::string write(const std::string& rel, const std::string& data) const {
    std::string p = *this / rel;
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }

private:
  std::string path_;
};

// Writes a whole file, creating the directories above it.
inline void writeFile(const std::string& path, const std::string& text) {
  (void)!system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
  std::ofstream(path, std::ios::binary) << text;
}

// The whole file; "" when it cannot be opened or a read fails (as reading
// /proc/<pid>/... of a process that ended meanwhile does), never a throw.
inline std::string readFile(const std::string& p) {
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) out.clear();
    if (n <= 0) break;
    out.append(buf, (size_t)n);
  }
  close(fd);
  return out;
}

// The names in a directory, without "." and ".." (none when it cannot be
// opened).
inline std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  closedir(d);
  return out;
}

// Runs fn() in a forked child as an ordinary user (uid and gid 65534 without
// supplementary groups when the tests run as root: root reads any file).
// Returns fn's result as the child's exit status; 125 when the switch
// failed; -1 when the child did not exit normally.
template <typename Fn>
int exitStatusAsOrdinaryUser(Fn fn) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
         setresuid(65534, 65534, 65534) != 0))
      _exit(125);
    _exit(fn());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs fn() (returning a std::string) in a forked child as uid and gid
// (no supplementary groups) and returns its text; "switch failed" when the
// child could not become that user, "child failed" when it did not finish.
template <typename Fn>
std::string textAsUser(uid_t uid, gid_t gid, Fn fn) {
  int fds[2];
  if (pipe(fds) != 0) return "child failed";
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return "child failed";
  if (pid == 0) {
    close(fds[0]);
    std::string out = "switch failed";
    if (geteuid() != 0 ||
        (setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0))
      out = fn();
    (void)!write(fds[1], out.data(), out.size());
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buf, (size_t)n);
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed";
  return text;
}

// Runs fn() (returning a std::string) as root in a forked child with a
// private mount namespace whose /tmp is a fresh 0755 tmpfs of root's:
// paths below /tmp then pass a trusted walk's chain from "/", and what fn
// mounts stays the child's. fn's text, or why the namespace could not be
// made.
template <typename Fn>
std::string inPrivateTmp(Fn fn) {
  return textAsUser(0, 0, [&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("zztest", "/tmp", "tmpfs", 0, "mode=0755") != 0)
      return std::string("no private mount: ") + strerror(errno);
    return fn();
  });
}

// A user database of its own for the private-group check, in place while
// the object lives: the desktop user "desk" (uid and private group 4242),
// "other" (uid 4243, primary group "shared" 4244), "third" (uid 4245,
// member of "team" 4246, which desk belongs to as well), and "deskonly"
// (4247), a group only desk belongs to but that is not its primary one.
struct FakeUserDb {
  static constexpr uid_t desk = 4242;
  static constexpr gid_t deskGroup = 4242;
  static constexpr uid_t other = 4243;
  static constexpr gid_t shared = 4244;
  static constexpr gid_t team = 4246;
  static constexpr gid_t deskOnly = 4247;

  FakeUserDb() : dir("udb-", 0755) {
    std::string passwd = dir.write("passwd",
      "root:x:0:0:root:/root:/bin/sh\n"
      "desk:x:4242:4242:desk:/home/desk:/bin/sh\n"
      "other:x:4243:4244:other:/home/other:/bin/sh\n"
      "third:x:4245:4245:third:/home/third:/bin/sh\n");
    std::string group = dir.write("group",
      "root:x:0:\n"
      "desk:x:4242:\n"
      "shared:x:4244:\n"
      "third:x:4245:\n"
      "team:x:4246:desk,third\n"
      "deskonly:x:4247:desk\n");
    chmod(passwd.c_str(), 0644);
    chmod(group.c_str(), 0644);
    plat::setUserDatabaseForTest(passwd.c_str(), group.c_str());
  }
  ~FakeUserDb() { plat::setUserDatabaseForTest(nullptr, nullptr); }
  FakeUserDb(const FakeUserDb&) = delete;
  FakeUserDb& operator=(const FakeUserDb&) = delete;

  TempDir dir;
};

// The directories generatedFixtureDir made, removed at exit (never freed,
// so the exit handler can still read it).
inline std::vector<std::string>& generatedDirs() {
  static std::vector<std::string>* dirs = [] {
    atexit([] {
      for (const std::string& d : generatedDirs()) removeTempDir(d);
    });
    return new std::vector<std::string>;
  }();
  return *dirs;
}

// A fresh directory made by makeTempDir(tag), filled by running
// "<scriptCommand> '<dir>'" and removed at exit; a test failure when either
// step fails ("/nonexistent" when the directory cannot be made). Callers
// keep the result in a static to run their script once per test process.
inline std::string generatedFixtureDir(const char* tag, const std::string& scriptCommand) {
  std::string dir = makeTempDir(tag);
  if (dir.empty()) return "/nonexistent";
  generatedDirs().push_back(dir);
  std::string cmd = scriptCommand + " '" + dir + "'";
  int rc = system(cmd.c_str());
  EXPECT_EQ(0, rc) << cmd;
  return dir;
}

// Records the lines of one log source while it lives (from any thread),
// each line as its text or, with WithLevel, as "<level> <text>".
class LogCapture : public plat::LogDest {
public:
  enum Format { TextOnly, WithLevel };
  explicit LogCapture(const char* source, Format format = TextOnly)
      : plat::LogDest(nullptr), format_(format) {
    for (plat::LogSrc* s = plat::LogSrc::first(); s; s = s->getNext())
      if (!strcmp(s->getName(), source)) src_ = s;
    EXPECT_NE(nullptr, src_) << source;
    // The source's level follows: once an application loop has run in this
    // process, a source filters by it, and a level left from before would
    // drop the lines to capture.
    if (src_) {
      src_->attach(this, plat::LogLevelAll);
      src_->recalcLevel();
    }
  }
  ~LogCapture() override {
    if (src_) {
      src_->detach(this);
      src_->recalcLevel();
    }
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  void write(int level, const char*, const char* text) override {
    plat::Lock lock(mutex_);
    lines.push_back(format_ == WithLevel ? std::to_string(level) + " " + text : std::string(text));
  }
  // Whether a recorded line contains TEXT.
  bool has(const std::string& text) const { return count(text) > 0; }
  // How many recorded lines contain TEXT.
  int count(const std::string& text) const {
    plat::Lock lock(mutex_);
    int n = 0;
    for (const std::string& l : lines) n += l.find(text) != std::string::npos;
    return n;
  }
  // How many recorded lines start with PREFIX.
  int countStartingWith(const std::string& prefix) const {
    plat::Lock lock(mutex_);
    int n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  std::vector<std::string> lines;

private:
  mutable plat::Mutex mutex_;
  plat::LogSrc* src_ = nullptr;
  Format format_;
};

// Sets a configuration parameter (by its name or an alias) at priority for
// the life of the object, then unsets it at that priority under unsetName
// (the parameter's own name; needed when it was set through an alias).
class ParamScope {
public:
  ParamScope(const char* name, const char* value, int priority = 100,
             const char* unsetName = nullptr)
      : name_(unsetName ? unsetName : name), priority_(priority) {
    EXPECT_TRUE(plat::Configuration::global()->set(name, value, priority)) << name;
  }
  ~ParamScope() {
    if (plat::ConfigParameter* p = plat::Configuration::global()->find(name_))
      p->unsetParam(priority_);
  }
  ParamScope(const ParamScope&) = delete;
  ParamScope& operator=(const ParamScope&) = delete;

private:
  const char* name_;
  int priority_;
};

} // namespace filetest
