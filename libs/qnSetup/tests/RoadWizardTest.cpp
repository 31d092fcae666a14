// The wizard on its road, end to end: the built program as the desktop
// user in the road sandbox, on the test program's X server, with the fake
// elevation, the fake dpkg and the fake packages served over HTTPS
// (WizardProcess.h). Driven through the automation socket; boxes answered
// with xdotool; every page photographed (build/test/screenshots).
#include "WizardProcess.h"

#include "zudadu/uilibs/tx/tests/XTestSupport.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace wizardtest;
namespace fs = std::filesystem;

// What the harness stands on, without the program: the X server through
// its abstract socket from the sandbox as 65534, and the download server's
// hold and release over TLS with the test CA.
TEST(RoadWizard, HarnessReachesXAndServesHeldDownloads) {
  WIZARD_SANDBOX();
  EXPECT_EQ(65534u, geteuid());
  std::string info;
  ASSERT_EQ(0, xtest::run("xdpyinfo 2>&1", &info)) << info;
  EXPECT_NE(std::string::npos, info.find("1280x1024 pixels")) << info;
  // The socket file is hidden by the sandbox's /tmp.
  EXPECT_FALSE(fs::exists("/tmp/.X11-unix/X" + xtest::displayName().substr(1)));

  PkgServer server;
  std::string got = roadtest::dir() + "/got.deb";
  std::string url = server.uriBase("hold") + "viewer.files/ZIZ-Viewer-Latest-Linux-ARM.deb";
  std::string curl = "curl -sS --fail --cacert '" + server.certsPem() + "' -o '" + got + "' '" +
                     url + "'";
  std::thread fetch([&] { EXPECT_EQ(0, roadtest::runStatus(curl)); });
  ASSERT_TRUE(server.waitHeld());
  server.release();
  fetch.join();
  EXPECT_EQ(filetest::readFile(server.fakes() + "/ziz-viewer.deb"), filetest::readFile(got));
  EXPECT_EQ(1, server.requests("/hold/pkgs/viewer.files/"));
  EXPECT_NE(0, roadtest::runStatus("curl -sS --fail --cacert '" + server.certsPem() + "' -o /dev/null '" +
                                   server.uriBase("dir", "missing") +
                                   "viewer.files/ZIZ-Viewer-Latest-Linux-ARM.deb' 2>/dev/null"));
  // The fake dpkg is the one run.
  EXPECT_EQ(filetest::readFile(server.fakes() + "/dpkg"), filetest::readFile("/usr/bin/dpkg"));
}

} // namespace
