// The wizard on its road, end to end: the built program as the desktop
// user in the road sandbox, on the test program's X server, with the fake
// elevation, the fake dpkg and the fake packages served over HTTPS
// (WizardProcess.h). Driven through the automation socket; boxes answered
// with xdotool; every page photographed (build/test/screenshots).
#include "WizardProcess.h"

#include "zudadu/uilibs/tx/tests/XTestSupport.h"

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

using namespace wizardtest;
namespace fs = std::filesystem;

const char kInstallerDir[] = "/tmp/.ziz-65534/installer";
const char kViewerDeb[] = "ZIZ-Viewer-Latest-Linux-ARM(64)?\\.deb";
const char kServerDeb[] = "ZIZ-Server-Latest-Linux-ARM(64)?\\.deb";

// The run directories below the installer directory.
std::vector<std::string> runDirs() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kInstallerDir, ec)) out.push_back(e.path());
  return out;
}

// A file below HOME (or anywhere) with its directories.
void touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "";
}

// The processes running commandLine, less their own forks: the fake
// programs' wait loop forks for every `sleep`, and the child shows its
// parent's command line until it runs the other program.
std::vector<ProcessInfo> programs(const std::string& commandLine) {
  std::vector<ProcessInfo> all = findProcesses(commandLine), out;
  for (const ProcessInfo& p : all)
    if (std::none_of(all.begin(), all.end(), [&](const ProcessInfo& q) { return q.pid == p.parent; }))
      out.push_back(p);
  return out;
}

std::string viewerCredentials() {
  return roadtest::home() + "/.ziz/config.d/quzviewer.d/CloudCredentials.bed";
}

// The page's progress bar reads percent (listitems) within the limit.
bool progressReads(WizardProcess& w, const std::string& page, const std::string& percent) {
  return w.mui().waitFor([&] { return w.mui().listitems(w.el(page + ".progress")) == percent; });
}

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
  bool held = server.waitHeld();
  server.release();
  fetch.join();
  EXPECT_TRUE(held);
  EXPECT_EQ(filetest::readFile(server.fakes() + "/ziz-viewer.deb"), filetest::readFile(got));
  EXPECT_EQ(1, server.requests("/hold/pkgs/viewer.files/"));
  EXPECT_NE(0, roadtest::runStatus("curl -sS --fail --cacert '" + server.certsPem() +
                                   "' -o /dev/null '" + server.uriBase("dir", "missing") +
                                   "viewer.files/ZIZ-Viewer-Latest-Linux-ARM.deb' 2>/dev/null"));
  // The fake dpkg is the one run.
  EXPECT_EQ(filetest::readFile(server.fakes() + "/dpkg"), filetest::readFile("/usr/bin/dpkg"));
}

// The viewer alone: the component choice (with its enable rule), one held
// download, an install with 100 bytes of output, the simple launch page,
// the launch and the exit.
TEST(RoadWizard, ViewerOnlyInstallsLaunchesAndExits) {
  WIZARD_SANDBOX();
  PkgServer server;
  setFake("dpkg.out", std::string(99, 'o') + "\n");
  setFake("dpkg.hold", "");
  WizardProcess w(server.args("hold"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  EXPECT_TRUE(w.screenshot("initial"));

  ASSERT_TRUE(w.mui().click(w.el("initial.choosePkg")));
  ASSERT_TRUE(w.waitPage("choosePkg")) << w.diagnostics();
  EXPECT_EQ("1", w.stateOf("choosePkg.vwr.chk", "value"));
  EXPECT_EQ("1", w.stateOf("choosePkg.svr.chk", "value"));
  EXPECT_EQ("1", w.stateOf("choosePkg.install", "enabled"));
  EXPECT_TRUE(w.screenshot("choosePkg"));

  // Both unchecked: "install" disabled on its grey face; either checked
  // enables it again on the blue one. The pixels that change both ways are
  // the button's: mostly the fill colour of the images.
  ASSERT_TRUE(w.mui().setCheck(w.el("choosePkg.vwr.chk"), false));
  ASSERT_TRUE(w.mui().setCheck(w.el("choosePkg.svr.chk"), false));
  EXPECT_EQ("0", w.stateOf("choosePkg.install", "enabled"));
  EXPECT_FALSE(w.mui().click(w.el("choosePkg.install")));
  ASSERT_TRUE(w.screenshot("choosePkg-none"));
  xtest::Screenshot none = xtest::screenshot(w.window(), "road-choosePkg-none");
  ASSERT_TRUE(w.mui().setCheck(w.el("choosePkg.svr.chk"), true));
  EXPECT_EQ("1", w.stateOf("choosePkg.install", "enabled"));
  ASSERT_TRUE(w.screenshot("choosePkg-server"));
  xtest::Screenshot server1 = xtest::screenshot(w.window(), "road-choosePkg-server");
  ASSERT_TRUE(w.mui().setCheck(w.el("choosePkg.svr.chk"), false));
  ASSERT_TRUE(w.mui().setCheck(w.el("choosePkg.vwr.chk"), true));
  EXPECT_EQ("1", w.stateOf("choosePkg.install", "enabled"));
  ASSERT_TRUE(w.screenshot("choosePkg-viewer"));
  xtest::Screenshot viewer1 = xtest::screenshot(w.window(), "road-choosePkg-viewer");
  ASSERT_EQ(none.rgb.size(), viewer1.rgb.size());
  ASSERT_EQ(none.rgb.size(), server1.rgb.size());
  const xtest::Rgb grey{0xe4, 0xe6, 0xe9}, blue{0x1f, 0x6f, 0xd6};
  int changed = 0, greyOff = 0, blueOn = 0;
  for (int y = 0; y < none.height; y++) {
    for (int x = 0; x < none.width; x++) {
      if (none.at(x, y) == viewer1.at(x, y) || none.at(x, y) == server1.at(x, y)) continue;
      changed++;
      greyOff += none.at(x, y) == grey;
      blueOn += viewer1.at(x, y) == blue && server1.at(x, y) == blue;
    }
  }
  std::string size = w.stateOf("choosePkg.install", "size");
  int bw = atoi(size.c_str()), bh = atoi(size.substr(size.find(',') + 1).c_str());
  EXPECT_GT(changed, bw * bh / 2) << size;
  EXPECT_LE(changed, bw * bh) << size;
  EXPECT_GT(greyOff, changed / 2);
  EXPECT_GT(blueOn, changed / 2);

  ASSERT_TRUE(w.mui().click(w.el("choosePkg.install")));
  ASSERT_TRUE(w.waitPage("download")) << w.diagnostics();
  ASSERT_TRUE(server.waitHeld());
  EXPECT_EQ("Downloading Zezuvuz Viewer...", w.text("download.text"));
  // Half the body with its length: half the bar.
  EXPECT_TRUE(progressReads(w, "download", "50%")) << w.mui().listitems(w.el("download.progress"));
  EXPECT_TRUE(w.screenshot("download"));
  server.release();

  ASSERT_TRUE(w.waitPage("install")) << w.diagnostics();
  ASSERT_TRUE(waitUntil([] { return records("dpkg").find("dpkg held") != std::string::npos; }));
  EXPECT_TRUE(w.mui().waitFor([&] { return w.text("install.text") == "Installing Zezuvuz Viewer..."; }))
    << w.text("install.text");
  // 100 bytes of output: 6553 + 100 * 58981 / 400 = 21298 of 65535.
  EXPECT_TRUE(progressReads(w, "install", "32%")) << w.mui().listitems(w.el("install.progress"));
  EXPECT_TRUE(w.screenshot("install"));
  setFake("dpkg.release", "");

  ASSERT_TRUE(w.waitPage("simpleLaunch")) << w.diagnostics();
  EXPECT_EQ("Installation Successful", w.text("simpleLaunch.text"));
  EXPECT_TRUE(w.screenshot("simpleLaunch"));
  // Installed: the package's file is gone.
  std::vector<std::string> dirs = runDirs();
  ASSERT_EQ(1u, dirs.size());
  EXPECT_TRUE(fs::is_empty(dirs[0])) << dirs[0];
  EXPECT_EQ(1, server.requests("/viewer.files/"));
  EXPECT_EQ(0, server.requests("/quz.files/"));
  // dpkg ran once, as the helper's root, on the downloaded file.
  std::string dpkg = records("dpkg");
  EXPECT_TRUE(std::regex_match(
    dpkg, std::regex(std::string("0 ravazidedoraror -i ") + kInstallerDir + "/[0-9a-f]{16}/" +
                     kViewerDeb + "\ndpkg held .*\n")))
    << dpkg;

  // The viewer, held, is no child of the wizard and outlives it: started
  // detached.
  setFake("quzviewer.hold", "");
  ASSERT_TRUE(w.mui().click(w.el("simpleLaunch.launch")));
  EXPECT_TRUE(waitUntil([] { return records("quzviewer").find("held") != std::string::npos; }));
  const char viewer[] = "^/bin/bash [^ ]*quzviewer";
  std::vector<ProcessInfo> viewers = programs(viewer);
  ASSERT_EQ(1u, viewers.size());
  EXPECT_NE(w.pid(), viewers[0].parent);
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
  LogLine launching, exiting;
  ASSERT_TRUE(w.findLog("Launching", &launching, "SetupDlg")) << w.diagnostics();
  ASSERT_TRUE(w.findLog("Exiting", &exiting, "SetupDlg")) << w.diagnostics();
  EXPECT_LE(launching.ms, exiting.ms);
  EXPECT_GE(w.exitMs() - exiting.ms, 500) << "ended too soon after \"Exiting\"";
  // The viewer ran as the desktop user, without a token, and still runs.
  EXPECT_TRUE(std::regex_match(records("quzviewer"), std::regex("65534 [^ ]* \nquzviewer held \n")))
    << records("quzviewer");
  EXPECT_EQ(1u, programs(viewer).size());
  setFake("quzviewer.release", "");
  EXPECT_TRUE(waitUntil([&] { return programs(viewer).empty(); }));
}

// Both components with credentials already there end on the simple launch
// page (no sign-in): the viewer's credentials file, or the server's, which
// the helper reports; without either, sign-in is offered. The first run
// also holds a chunked download (the bar stays at 0 % without a length),
// installs with 400 bytes of output and answers the login screen's Wayland
// question with Return.
TEST(RoadWizard, BothOfferSignInUnlessCredentialsAreThere) {
  WIZARD_SANDBOX();
  PkgServer server;
  touch(viewerCredentials());
  std::ofstream("/etc/gdm3/custom.conf") << "[daemon]\n#WaylandEnable=false\n";
  setFake("dpkg.out", std::string(399, 'o') + "\n");
  setFake("dpkg.hold", "");
  {
    WizardProcess w(server.args("holdchunked"));
    ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
    ASSERT_TRUE(w.mui().click(w.el("initial.install")));
    ASSERT_TRUE(w.waitPage("download")) << w.diagnostics();
    ASSERT_TRUE(server.waitHeld());
    EXPECT_EQ("Downloading Zezuvuz Viewer...", w.text("download.text"));
    // Half the body has come, but without a length the bar says nothing.
    EXPECT_EQ("0%", w.mui().listitems(w.el("download.progress")));
    EXPECT_TRUE(w.screenshot("download-chunked"));
    server.release();

    ASSERT_TRUE(w.waitPage("install")) << w.diagnostics();
    ASSERT_TRUE(waitUntil([] { return records("dpkg").find("dpkg held") != std::string::npos; }));
    // 400 bytes: 65534 - 5898000 / 400 = 50789 of 65535.
    EXPECT_TRUE(progressReads(w, "install", "77%")) << w.mui().listitems(w.el("install.progress"));
    setFake("dpkg.release", "");

    // After the server's service start: the question, answered with the
    // default button (Yes).
    unsigned long box = w.waitBox();
    ASSERT_NE(0ul, box) << w.diagnostics();
    EXPECT_TRUE(w.screenshot("install-wayland-question", box));
    EXPECT_TRUE(w.answerBox(false));
    ASSERT_TRUE(w.waitPage("simpleLaunch")) << w.diagnostics();
    std::string conf = filetest::readFile("/etc/gdm3/custom.conf");
    EXPECT_EQ("[daemon]\nWaylandEnable=false\n", conf);
    EXPECT_EQ("[daemon]\n#WaylandEnable=false\n", filetest::readFile("/etc/gdm3/custom.conf.bak"));
    EXPECT_EQ(1, server.requests("/viewer.files/"));
    EXPECT_EQ(1, server.requests("/quz.files/"));
    // Viewer first, then the server.
    std::string dpkg = records("dpkg");
    EXPECT_TRUE(std::regex_search(dpkg, std::regex(std::string("-i \\S+/") + kViewerDeb +
                                                   "\n(.*\n)*0 ravazidedoraror -i \\S+/" +
                                                   kServerDeb + "\n")))
      << dpkg;
    EXPECT_EQ("0 ravazidedoraror startnostatus vuzozudor-x11-serviced\n", records("quzservice"));
  }

  // The server enrolled already (its credentials in root's store), the
  // viewer's file gone.
  fs::remove(viewerCredentials());
  fs::remove(roadtest::dir() + "/dpkg.hold");
  touch("/root/.ziz/config.d/vuzozudor-x11.d/CloudCredentials.bed");
  WizardProcess w(server.args("dir"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("simpleLaunch", 60000)) << w.page() << w.diagnostics();
  EXPECT_TRUE(w.waitLog("HaveCloudCredsSvr 1")) << w.diagnostics();
  w.requestClose();
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();

  // Neither: sign-in is offered.
  fs::remove("/root/.ziz/config.d/vuzozudor-x11.d/CloudCredentials.bed");
  WizardProcess plain(server.args("dir"));
  ASSERT_TRUE(plain.waitPage("initial")) << plain.diagnostics();
  ASSERT_TRUE(plain.mui().click(plain.el("initial.install")));
  ASSERT_TRUE(plain.waitPage("signInChoose", 60000)) << plain.page() << plain.diagnostics();
  EXPECT_TRUE(plain.waitLog("HaveCloudCredsSvr 0")) << plain.diagnostics();
}

// A first download that fails ends on the error page without starting the
// second (no file: no run directory either); "retry" goes back and clears
// the installer directory. Closing the window there ends the program after
// 100 ms, with status 1: the download failed.
TEST(RoadWizard, FailedDownloadRetryAndClose) {
  WIZARD_SANDBOX();
  PkgServer server;
  WizardProcess w(server.args("dir", "missing"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("error")) << w.diagnostics();
  EXPECT_EQ("Installation failed", w.text("error.text1"));
  EXPECT_EQ("HTTP status 404 (Not Found)", w.text("error.detail"));
  EXPECT_EQ("0", w.stateOf("error.cmdOutBtn", "shown"));
  EXPECT_EQ(1, server.requests("/viewer.files/"));
  EXPECT_EQ(0, server.requests("/quz.files/"));
  EXPECT_TRUE(runDirs().empty());
  EXPECT_TRUE(w.screenshot("error"));

  touch(std::string(kInstallerDir) + "/left/over");
  ASSERT_TRUE(w.mui().click(w.el("error.retry")));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  // Cleared on the disk worker, soon after the page.
  EXPECT_TRUE(waitUntil([] { return !fs::exists(kInstallerDir); }));
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("error")) << w.diagnostics();
  EXPECT_EQ(2, server.requests("/viewer.files/"));
  EXPECT_EQ(0, server.requests("/quz.files/"));

  w.requestClose();
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  EXPECT_EQ(1, w.exitCode()) << w.diagnostics();
  EXPECT_TRUE(w.findLog("Exit code 1: failed: download", nullptr, "SetupDlg")) << w.diagnostics();
  LogLine closed;
  ASSERT_TRUE(w.findLog("Dialog closed", &closed, "SetupDlg")) << w.diagnostics();
  EXPECT_GE(w.exitMs() - closed.ms, 100);
}

// "cancel" on the download page: the error page with the reason. On the
// install page, while dpkg runs, "cancel" is refused and the window's close
// waits: dpkg is never signalled and ends on its own, then the wizard ends
// as asked, with nothing started after dpkg and no package file left.
TEST(RoadWizard, CancelWhileDownloadingNotWhileDpkgRuns) {
  WIZARD_SANDBOX();
  PkgServer server;
  setFake("dpkg.hold", "");
  WizardProcess w(server.args("hold"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(server.waitHeld());
  ASSERT_TRUE(w.waitPage("download")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("download.cancel")));
  ASSERT_TRUE(w.waitPage("error")) << w.diagnostics();
  EXPECT_EQ("Download cancelled", w.text("error.detail"));
  EXPECT_EQ("0", w.stateOf("error.cmdOutBtn", "shown"));
  EXPECT_TRUE(w.screenshot("error-download-cancelled"));
  // The download is gone with its package: the rest of the body, sent now,
  // finds the connection closed, and no file was written.
  server.release();
  EXPECT_TRUE(server.waitClosed());
  EXPECT_TRUE(runDirs().empty());

  ASSERT_TRUE(w.mui().click(w.el("error.retry")));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("install")) << w.diagnostics();
  ASSERT_TRUE(waitUntil([] { return records("dpkg").find("dpkg held") != std::string::npos; }));
  EXPECT_TRUE(w.mui().waitFor([&] { return w.text("install.text") == "Installing Zezuvuz Viewer..."; }))
    << w.text("install.text");
  // No output yet: the bar sits at 6553 of 65535.
  EXPECT_EQ("9%", w.mui().listitems(w.el("install.progress")));
  EXPECT_EQ("0", w.stateOf("install.cancel", "enabled"));
  EXPECT_FALSE(w.mui().click(w.el("install.cancel")));
  EXPECT_EQ("The installation cannot be stopped now.", w.text("install.note"));
  EXPECT_TRUE(w.screenshot("install-nocancel"));

  w.requestClose();
  EXPECT_TRUE(w.mui().waitFor([&] {
    return w.text("install.note") == "The window will close as soon as the package is installed.";
  })) << w.text("install.note");
  EXPECT_TRUE(w.screenshot("install-closing"));
  EXPECT_FALSE(w.mui().click(w.el("install.cancel")));
  EXPECT_TRUE(w.running());
  EXPECT_FALSE(w.findLog("Dialog closed")) << w.diagnostics();

  setFake("dpkg.release", "");
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
  LogLine done, closed;
  ASSERT_TRUE(w.findLog("Install Zezuvuz Viewer done, rc 0", &done, "Pkg")) << w.diagnostics();
  ASSERT_TRUE(w.findLog("Dialog closed", &closed, "SetupDlg")) << w.diagnostics();
  EXPECT_LE(done.ms, closed.ms);
  // dpkg held, released and done with exit code 0: no signal (the fake
  // records one), its files in place, no second install and no service
  // start after it.
  EXPECT_TRUE(std::regex_match(
    records("dpkg"), std::regex(std::string("0 ravazidedoraror -i ") + kInstallerDir +
                                "/[0-9a-f]{16}/" + kViewerDeb + "\ndpkg held .*\n")))
    << records("dpkg");
  EXPECT_TRUE(fs::exists("/usr/bin/quzviewer"));
  EXPECT_EQ("", records("quzservice"));
  // The installed package's file went once installed, the other one with
  // the wizard.
  std::vector<std::string> dirs = runDirs();
  ASSERT_EQ(1u, dirs.size());
  EXPECT_TRUE(fs::is_empty(dirs[0])) << dirs[0];
}

// The elevated helpers of this sandbox (the program run with "-helper",
// not the elevation program that started it).
std::vector<ProcessInfo> helpers() { return findProcesses("^\\S+ -helper "); }

// Whatever ends the wizard while dpkg runs, dpkg runs to its end. dpkg is
// held, the wizard ended (SIGTERM as at a logout, SIGHUP as when the
// session goes, SIGKILL as from the out-of-memory killer, or its X server
// ended under it: signal 0), then dpkg is released and writes its lines as
// it does while it configures, with SIGPIPE at its default (a line written
// into a closed output would end it). In each case dpkg ends by itself with
// its exit code, writes every line, nothing signals it, the package is
// installed, and the helper, which logs the lines, leaves after it. One
// test per end (below), each in its own sandbox.
void dpkgOutlivesTheWizard(const char* endName, int endSignal) {
  PkgServer server;
  const std::vector<std::string> lines = {"Setting up ziz-viewer (1.0) ...",
                                          "Processing triggers for man-db (2.10.2-1) ..."};
  // The helper's standard error with "-_lppDebug=1": its root's directory.
  const std::string helperLog = "/tmp/.ziz-0/lppDebug.log";
  const struct {
    const char* name;
    int signal;
  } end = {endName, endSignal};
  {
    fs::remove("/usr/bin/quzviewer");
    fs::remove(roadtest::dir() + "/dpkg.release");
    fs::remove(roadtest::dir() + "/records/dpkg.log");
    fs::remove(helperLog);
    setFake("dpkg.hold", "");
    setFake("dpkg.out", "Unpacking ziz-viewer (1.0) ...\n");
    setFake("dpkg.after", lines[0] + "\n" + lines[1] + "\n");
    // The X server that ends is the case's own.
    std::unique_ptr<xtest::Xvfb> ownX;
    if (!end.signal)
      ownX = std::make_unique<xtest::Xvfb>(std::vector<std::string>{"-screen", "0", "1024x768x24"});
    std::vector<std::string> args = server.args("dir");
    args.push_back("-_lppDebug=1");
    auto w = std::make_unique<WizardProcess>(args, ZZ_PROGRAM_PATH, ownX ? ownX->name() : "");
    installViewerOnly(*w);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(w->waitPage("install")) << w->diagnostics();
    ASSERT_TRUE(waitUntil([] { return records("dpkg").find("dpkg held") != std::string::npos; }))
      << w->diagnostics();
    ASSERT_EQ(1u, helpers().size());
    const pid_t helper = helpers()[0].pid;

    if (end.signal)
      kill(w->pid(), end.signal);
    else
      ownX.reset();
    ASSERT_TRUE(w->waitExit()) << w->diagnostics();
    const int64_t wizardEnded = w->exitMs();
    // The signals the program catches end it through its own exit (0: no
    // step failed), the signal logged, not by the signal's default end.
    if (end.signal == SIGTERM || end.signal == SIGHUP) {
      EXPECT_EQ(0, w->exitCode()) << w->diagnostics();
      EXPECT_TRUE(w->findLog(std::string("Got signal ") + end.name)) << w->diagnostics();
    }
    // The helper waits for dpkg.
    std::vector<ProcessInfo> waiting = helpers();
    EXPECT_TRUE(std::any_of(waiting.begin(), waiting.end(),
                            [&](const ProcessInfo& p) { return p.pid == helper; }))
      << "the helper left with the wizard";
    setFake("dpkg.release", "");
    ASSERT_TRUE(waitUntil([] {
      return helpers().empty() && programs("^/bin/bash /usr/bin/dpkg ").empty();
    })) << records("dpkg");

    std::string dpkg = records("dpkg");
    EXPECT_NE(std::string::npos, dpkg.find("dpkg sigpipe default\n")) << dpkg;
    int written = 0;
    for (const std::string& l : lines)
      written += dpkg.find("dpkg wrote " + l + "\n") != std::string::npos;
    EXPECT_EQ(2, written) << dpkg;
    std::smatch ended;
    ASSERT_TRUE(std::regex_search(dpkg, ended, std::regex("dpkg ended (\\d+) (\\d+) parent (\\w+)")))
      << dpkg;
    EXPECT_EQ("0", ended[1].str());
    EXPECT_EQ("alive", ended[3].str()) << "the helper left before dpkg";
    EXPECT_EQ(std::string::npos, dpkg.find(" got SIG")) << dpkg;
    EXPECT_TRUE(fs::exists("/usr/bin/quzviewer"));
    const int64_t dpkgEnded = std::stoll(ended[2].str());
    EXPECT_GT(dpkgEnded, wizardEnded);

    // The helper read and logged dpkg's lines, then left after dpkg.
    LogLine gone, leaving;
    std::vector<std::string> logged;
    for (const LogLine& l : readLogLines(helperLog)) {
      if (l.source != "AdminHelper") continue;
      if (l.text.find("The wizard has gone") == 0) gone = l;
      if (l.text.find("has ended with exit code") != std::string::npos) leaving = l;
      if (l.text.rfind("/usr/bin/dpkg: ", 0) == 0) logged.push_back(l.text.substr(15));
    }
    EXPECT_EQ("The wizard has gone: /usr/bin/dpkg runs on to its end", gone.text)
      << filetest::readFile(helperLog);
    EXPECT_EQ("/usr/bin/dpkg has ended with exit code 0: leaving", leaving.text)
      << filetest::readFile(helperLog);
    EXPECT_EQ(lines, logged) << filetest::readFile(helperLog);
    EXPECT_GE(leaving.ms, dpkgEnded);
    std::cout << end.name << ": dpkg exit code " << ended[1] << ", wrote " << written
              << " lines after the end (" << lines[0] << " / " << lines[1]
              << "); the helper left " << leaving.ms - dpkgEnded
              << " ms after dpkg's end, the wizard had ended " << dpkgEnded - wizardEnded
              << " ms before it" << std::endl;
    w.reset();
  }
}

TEST(RoadWizard, DpkgRunsToItsEndAfterSigterm) {
  WIZARD_SANDBOX();
  dpkgOutlivesTheWizard("SIGTERM", SIGTERM);
}
TEST(RoadWizard, DpkgRunsToItsEndAfterSighup) {
  WIZARD_SANDBOX();
  dpkgOutlivesTheWizard("SIGHUP", SIGHUP);
}
TEST(RoadWizard, DpkgRunsToItsEndAfterSigkill) {
  WIZARD_SANDBOX();
  dpkgOutlivesTheWizard("SIGKILL", SIGKILL);
}
TEST(RoadWizard, DpkgRunsToItsEndAfterTheXServerEnded) {
  WIZARD_SANDBOX();
  dpkgOutlivesTheWizard("X server ended", 0);
}

// The X server ends while the disk holds a package's save (a tracer keeps
// every fsync of the program 3 s): the save is given up and its file
// removed before the program ends, within the exit's bounded waits. No
// package file, whole or part, is left in the installer directory.
TEST(RoadWizard, XServerEndedDuringASaveLeavesNoPackageFile) {
  WIZARD_SANDBOX();
  PkgServer server;
  auto packageFiles = [] { return packageFilesBelow(kInstallerDir); };
  auto ownX = std::make_unique<xtest::Xvfb>(std::vector<std::string>{"-screen", "0", "1024x768x24"});
  std::vector<std::string> tracer =
    tracerCommand("/dev/null", {"-e", "trace=fsync", "-e", "inject=fsync:delay_enter=3000000"});
  WizardProcess w(server.args("dir"), ZZ_PROGRAM_PATH, ownX->name(), tracer);
  installViewerOnly(w);
  if (HasFatalFailure()) return;
  // The save has made its file; its fsync is held.
  ASSERT_TRUE(waitUntil([&] { return !packageFiles().empty(); }, 60000)) << w.diagnostics();
  ASSERT_FALSE(w.findLog("Installing ")) << w.diagnostics();
  ownX.reset();
  ASSERT_TRUE(w.waitExit(60000)) << w.diagnostics();
  EXPECT_EQ(1, w.exitCode()) << w.diagnostics();
  EXPECT_TRUE(w.findLog("X connection lost")) << w.diagnostics();
  EXPECT_EQ(std::vector<std::string>(), packageFiles());
}

// A close asked while dpkg runs waits for it; when dpkg then fails the
// close is given up: the error page with the failure and dpkg's output,
// nothing more is installed, and the program, ended from there (its window
// closed, or SIGTERM), exits with a non-zero code.
TEST(RoadWizard, CloseThatWaitedGivesWayToAFailedInstall) {
  WIZARD_SANDBOX();
  PkgServer server;
  setFake("dpkg.hold", "");
  setFake("dpkg.out", "dpkg: error processing archive @FILE@ (--install):\n");
  setFake("dpkg.exit", "1");
  for (bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "ended by SIGTERM" : "window closed");
    fs::remove(roadtest::dir() + "/dpkg.release");
    fs::remove(roadtest::dir() + "/records/dpkg.log");
    WizardProcess w(server.args("dir"));
    ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
    ASSERT_TRUE(w.mui().click(w.el("initial.install")));
    ASSERT_TRUE(w.waitPage("install")) << w.diagnostics();
    ASSERT_TRUE(waitUntil([] { return records("dpkg").find("dpkg held") != std::string::npos; }));
    w.requestClose();
    EXPECT_TRUE(w.mui().waitFor([&] {
      return w.text("install.note") == "The window will close as soon as the package is installed.";
    })) << w.text("install.note");

    setFake("dpkg.release", "");
    ASSERT_TRUE(w.waitPage("error")) << w.diagnostics();
    EXPECT_TRUE(w.running());
    EXPECT_EQ("Error code: 1", w.text("error.detail"));
    EXPECT_EQ("1", w.stateOf("error.cmdOutBtn", "shown"));
    EXPECT_FALSE(w.findLog("Dialog closed")) << w.diagnostics();
    EXPECT_TRUE(w.waitLog("Not closing: installing Zezuvuz Viewer failed", 20000, "SetupDlg"))
      << w.diagnostics();
    // The viewer's dpkg only: no server package, no service start.
    std::string dpkg = records("dpkg");
    EXPECT_TRUE(std::regex_match(dpkg, std::regex(std::string("0 ravazidedoraror -i \\S+/") +
                                                  kViewerDeb + "\ndpkg held .*\n")))
      << dpkg;
    EXPECT_EQ("", records("quzservice"));

    if (bySignal)
      kill(w.pid(), SIGTERM);
    else
      w.requestClose();
    ASSERT_TRUE(w.waitExit()) << w.diagnostics();
    EXPECT_EQ(1, w.exitCode()) << w.diagnostics();
  }
}

// The elevation prompt dismissed: "Elevating..." while it is up, then the
// error page.
TEST(RoadWizard, ElevationDismissed) {
  WIZARD_SANDBOX();
  PkgServer server;
  roadtest::setMode("hold");
  setFake("pkexec.then", "dismiss");
  WizardProcess w(server.args("dir"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("install")) << w.diagnostics();
  EXPECT_TRUE(w.mui().waitFor([&] { return w.text("install.text") == "Elevating..."; }))
    << w.text("install.text");
  EXPECT_TRUE(w.screenshot("install-elevating"));
  ASSERT_TRUE(waitUntil([] { return !roadtest::pkexecCalls().empty(); }));
  roadtest::release();
  ASSERT_TRUE(w.waitPage("error")) << w.diagnostics();
  EXPECT_EQ("Elevation failed", w.text("error.detail"));
  EXPECT_EQ("", records("dpkg"));
}

// A failed step (the download, the elevation) ends the program with status
// 1, however it then ends (its window closed on the error page, SIGTERM),
// until a later try of that step succeeds. A dismissed elevation prompt is
// the user's choice: status 0, as after a later success.
TEST(RoadWizard, ExitStatusTellsOfAFailedStepUntilItSucceeds) {
  WIZARD_SANDBOX();
  PkgServer server;
  touch(viewerCredentials());  // no sign-in: the installation ends on simpleLaunch
  const std::string pkgs = roadtest::dir() + "/served/pkgs";
  const struct {
    const char* name;
    bool downloadFails;  // the first download finds nothing (404)
    const char* elevation;  // the fake elevation's mode
    const char* retried;  // after "retry", its mode (all served again); null: no retry
    bool bySignal;  // ended by SIGTERM, else the window closed
    int exitCode;
  } cases[] = {
    {"download failed, SIGTERM", true, "run", nullptr, true, 1},
    {"download failed, the next succeeded, closed at the prompt", true, "hold", "hold", false, 0},
    {"elevation failed", false, "fail", nullptr, false, 1},
    {"elevation failed, SIGTERM", false, "fail", nullptr, true, 1},
    {"elevation failed, the next succeeded", false, "fail", "run", false, 0},
    {"prompt dismissed", false, "dismiss", nullptr, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"pkexec.args", "pkexec.pid", "pkexec.release"})
      fs::remove(roadtest::dir() + "/" + f);
    roadtest::setMode(c.elevation);
    if (c.downloadFails) fs::rename(pkgs, pkgs + ".away");
    WizardProcess w(server.args("dir"));
    ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
    ASSERT_TRUE(w.mui().click(w.el("initial.install")));
    ASSERT_TRUE(w.waitPage("error", 60000)) << w.page() << w.diagnostics();
    EXPECT_EQ(c.downloadFails ? "HTTP status 404 (Not Found)" : "Elevation failed",
              w.text("error.detail"));
    if (c.downloadFails) fs::rename(pkgs + ".away", pkgs);
    if (c.retried) {
      roadtest::setMode(c.retried);
      ASSERT_TRUE(w.mui().click(w.el("error.retry")));
      ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
      ASSERT_TRUE(w.mui().click(w.el("initial.install")));
      if (std::string(c.retried) == "hold") {
        // Downloaded; the elevation prompt is up.
        ASSERT_TRUE(w.waitPage("install", 60000)) << w.page() << w.diagnostics();
        ASSERT_TRUE(waitUntil([] { return !roadtest::pkexecCalls().empty(); }));
      } else {
        ASSERT_TRUE(w.waitPage("simpleLaunch", 60000)) << w.page() << w.diagnostics();
      }
    }
    if (c.bySignal)
      kill(w.pid(), SIGTERM);
    else
      w.requestClose();
    ASSERT_TRUE(w.waitExit()) << w.diagnostics();
    EXPECT_EQ(c.exitCode, w.exitCode()) << w.diagnostics();
  }
}

// dpkg fails on the second package: the error code, and "cmdOutBtn" shows
// the output of every command run, in order. "retry" then installs again
// from the same run directory.
TEST(RoadWizard, InstallFailureShowsAllOutputThenRetrySucceeds) {
  WIZARD_SANDBOX();
  PkgServer server;
  touch(viewerCredentials());
  setFake("dpkg.out", "unpacking @FILE@\n");
  for (const char* arch : {"ARM", "ARM64"})
    setFake(std::string("dpkg.exit.ZIZ-Server-Latest-Linux-") + arch + ".deb", "1");
  WizardProcess w(server.args("dir"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("error")) << w.diagnostics();
  EXPECT_EQ("Error code: 1", w.text("error.detail"));
  EXPECT_EQ("1", w.stateOf("error.cmdOutBtn", "shown"));
  EXPECT_TRUE(w.screenshot("error-install-failed"));

  // The box runs modally inside the click: its reply comes once it is gone.
  ASSERT_TRUE(w.mui().send("click " + w.el("error.cmdOutBtn")));
  unsigned long box = w.waitBox();
  ASSERT_NE(0ul, box) << w.diagnostics();
  EXPECT_NE(std::string::npos, w.windowName(box).find("Install command output"))
    << w.windowName(box);
  EXPECT_TRUE(w.screenshot("error-cmdout", box));
  // 1200 by 800 eighths of a millimetre (the wizard's 1020 by 720 are
  // 510 by 360 pixels at the defaults).
  EXPECT_EQ((std::pair<int, int>(600, 400)), w.windowSize(box));
  EXPECT_TRUE(w.answerBox(false));
  EXPECT_EQ(std::vector<std::string>{"1"}, w.mui().reply());
  std::string shown = plainText(w.mui().state("messagebox.main.frame.info.output.text")["label"]);
  EXPECT_TRUE(std::regex_match(shown, std::regex(std::string("unpacking ") + kViewerDeb +
                                                 "\nunpacking " + kServerDeb + "\n?")))
    << shown;

  std::vector<std::string> dirs = runDirs();
  ASSERT_EQ(1u, dirs.size());
  ASSERT_TRUE(w.mui().click(w.el("error.retry")));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  // Cleared on the disk worker, soon after the page.
  EXPECT_TRUE(waitUntil([] { return !fs::exists(kInstallerDir); }));
  for (const char* arch : {"ARM", "ARM64"})
    fs::remove(roadtest::dir() + "/dpkg.exit.ZIZ-Server-Latest-Linux-" + arch + ".deb");
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("simpleLaunch", 60000)) << w.page() << w.diagnostics();
  EXPECT_EQ(dirs, runDirs());
  // Four installs, all from that directory.
  std::string dpkg = records("dpkg");
  std::regex fromDir("-i " + dirs[0] + "/");
  EXPECT_EQ(4, std::distance(std::sregex_iterator(dpkg.begin(), dpkg.end(), fromDir),
                             std::sregex_iterator()))
    << dpkg;
}

// A button whose transition throws (here "back", when the installer
// directory cannot be removed) ends on the error page with the failure
// instead of ending the program; once the obstacle is gone "retry" works.
TEST(RoadWizard, FailingBackShowsTheErrorAndTheProgramGoesOn) {
  WIZARD_SANDBOX();
  PkgServer server;
  WizardProcess w(server.args("dir"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.choosePkg")));
  ASSERT_TRUE(w.waitPage("choosePkg")) << w.diagnostics();
  // A directory whose content cannot be removed.
  std::string stuck = std::string(kInstallerDir) + "/stuck";
  touch(stuck + "/file");
  fs::permissions(stuck, fs::perms::owner_read | fs::perms::owner_exec);
  ASSERT_TRUE(w.mui().click(w.el("choosePkg.back")));
  ASSERT_TRUE(w.waitPage("error")) << w.diagnostics();
  std::string detail = w.text("error.detail");
  EXPECT_NE(std::string::npos, detail.find(std::string("rmDir(") + kInstallerDir)) << detail;
  EXPECT_TRUE(w.screenshot("error-back-failed"));
  EXPECT_TRUE(w.running());
  LogLine logged;
  EXPECT_TRUE(w.waitLog("rmDir(") && w.findLog("rmDir(", &logged)) << w.diagnostics();

  fs::permissions(stuck, fs::perms::owner_all);
  fs::remove_all(kInstallerDir);
  ASSERT_TRUE(w.mui().click(w.el("error.retry")));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  EXPECT_TRUE(w.running());
}

// "cancel" while the elevation prompt is up ends the elevation program at
// once (its prompt with it): answering the prompt afterwards is no longer
// possible, and nothing runs as root; the error page stays. The next try
// elevates again and installs (declining the Wayland question).
TEST(RoadWizard, CancelWhileElevatingThenRetry) {
  WIZARD_SANDBOX();
  PkgServer server;
  touch(viewerCredentials());
  roadtest::setMode("hold");
  WizardProcess w(server.args("dir"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("install")) << w.diagnostics();
  std::string pidFile = roadtest::dir() + "/pkexec.pid";
  ASSERT_TRUE(waitUntil([&] { return !filetest::readFile(pidFile).empty(); }));
  pid_t elevation = (pid_t)std::stol(filetest::readFile(pidFile));
  std::string proc = "/proc/" + std::to_string(elevation);
  ASSERT_TRUE(fs::exists(proc));
  ASSERT_TRUE(w.mui().click(w.el("install.cancel")));
  ASSERT_TRUE(w.waitPage("error")) << w.diagnostics();
  EXPECT_EQ("Installation cancelled", w.text("error.detail"));

  // Gone (and reaped), without an answer.
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(proc); })) << w.diagnostics();
  EXPECT_TRUE(w.waitLog("Ended the elevation program")) << w.diagnostics();
  roadtest::setMode("run");
  roadtest::release();
  w.mui().cmd("version");
  EXPECT_TRUE(w.running());
  EXPECT_TRUE(findProcesses(" -helper").empty());
  EXPECT_FALSE(fs::exists(roadtest::dir() + "/pkexec.ended"));
  EXPECT_TRUE(w.onPage("error")) << w.page();
  EXPECT_EQ("Installation cancelled", w.text("error.detail"));
  EXPECT_EQ("", records("dpkg"));
  fs::remove(roadtest::dir() + "/pkexec.release");

  // This time the Wayland question is answered with the other button (No):
  // the file stays as it is.
  std::ofstream("/etc/gdm/custom.conf") << "#  WaylandEnable=false\n";
  ASSERT_TRUE(w.mui().click(w.el("error.retry")));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_NE(0ul, w.waitBox(60000)) << w.page() << w.diagnostics();
  EXPECT_TRUE(w.answerBox(true));
  ASSERT_TRUE(w.waitPage("simpleLaunch", 60000)) << w.page() << w.diagnostics();
  EXPECT_EQ(2u, roadtest::pkexecCalls().size());
  EXPECT_EQ("#  WaylandEnable=false\n", filetest::readFile("/etc/gdm/custom.conf"));
  EXPECT_FALSE(fs::exists("/etc/gdm/custom.conf.bak"));
}

// "launch" on the last page activated twice: by two clicks through the
// automation socket in a row (the second is refused), and by a real double
// click on the button. Each run launches the viewer once and exits with 0.
TEST(RoadWizard, LaunchActivatedTwiceLaunchesOnce) {
  WIZARD_SANDBOX();
  PkgServer server;
  for (bool realClick : {false, true}) {
    SCOPED_TRACE(realClick ? "double click" : "two automation clicks");
    fs::remove(roadtest::dir() + "/records/quzviewer.log");
    WizardProcess w(server.args("dir"));
    installViewerOnly(w);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(w.waitPage("simpleLaunch", 60000)) << w.page() << w.diagnostics();
    if (realClick) {
      // The middle of the button: of its blue face's pixels below the
      // banner (which has that blue too).
      std::string banner = w.mui().state("SetupDlg.quzconnectbanner")["size"];
      int top = atoi(banner.substr(banner.find(',') + 1).c_str());
      ASSERT_GT(top, 0) << banner;
      xtest::Screenshot shot = xtest::screenshot(w.window(), "road-simpleLaunch-doubleclick");
      const xtest::Rgb blue{0x1f, 0x6f, 0xd6};
      long sx = 0, sy = 0, n = 0;
      for (int y = top; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++)
          if (xtest::sameColour(shot.at(x, y), blue)) sx += x, sy += y, n++;
      ASSERT_GT(n, 100) << shot.path;
      ASSERT_TRUE(w.doubleClick((int)(sx / n), (int)(sy / n)));
    } else {
      std::string ref = w.el("simpleLaunch.launch");
      ASSERT_TRUE(w.mui().send("click " + ref));
      ASSERT_TRUE(w.mui().send("click " + ref));
      EXPECT_EQ(std::vector<std::string>{"1"}, w.mui().reply());
      EXPECT_EQ(std::vector<std::string>{"0"}, w.mui().reply());
    }
    ASSERT_TRUE(w.waitExit()) << w.diagnostics();
    EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
    EXPECT_EQ(1, w.logCount("Launching")) << w.diagnostics();
    // One start of the viewer: one record line each.
    ASSERT_TRUE(waitUntil([] { return !records("quzviewer").empty(); }));
    EXPECT_EQ(1, desktopStarts("quzviewer")) << records("quzviewer");
  }
}

} // namespace
