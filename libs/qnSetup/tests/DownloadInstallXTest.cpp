// The download and install pages in the wizard on X: the packages come
// from the scripted HTTPS server (testdata/http/http_server.py over the
// test PKI, trusted through "_CertsPem"), whose /hold/ targets send half a
// file and wait for the test; the install commands go to a stand-in helper
// on the other end of a socket pair, which records them and answers with
// output and exit codes. What the pages show is read as the automation
// server reads it (the bar's item dump) and as the bar's value.

#include <gtest/gtest.h>

#include "zudadu/base/io/DiskWorker.h"
#include "libs/qnSetup/tests/WizardXFixture.h"

#include "libs/qnSetup/BodySaver.h"
#include "libs/qnSetup/Download.h"
#include "libs/qnSetup/DownloadPage.h"
#include "libs/qnSetup/InstallPage.h"
#include "libs/qnSetup/Pkg.h"
#include "libs/qnSetup/QnSetupTestSeam.h"
#include "zudadu/base/http/native/NativeHttpRequest.h"
#include "zudadu/base/http/native/tests/HttpTestUtil.h"
#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/io/MsgIpc.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/tests/TestFeaturesUtil.h"
#include "zudadu/libs/muimisc/ProgressBar.h"
#include "zudadu/uilibs/mui/MuText.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <fstream>
#include <string>
#include <vector>

namespace {

using wizardx::runUntil;
using wizardx::WizardX;

// The elevated helper's part of the protocol, played by the test: records
// every "RunCmd" (arguments joined by spaces) and "RunCmdCancel".
class FakeHelper : public io::MsgIpc::Reader, public io::MsgIpc::Callback {
public:
  // Connects the wizard's helper client to this peer.
  explicit FakeHelper(qnSetup::AdminHelperClient* client) : ipc(this, "FakeHelper", false, false) {
    int sv[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
    ipc.addReader("RunCmd", this);
    ipc.addReader("RunCmdCancel", this);
    ipc.accept(new io::FdIo(sv[1], true));
    client->launched(os::IoHolder(new io::FdIo(sv[0], true)));
  }
  ~FakeHelper() override { ipc.removeReader(this); }

  bool readMsg(const char* name, rdr::InStream* in, io::MsgIpc*) override {
    if (!strcmp(name, "RunCmdCancel")) {
      cancels++;
      return true;
    }
    int n = in->readU8();
    std::string line;
    for (int i = 0; i < n; i++) line += std::string(i ? " " : "") + in->readString(1024).c_str();
    commands.push_back(line);
    return true;
  }
  void msgIpcClosed(io::MsgIpc*) override {}

  // "RunCmdOutput" messages of at most 4096 bytes each.
  void output(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 4096) {
      size_t n = std::min<size_t>(4096, bytes.size() - at);
      rdr::FramedOutStream* out = ipc.writeMsg("RunCmdOutput");
      out->writeU16((uint16_t)n);
      out->writeBytes(bytes.data() + at, (int)n);
      out->endMsg();
    }
  }
  void exited(int code) {
    rdr::FramedOutStream* out = ipc.writeMsg("RunCmdResult");
    out->writeU8(1);
    out->writeU32((uint32_t)code);
    out->endMsg();
  }

  io::MsgIpc ipc;
  std::vector<std::string> commands;
  int cancels = 0;
};

class DownloadInstallX : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"ZIZ-Viewer.deb", "ZIZ-Server.deb"})
      std::ofstream(served.path() + "/" + name) << std::string(300000, name[4]);
    server = httptest::startHttpServer(true, {"--dir", served.path()});
    ASSERT_TRUE(featuretest::setEnabled(true));
    config()->set("_CertsPem", ssltest::pkiPath("root.pem").c_str(), 10);
    // The install command does not depend on this machine's tools, and no
    // real helper is ever started: the tests connect their own first.
    qnSetup::testseam::setToolLookup([](const char* path) { return !strcmp(path, "/usr/bin/dpkg"); });
    qnSetup::testseam::setHelperProgram("/bin/false");
  }
  void TearDown() override {
    w.finish();
    for (const char* p : {"_VwrUri", "_SvrUri"}) config()->find(p)->unsetParam(30);
    config()->set("_CertsPem", "", 10);
    qnSetup::testseam::setToolLookup(nullptr);
    qnSetup::testseam::setHelperProgram(nullptr);
    qnSetup::Download::setStallMsForTest(0);
    qnSetup::Download::setFirstByteMsForTest(0);
    qnSetup::BodySaver::setDiskWaitsForTest(0, 0);
    plat::setTestFeaturesDirs(nullptr);
    plat::resetTestFeaturesForTest();
  }
  static plat::Configuration* config() { return plat::Configuration::global(); }

  // The packages' addresses: paths on the server.
  void serve(const std::string& viewer, const std::string& server) {
    std::string base = "https://localhost:" + std::to_string(this->server->port);
    ASSERT_TRUE(config()->set("_VwrUri", (base + viewer).c_str(), 30));
    ASSERT_TRUE(config()->set("_SvrUri", (base + server).c_str(), 30));
  }
  // The same over plain HTTP, where what is measured is not TLS in a
  // sanitizer build.
  void servePlain(const std::string& viewer, const std::string& server) {
    plain = httptest::startHttpServer(false, {"--dir", served.path()});
    ASSERT_GT(plain->port, 0);
    std::string base = "http://localhost:" + std::to_string(plain->port);
    ASSERT_TRUE(config()->set("_VwrUri", (base + viewer).c_str(), 30));
    ASSERT_TRUE(config()->set("_SvrUri", (base + server).c_str(), 30));
  }
  // The rest of a held file goes out.
  void release(const std::string& name) { std::ofstream(served.path() + "/" + name + ".go"); }
  bool held(const std::string& name) {
    return runUntil([&] { return httptest::countLines(*server, "HELD " + name) == 1; });
  }
  int requests(const std::string& target) {
    return httptest::countLines(*server, "REQUEST GET " + target);
  }

  // The plain text (paths in texts are marked up to break after a "/").
  std::string text(const char* path) {
    auto* t = w.get<mui::MuText>(path);
    return t ? wizardx::plainText(t) : "";
  }
  muimisc::ProgressBar* bar(const char* page) {
    return w.get<muimisc::ProgressBar>((std::string(page) + ".progress").c_str());
  }
  std::string dump(const char* page) { return bar(page)->itemsDump().get(); }
  bool textIs(const char* path, const std::string& want) {
    return runUntil([&] { return w.find(path) && text(path) == want; });
  }

  // Both packages served whole, the wizard started with its helper played
  // by a FakeHelper and "install" pressed; returns that helper once the
  // first package's install command has come (null when it did not).
  FakeHelper* startInstalling() {
    serve("/dir/ZIZ-Viewer.deb", "/dir/ZIZ-Server.deb");
    qnSetup::SetupDlg& dlg = w.start();
    fakeHelper = std::make_unique<FakeHelper>(dlg.helper());
    if (!w.press("initial.install") || !w.showing("install")) return nullptr;
    if (!runUntil([&] { return fakeHelper->commands.size() == 1; })) return nullptr;
    return fakeHelper.get();
  }

  filetest::TempDir served{"qnx-served-"};
  std::unique_ptr<ssltest::PeerProcess> server, plain;
  WizardX w;
  std::unique_ptr<FakeHelper> fakeHelper;
};

std::string downloadDir() { return qnSetup::ErrorPage::downloadDir().get(); }

// size bytes of a pattern whose period is a prime: no slice starts alike.
std::string patterned(size_t size) {
  std::string unit(65521, '\0');
  for (size_t i = 0; i < unit.size(); i++) unit[i] = (char)((i * 7 + 3) & 255);
  std::string out;
  out.reserve(size);
  while (out.size() < size) out.append(unit, 0, std::min(unit.size(), size - out.size()));
  return out;
}

// The file's bytes compared without printing them.
void expectFile(const std::string& path, const std::string& want) {
  std::string saved(want.size() + 1, '\0');
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_TRUE(f) << path;
  size_t n = fread(&saved[0], 1, saved.size(), f);
  fclose(f);
  EXPECT_EQ(want.size(), n);
  saved.resize(n);
  EXPECT_TRUE(saved == want);
}

// A window manager's close (WM_DELETE_WINDOW from another client);
// returns once the wizard has handled it.
void requestClose(WizardX& w) {
  Display* c = xtest::client();
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w.window();
  ev.xclient.message_type = XInternAtom(c, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(c, "WM_DELETE_WINDOW", False);
  XSendEvent(c, w.window(), False, 0, &ev);
  XSync(c, False);
  // Sent before the round trip's reply: in the wizard's queue now.
  XSync(txtest::dpy(), False);
  wizardx::turn();
}

TEST_F(DownloadInstallX, BarFollowsBytesNotResetBetweenPackagesUnknownLengthStaysEmpty) {
  serve("/holdchunked/ZIZ-Viewer.deb", "/hold/ZIZ-Server.deb");
  qnSetup::SetupDlg& dlg = w.start();
  FakeHelper helper(dlg.helper());
  ASSERT_TRUE(w.press("initial.install"));
  ASSERT_TRUE(w.showing("download"));
  EXPECT_EQ("Downloading Zezuvuz Viewer...", text("download.text"));
  EXPECT_TRUE(w.get<mui::MuText>("download.text")->isVisible());
  EXPECT_EQ("0%", dump("download"));

  // A chunked body has no length: half of it there, progress reports
  // come every second and the bar stays empty.
  ASSERT_TRUE(held("ZIZ-Viewer.deb"));
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  runUntil([&] {
    EXPECT_EQ(0, bar("download")->value());
    return std::chrono::steady_clock::now() > until;
  });
  EXPECT_EQ("0%", dump("download"));
  EXPECT_EQ(0, requests("/hold/ZIZ-Server.deb"));

  // Done: the end report fills it, and it stays full until the next
  // package's first report.
  release("ZIZ-Viewer.deb");
  ASSERT_TRUE(textIs("download.text", "Downloading Zezuvuz Server..."));
  EXPECT_EQ(65535, bar("download")->value());
  EXPECT_EQ("100%", dump("download"));

  // With a length: half of the bytes, half of the bar.
  ASSERT_TRUE(held("ZIZ-Server.deb"));
  ASSERT_TRUE(runUntil([&] { return dump("download") == "50%"; }))
    << dump("download");
  EXPECT_EQ(32768, bar("download")->value());
  EXPECT_EQ("download", w.pageId());
  w.pageShot("download");
  EXPECT_FALSE(dlg.installPage());

  release("ZIZ-Server.deb");
  ASSERT_TRUE(w.showing("install"));
  ASSERT_TRUE(runUntil([&] { return helper.commands.size() == 1; }));
  EXPECT_EQ("/usr/bin/dpkg -i " + downloadDir() + "/ZIZ-Viewer.deb", helper.commands[0]);
  EXPECT_EQ(std::string(300000, 'V'), filetest::readFile(downloadDir() + "/ZIZ-Viewer.deb"));
  EXPECT_EQ(std::string(300000, 'S'), filetest::readFile(downloadDir() + "/ZIZ-Server.deb"));
}

TEST_F(DownloadInstallX, BarFollowsInstallOutputAndFailureKeepsAllOutputInOrder) {
  FakeHelper* installing = startInstalling();
  ASSERT_TRUE(installing);
  FakeHelper& helper = *installing;
  qnSetup::SetupDlg& dlg = *w.dlg();
  EXPECT_EQ("Installing Zezuvuz Viewer...", text("install.text"));
  // No output yet: a tenth.
  EXPECT_EQ(6553, bar("install")->value());
  EXPECT_EQ("9%", dump("install"));
  EXPECT_TRUE(dlg.installPage()->isBusy());

  // The output so far in bytes, the bar's value and what automation reads.
  struct Row {
    int count;
    uint16_t value;
    const char* dump;
  } rows[] = {
    {1, 6700, "10%"},     {100, 21298, "32%"}, {199, 35896, "54%"},
    {200, 36044, "54%"},  {400, 50789, "77%"}, {10000, 64945, "99%"},
  };
  std::string viewerOut;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.count);
    std::string more;
    for (int i = (int)viewerOut.size(); i < r.count; i++) more += (char)('a' + i % 26);
    helper.output(more);
    viewerOut += more;
    EXPECT_TRUE(runUntil([&] { return bar("install")->value() == r.value; }))
      << bar("install")->value();
    EXPECT_EQ(r.dump, dump("install"));
    if (r.count == 400) w.pageShot("install");
  }

  // The next package starts at a tenth again, with its own count.
  helper.exited(0);
  ASSERT_TRUE(textIs("install.text", "Installing Zezuvuz Server..."));
  ASSERT_TRUE(runUntil([&] { return helper.commands.size() == 2; }));
  EXPECT_EQ("/usr/bin/dpkg -i " + downloadDir() + "/ZIZ-Server.deb", helper.commands[1]);
  EXPECT_EQ(6553, bar("install")->value());
  std::string serverOut =
    "Selecting previously unselected package ziz-server.\n"
    "dpkg: error processing archive ZIZ-Server.deb (--install):\n"
    " new ziz-server package pre-installation script subprocess returned error exit status 1\n";
  helper.output(serverOut);
  ASSERT_TRUE(runUntil([&] { return bar("install")->value() == qnSetup::installBarValue((int)serverOut.size()); }));
  helper.exited(1);

  ASSERT_TRUE(w.showing("error"));
  EXPECT_NE(std::string::npos, text("error.text1").find("Installation failed"));
  EXPECT_NE(std::string::npos, text("error.detail").find("Error code: 1")) << text("error.detail");
  ASSERT_TRUE(dlg.errorPage()->cmdOutput());
  EXPECT_EQ(viewerOut + serverOut, dlg.errorPage()->cmdOutput());
  EXPECT_TRUE(w.find("error.cmdOutBtn")->isShown());
  EXPECT_EQ(nullptr, dlg.installPage());
  EXPECT_TRUE(dlg.packages().empty());
  EXPECT_TRUE(dlg.closeRequested(dlg.dialog()));
}

TEST_F(DownloadInstallX, FailedFirstDownloadEndsTheRoadWithoutTheSecond) {
  serve("/dir/none.deb", "/dir/ZIZ-Server.deb");
  qnSetup::SetupDlg& dlg = w.start();
  ASSERT_TRUE(w.press("initial.install"));
  ASSERT_TRUE(w.showing("error"));
  EXPECT_NE(std::string::npos, text("error.text1").find("Installation failed"));
  EXPECT_NE(std::string::npos, text("error.detail").find("HTTP status 404 (Not Found)"))
    << text("error.detail");
  EXPECT_FALSE(w.find("error.cmdOutBtn")->isShown());
  EXPECT_EQ(1, requests("/dir/none.deb"));
  EXPECT_EQ(0, requests("/dir/ZIZ-Server.deb"));
  EXPECT_EQ(nullptr, dlg.downloadPage());
  EXPECT_EQ(nullptr, dlg.installPage());
  EXPECT_TRUE(dlg.packages().empty());
  // The loop turns on: the second package was never asked for.
  wizardx::runFor(300);
  EXPECT_EQ(0, requests("/dir/ZIZ-Server.deb"));
  EXPECT_EQ("error", w.pageId());
}

TEST_F(DownloadInstallX, CancelWhileDownloading) {
  serve("/hold/ZIZ-Viewer.deb", "/dir/ZIZ-Server.deb");
  qnSetup::SetupDlg& dlg = w.start();
  ASSERT_TRUE(w.press("initial.install"));
  ASSERT_TRUE(w.showing("download"));
  ASSERT_TRUE(held("ZIZ-Viewer.deb"));
  ASSERT_TRUE(w.press("download.cancel"));
  ASSERT_TRUE(w.showing("error"));
  EXPECT_NE(std::string::npos, text("error.detail").find("Download cancelled"))
    << text("error.detail");
  EXPECT_FALSE(w.find("error.cmdOutBtn")->isShown());
  EXPECT_TRUE(dlg.packages().empty());
  EXPECT_EQ(nullptr, dlg.downloadPage());
  // The aborted request saved nothing, and the rest of the file, sent
  // now, reaches no one.
  release("ZIZ-Viewer.deb");
  wizardx::runFor(300);
  EXPECT_EQ("error", w.pageId());
  EXPECT_EQ(0, requests("/dir/ZIZ-Server.deb"));
  EXPECT_FALSE(plat::fileExists((downloadDir() + "/ZIZ-Viewer.deb").c_str()));
}

// While a package tool runs, "cancel" is refused and the note under it
// says why; it comes back once the tool has ended: during the server's
// service start (a helper command that "cancel" stops as before) it ends
// the road with the output so far.
TEST_F(DownloadInstallX, CancelOnlyWhileNoPackageToolRuns) {
  FakeHelper* installing = startInstalling();
  ASSERT_TRUE(installing);
  FakeHelper& helper = *installing;
  qnSetup::SetupDlg& dlg = *w.dlg();
  helper.output("Unpacking ziz-viewer ...\n");
  ASSERT_TRUE(runUntil([&] { return bar("install")->value() > qnSetup::installBarStart; }));
  auto* note = w.get<mui::MuText>("install.note");
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->isVisible());
  EXPECT_NE(std::string::npos, text("install.note").find("The installation cannot be stopped now."))
    << text("install.note");
  EXPECT_FALSE(w.press("install.cancel"));
  w.pageShot("install-tool");

  // The second package's tool: refused as well.
  helper.exited(0);
  ASSERT_TRUE(runUntil([&] { return helper.commands.size() == 2; }));
  EXPECT_TRUE(note->isVisible());
  EXPECT_FALSE(w.press("install.cancel"));
  // The first package is installed: its file goes (on the disk worker).
  EXPECT_TRUE(runUntil([&] { return !plat::fileExists((downloadDir() + "/ZIZ-Viewer.deb").c_str()); }));
  EXPECT_TRUE(plat::fileExists((downloadDir() + "/ZIZ-Server.deb").c_str()));
  helper.output("Unpacking ziz-server ...\n");
  helper.exited(0);

  ASSERT_TRUE(runUntil([&] { return helper.commands.size() == 3; }));
  EXPECT_EQ("/etc/ziz/quzservice startnostatus vuzozudor-x11-serviced", helper.commands[2]);
  EXPECT_FALSE(note->isShown());
  EXPECT_EQ(0, helper.cancels);
  ASSERT_TRUE(w.press("install.cancel"));
  ASSERT_TRUE(w.showing("error"));
  EXPECT_NE(std::string::npos, text("error.detail").find("Installation cancelled"))
    << text("error.detail");
  ASSERT_TRUE(runUntil([&] { return helper.cancels == 1; }));
  // What the commands wrote so far is offered; the packages went, their
  // files with them.
  EXPECT_TRUE(w.find("error.cmdOutBtn")->isShown());
  EXPECT_STREQ("Unpacking ziz-viewer ...\nUnpacking ziz-server ...\n", dlg.errorPage()->cmdOutput());
  // Removed on the disk worker.
  EXPECT_TRUE(runUntil([&] { return !plat::fileExists((downloadDir() + "/ZIZ-Server.deb").c_str()); }));
  // A late answer of the cancelled command changes nothing.
  helper.exited(0);
  wizardx::runFor(300);
  EXPECT_EQ("error", w.pageId());
  EXPECT_EQ(3u, helper.commands.size());
}

} // namespace

// A close request while a package tool runs waits for it (the note says
// so), then the window closes and the program ends, with nothing more
// started: no second package, no cancel while the tool ran. The packages'
// files go with the wizard.
TEST_F(DownloadInstallX, WindowCloseWaitsForThePackageTool) {
  FakeHelper* installing = startInstalling();
  ASSERT_TRUE(installing);
  FakeHelper& helper = *installing;
  const std::string viewer = downloadDir() + "/ZIZ-Viewer.deb";
  const std::string server = downloadDir() + "/ZIZ-Server.deb";
  for (int i = 0; i < 2; i++) {
    requestClose(w);
    EXPECT_TRUE(w.dialog()->isShown());
    EXPECT_TRUE(muxtest::viewable(w.window()));
    EXPECT_EQ("install", w.pageId());
  }
  EXPECT_FALSE(w.hasLog("SetupDlg", "Dialog closed"));
  EXPECT_TRUE(w.hasLog("SetupDlg", "Closing once Zezuvuz Viewer is installed"));
  auto* note = w.get<mui::MuText>("install.note");
  ASSERT_TRUE(note);
  EXPECT_NE(std::string::npos,
            text("install.note").find("The window will close as soon as the package is installed."))
    << text("install.note");
  EXPECT_FALSE(w.press("install.cancel"));
  w.pageShot("install-closing");
  wizardx::runFor(300);
  EXPECT_FALSE(w.exited());
  EXPECT_EQ(0, helper.cancels);

  helper.output("Setting up ziz-viewer ...\n");
  helper.exited(0);
  EXPECT_TRUE(runUntil([&] { return w.exited(); }));
  EXPECT_TRUE(w.hasLog("SetupDlg", "Dialog closed"));
  EXPECT_FALSE(w.dialog()->isShown());
  wizardx::runFor(200);
  EXPECT_EQ(1u, helper.commands.size());
  EXPECT_TRUE(plat::fileExists(server.c_str()));
  w.finish();
  // The removals run on the disk worker.
  EXPECT_TRUE(io::DiskWorker::drainForExit(60000));
  EXPECT_FALSE(plat::fileExists(viewer.c_str()));
  EXPECT_FALSE(plat::fileExists(server.c_str()));
}

// The wizard's window destroyed by another client while a package tool
// runs: as on the window manager's close, the tool is waited for (nothing
// cancelled, nothing more started), then the program ends. When the tool
// failed it ends too, with the failure's exit code: there is no window
// left to show the error page in.
class DownloadInstallXDestroyed : public DownloadInstallX,
                                  public ::testing::WithParamInterface<int> {};

TEST_P(DownloadInstallXDestroyed, WindowDestroyedWhileThePackageToolRunsEndsOnceItEnds) {
  const int toolExit = GetParam();
  FakeHelper* installing = startInstalling();
  ASSERT_TRUE(installing);
  FakeHelper& helper = *installing;
  qnSetup::SetupDlg& dlg = *w.dlg();
  XDestroyWindow(xtest::client(), w.window());
  XSync(xtest::client(), False);
  ASSERT_TRUE(runUntil([&] { return w.hasLog("TXWindow", "destroyed by another client"); }));
  EXPECT_TRUE(w.hasLog("SetupDlg", "Closing once Zezuvuz Viewer is installed"));
  wizardx::runFor(300);
  EXPECT_FALSE(w.exited());
  EXPECT_EQ(0, helper.cancels);

  helper.output("Setting up ziz-viewer ...\n");
  helper.exited(toolExit);
  EXPECT_TRUE(runUntil([&] { return w.exited(); }));
  EXPECT_TRUE(w.hasLog("SetupDlg", "Dialog closed"));
  EXPECT_EQ(toolExit ? 1 : 0, dlg.exitCode());
  wizardx::runFor(200);
  EXPECT_EQ(1u, helper.commands.size());
}

INSTANTIATE_TEST_SUITE_P(ToolExit, DownloadInstallXDestroyed, ::testing::Values(0, 1));

// A close that waited for the package tool is given up when the tool
// fails: the error page shows the failure with the tool's output, nothing
// more is installed and the program's exit code says that the installation
// failed. Asked again, the window closes at once.
TEST_F(DownloadInstallX, WindowCloseGivesWayToAFailedInstall) {
  FakeHelper* installing = startInstalling();
  ASSERT_TRUE(installing);
  FakeHelper& helper = *installing;
  qnSetup::SetupDlg& dlg = *w.dlg();
  requestClose(w);
  EXPECT_TRUE(w.dialog()->isShown());
  EXPECT_TRUE(w.hasLog("SetupDlg", "Closing once Zezuvuz Viewer is installed"));

  const std::string out =
    "dpkg: error processing archive ZIZ-Viewer.deb (--install):\n"
    " new ziz-viewer package pre-installation script subprocess returned error exit status 1\n";
  helper.output(out);
  helper.exited(1);
  ASSERT_TRUE(w.showing("error"));
  EXPECT_TRUE(w.dialog()->isShown());
  EXPECT_TRUE(muxtest::viewable(w.window()));
  EXPECT_TRUE(w.hasLog("SetupDlg", "Not closing: installing Zezuvuz Viewer failed"));
  EXPECT_NE(std::string::npos, text("error.detail").find("Error code: 1")) << text("error.detail");
  ASSERT_TRUE(dlg.errorPage()->cmdOutput());
  EXPECT_EQ(out, dlg.errorPage()->cmdOutput());
  EXPECT_TRUE(w.find("error.cmdOutBtn")->isShown());
  wizardx::runFor(300);
  EXPECT_FALSE(w.exited());
  EXPECT_FALSE(w.hasLog("SetupDlg", "Dialog closed"));
  EXPECT_EQ("error", w.pageId());
  EXPECT_EQ(1u, helper.commands.size());
  EXPECT_EQ(1, dlg.exitCode());

  requestClose(w);
  EXPECT_FALSE(w.dialog()->isShown());
  EXPECT_TRUE(runUntil([&] { return w.exited(); }));
  EXPECT_EQ(1, dlg.exitCode());
  EXPECT_EQ(1u, helper.commands.size());
}

// Outside the package tools a close request on the install page is taken
// at once and stops what the helper runs, as "cancel" does: nothing starts
// after it.
TEST_F(DownloadInstallX, WindowClosesAtOnceBetweenPackageTools) {
  FakeHelper* installing = startInstalling();
  ASSERT_TRUE(installing);
  FakeHelper& helper = *installing;
  helper.exited(0);
  ASSERT_TRUE(runUntil([&] { return helper.commands.size() == 2; }));
  helper.exited(0);
  // The server's service start.
  ASSERT_TRUE(runUntil([&] { return helper.commands.size() == 3; }));
  requestClose(w);
  EXPECT_FALSE(w.dialog()->isShown());
  EXPECT_TRUE(w.hasLog("SetupDlg", "Dialog closed"));
  ASSERT_TRUE(runUntil([&] { return helper.cancels == 1; }));
  EXPECT_TRUE(runUntil([&] { return w.exited(); }));
  // Its late answer leads nowhere: no login-screen question, no next page.
  helper.exited(0);
  wizardx::runFor(300);
  EXPECT_EQ(3u, helper.commands.size());
  EXPECT_TRUE(w.boxes().empty());
  EXPECT_EQ("install", w.pageId());
}

// A close while the last package's save waits for the disk: the window
// goes at once, and the save's late end starts nothing (no install page,
// no elevation, which would prompt after the window has gone).
TEST_F(DownloadInstallX, SaveEndingAfterTheCloseStartsNoElevation) {
  if (xtest::variant() != xtest::Variant::depth24)
    GTEST_SKIP() << "the save does not depend on the screen";
  qnSetup::BodySaver::setDiskWaitsForTest(0, 1500);
  servePlain("/dir/ZIZ-Viewer.deb", "/dir/ZIZ-Server.deb");
  qnSetup::SetupDlg& dlg = w.start();
  std::string server = downloadDir() + "/ZIZ-Server.deb";
  ASSERT_TRUE(w.press("initial.install"));
  ASSERT_TRUE(runUntil([&] { return plat::fileExists(server.c_str()); }, 30000));
  ASSERT_EQ(1, qnSetup::BodySaver::savesUnderWayForTest());
  requestClose(w);
  EXPECT_FALSE(w.dialog()->isShown());
  EXPECT_TRUE(runUntil([&] { return qnSetup::BodySaver::savesUnderWayForTest() == 0; }, 30000));
  wizardx::runFor(300);
  EXPECT_EQ("download", w.pageId());
  EXPECT_FALSE(dlg.helper()->isLaunching());
  EXPECT_FALSE(dlg.helper()->isConnected());
}

namespace {

// A download that stops sending (half the file, then nothing) ends once
// nothing came for the stall limit (shortened here), with the HTTP client's
// time-out text on the error page. One that trickles a byte a second takes
// longer than the limit all told but never waits that long for a byte: it
// completes.
TEST_F(DownloadInstallX, StalledDownloadFailsTricklingOneCompletes) {
  const int stallMs = 2500;
  qnSetup::Download::setStallMsForTest(stallMs);
  std::ofstream(served.path() + "/ZIZ-Viewer.deb", std::ios::trunc) << "VIEWR";
  serve("/trickle/1000/ZIZ-Viewer.deb", "/hold/ZIZ-Server.deb");
  qnSetup::SetupDlg& dlg = w.start();
  FakeHelper helper(dlg.helper());
  auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(w.press("initial.install"));
  ASSERT_TRUE(w.showing("download"));
  ASSERT_TRUE(held("ZIZ-Server.deb"));
  auto trickled = std::chrono::steady_clock::now() - begin;
  EXPECT_GT(trickled, std::chrono::milliseconds(stallMs));
  EXPECT_EQ("VIEWR", filetest::readFile(downloadDir() + "/ZIZ-Viewer.deb"));

  auto heldAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(w.showing("error", 30000));
  auto waited = std::chrono::steady_clock::now() - heldAt;
  EXPECT_GE(waited, std::chrono::milliseconds(stallMs - 1000));
  EXPECT_NE(std::string::npos, text("error.detail").find("Timed out fetching resource"))
    << text("error.detail");
  EXPECT_TRUE(helper.commands.empty());
  EXPECT_FALSE(plat::fileExists((downloadDir() + "/ZIZ-Server.deb").c_str()));
  // The connection went: the rest of the file, sent now, finds it closed.
  release("ZIZ-Server.deb");
  EXPECT_TRUE(runUntil([&] { return httptest::countLines(*server, "CLOSED") >= 1; }));
}

// The time the calling thread has waited for a CPU so far (ms; the
// scheduler's own count), or 0 where the system does not keep it.
int64_t runQueueWaitMs() {
  long long cpuNs = 0, waitNs = 0;
  FILE* f = fopen("/proc/thread-self/schedstat", "r");
  if (!f) return 0;
  if (fscanf(f, "%lld %lld", &cpuNs, &waitNs) != 2) waitNs = 0;
  fclose(f);
  return waitNs / 1000000;
}

// A timer on the loop beating every 5 ms that keeps the worst wall-clock
// lateness of the beats that came while a save was under way (a save under
// way at either end of the stretch, or reported in it), and how long that
// was all told. A stretch in which a save was reported counts up to the
// report: what the page does next is the page's. The time the thread stood
// ready but waited for a CPU (a busy machine delays a thread that has
// nothing to wait for too) is left out of heldMs: what stays is the time
// the loop was working or waiting for something, the disk say.
//
// What stays still grows with the machine's load: the loop also waits for
// the X server, for the other threads of the process and for pages, each
// of which waits for a CPU of its own (held 122 ms at a load of 20 on 8
// cores). So the tests bound it by the disk waits they make the save take
// (BodySaver::setDiskWaitsForTest): a loop that waits for the disk is held
// for a whole wait at least, which no load comes near. With everyStretch
// every stretch counts, a save under way or not: a save made and given up
// between two beats shows in none of the others.
struct SaveBeat : plat::Timer::Callback {
  static constexpr int PeriodMs = 5;
  plat::Timer timer{this};
  int64_t last = 0, lastRunQueue = 0;
  bool everyStretch = false;
  bool saving = false;
  int64_t worstLateMs = 0, worstHeldMs = 0, savingMs = 0;
  int beats = 0;

  ~SaveBeat() override { timer.cancel(); }
  void start() {
    last = plat::monotonicNow();
    lastRunQueue = runQueueWaitMs();
    timer.start(PeriodMs);
  }
  bool timerExpired(plat::Timer*) override {
    int64_t now = plat::monotonicNow(), runQueue = runQueueWaitMs();
    int64_t reported = qnSetup::BodySaver::lastReportForTest();
    bool savingNow = qnSetup::BodySaver::savesUnderWayForTest() > 0;
    if (everyStretch || saving || savingNow || reported > last) {
      int64_t end = reported > last ? reported : now;
      int64_t lateMs = (end - last) / plat::TicksPerMs - PeriodMs;
      worstLateMs = std::max(worstLateMs, lateMs);
      worstHeldMs = std::max(worstHeldMs, lateMs - (runQueue - lastRunQueue));
      savingMs += (end - last) / plat::TicksPerMs;
      beats++;
    }
    saving = savingNow;
    last = now;
    lastRunQueue = runQueue;
    return true;
  }
};

// A 64 MiB package is saved while the loop turns: each wait for a slice's
// write-back is made 10 ms longer (2.5 s all told) and a timer beating every
// 5 ms in the wizard is never held for half of that by the wall clock (less
// what the loop's thread waited for a CPU) while the save is under way. A
// save in one go on the loop holds it for the whole write and every wait.
// What a slow disk makes each slice wait is the next test's.
TEST_F(DownloadInstallX, LargeDownloadAndSaveLeaveTheLoopTurning) {
  if (xtest::variant() != xtest::Variant::depth24)
    GTEST_SKIP() << "the save does not depend on the screen";
  const int writeBackMs = 10;
  qnSetup::BodySaver::setDiskWaitsForTest(writeBackMs, 0);
  std::string big = patterned(64 << 20);
  std::ofstream(served.path() + "/ZIZ-Viewer.deb", std::ios::trunc | std::ios::binary) << big;
  // Over plain HTTP: TLS in a sanitizer build on a loaded machine would
  // take minutes for this much, and is not what is measured here.
  servePlain("/dir/ZIZ-Viewer.deb", "/dir/ZIZ-Server.deb");
  qnSetup::SetupDlg& dlg = w.start();
  FakeHelper helper(dlg.helper());
  SaveBeat beat;
  beat.start();
  ASSERT_TRUE(w.press("initial.install"));
  ASSERT_TRUE(runUntil([&] { return helper.commands.size() == 1; }, 120000));
  std::cout << "64 MiB saved: " << beat.beats << " beats in " << beat.savingMs
            << " ms of saving, worst lateness " << beat.worstLateMs << " ms, held "
            << beat.worstHeldMs << " ms" << std::endl;
  EXPECT_GT(beat.beats, 0);
  // The waits for the write-back of every slice but the first two.
  const int64_t waitsMs = ((int64_t)big.size() / qnSetup::BodySaver::SliceBytes - 2) * writeBackMs;
  EXPECT_GE(beat.savingMs, waitsMs);
  EXPECT_LT(beat.worstHeldMs, waitsMs / 2);
  expectFile(downloadDir() + "/ZIZ-Viewer.deb", big);
}

// A slow disk (each wait for a slice's write-back 1 s, each fsync 2 s, as
// on a memory card) slows the saves but never the loop: while they wait
// seconds for the disk, a timer beating every 5 ms in the wizard is never
// held for half a write-back wait by the wall clock (less what it waited
// for a CPU). Both files are whole and the install goes on.
TEST_F(DownloadInstallX, SlowDiskNeverHoldsTheLoop) {
  if (xtest::variant() != xtest::Variant::depth24)
    GTEST_SKIP() << "the save does not depend on the screen";
  const int writeBackMs = 1000, fsyncMs = 2000;
  qnSetup::BodySaver::setDiskWaitsForTest(writeBackMs, fsyncMs);
  // Four slices: the last two wait for the write-back of the first two.
  std::string viewer = patterned(4 * qnSetup::BodySaver::SliceBytes);
  std::ofstream(served.path() + "/ZIZ-Viewer.deb", std::ios::trunc | std::ios::binary) << viewer;
  servePlain("/dir/ZIZ-Viewer.deb", "/dir/ZIZ-Server.deb");
  qnSetup::SetupDlg& dlg = w.start();
  FakeHelper helper(dlg.helper());
  SaveBeat beat;
  beat.start();
  ASSERT_TRUE(w.press("initial.install"));
  ASSERT_TRUE(runUntil([&] { return helper.commands.size() == 1; }, 60000));
  std::cout << "saves on a slow disk: " << beat.beats << " beats in " << beat.savingMs
            << " ms of saving, worst lateness " << beat.worstLateMs << " ms, held "
            << beat.worstHeldMs << " ms" << std::endl;
  // Both saves waited for the disk ...
  EXPECT_GE(beat.savingMs, 2 * fsyncMs);
  // ... and the loop did not.
  EXPECT_LT(beat.worstHeldMs, writeBackMs / 2);
  EXPECT_EQ("install", w.pageId());
  EXPECT_EQ("/usr/bin/dpkg -i " + downloadDir() + "/ZIZ-Viewer.deb", helper.commands[0]);
  expectFile(downloadDir() + "/ZIZ-Viewer.deb", viewer);
  EXPECT_EQ(std::string(300000, 'S'), filetest::readFile(downloadDir() + "/ZIZ-Server.deb"));
}

// Cancel while the disk holds the save: the error page comes while the
// worker is still waiting for the disk (the loop waits for nothing: from
// the first press on, a timer beating every 5 ms is never held for half
// the disk's wait by the wall clock, less the waits for a CPU), nothing is
// installed, no further package is asked for, and the worker removes the
// cut file once the disk lets it go.
TEST_F(DownloadInstallX, CancelWhileTheDiskHoldsTheSave) {
  if (xtest::variant() != xtest::Variant::depth24)
    GTEST_SKIP() << "the save does not depend on the screen";
  // The third slice waits 4 s for the first one's write-back.
  const int diskWaitMs = 4000;
  qnSetup::BodySaver::setDiskWaitsForTest(diskWaitMs, diskWaitMs);
  std::ofstream(served.path() + "/ZIZ-Viewer.deb", std::ios::trunc | std::ios::binary)
    << patterned(4 * qnSetup::BodySaver::SliceBytes);
  servePlain("/dir/ZIZ-Viewer.deb", "/dir/ZIZ-Server.deb");
  qnSetup::SetupDlg& dlg = w.start();
  FakeHelper helper(dlg.helper());
  std::string file = downloadDir() + "/ZIZ-Viewer.deb";
  SaveBeat beat;
  beat.everyStretch = true;
  beat.start();
  ASSERT_TRUE(w.press("initial.install"));
  ASSERT_TRUE(runUntil([&] { return plat::fileExists(file.c_str()); }));
  EXPECT_EQ(1, qnSetup::BodySaver::savesUnderWayForTest());

  ASSERT_TRUE(w.press("download.cancel"));
  ASSERT_TRUE(w.showing("error"));
  EXPECT_TRUE(plat::fileExists(file.c_str())) << "the loop waited for the worker";
  EXPECT_EQ(0, qnSetup::BodySaver::savesUnderWayForTest());
  EXPECT_NE(std::string::npos, text("error.detail").find("Download cancelled"))
    << text("error.detail");
  EXPECT_TRUE(dlg.packages().empty());
  EXPECT_TRUE(runUntil([&] { return !plat::fileExists(file.c_str()); }, 30000));
  wizardx::runFor(300);
  std::cout << "cancelled save: " << beat.beats << " beats in " << beat.savingMs
            << " ms, worst lateness " << beat.worstLateMs << " ms, held "
            << beat.worstHeldMs << " ms" << std::endl;
  EXPECT_LT(beat.worstHeldMs, diskWaitMs / 2);
  EXPECT_EQ("error", w.pageId());
  EXPECT_TRUE(helper.commands.empty());
  EXPECT_EQ(0, httptest::countLines(*plain, "REQUEST GET /dir/ZIZ-Server.deb"));
}

// A close while the disk holds a package's save: the window goes and the
// loop ends at once; the process's end then lets the worker finish giving
// the save up (it removes the cut file), within its bound, so that nothing
// is left in the installer folder.
TEST_F(DownloadInstallX, CloseDuringASlowSaveLeavesNoFile) {
  if (xtest::variant() != xtest::Variant::depth24)
    GTEST_SKIP() << "the save does not depend on the screen";
  // The third slice waits 4 s for the first one's write-back.
  qnSetup::BodySaver::setDiskWaitsForTest(4000, 4000);
  std::ofstream(served.path() + "/ZIZ-Viewer.deb", std::ios::trunc | std::ios::binary)
    << patterned(4 * qnSetup::BodySaver::SliceBytes);
  servePlain("/dir/ZIZ-Viewer.deb", "/dir/ZIZ-Server.deb");
  qnSetup::SetupDlg& dlg = w.start();
  FakeHelper helper(dlg.helper());
  std::string file = downloadDir() + "/ZIZ-Viewer.deb";
  ASSERT_TRUE(w.press("initial.install"));
  ASSERT_TRUE(runUntil([&] { return plat::fileExists(file.c_str()); }));
  EXPECT_EQ(1, qnSetup::BodySaver::savesUnderWayForTest());

  Window window = w.window();
  requestClose(w);
  EXPECT_FALSE(w.dialog()->isShown());
  ASSERT_TRUE(runUntil([&] { return w.exited(); }));
  // What the program does after its loop: the window is gone from the
  // screen, the wizard goes, then the saves are drained.
  XSync(xtest::client(), False);
  EXPECT_FALSE(muxtest::viewable(window));
  w.finish();
  EXPECT_TRUE(plat::fileExists(file.c_str())) << "the worker was not held by the disk";
  auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(qnSetup::BodySaver::drainForExit(10000));
  auto waited = std::chrono::steady_clock::now() - begin;
  std::cout << "the save given up at the end: drained in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms"
            << std::endl;
  EXPECT_FALSE(plat::fileExists(file.c_str()));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_TRUE(helper.commands.empty());
}

// A server (or a proxy that fetches the whole file first) may stay silent
// after the request for longer than the stall limit: before the response
// begins the longer limit holds. Past that one, the download fails with
// the time-out text. (Both limits shortened here.)
TEST_F(DownloadInstallX, SilenceBeforeTheResponseHasTheLongerLimit) {
  const int stallMs = 1000, firstByteMs = 6000;
  qnSetup::Download::setStallMsForTest(stallMs);
  qnSetup::Download::setFirstByteMsForTest(firstByteMs);
  serve("/quiet/2500/ZIZ-Viewer.deb", "/quiet/600000/ZIZ-Server.deb");
  qnSetup::SetupDlg& dlg = w.start();
  FakeHelper helper(dlg.helper());
  auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(w.press("initial.install"));
  // Two and a half stall limits of silence, then the whole file.
  ASSERT_TRUE(runUntil([&] { return requests("/quiet/600000/ZIZ-Server.deb") == 1; }, 30000));
  EXPECT_GT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2500));
  EXPECT_EQ(std::string(300000, 'V'), filetest::readFile(downloadDir() + "/ZIZ-Viewer.deb"));

  auto askedAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(w.showing("error", 30000));
  EXPECT_GE(std::chrono::steady_clock::now() - askedAt, std::chrono::milliseconds(firstByteMs - 1000));
  EXPECT_NE(std::string::npos, text("error.detail").find("Timed out fetching resource"))
    << text("error.detail");
  EXPECT_TRUE(helper.commands.empty());
  EXPECT_FALSE(plat::fileExists((downloadDir() + "/ZIZ-Server.deb").c_str()));
}

// A package file that cannot be written whole ends the road on the error
// page with the system's text, before anything is installed, and nothing
// of the file is left. (A file size limit of the process stands in for a
// full disk here; the road sandbox's test fills a real one.)
TEST_F(DownloadInstallX, UnwritablePackageEndsOnTheErrorPage) {
  serve("/dir/ZIZ-Viewer.deb", "/dir/ZIZ-Server.deb");
  qnSetup::SetupDlg& dlg = w.start();
  FakeHelper helper(dlg.helper());
  struct Limit {
    Limit() {
      getrlimit(RLIMIT_FSIZE, &old);
      struct rlimit small = {200000, old.rlim_max};
      oldHandler = signal(SIGXFSZ, SIG_IGN);
      setrlimit(RLIMIT_FSIZE, &small);
    }
    ~Limit() {
      setrlimit(RLIMIT_FSIZE, &old);
      signal(SIGXFSZ, oldHandler);
    }
    struct rlimit old;
    void (*oldHandler)(int);
  } limit;
  ASSERT_TRUE(w.press("initial.install"));
  ASSERT_TRUE(w.showing("error", 30000));
  EXPECT_NE(std::string::npos, text("error.text1").find("Installation failed"));
  EXPECT_NE(std::string::npos,
            text("error.detail")
              .find("Error writing " + downloadDir() + "/ZIZ-Viewer.deb: File too large (27)"))
    << text("error.detail");
  EXPECT_TRUE(helper.commands.empty());
  EXPECT_FALSE(plat::fileExists((downloadDir() + "/ZIZ-Viewer.deb").c_str()));
  EXPECT_EQ(0, requests("/dir/ZIZ-Server.deb"));
}

} // namespace
