// The wizard's launch of its helper on the road (WizardProcess.h): what an
// elevation command's exit status means, and the launch-pipe socket a
// wizard killed during the elevation prompt leaves behind.
#include "WizardProcess.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace wizardtest;
namespace fs = std::filesystem;

const char kUserTmp[] = "/tmp/.ziz-65534";

// The launch-pipe socket files in the user's temporary directory.
std::vector<std::string> launchPipes() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kUserTmp, ec))
    if (e.path().filename().string().rfind("ravazidedoraror.launchpipe", 0) == 0)
      out.push_back(e.path());
  return out;
}

// A configured elevation command (here the fake pkexec itself) that ends
// with 126 did not run the helper ("cannot execute"): unlike pkexec's own
// 126 it is no dismissed prompt but a failed step, logged as one, and the
// wizard ends with status 1.
TEST(RoadLaunchPipe, ConfiguredElevationEndingWith126IsAFailure) {
  WIZARD_SANDBOX();
  PkgServer server;
  roadtest::setMode("dismiss");
  std::vector<std::string> args = server.args("dir");
  args.push_back("-ElevateCmd=" + std::string(ZZ_SOURCE_DIR) + "/testdata/setup/bin/pkexec");
  WizardProcess w(args);
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("error", 60000)) << w.page() << w.diagnostics();
  EXPECT_EQ("Elevation failed", w.text("error.detail"));
  EXPECT_EQ(1u, roadtest::pkexecCalls().size());
  EXPECT_TRUE(w.waitLog("Elevation failed: [LaunchFailed] Launch failed: elevate prog failed "
                        "with status 126",
                        20000, "SetupDlg"))
    << w.diagnostics();
  EXPECT_FALSE(w.findLog("Elevation dismissed")) << w.diagnostics();
  w.requestClose();
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  EXPECT_EQ(1, w.exitCode()) << w.diagnostics();
}

// A wizard killed (SIGKILL) while the elevation prompt is up leaves its
// launch-pipe socket; the next start removes it, but never a socket a live
// process serves (here one this test listens on, under a launch-pipe name).
TEST(RoadLaunchPipe, KilledWizardsSocketGoesAtTheNextStart) {
  WIZARD_SANDBOX();
  PkgServer server;
  roadtest::setMode("hold");
  std::string stale;
  {
    WizardProcess w(server.args("dir"));
    ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
    ASSERT_TRUE(w.mui().click(w.el("initial.install")));
    ASSERT_TRUE(waitUntil([] { return !roadtest::pkexecCalls().empty(); }, 60000))
      << w.page() << w.diagnostics();
    std::vector<std::string> pipes = launchPipes();
    ASSERT_EQ(1u, pipes.size()) << w.diagnostics();
    stale = pipes[0];
    kill(w.pid(), SIGKILL);
    ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  }
  ASSERT_TRUE(fs::is_socket(stale));

  std::string live = std::string(kUserTmp) + "/ravazidedoraror.launchpipe.1";
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(live.size(), sizeof addr.sun_path);
  memcpy(addr.sun_path, live.c_str(), live.size() + 1);
  ASSERT_EQ(0, bind(fd, (struct sockaddr*)&addr, sizeof addr));
  ASSERT_EQ(0, listen(fd, 4));

  WizardProcess again(server.args("dir"));
  ASSERT_TRUE(again.waitPage("initial")) << again.diagnostics();
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(fs::symlink_status(stale)); }))
    << again.diagnostics();
  // Its end waits for the disk work of its start: the clean-up is over.
  again.requestClose();
  ASSERT_TRUE(again.waitExit()) << again.diagnostics();
  EXPECT_EQ(0, again.exitCode()) << again.diagnostics();
  EXPECT_TRUE(fs::is_socket(live));
  close(fd);
}

} // namespace
