#pragma once
// The road sandbox: runs one test of the wizard's road (wizard, elevation,
// helper, installed programs) where root-side effects cannot reach the
// machine. Used by the helper, package and later wizard tests:
//
//   TEST(Road, Something) {
//     ROAD_SANDBOX(false);   // false: the wizard runs as the desktop user
//                            // (desktop(), 65534 by default); true: as root
//     ... the test body, run as the wizard inside the sandbox ...
//   }
//
// Three phases, one process each (the test program runs itself again with
// --gtest_filter naming the one test):
// 1. outer (the ctest run): needs root and mount namespaces, else the test
//    is skipped with the reason. Opens the real /tmp, /usr/bin, /etc and
//    /root and hands the descriptors to
//    "unshare -m --propagation private <self> ..." (phase 2). After it ends,
//    checks that none of its marker files reached the real directories.
// 2. mount (root, private mount namespace): testdata/setup/road_mounts.sh
//    puts a tmpfs on /tmp, overlays on /usr/bin and /etc (upper directories
//    owned by the desktop user, /etc/gdm3 and /etc/gdm too) and a tmpfs
//    owned by the desktop user on /root; with desktop().nssModule, makes
//    that name-service module answer after the files. Every mount is proven
//    before anything runs: a marker written through the path is there, and
//    is not in the real directory (seen through the descriptor of phase 1).
//    Then makes the road directory dir() ("/tmp/road", owned by the desktop
//    user, HOME below it) and runs phase 3.
// 3. wizard: as the desktop user (setpriv, no supplementary groups) or as
//    root, with a clean environment: PATH starting with testdata/setup/bin
//    (the fake "pkexec"), HOME=/tmp/road/home, DBUS_SESSION_BUS_ADDRESS set
//    (so the launcher elevates with "pkexec") and ZZ_ROAD_DIR. The test
//    body runs here.
//
// The fake pkexec (testdata/setup/bin/pkexec) records its arguments and
// runs the command as root of its own user namespace, with no real
// privilege: mapped, that root is the desktop user, the owner of the
// sandbox's upper directories and /root. setMode selects "dismiss",
// "fail", "not-root" or "hold".

#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace roadtest {

inline const char* phase() {
  const char* p = getenv("ZZ_ROAD_PHASE");
  return p ? p : "";
}

// The road directory of the wizard phase.
inline std::string dir() { return "/tmp/road"; }
inline std::string home() { return dir() + "/home"; }

// The desktop user of the wizard phase: 65534 with group 65534 unless a
// test names another account before ROAD_SANDBOX (every phase runs the
// test's body up to there). nssModule: a name-service module
// (libnss_<name>.so.2, an account source of the test's) that answers the
// account and group lookups of every process in the sandbox after the
// files: road_mounts.sh names it in the sandbox's /etc/nsswitch.conf and
// adds its folder to the loader's cache there, so that the wizard, whose
// environment is clean, and the helper that the fake elevation starts
// with none find it.
struct Desktop {
  unsigned uid = 65534, gid = 65534;
  std::string nssModule;
};
inline Desktop& desktop() {
  static Desktop d;
  return d;
}
inline std::string desktopIds() {
  return "--reuid=" + std::to_string(desktop().uid) + " --regid=" + std::to_string(desktop().gid) +
         " --clear-groups";
}

inline std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline int runStatus(const std::string& cmd) {
  int st = system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline std::string self() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

inline std::string currentTest() {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(t->test_suite_name()) + "." + t->name();
}

// The sanitizer settings, the test program's X server (the wizard tests
// start it before the sandbox, see WizardProcess.h) and the slow disk's
// delay of the road tests that trace the wizard go along into every phase.
inline std::string sanitizerEnv() {
  std::string out;
  for (const char* v : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "ZZ_XTEST_DISPLAY",
                        "ZZ_ROAD_DISK_DELAY_MS"})
    if (const char* val = getenv(v)) out += std::string(" ") + v + "=" + quote(val);
  return out;
}

struct HostDir {
  const char* path;
  int fd;
};

inline const char* kMarker() { return ".road-proof"; }

// Phase 1. Returns the skip reason, or "" after running the test.
inline std::string runOuter() {
  if (geteuid() != 0) return "the road sandbox needs root (mount namespaces)";
  if (runStatus("unshare -m --propagation private true >/dev/null 2>&1") != 0)
    return "no private mount namespace (unshare -m failed)";
  if (runStatus("unshare -m --propagation private unshare --user --map-root-user true "
                ">/dev/null 2>&1") != 0 ||
      runStatus("setpriv " + desktopIds() + " unshare --user --map-root-user true "
                ">/dev/null 2>&1") != 0)
    return "no user namespaces for uid " + std::to_string(desktop().uid) +
           " (the fake elevation needs them)";
  std::vector<HostDir> dirs = {{"/tmp", -1}, {"/usr/bin", -1}, {"/etc", -1}, {"/root", -1}};
  std::string fds;
  for (HostDir& d : dirs) {
    d.fd = open(d.path, O_PATH | O_DIRECTORY);
    if (d.fd < 0) return std::string("cannot open ") + d.path;
    fds += std::string(fds.empty() ? "" : ",") + d.path + "=" + std::to_string(d.fd);
  }
  std::string cmd = "unshare -m --propagation private env ZZ_ROAD_PHASE=mount ZZ_ROAD_HOSTFDS=" +
                    quote(fds) + " " + quote(self()) + " --gtest_filter=" +
                    quote(currentTest()) + " --gtest_color=no";
  int status = runStatus(cmd);
  EXPECT_EQ(0, status) << "the sandboxed run of " << currentTest() << " failed";
  for (HostDir& d : dirs) {
    EXPECT_NE(0, faccessat(d.fd, kMarker(), F_OK, 0))
      << "a marker reached the real " << d.path;
    close(d.fd);
  }
  return "";
}

// Root's part of a test in the mount phase, once the mounts and the road
// directory are there and before the wizard phase (folders of other users,
// say): set before ROAD_SANDBOX; what it returns runs after the wizard
// phase.
inline std::function<std::function<void()>()>& mountHook() {
  static std::function<std::function<void()>()> hook;
  return hook;
}

// Phase 2: false (with a failure) when a mount cannot be proven.
inline bool mountAndRun(bool asRoot) {
  std::string keep;
  // The checkout and its build tree, when the sandbox's /tmp or /root
  // would cover them.
  for (const char* d : {ZZ_SOURCE_DIR, ZZ_BINARY_DIR})
    if (strncmp(d, "/tmp/", 5) == 0 || strncmp(d, "/root/", 6) == 0)
      keep += std::string(keep.empty() ? "" : " ") + d;
  std::string script = std::string(ZZ_SOURCE_DIR) + "/testdata/setup/road_mounts.sh";
  int rc = runStatus("ZZ_ROAD_KEEP=" + quote(keep) + " ZZ_ROAD_UID=" +
                     std::to_string(desktop().uid) + " ZZ_ROAD_GID=" +
                     std::to_string(desktop().gid) + " ZZ_ROAD_NSS=" +
                     quote(desktop().nssModule) + " " + quote(script));
  EXPECT_EQ(0, rc) << script;
  if (rc != 0) return false;

  // Every mount with its marker: there through the path, not in the real
  // directory.
  const char* fdsText = getenv("ZZ_ROAD_HOSTFDS");
  std::stringstream ss(fdsText ? fdsText : "");
  std::string item;
  int proven = 0;
  while (std::getline(ss, item, ',')) {
    std::string path = item.substr(0, item.find('='));
    int fd = atoi(item.substr(item.find('=') + 1).c_str());
    std::string marker = path + "/" + kMarker();
    std::ofstream(marker) << "road\n";
    bool inSandbox = filetest::readFile(marker) == "road\n";
    bool inReal = faccessat(fd, kMarker(), F_OK, 0) == 0;
    EXPECT_TRUE(inSandbox) << path;
    EXPECT_FALSE(inReal) << path << " is not covered";
    if (!inSandbox || inReal) return false;
    unlink(marker.c_str());
    proven++;
  }
  EXPECT_EQ(4, proven);
  if (proven != 4) return false;

  mkdir(dir().c_str(), 0755);
  mkdir(home().c_str(), 0700);
  if (chown(dir().c_str(), desktop().uid, desktop().gid) != 0 ||
      chown(home().c_str(), desktop().uid, desktop().gid) != 0) {
    ADD_FAILURE() << "chown " << dir();
    return false;
  }
  std::string env = std::string("env -i PATH=") + quote(std::string(ZZ_SOURCE_DIR) +
                                                        "/testdata/setup/bin:/usr/bin:/bin") +
                    " HOME=" + home() + " LANG=C.UTF-8 DBUS_SESSION_BUS_ADDRESS=unix:path=" +
                    dir() + "/no-bus ZZ_ROAD_PHASE=wizard ZZ_ROAD_DIR=" + dir() +
                    sanitizerEnv();
  std::string cmd = (asRoot ? "" : "setpriv " + desktopIds() + " ") + env +
                    " " + quote(self()) + " --gtest_filter=" + quote(currentTest()) +
                    " --gtest_color=no";
  std::function<void()> after;
  if (mountHook()) after = mountHook()();
  EXPECT_EQ(0, runStatus(cmd)) << "the wizard side of " << currentTest() << " failed";
  if (after) after();
  return true;
}

// True in the wizard phase (the body runs); otherwise the phase's work is
// done and skip tells why the test was skipped ("" when it was not).
inline bool enter(bool asRoot, std::string& skip) {
  std::string p = phase();
  if (p == "wizard") return true;
  if (p == "mount") {
    mountAndRun(asRoot);
    return false;
  }
  skip = runOuter();
  return false;
}

// Wizard phase: the fake elevation's records and switches.
inline void setMode(const std::string& mode) {
  std::ofstream(dir() + "/pkexec.mode") << mode;
}
inline void release() { std::ofstream(dir() + "/pkexec.release") << ""; }
inline std::vector<std::vector<std::string>> pkexecCalls() {
  std::vector<std::vector<std::string>> calls(1);
  std::stringstream ss(filetest::readFile(dir() + "/pkexec.args"));
  std::string line;
  while (std::getline(ss, line)) {
    if (line == "--")
      calls.emplace_back();
    else
      calls.back().push_back(line);
  }
  calls.pop_back();
  return calls;
}
// The program the fake elevation was last asked to run ("" for none).
inline std::string elevatedProgram() {
  std::vector<std::vector<std::string>> calls = pkexecCalls();
  if (calls.empty()) return "";
  for (const std::string& a : calls.back())
    if (!a.empty() && a[0] == '/') return a;
  return "";
}

} // namespace roadtest

#define ROAD_SANDBOX(asRoot)                          \
  do {                                                \
    std::string roadSkip;                             \
    if (!roadtest::enter((asRoot), roadSkip)) {       \
      if (!roadSkip.empty()) GTEST_SKIP() << roadSkip; \
      return;                                         \
    }                                                 \
  } while (0)
