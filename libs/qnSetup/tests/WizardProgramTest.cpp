// The built program in its wizard mode, end to end: as the desktop user in
// the road sandbox (whose private /tmp keeps the single-instance socket
// "/tmp/.ziz-65534/ravazidedoraror.SetupComms" to the test), on the test
// program's X server (WizardProcess.h). Later starts of the program run
// without a display (ProgramRunner.h), so a start that got as far as X
// would fail.
#include "ProgramRunner.h"
#include "SetupCommsFake.h"
#include "WizardProcess.h"

#include "zudadu/uilibs/tx/tests/XTestSupport.h"

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <string>

namespace {

using namespace wizardtest;
using programtest::ProgramEnv;
using programtest::Result;

const char kSocket[] = "/tmp/.ziz-65534/ravazidedoraror.SetupComms";
const char kScheme[] = "com.zezuvuz.ravazidedoraror";

bool socketExists() {
  struct stat st;
  return lstat(kSocket, &st) == 0;
}

int countLog(WizardProcess& w, const std::string& text) {
  int n = 0;
  for (const LogLine& l : w.logLines()) n += l.text.find(text) != std::string::npos;
  return n;
}

// A window of another client, mapped above every other one; gone with the
// object.
class Cover {
public:
  Cover() {
    Display* d = xtest::client();
    XSetWindowAttributes a;
    a.override_redirect = True;
    w_ = XCreateWindow(d, xtest::client().root(), 0, 0, 50, 50, 0, CopyFromParent, InputOutput,
                       CopyFromParent, CWOverrideRedirect, &a);
    XMapRaised(d, w_);
    XSync(d, False);
  }
  ~Cover() {
    XDestroyWindow(xtest::client(), w_);
    XSync(xtest::client(), False);
  }
  Cover(const Cover&) = delete;
  Cover& operator=(const Cover&) = delete;

private:
  Window w_;
};

// Whether w is the topmost child of the root window.
bool onTop(unsigned long w) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  XSync(xtest::client(), False);
  if (!XQueryTree(xtest::client(), xtest::client().root(), &root, &parent, &children, &n))
    return false;
  bool top = n > 0 && children[n - 1] == w;
  if (children) XFree(children);
  return top;
}

Result runUri(const ProgramEnv& env, const std::string& uri) {
  return env.run("-uri " + roadtest::quote(uri), true);
}

// A second start as the same user with the same HOME (so the same log
// file) as the wizard, without a display.
Result startAgain() {
  return programtest::runShell(std::string("env -u DISPLAY -u LANGUAGE -u LC_ALL -u LC_MESSAGES "
                                           "LANG=C TERM=dumb '") +
                                 ZZ_PROGRAM_PATH + "'",
                               true);
}

const char kBusy[] =
  "ZIZ Setup is already running, but it is busy: one of its dialog boxes is probably open. "
  "Close that box, then try again.";

// Started with no arguments, the wizard listens on its socket and shows
// its dialog; SIGTERM ends it with 0 and the socket goes.
TEST(WizardProgram, ListensShowsAndEndsOnSigterm) {
  WIZARD_SANDBOX();
  WizardProcess w({});
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  EXPECT_TRUE(w.waitLog(std::string("Listening on ") + kSocket, 20000, "SetupComms"))
    << w.diagnostics();
  std::vector<std::string> dialogs = w.mui().cmd("dialogs");
  bool listed = false;
  for (const std::string& d : dialogs) listed |= d.find("SetupDlg") != std::string::npos;
  EXPECT_TRUE(listed) << testing::PrintToString(dialogs);
  EXPECT_TRUE(socketExists());

  ASSERT_EQ(0, kill(w.pid(), SIGTERM));
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
  EXPECT_TRUE(w.findLog("Got signal SIGTERM", nullptr, "SetupApp")) << w.diagnostics();
  EXPECT_FALSE(socketExists());
}

// Its window destroyed by another client (not closed through a window
// manager), the wizard ends as if the user had closed it: nothing is left
// running without a window.
TEST(WizardProgram, WindowDestroyedByAnotherClientEndsIt) {
  WIZARD_SANDBOX();
  WizardProcess w({});
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  unsigned long window = w.window();
  ASSERT_NE(0u, window) << w.diagnostics();
  XDestroyWindow(xtest::client(), window);
  XSync(xtest::client(), False);
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
  EXPECT_TRUE(w.findLog("destroyed by another client", nullptr, "TXWindow")) << w.diagnostics();
  EXPECT_TRUE(w.findLog("Dialog closed", nullptr, "SetupDlg")) << w.diagnostics();
  EXPECT_FALSE(socketExists());
}

// A socket file left by a wizard that is gone (nobody listens: refused)
// is no running wizard: the program starts and takes the name over.
TEST(WizardProgram, StaleSocketLetsItStart) {
  WIZARD_SANDBOX();
  ASSERT_EQ(0, roadtest::runStatus("mkdir -p -m 0700 /tmp/.ziz-65534 && python3 -c 'import socket; "
                                   "socket.socket(socket.AF_UNIX).bind(\"" +
                                   std::string(kSocket) + "\")'"));
  ASSERT_TRUE(socketExists());
  WizardProcess w({});
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  EXPECT_TRUE(w.waitLog(std::string("Listening on ") + kSocket, 20000, "SetupComms"))
    << w.diagnostics();
  ProgramEnv env(ProgramEnv::UserTmp::shared);
  Result second = env.run("", true);
  EXPECT_EQ(0, second.status) << second.out;
  EXPECT_TRUE(w.waitLog("Got connection", 20000, "SetupComms")) << w.diagnostics();
}

// A second start raises the first wizard and ends with 0 before it needs a
// display; with "-help" or a bad argument it ends on its command line
// without contacting the first.
TEST(WizardProgram, SecondStartRaisesTheFirst) {
  WIZARD_SANDBOX();
  WizardProcess w({});
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  unsigned long window = w.window();
  ProgramEnv env(ProgramEnv::UserTmp::shared);
  {
    Cover cover;
    EXPECT_FALSE(onTop(window));
    Result r = env.run("", true);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(w.waitLog("Got connection", 20000, "SetupComms")) << w.diagnostics();
    EXPECT_TRUE(waitUntil([&] { return onTop(window); }));
  }
  int connections = countLog(w, "Got connection");

  Result help = env.run("-help", true);
  EXPECT_EQ(1, help.status);
  EXPECT_NE(std::string::npos, help.out.find("Parameters can be turned on with -<param>"))
    << help.out;
  Result bad = env.run("foo", true);
  EXPECT_EQ(1, bad.status);
  EXPECT_EQ("[BadCmdLineArg] Bad argument 'foo'.  Run with -help for usage.\n", bad.out);
  // Logged on "SetupApp" as well (seen when the log goes to the terminal).
  Result logged = env.run("-Log=SetupApp:stderr:0 foo", true);
  EXPECT_EQ(1, logged.status);
  EXPECT_NE(std::string::npos,
            logged.out.find("SetupApp: [BadCmdLineArg] Bad argument 'foo'.  Run with -help"))
    << logged.out;
  EXPECT_EQ(connections, countLog(w, "Got connection"));
  EXPECT_TRUE(w.running());
}

// "-uri" hands the address to the wizard, which refuses it on the initial
// page (logged, the parameters' values hidden) and stays there; the
// process ends with 0. An address of 8192 bytes reaches the handling; one
// of 8193 (or 120,000) only raises the window and is not read, the wizard
// runs on and the next one is served. The "-uri" process ends with 0 every
// time.
TEST(WizardProgram, UriHandOverAndTheLongestAddress) {
  WIZARD_SANDBOX();
  WizardProcess w({});
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  unsigned long window = w.window();
  ProgramEnv env(ProgramEnv::UserTmp::shared);
  std::string refusal = "': URI received when not showing SigningInPage";

  std::string uri = std::string(kScheme) + "://first?state=x";
  Result r = runUri(env, uri);
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(w.waitLog("Error handling URI '" + std::string(kScheme) + "://first?state=***" +
                          refusal,
                        20000, "SetupComms"))
    << w.diagnostics();

  std::string max = std::string(kScheme) + "://install?state=";
  max += std::string(8192 - max.size(), 'm');
  r = runUri(env, max);
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(w.waitLog("Error handling URI '" + std::string(kScheme) + "://install?state=***" +
                          refusal,
                        20000, "SetupComms"))
    << w.diagnostics();

  std::string over = std::string(kScheme) + "://overlong?state=";
  over += std::string(8193 - over.size(), 'o');
  {
    Cover cover;
    r = runUri(env, over);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(waitUntil([&] { return onTop(window); }));
  }
  // Far beyond the limit (and beyond what the socket buffers hold): still
  // refused by the wizard, never a failed write here.
  std::string huge = std::string(kScheme) + "://install?state=";
  huge += std::string(120000 - huge.size(), 'h');
  for (int i = 0; i < 5; i++) {
    r = runUri(env, huge);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ("", r.out);
  }
  EXPECT_TRUE(waitUntil([&] { return countLog(w, "Refused a URI: String exceeds maximum length") == 6; }))
    << w.diagnostics();

  std::string next = std::string(kScheme) + "://next?state=next";
  r = runUri(env, next);
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(w.waitLog("Error handling URI '" + std::string(kScheme) + "://next?state=***" +
                          refusal,
                        20000, "SetupComms"))
    << w.diagnostics();
  EXPECT_EQ(0, countLog(w, "://overlong"));
  EXPECT_EQ("initial", w.page());
  EXPECT_TRUE(w.running());
}

// Local processes that connect and reset at once while a download runs:
// each is logged and dropped, the download completes, and afterwards a
// second start and "-uri" are still served.
TEST(WizardProgram, ResettingClientsDuringADownload) {
  WIZARD_SANDBOX();
  PkgServer server;
  setFake("dpkg.hold", "");
  WizardProcess w(server.args("hold"));
  installViewerOnly(w);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(w.waitPage("download")) << w.diagnostics();
  ASSERT_TRUE(server.waitHeld());

  ASSERT_EQ(0, roadtest::runStatus(std::string("python3 '") + commstest::script() +
                                   "' reset " + kSocket + " 100"));
  EXPECT_TRUE(waitUntil([&] { return countLog(w, "Got connection") >= 100; }))
    << w.diagnostics();
  server.release();
  ASSERT_TRUE(w.waitPage("install")) << w.diagnostics();
  setFake("dpkg.release", "");
  ASSERT_TRUE(w.waitPage("simpleLaunch")) << w.diagnostics();
  EXPECT_TRUE(w.running());

  ProgramEnv env(ProgramEnv::UserTmp::shared);
  int before = countLog(w, "Got connection");
  Result second = env.run("", true);
  EXPECT_EQ(0, second.status) << second.out;
  EXPECT_TRUE(waitUntil([&] { return countLog(w, "Got connection") == before + 1; }));
  Result r = runUri(env, std::string(kScheme) + "://install?state=after");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(w.waitLog("Error handling URI '" + std::string(kScheme) + "://install?state=***'",
                        20000, "SetupComms"))
    << w.diagnostics();
  EXPECT_EQ("simpleLaunch", w.page());
  EXPECT_TRUE(w.running());
}

// A second start and "-uri" while the wizard shows a modal box (no
// install command for the downloaded file): a modal run serves nothing but
// X, so neither is greeted. Both end saying that the wizard is busy and
// leave it alone: its log file is not rotated, its socket stays. Once the
// box is answered the wizard answers them again.
TEST(WizardProgram, BusyWizardIsLeftAlone) {
  WIZARD_SANDBOX();
  PkgServer server;
  std::filesystem::remove("/usr/bin/dpkg");
  WizardProcess w(server.args("dir"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_NE(0ul, w.waitBox(60000)) << w.diagnostics();
  std::string log = w.logPath();
  struct stat before;
  ASSERT_EQ(0, stat(log.c_str(), &before));

  ProgramEnv env(ProgramEnv::UserTmp::shared);
  auto second = std::async(std::launch::async, startAgain);
  Result uri = runUri(env, std::string(kScheme) + "://install?state=busy");
  Result start = second.get();
  EXPECT_EQ(1, start.status);
  EXPECT_EQ(std::string(kBusy) + "\n", start.out);
  EXPECT_EQ(1, uri.status);
  EXPECT_EQ("Error contacting ZIZ Setup\n\nDetails: " + std::string(kBusy) + "\n", uri.out);
  struct stat after;
  ASSERT_EQ(0, stat(log.c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_FALSE(std::filesystem::exists(log + ".bak"));
  EXPECT_TRUE(socketExists());
  EXPECT_TRUE(w.running());

  EXPECT_TRUE(w.answerBox());
  ASSERT_TRUE(w.waitPage("error")) << w.diagnostics();
  Result again = startAgain();
  EXPECT_EQ(0, again.status) << again.out;
  std::string after2 = std::string(kScheme) + "://install?state=after";
  Result r = runUri(env, after2);
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(w.waitLog("Error handling URI '" + std::string(kScheme) + "://install?state=***'",
                        20000, "SetupComms"))
    << w.diagnostics();
  ASSERT_EQ(0, stat(log.c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_FALSE(std::filesystem::exists(log + ".bak"));
  EXPECT_TRUE(w.running());
}

} // namespace
