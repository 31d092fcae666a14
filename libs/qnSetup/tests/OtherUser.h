#pragma once
// Another local user in the road sandbox (RoadSandbox.h): uid 4321, also a
// member of group 4400, acting while the wizard runs as the desktop user.
//
//   TEST(Road, Something) {
//     roadtest::mountHook() = [] { /* root: layouts */ return otheruser::start(); };
//     WIZARD_SANDBOX();
//     EXPECT_EQ(0, otheruser::run("mv /tmp/x /tmp/y"));
//   }
//
// start (mount phase, root) runs testdata/setup/other_user.py as that user
// through setpriv; run (wizard phase) hands it one shell command through
// its named pipes in /tmp/road/other and waits for the command's end.
// rootuser (below) is the same agent as root.

#include "RoadSandbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace otheruser {

constexpr unsigned kUid = 4321;
constexpr unsigned kGroup = 4400;

inline std::string dir() { return roadtest::dir() + "/other"; }

namespace detail {

// Mount phase: the agent in d started (prefix: how, e.g. "setpriv ... ")
// and ready; the returned stop ends it.
inline std::function<void()> startAgent(const std::string& d, const std::string& prefix) {
  std::string cmd = prefix + "python3 " +
                    roadtest::quote(std::string(ZZ_SOURCE_DIR) + "/testdata/setup/other_user.py") +
                    " " + roadtest::quote(d) + " >" + roadtest::quote(d + "/agent.log") + " 2>&1 &";
  EXPECT_EQ(0, roadtest::runStatus(cmd));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (access((d + "/ready").c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(0, access((d + "/ready").c_str(), F_OK)) << "the agent in " << d << " did not start";
  return [d] {
    // An empty request ends it.
    int fd = open((d + "/request").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  };
}

// Wizard phase: cmd run by the agent in d; its exit code (-1 when the
// agent cannot be reached), its output in out.
inline int runAgent(const std::string& d, const std::string& cmd, std::string* out) {
  int w = open((d + "/request").c_str(), O_WRONLY);
  if (w < 0) return -1;
  bool sent = write(w, cmd.data(), cmd.size()) == (ssize_t)cmd.size();
  close(w);
  if (!sent) return -1;
  std::string text = filetest::readFile(d + "/reply");
  size_t nl = text.find('\n');
  if (nl == std::string::npos) return -1;
  if (out) *out = text.substr(nl + 1);
  return atoi(text.substr(0, nl).c_str());
}

} // namespace detail

// Mount phase: the agent started and ready; the returned stop ends it.
inline std::function<void()> start() {
  std::string d = dir();
  mkdir(d.c_str(), 0755);
  if (chown(d.c_str(), kUid, kUid) != 0) ADD_FAILURE() << "chown " << d;
  return detail::startAgent(d, "setpriv --reuid=" + std::to_string(kUid) + " --regid=" +
                                 std::to_string(kUid) + " --groups=" + std::to_string(kGroup) +
                                 " ");
}

// Wizard phase: cmd run by the other user; its exit code (-1 when the
// agent cannot be reached), its output in out.
inline int run(const std::string& cmd, std::string* out = nullptr) {
  return detail::runAgent(dir(), cmd, out);
}

} // namespace otheruser

// The administrator, for root's part between two steps of a wizard-phase
// test (a folder given back to the user, a mount changed): the same agent,
// as root in the sandbox's mount namespace; only the test's user may hand
// it commands.
namespace rootuser {

inline std::string dir() { return roadtest::dir() + "/root-agent"; }

// Mount phase.
inline std::function<void()> start() {
  std::string d = dir();
  mkdir(d.c_str(), 0755);
  std::function<void()> stop = otheruser::detail::startAgent(d, "");
  for (const char* pipe : {"/request", "/reply"}) {
    std::string p = d + pipe;
    if (chown(p.c_str(), 65534, 65534) != 0 || chmod(p.c_str(), 0600) != 0)
      ADD_FAILURE() << "chown " << p;
  }
  return stop;
}

// Wizard phase: cmd run by root; its exit code, its output in out.
inline int run(const std::string& cmd, std::string* out = nullptr) {
  return otheruser::detail::runAgent(dir(), cmd, out);
}

} // namespace rootuser
