#pragma once
// Runs the built program the way a user would, with a temporary HOME of its
// own and no display (DISPLAY unset: the wizard cannot open a window, and
// failures are written to standard error instead of a message box). Under
// root the program runs as uid 65534 (setpriv), so that start-up never
// touches the real /root, /etc or /var/log, and, unless the test shares
// it on purpose, with a /tmp of its own (a fresh tmpfs in a private mount
// namespace, where the program makes its per-user folder): a wizard of
// that user running elsewhere on the machine is not found by the
// single-instance check, and runs started together share no path in /tmp.

#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace programtest {

struct Result {
  std::string out;
  int status;
};

using filetest::readFile;

// s quoted for the shell.
inline std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs cmd through the shell; stdout (and stderr when asked) is the output.
inline Result runShell(const std::string& cmd, bool withStderr) {
  Result r;
  FILE* p = popen((cmd + (withStderr ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (!p) return {"", -1};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class ProgramEnv {
public:
  // UserTmp::shared: the program uses the user's real temporary directory
  // (a test that serves the single-instance socket itself, or runs the
  // wizard it talks to).
  enum class UserTmp { own, shared };
  explicit ProgramEnv(UserTmp userTmp = UserTmp::own) : userTmp_(userTmp) {
    root_ = filetest::makeTempDir("qn-", 0755);
    home_ = root_ + "/home";
    mkdir(home_.c_str(), 0755);
    if (geteuid() == 0) {
      EXPECT_EQ(0, chown(home_.c_str(), 65534, 65534));
    }
  }
  ~ProgramEnv() { filetest::removeTempDir(root_); }

  const std::string& root() const { return root_; }
  const std::string& home() const { return home_; }

  // The program with args in the English C locale, without a display.
  Result run(const std::string& args, bool withStderr = false) const {
    return runProgram(ZZ_PROGRAM_PATH, args, withStderr);
  }
  // As run, with a copy of the program at another path.
  Result runProgram(const std::string& program, const std::string& args,
                    bool withStderr = false) const {
    std::string cmd = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    cmd += "env -u DISPLAY -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C TERM=dumb HOME='" + home_ + "' '" +
           program + "' " + args;
    if (geteuid() != 0 || userTmp_ == UserTmp::shared) return runShell(cmd, withStderr);
    // A /tmp of its own: a fresh tmpfs on /tmp, the folders of the old one
    // the run needs bound back (the test's folder, the checkout and its
    // build tree, the program's folder). The program makes its per-user
    // folder there as on a fresh machine; nothing is made in the real
    // /tmp, and no two runs share a path there.
    std::string keep = quote(root_) + " " + quote(ZZ_SOURCE_DIR) + " " + quote(ZZ_BINARY_DIR) + " " +
                       quote(program.substr(0, program.rfind('/')));
    std::string script = root_ + "/run.sh";
    std::ofstream(script) << ". " << quote(std::string(ZZ_SOURCE_DIR) + "/testdata/setup/keep_dirs.sh")
                          << " || exit 99\n"
                          << "exec 9</tmp || exit 99\n"
                          << "mount -t tmpfs -o mode=1777 program-tmp /tmp || exit 99\n"
                          << "keep_dirs /tmp 9 " << keep << " || exit 99\n"
                          << "exec 9<&-\n"
                          << "exec " << cmd << "\n";
    return runShell("unshare -m --propagation private sh '" + script + "'", withStderr);
  }

  // Writes a file below HOME, owned by the user the program runs as.
  void writeHomeFile(const std::string& rel, const std::string& text) const {
    std::string path = home_ + "/" + rel;
    (void)!system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
    std::ofstream(path, std::ios::binary) << text;
    if (geteuid() == 0) (void)!system(("chown -R 65534:65534 '" + home_ + "'").c_str());
  }

private:
  UserTmp userTmp_;
  std::string root_;
  std::string home_;
};

} // namespace programtest
