// The whole road with the cloud sign-in, end to end: the built program as
// the desktop user in the road sandbox (WizardProcess.h) with a test
// "CloudConfig.pkg" in "/etc/ziz" that points bootstrap at the fake cloud
// (testdata/cloud/fakecloud.py) and names its portal, and the fake browser
// first in PATH (testdata/setup/bin/xdg-open): it fetches the portal page,
// whose redirect carries the state it was given, and runs the registered
// handler's Exec line, so the scheme registration, "-uri" and the channel
// are all real.

#include "OtherUser.h"
#include "ServerCredentials.h"
#include "SignInRoad.h"
#include "WizardProcess.h"

#include "libs/hosted/tests/FakeCloud.h"
#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/SignInAdvice.h"
#include "zudadu/base/loc/Format.h"
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/ProgramCopy.h"
#include "zudadu/base/plat/Json.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/libs/svr/SEncryption.h"
#include "zudadu/uilibs/tx/tests/XTestSupport.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace wizardtest;
using namespace signintest;
using roadtest::elevatedProgram;
namespace fs = std::filesystem;

const char kRunDir[] = "/tmp/\\.ziz-65534/installer/[0-9a-f]{16}";
const char kServerConf[] = "/root/.ziz/config.d/vuzozudor-x11";
const char kServerStore[] = "/root/.ziz/config.d/vuzozudor-x11.d";
const char kTimedOut[] =
  "Timed out waiting for signing in or signing up to complete. Please select again.";

// Lets time pass, to show that nothing more happens meanwhile.
void idle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string viewerConf() { return roadtest::home() + "/.ziz/config.d/quzviewer"; }

// A settings file as name -> value.
std::map<std::string, std::string> readConf(const std::string& path) {
  std::map<std::string, std::string> out;
  std::stringstream ss(filetest::readFile(path));
  for (std::string l; std::getline(ss, l);) {
    size_t eq = l.find('=');
    if (eq != std::string::npos && l[0] != '#') out[l.substr(0, eq)] = l.substr(eq + 1);
  }
  return out;
}

// "install" on the first page, up to the sign-in choice; then the server's
// credentials with features, unless null.
void installToSignInChoice(WizardProcess& w, const char* features = "SYSTEM_AUTH") {
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("signInChoose", 60000)) << w.page() << w.diagnostics();
  // Written once the helper runs: it reports at start whether the server
  // is enrolled, and sign-in is offered only when not.
  if (features) helpertest::writeServerCredentials(kServerStore, features);
}

// Up to the sign-in choice as above, then through the browser to the
// settings page.
void installToSettings(WizardProcess& w, const char* features = "SYSTEM_AUTH") {
  installToSignInChoice(w, features);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("settings", 60000)) << w.page() << w.diagnostics();
}

// The state in an address the browser got.
std::string stateOf(const std::string& url) {
  std::smatch m;
  return std::regex_search(url, m, std::regex("[?&]state=([A-Za-z0-9_-]{11})$")) ? m[1].str() : "";
}

// From the sign-in choice: signs in and waits for the signing-in page and
// the browser's address; state gets the address's state.
void startSigningIn(WizardProcess& w, std::string& state) {
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("signingIn")) << w.diagnostics();
  ASSERT_TRUE(waitUntil([] { return browserUrls().size() == 1; }));
  state = stateOf(browserUrls()[0]);
  ASSERT_EQ(11u, state.size());
}

// The program started with -uri as the browser's handler would start it;
// its exit status.
int sendUri(const std::string& uri) {
  return roadtest::runStatus(std::string("'") + ZZ_PROGRAM_PATH + "' -uri " + roadtest::quote(uri));
}

// A name as the pages set it off (in English).
std::string inMarks(const std::string& name) { return "\u201c" + name + "\u201d"; }
// The same in the current language, escaped and shortened as the pages do.
std::string shownName(const std::string& name) {
  return qnSetup::quotedName(name.c_str(), qnSetup::kAdvicePathBytes).get();
}
// A name already as shown, in the current language's marks.
std::string inLanguageMarks(const std::string& shown) {
  const std::string marks = loc::translate("qnSetup_quoted_name_fmt", nullptr, 0, true);
  const size_t at = marks.find("%S");
  return marks.substr(0, at) + shown + marks.substr(at + 2);
}

// The advice of the sign-in failure page: the fault sentence naming the
// place, then what to change; second: the choice of running the program
// from a folder of the user's, where that can help.
std::string advice(const std::string& fault, const std::string& remedy, bool second = false) {
  return fault + " " + remedy +
         (second ? ", or run ZIZ Setup from a folder of your own, then try again."
                 : ", then try again.");
}
std::string openToAllAdvice(const std::string& path, bool second) {
  return advice("Other users can change " + inMarks(path) +
                  ", so your browser may not start ZIZ Setup from there.",
                "Make it writable only by you", second);
}
std::string rootsAdvice(const std::string& path) {
  return advice(inMarks(path) + " belongs to the administrator (root), so ZIZ Setup cannot put its files "
                       "there.",
                "Make it your own");
}
// A desktop tool that ended with a failure, nothing being at fault where
// it writes: the tool and its package.
std::string toolFailedAdvice(const std::string& tool, const std::string& package) {
  return "The desktop tool " + inMarks(tool) + " failed (its status is shown below), so ZIZ Setup "
         "could not be recorded as the program for sign-in links. Try again; if it fails again, "
         "ask your administrator to reinstall the package " + inMarks(package) + ".";
}

// Clicks "launch" on the settings page with the server's control channel
// listening (it records "reload"); true when the program ended with 0.
bool launchFromSettings(WizardProcess& w, const std::string& ctrlRecord) {
  EXPECT_EQ(0, roadtest::runStatus(std::string("'") + ZZ_FAKE_CTRL + "' '" + ctrlRecord + "'"));
  EXPECT_TRUE(w.mui().click(w.el("settings.launch")));
  EXPECT_TRUE(w.waitExit(60000)) << w.diagnostics();
  EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
  return w.exitCode() == 0;
}

// Whether the stored form (hexadecimal) is a salted hash of phrase.
::testing::AssertionResult storedFormOf(const std::string& hex, const std::string& phrase) {
  std::vector<unsigned char> stored(hex.size() / 2);
  if (hex.size() < 8 || !plat::hexDecode(hex.c_str(), (int)stored.size(), stored.data()))
    return ::testing::AssertionFailure() << "not hexadecimal: " << hex;
  if (std::string(stored.begin(), stored.begin() + 3) != "P2a")
    return ::testing::AssertionFailure() << "not the salted-hash form: " << hex;
  if (!svr::SEncryption::checkPassword(phrase.c_str(), (int)stored.size(), stored.data(), nullptr))
    return ::testing::AssertionFailure() << hex << " does not accept " << phrase;
  return ::testing::AssertionSuccess();
}

TEST(SetupRoadTest, WholeRoad) {
  WIZARD_SANDBOX();
  SignInCloud c;
  // The first redemption takes a while, so the apply-token page can be
  // photographed.
  std::string slowViewer = SignInCloud::token("viewer-session", "V-vwr");
  slowViewer.insert(1, "\"delay\": 6, ");
  c.serve({slowViewer, SignInCloud::token("server-join", "V-svr")});
  PkgServer server;
  std::ofstream("/etc/gdm3/custom.conf") << "[daemon]\n#WaylandEnable=false\n";
  setBrowser("hold");
  WizardProcess w(server.args("hold"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  EXPECT_TRUE(w.screenshot("road-initial"));
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("download")) << w.diagnostics();
  ASSERT_TRUE(server.waitHeld());
  EXPECT_TRUE(w.screenshot("road-download"));
  server.release();
  // The login screen's question comes while the install page shows (the
  // automation server waits meanwhile: the page is photographed).
  unsigned long box = w.waitBox(60000);
  ASSERT_NE(0ul, box) << w.diagnostics();
  EXPECT_TRUE(w.screenshot("road-install"));
  EXPECT_TRUE(w.answerBox(false));
  ASSERT_TRUE(w.waitPage("signInChoose", 60000)) << w.page() << w.diagnostics();
  helpertest::writeServerCredentials(kServerStore, "SYSTEM_AUTH");
  EXPECT_EQ("[daemon]\nWaylandEnable=false\n", filetest::readFile("/etc/gdm3/custom.conf"));
  EXPECT_EQ("Installation Successful", w.text("signInChoose.text"));
  EXPECT_TRUE(w.screenshot("road-signInChoose"));
  EXPECT_FALSE(fs::exists(desktopEntry()));

  // Signing in: the scheme registered, the portal opened with the state.
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("signingIn")) << w.diagnostics();
  EXPECT_TRUE(waitUntil([] { return !browserUrls().empty(); })) << w.diagnostics();
  EXPECT_TRUE(fs::exists(desktopEntry()));
  EXPECT_TRUE(w.screenshot("road-signingIn"));
  ASSERT_EQ(1u, browserUrls().size());
  std::string url = browserUrls()[0];
  std::string state = stateOf(url);
  EXPECT_EQ(c.portal() + "auth/download_first?state=" + state, url);
  ASSERT_EQ(11u, state.size()) << url;
  releaseBrowser();

  ASSERT_TRUE(w.waitPage("applyToken"))
    << w.diagnostics() << filetest::readFile(roadtest::dir() + "/browser.log");
  EXPECT_TRUE(w.screenshot("road-applyToken"));
  ASSERT_TRUE(w.waitPage("settings", 60000)) << w.page() << w.diagnostics();
  EXPECT_TRUE(w.screenshot("road-settings"));
  // The browser ran the registered handler with the callback.
  std::string blog = filetest::readFile(roadtest::dir() + "/browser.log");
  EXPECT_NE(std::string::npos, blog.find("handler com.zezuvuz.ravazidedoraror.desktop\n")) << blog;
  EXPECT_NE(std::string::npos, blog.find("-uri\", \"com.zezuvuz.ravazidedoraror://install?state=" +
                                         state + "&server=T-svr&viewer=T-vwr\"]"))
    << blog;
  EXPECT_NE(std::string::npos, blog.find("exit 0\n")) << blog;
  EXPECT_EQ((std::vector<std::string>{"T-vwr", "T-svr"}), c.tickets());

  // The join ran with the server's token, whose file is gone again.
  std::string svr = records("vuzozudor-x11");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
    svr, m, std::regex(std::string("^0 ravazidedoraror -service -joincloud (") + kRunDir +
                       "/svrToken)\ntoken V-svr\n")))
    << svr;
  EXPECT_FALSE(fs::exists(m[1].str())) << m[1].str();

  std::string phrase = w.stateOf("settings.pwd.clear", "value");
  EXPECT_TRUE(std::regex_match(phrase, std::regex("[A-Za-z]+(-[A-Za-z]+){3}"))) << phrase;
  std::string ctrl = roadtest::dir() + "/ctrl.record";
  ASSERT_TRUE(launchFromSettings(w, ctrl));
  LogLine launching;
  ASSERT_TRUE(w.findLog("Launching", &launching, "SetupDlg")) << w.diagnostics();
  EXPECT_GE(w.exitMs() - launching.ms, 500);

  // The server's settings, and the running server told to reload them.
  auto conf = readConf(kServerConf);
  EXPECT_EQ(4u, conf.size()) << filetest::readFile(kServerConf);
  EXPECT_EQ("ZizAuth", conf["Authentication"]);
  EXPECT_EQ("1", conf["EnableAnalytics"]);
  EXPECT_EQ("1", conf["EnableAutoUpdateChecks"]);
  EXPECT_TRUE(storedFormOf(conf["Password"], phrase));
  EXPECT_TRUE(
    waitUntil([&] { return filetest::readFile(ctrl).find("reload") != std::string::npos; }))
    << filetest::readFile(ctrl);
  // The status dialog at launch.
  EXPECT_TRUE(waitUntil([] {
    return records("vuzozudor-x11").find("-service -showexistingstatus") != std::string::npos;
  })) << records("vuzozudor-x11");

  // The viewer: its settings, and started as the user with its token.
  auto vconf = readConf(viewerConf());
  EXPECT_EQ("1", vconf["EulaAccepted"]);
  EXPECT_EQ("1", vconf["EnableAnalytics"]);
  EXPECT_TRUE(waitUntil([] { return records("quzviewer").find("token") != std::string::npos; }));
  std::string vwr = records("quzviewer");
  ASSERT_TRUE(std::regex_match(vwr, m, std::regex(std::string("65534 [^ ]* -signInToken (") +
                                                  kRunDir + "/vwrToken)\ntoken V-vwr\n")))
    << vwr;
  // Detached: not the wizard's child.
  EXPECT_EQ(std::string::npos, vwr.find("ravazidedoraror")) << vwr;
  // The wizard has gone: of the run's files only the viewer's token is
  // left, the packages went once installed.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(fs::path(m[1].str()).parent_path()))
    left.push_back(e.path().filename());
  EXPECT_EQ(std::vector<std::string>{"vwrToken"}, left);

  // The registration went with the program.
  EXPECT_FALSE(fs::exists(desktopEntry()));
}

// "trial" opens the sign-up address; "goback" returns to the success
// heading; the next "trial" uses the same state.
TEST(SetupRoadTest, TrialGoBackTrialKeepsTheState) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  setBrowser("record");
  WizardProcess w(server.args("dir"));
  installToSignInChoice(w);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.trial.btn")));
  ASSERT_TRUE(w.waitPage("signingIn")) << w.diagnostics();
  ASSERT_TRUE(waitUntil([] { return browserUrls().size() == 1; }));
  ASSERT_TRUE(w.mui().click(w.el("signingIn.goback")));
  ASSERT_TRUE(w.waitPage("signInChoose")) << w.diagnostics();
  EXPECT_EQ("Installation Successful", w.text("signInChoose.text"));
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.trial.btn")));
  ASSERT_TRUE(w.waitPage("signingIn")) << w.diagnostics();
  ASSERT_TRUE(waitUntil([] { return browserUrls().size() == 2; }));
  std::vector<std::string> urls = browserUrls();
  std::string state = stateOf(urls[0]);
  ASSERT_EQ(11u, state.size()) << urls[0];
  EXPECT_EQ(c.portal() + "auth/sign_up/software_trial?state=" + state, urls[0]);
  EXPECT_EQ(urls[0], urls[1]);
  EXPECT_TRUE(w.running());
}

// With test features, "_SignInUri" is the portal, and the callback's check
// passes with it.
TEST(SetupRoadTest, SignInUriSettingIsThePortal) {
  WIZARD_SANDBOX();
  SignInCloud c;
  c.serve(
    {SignInCloud::token("viewer-session", "V-vwr"), SignInCloud::token("server-join", "V-svr")},
    {"/portal/", "/elsewhere/"});
  PkgServer server;
  std::vector<std::string> args = server.args("dir");
  args.push_back("-_SignInUri=" + c.cloud.https("/elsewhere"));
  WizardProcess w(args);
  installToSettings(w);
  if (HasFatalFailure()) return;
  ASSERT_EQ(1u, browserUrls().size());
  std::string url = browserUrls()[0];
  EXPECT_EQ(c.cloud.https("/elsewhere/auth/download_first?state=") + stateOf(url), url);
}

// Callbacks that do not fit are refused by the wizard (logged by its
// channel) and the signing-in page stays; the right one goes on.
TEST(SetupRoadTest, RefusedCallbacksKeepTheSigningInPage) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  setBrowser("record");
  WizardProcess w(server.args("dir"));
  installToSignInChoice(w);
  if (HasFatalFailure()) return;
  std::string s;
  startSigningIn(w, s);
  if (HasFatalFailure()) return;
  std::string off = s;
  off[0] = off[0] == 'A' ? 'B' : 'A';
  const std::string scheme = "com.zezuvuz.ravazidedoraror://";
  struct Row {
    std::string uri, logged;
  } rows[] = {
    {scheme + "install?state=" + off + "&server=T-svr&viewer=T-vwr", "Bad signingInState"},
    {scheme + "other?state=" + s + "&server=T-svr&viewer=T-vwr", "Bad URI endpoint"},
    {scheme + "install?state=" + s + "&server=T-svr", "Missing param"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(0, sendUri(r.uri)) << r.uri;
    EXPECT_TRUE(w.waitLog(r.logged, 20000, "SetupComms")) << r.uri << w.diagnostics();
    EXPECT_EQ("signingIn", w.page()) << r.uri;
  }
  EXPECT_TRUE(c.tickets().empty());
  EXPECT_EQ(0, sendUri(scheme + "install?state=" + s + "&server=T-svr&viewer=T-vwr"));
  EXPECT_TRUE(w.waitPage("settings", 60000)) << w.page() << w.diagnostics();
}

// Secrets stay out of the wizard's log file and its standard error: the
// tickets of a refused callback (its parameters are logged by name only)
// and the stored form of the pass phrase that the helper writes (its debug
// line, forwarded into the wizard's log, shows the length only).
TEST(SetupRoadTest, TicketsAndThePassPhraseStayOutOfTheLog) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  setBrowser("record");
  WizardProcess w(server.args("dir"));
  installToSignInChoice(w, "BASIC");
  if (HasFatalFailure()) return;
  std::string s;
  startSigningIn(w, s);
  if (HasFatalFailure()) return;
  std::string off = s;
  off[0] = off[0] == 'A' ? 'B' : 'A';
  const std::string scheme = "com.zezuvuz.ravazidedoraror://";
  EXPECT_EQ(0, sendUri(scheme + "install?state=" + off + "&server=T-svr&viewer=T-vwr"));
  EXPECT_TRUE(w.waitLog("Error handling URI '" + scheme +
                          "install?state=***&server=***&viewer=***': Bad signingInState",
                        20000, "SetupComms"))
    << w.diagnostics();
  EXPECT_EQ(0, sendUri(scheme + "install?state=" + s + "&server=T-svr&viewer=T-vwr"));
  ASSERT_TRUE(w.waitPage("settings", 60000)) << w.page() << w.diagnostics();
  ASSERT_TRUE(w.mui().ok("settext " + w.el("settings.pwd.clear") + " abcdef"));
  ASSERT_TRUE(launchFromSettings(w, roadtest::dir() + "/ctrl.record"));
  std::string hash = readConf(kServerConf)["Password"];
  EXPECT_TRUE(storedFormOf(hash, "abcdef"));
  ASSERT_FALSE(hash.empty());

  std::string log = filetest::readFile(w.logPath());
  std::string out = w.output();
  EXPECT_NE(std::string::npos, log.find("Set 'Password'='*** (" + std::to_string(hash.size()) +
                                        " bytes)'"))
    << log;
  for (const std::string& secret : {hash, std::string("T-svr"), std::string("T-vwr")}) {
    EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
    EXPECT_EQ(std::string::npos, out.find(secret)) << secret;
  }
}

// "_SignInTimeoutSecs" 1: back on the choice with the time-out heading.
// 0: one time-out on the next turn, and then the program rests.
TEST(SetupRoadTest, TimeOutShowsTheChoiceOnce) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  setBrowser("record");
  for (const char* secs : {"1", "0"}) {
    SCOPED_TRACE(secs);
    std::vector<std::string> args = server.args("dir");
    args.push_back(std::string("-_SignInTimeoutSecs=") + secs);
    WizardProcess w(args);
    installToSignInChoice(w, nullptr);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
    ASSERT_TRUE(w.waitLog("Signing in/up timed out", 20000, "SetupDlg")) << w.diagnostics();
    ASSERT_TRUE(w.waitPage("signInChoose")) << w.diagnostics();
    EXPECT_EQ(kTimedOut, w.text("signInChoose.text"));
    if (std::string(secs) == "1") {
      EXPECT_TRUE(w.screenshot("road-signInChoose-timeout"));
      continue;
    }
    // The time-out on the next turn comes before the registration (a copy
    // of the program, two tools) has ended: it is taken away again, on the
    // disk worker. Once that has ended, the program rests: little CPU over
    // a second, no second time-out.
    ASSERT_TRUE(w.waitLog("unregistered " + desktopEntry(), 60000, "UriScheme")) << w.diagnostics();
    auto cpu = [&] {
      std::stringstream ss(filetest::readFile("/proc/" + std::to_string(w.pid()) + "/stat"));
      std::string f;
      long long t = 0;
      for (int i = 1; i <= 15 && ss >> f; i++)
        if (i >= 14) t += atoll(f.c_str());
      return t;
    };
    long long before = cpu();
    idle(1000);
    EXPECT_LT(cpu() - before, sysconf(_SC_CLK_TCK) / 2) << "busy after the time-out";
    int n = 0;
    for (const LogLine& l : w.logLines())
      n += l.text.find("Signing in/up timed out") != std::string::npos;
    EXPECT_EQ(1, n);
    EXPECT_EQ("signInChoose", w.page());
  }
}

// The time-out belongs to the signing-in page: once the wizard is on the
// settings, it never takes them away. (15 s: time enough for the browser's
// round trip on a loaded machine, where 5 s were not; then more than that
// on the settings, which the timer started before.)
TEST(SetupRoadTest, TimeOutLeavesTheSettingsAlone) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  std::vector<std::string> args = server.args("dir");
  args.push_back("-_SignInTimeoutSecs=15");
  WizardProcess w(args);
  installToSettings(w);
  if (HasFatalFailure()) return;
  idle(17000);
  EXPECT_EQ("settings", w.page());
  EXPECT_FALSE(w.findLog("timed out")) << w.diagnostics();
}

// A refused viewer redemption ends on the error page with its message; the
// server's ticket is never redeemed.
TEST(SetupRoadTest, ViewerRedemptionRefused) {
  WIZARD_SANDBOX();
  SignInCloud c;
  c.serve({"{\"status\": 403, \"reason\": \"Forbidden\", \"body\": \"no\"}"});
  PkgServer server;
  WizardProcess w(server.args("dir"));
  installToSignInChoice(w);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("error", 60000)) << w.page() << w.diagnostics();
  std::string detail = w.text("error.detail");
  EXPECT_FALSE(detail.empty());
  LogLine failed;
  ASSERT_TRUE(w.waitLog("Error redeeming ticket: ", 20000, "Pkg") &&
              w.findLog("Error redeeming ticket: ", &failed, "Pkg"))
    << w.diagnostics();
  EXPECT_NE(std::string::npos, failed.text.find(detail)) << failed.text << " / " << detail;
  EXPECT_TRUE(w.screenshot("road-error-redeem"));
  EXPECT_EQ(std::vector<std::string>{"T-vwr"}, c.tickets());
  EXPECT_EQ(std::string::npos, records("vuzozudor-x11").find("-joincloud"));
}

// A join that leaves no credentials: "Server is not cloud joined".
TEST(SetupRoadTest, JoinLeavesNoCredentials) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  WizardProcess w(server.args("dir"));
  installToSignInChoice(w, nullptr);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("error", 60000)) << w.page() << w.diagnostics();
  EXPECT_EQ("Server is not cloud joined", w.text("error.detail"));
  EXPECT_NE(std::string::npos, records("vuzozudor-x11").find("-joincloud"));
}

// Without "SYSTEM_AUTH" the system authentication cannot be chosen; a pass
// phrase of 5 characters is refused and nothing is sent, 6 go; usage data
// off reaches both files.
TEST(SetupRoadTest, SettingsPassPhraseAndUsageData) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  WizardProcess w(server.args("dir"));
  installToSettings(w, "BASIC");
  if (HasFatalFailure()) return;
  EXPECT_EQ("0", w.stateOf("settings.sysAuth", "enabled"));
  EXPECT_EQ("1", w.stateOf("settings.zizAuth", "value"));
  EXPECT_EQ("0", w.stateOf("settings.sysAuth", "value"));

  ASSERT_TRUE(w.mui().ok("settext " + w.el("settings.pwd.clear") + " abcde"));
  ASSERT_TRUE(w.mui().click(w.el("settings.launch")));
  EXPECT_TRUE(w.mui().waitFor([&] {
    return w.text("settings.info.text") == "The password must have a minimum of 6 characters.";
  })) << w.text("settings.info.text");
  EXPECT_EQ("1", w.stateOf("settings.info", "shown"));
  EXPECT_TRUE(w.screenshot("road-settings-short"));
  idle(500);
  EXPECT_FALSE(fs::exists(kServerConf));
  EXPECT_FALSE(w.findLog("Launching", nullptr, "SetupDlg"));

  ASSERT_TRUE(w.mui().ok("settext " + w.el("settings.pwd.clear") + " abcdef"));
  ASSERT_TRUE(w.mui().setCheck(w.el("settings.analytics"), false));
  ASSERT_TRUE(launchFromSettings(w, roadtest::dir() + "/ctrl.record"));
  auto conf = readConf(kServerConf);
  EXPECT_EQ("ZizAuth", conf["Authentication"]);
  EXPECT_EQ("0", conf["EnableAnalytics"]);
  EXPECT_EQ("1", conf["EnableAutoUpdateChecks"]);
  EXPECT_TRUE(storedFormOf(conf["Password"], "abcdef"));
  EXPECT_EQ("0", readConf(viewerConf())["EnableAnalytics"]);
}

// "sysAuth" chosen: the pass phrase field off, three pairs, no password.
TEST(SetupRoadTest, SystemAuthentication) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  WizardProcess w(server.args("dir"));
  installToSettings(w, "BASIC,SYSTEM_AUTH");
  if (HasFatalFailure()) return;
  EXPECT_EQ("1", w.stateOf("settings.sysAuth", "enabled"));
  ASSERT_TRUE(w.mui().setCheck(w.el("settings.sysAuth"), true));
  EXPECT_EQ("0", w.stateOf("settings.zizAuth", "value"));
  EXPECT_EQ("0", w.stateOf("settings.pwd.clear", "enabled"));
  EXPECT_TRUE(w.screenshot("road-settings-sysauth"));
  ASSERT_TRUE(launchFromSettings(w, roadtest::dir() + "/ctrl.record"));
  auto conf = readConf(kServerConf);
  EXPECT_EQ((std::map<std::string, std::string>{{"Authentication", "SystemAuth"},
                                                {"EnableAnalytics", "1"},
                                                {"EnableAutoUpdateChecks", "1"}}),
            conf)
    << filetest::readFile(kServerConf);
}

// The helper cannot write the server's settings: its error in a box
// (answered with Return), then the launch all the same.
TEST(SetupRoadTest, ServerSettingsNotWritable) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  WizardProcess w(server.args("dir"));
  installToSettings(w);
  if (HasFatalFailure()) return;
  // A directory where the file should be.
  fs::create_directories(std::string(kServerConf) + "/x");
  ASSERT_TRUE(w.mui().click(w.el("settings.launch")));
  unsigned long box = w.waitBox(30000);
  ASSERT_NE(0ul, box) << w.diagnostics();
  EXPECT_TRUE(w.screenshot("road-settings-error-box", box));
  EXPECT_TRUE(w.answerBox(false));
  ASSERT_TRUE(w.waitExit(60000)) << w.diagnostics();
  EXPECT_EQ(0, w.exitCode());
  EXPECT_TRUE(w.findLog("Launching", nullptr, "SetupDlg"));
  EXPECT_TRUE(
    waitUntil([] { return records("quzviewer").find("-signInToken") != std::string::npos; }));
}

// The desktop tool fails: the sign-in failure page names the tool and its
// package, and the program goes on.
TEST(SetupRoadTest, SchemeRegistrationFails) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  WizardProcess w(server.args("dir"));
  installToSignInChoice(w, nullptr);
  if (HasFatalFailure()) return;
  // In the sandbox's /usr/bin overlay, whose upper directory is ours.
  fs::remove("/usr/bin/xdg-mime");
  std::ofstream("/usr/bin/xdg-mime") << "#!/bin/sh\nexit 1\n";
  ASSERT_EQ(0, chmod("/usr/bin/xdg-mime", 0755));
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("signInFailed")) << w.page() << w.diagnostics();
  EXPECT_EQ("Registering URL scheme handler failed: xdg-mime ended with status 1",
            w.text("signInFailed.detail"));
  // Nothing where it writes is at fault (its folder, ~/.config, is not
  // there; HOME is the user's): the advice names the tool and its package.
  EXPECT_EQ(toolFailedAdvice("/usr/bin/xdg-mime", "xdg-utils"), w.text("signInFailed.advice"));
  EXPECT_TRUE(w.waitLog("registering com.zezuvuz.ravazidedoraror.desktop: tool exit code 1",
                        20000, "UriScheme"))
    << w.diagnostics();
  // The half-made registration is taken back.
  EXPECT_TRUE(waitUntil([] { return !fs::exists(desktopEntry()); }));
  EXPECT_TRUE(browserUrls().empty());
  idle(300);
  EXPECT_TRUE(w.running());
}

// The desktop's xdg-mime hangs until the test lets it go on: the
// signing-in page shows at once, the window keeps answering and going back
// works; the browser opens only once the registration has ended. Going
// back meanwhile gives the registration up: the hung tool is killed and
// the entry removed, and the next sign-in registers afresh.
TEST(SetupRoadTest, HungDesktopToolHoldsNeitherTheWindowNorTheRegistration) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  setBrowser("record");
  WizardProcess w(server.args("dir"));
  installToSignInChoice(w, nullptr);
  if (HasFatalFailure()) return;
  // In the sandbox's /usr/bin overlay: each run records "start <pid>",
  // waits for "mime.release", records "ran <pid>" and runs the real tool.
  std::string d = roadtest::dir();
  fs::copy_file("/usr/bin/xdg-mime", d + "/xdg-mime.real");
  fs::remove("/usr/bin/xdg-mime");
  std::ofstream("/usr/bin/xdg-mime")
    << "#!/bin/sh\necho \"start $$\" >> " << d << "/mime.log\n"
    << "while [ ! -e " << d << "/mime.release ]; do sleep 0.02; done\n"
    << "echo \"ran $$\" >> " << d << "/mime.log\nexec /bin/sh " << d << "/xdg-mime.real \"$@\"\n";
  ASSERT_EQ(0, chmod("/usr/bin/xdg-mime", 0755));
  auto mimeLines = [&] {
    std::vector<std::string> out;
    std::stringstream ss(filetest::readFile(d + "/mime.log"));
    for (std::string l; std::getline(ss, l);) out.push_back(l);
    return out;
  };
  // The longest automation round trip over a second of the tool hanging.
  auto longestRoundTrip = [&] {
    int64_t longest = 0, start = wallMs();
    while (wallMs() - start < 1000) {
      int64_t t0 = wallMs();
      EXPECT_EQ(1u, w.mui().cmd("version", 5000).size());
      longest = std::max(longest, wallMs() - t0);
    }
    return longest;
  };

  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("signingIn")) << w.diagnostics();
  ASSERT_TRUE(waitUntil([&] { return mimeLines().size() == 1; })) << w.diagnostics();
  EXPECT_LT(longestRoundTrip(), 1000);
  EXPECT_TRUE(fs::exists(desktopEntry()));
  EXPECT_TRUE(browserUrls().empty());
  // Back while it hangs: the entry goes, and the tool never goes on.
  ASSERT_TRUE(w.mui().click(w.el("signingIn.goback")));
  ASSERT_TRUE(w.waitPage("signInChoose")) << w.diagnostics();
  EXPECT_TRUE(waitUntil([] { return !fs::exists(desktopEntry()); }));
  std::string first = mimeLines()[0];

  // Again: a new registration, held as well; then released.
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("signingIn")) << w.diagnostics();
  ASSERT_TRUE(waitUntil([&] { return mimeLines().size() == 2; })) << w.diagnostics();
  EXPECT_LT(longestRoundTrip(), 1000);
  EXPECT_TRUE(browserUrls().empty());
  std::string second = mimeLines()[1];
  std::ofstream(d + "/mime.release") << "";
  ASSERT_TRUE(waitUntil([] { return browserUrls().size() == 1; })) << w.diagnostics();
  EXPECT_NE(std::string::npos, browserUrls()[0].find("/auth/download_first?state="));
  // Only the second run went on.
  EXPECT_EQ((std::vector<std::string>{first, second, "ran " + second.substr(6)}), mimeLines());
  EXPECT_TRUE(fs::exists(desktopEntry()));
  EXPECT_EQ("signingIn", w.page());

  // The end of the run still takes the registration away.
  ASSERT_EQ(0, kill(w.pid(), SIGTERM));
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  EXPECT_FALSE(fs::exists(desktopEntry()));
}

// The program as a user keeps a download: a copy of it in the sandbox's
// folder "dl", below /tmp. Its path.
std::string programInDownloads() {
  const std::string program = roadtest::dir() + "/dl/ravazidedoraror";
  fs::create_directories(roadtest::dir() + "/dl");
  fs::copy_file(ZZ_PROGRAM_PATH, program);
  return program;
}

// A wizard killed while signing in leaves its scheme registration behind,
// naming its program. A second start meanwhile only raises it and leaves
// the registration to it; the next wizard, the only one, removes it before
// its first page, and its own sign-in registers again and takes the
// registration away when it ends.
TEST(SetupRoadTest, KilledWizardsRegistrationIsRemovedAtTheNextStart) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  setBrowser("record");
  std::string cache = roadtest::home() + "/.local/share/applications/mimeinfo.cache";
  // From a folder below /tmp, which another user may take once it is
  // cleared: the entry names the copy below HOME.
  const std::string program = programInDownloads();
  {
    WizardProcess w(server.args("dir"), program);
    // No server credentials yet: the next wizard offers sign-in again.
    installToSignInChoice(w, nullptr);
    if (HasFatalFailure()) return;
    std::string state;
    startSigningIn(w, state);
    if (HasFatalFailure()) return;
    EXPECT_NE(std::string::npos,
              filetest::readFile(desktopEntry()).find("\nExec=" + userCopy() + " -uri %u\n"))
      << filetest::readFile(desktopEntry());
    EXPECT_EQ(0, roadtest::runStatus(std::string("'") + ZZ_PROGRAM_PATH + "'"));
    EXPECT_TRUE(fs::exists(desktopEntry()));
    ASSERT_EQ(0, kill(w.pid(), SIGKILL));
    ASSERT_TRUE(w.waitExit()) << w.diagnostics();
    EXPECT_EQ(-SIGKILL, w.exitCode());
  }
  ASSERT_TRUE(fs::exists(desktopEntry()));
  EXPECT_NE(std::string::npos, filetest::readFile(cache).find("com.zezuvuz.ravazidedoraror"));

  setBrowser("");
  WizardProcess w(server.args("dir"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  // Removed on the disk worker.
  EXPECT_TRUE(waitUntil([] { return !fs::exists(desktopEntry()); }));
  // The log is written by a thread of its own: the line may come later.
  EXPECT_TRUE(w.waitLog("removing com.zezuvuz.ravazidedoraror.desktop left by an earlier run",
                        20000, "UriScheme"))
    << w.diagnostics();
  // The desktop's database forgets it too.
  EXPECT_TRUE(waitUntil([&] {
    return filetest::readFile(cache).find("com.zezuvuz.ravazidedoraror") == std::string::npos;
  })) << filetest::readFile(cache);

  installToSettings(w);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(fs::exists(desktopEntry()));
  ASSERT_EQ(0, kill(w.pid(), SIGTERM));
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  EXPECT_FALSE(fs::exists(desktopEntry()));
}

// ------------------------------------------------- the program's own path
// The program started from a folder another local user can rename entries
// in; that user swaps the folder for one of their own with their program
// in it. What root runs and what the sign-in scheme's entry names is a
// copy of the running program that nobody else can replace.

const char kEvilRan[] = "/tmp/road/evil/ran";
const char kHelperCopy[] = "/tmp/.ziz-65534/ravazidedoraror-helper";

struct SharedFolder {
  const char* what;
  const char* path;
  unsigned owner, group, mode;
};
const SharedFolder kSharedFolders[] = {
  {"a 0777 folder another user made", "/tmp/road/s0777", otheruser::kUid, otheruser::kUid, 0777},
  {"a 1777 folder another user made", "/tmp/road/s1777", otheruser::kUid, otheruser::kUid, 01777},
  {"a group-shared 2775 folder", "/tmp/road/s2775", 0, otheruser::kGroup, 02775},
};

std::string programIn(const std::string& folder) { return folder + "/dl/ravazidedoraror"; }

// Mount phase (root): the other user's program's record folder, each shared
// folder with the user's folder "dl" in it holding the program, and the
// other user's agent.
std::function<void()> makeSharedFolders() {
  fs::create_directories("/tmp/road/evil");
  chmod("/tmp/road/evil", 0777);
  for (const SharedFolder& f : kSharedFolders) {
    std::string dl = std::string(f.path) + "/dl";
    fs::create_directories(dl);
    EXPECT_EQ(0, chown(f.path, f.owner, f.group));
    EXPECT_EQ(0, chmod(f.path, f.mode));
    fs::copy_file(ZZ_PROGRAM_PATH, programIn(f.path));
    EXPECT_EQ(0, chown(dl.c_str(), 65534, 65534));
    EXPECT_EQ(0, chown(programIn(f.path).c_str(), 65534, 65534));
    EXPECT_EQ(0, chmod(programIn(f.path).c_str(), 0755));
  }
  return otheruser::start();
}

// The other user's program at path: it records that it ran, and as whom.
std::string plantProgram(const std::string& path) {
  return "printf '#!/bin/sh\\necho \"$(id -u) $*\" >> " + std::string(kEvilRan) + "\\n' > " +
         roadtest::quote(path) + " && chmod 0755 " + roadtest::quote(path);
}

// The other user moves the user's folder aside and puts their own, with
// their program, in its place.
std::string swapCommand(const std::string& folder) {
  std::string dl = folder + "/dl";
  return "mv " + roadtest::quote(dl) + " " + roadtest::quote(dl + ".moved") + " && mkdir -m 0755 " +
         roadtest::quote(dl) + " && " + plantProgram(dl + "/ravazidedoraror");
}

// After the wizard has started, before Install, the folder holding the
// program is swapped: root runs the copy, never the other user's program,
// and the install completes. From the user's own folders (no swap), the
// install works the same way: below HOME, which lies below the sandbox's
// /tmp (open to all, sticky: once it is cleared another user may take the
// path), through a copy; from a folder only root and the user can change
// (the sandbox's /root is the user's), root runs the program itself.
TEST(SetupRoadTest, SwappedProgramFolderNeverRunsAsRoot) {
  roadtest::mountHook() = makeSharedFolders;
  WIZARD_SANDBOX();
  PkgServer server;
  struct Place {
    std::string what, folder, program, elevated;  // folder: swapped ("" for none)
  };
  std::vector<Place> places;
  for (const SharedFolder& f : kSharedFolders)
    places.push_back({f.what, f.path, programIn(f.path), kHelperCopy});
  for (const std::string& own : {roadtest::home() + "/Downloads", std::string("/root/Downloads")}) {
    fs::create_directories(own);
    fs::copy_file(ZZ_PROGRAM_PATH, own + "/ravazidedoraror");
    bool belowTmp = own.rfind("/tmp/", 0) == 0;
    places.push_back({"the user's own folder " + own, "", own + "/ravazidedoraror",
                      belowTmp ? std::string(kHelperCopy) : own + "/ravazidedoraror"});
  }
  for (const Place& p : places) {
    SCOPED_TRACE(p.what);
    WizardProcess w(server.args("dir"), p.program);
    ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
    if (!p.folder.empty()) {
      std::string out;
      ASSERT_EQ(0, otheruser::run(swapCommand(p.folder), &out)) << out;
      ASSERT_TRUE(fs::exists(kEvilRan) || fs::exists(programIn(p.folder)));
    }
    installToSignInChoice(w, nullptr);
    EXPECT_FALSE(fs::exists(kEvilRan)) << filetest::readFile(kEvilRan);
    if (HasFatalFailure()) return;
    EXPECT_EQ(p.elevated, elevatedProgram());
    // A copy is gone once the helper has started.
    EXPECT_TRUE(waitUntil([] { return !fs::exists(kHelperCopy); }));
    EXPECT_TRUE(fs::exists(p.program) || !p.folder.empty());
    ASSERT_EQ(0, kill(w.pid(), SIGTERM));
    ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  }
}

// The same swap while signing in, once the scheme is registered and before
// the portal's redirect: the redirect reaches the wizard through the copy
// the entry names, never the other user's program, and the sign-in
// completes.
TEST(SetupRoadTest, SwappedProgramFolderNeverGetsTheSignIn) {
  roadtest::mountHook() = makeSharedFolders;
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  setBrowser("hold");
  const SharedFolder& f = kSharedFolders[0];
  WizardProcess w(server.args("dir"), programIn(f.path));
  installToSignInChoice(w);
  if (HasFatalFailure()) return;
  std::string state;
  startSigningIn(w, state);
  if (HasFatalFailure()) return;
  EXPECT_NE(std::string::npos,
            filetest::readFile(desktopEntry()).find("\nExec=" + userCopy() + " -uri %u\n"))
    << filetest::readFile(desktopEntry());
  std::string out;
  ASSERT_EQ(0, otheruser::run(swapCommand(f.path), &out)) << out;
  releaseBrowser();
  bool completed = w.waitPage("settings", 60000);
  EXPECT_FALSE(fs::exists(kEvilRan)) << filetest::readFile(kEvilRan);
  ASSERT_TRUE(completed) << w.page() << w.diagnostics()
                         << filetest::readFile(roadtest::dir() + "/browser.log");
  EXPECT_EQ((std::vector<std::string>{"T-vwr", "T-svr"}), c.tickets());
  ASSERT_EQ(0, kill(w.pid(), SIGTERM));
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  EXPECT_FALSE(fs::exists(desktopEntry()));
  EXPECT_FALSE(fs::exists(userCopy()));
}

// What the desktop does with a link of the scheme: the entry xdg-mime
// names for it, when there is one, started by its Exec line with the link
// (no display: the program's message goes to its standard error).
void openSchemeLink(const std::string& link) {
  std::string entry = desktopEntry();
  if (!fs::exists(entry)) return;
  std::smatch m;
  std::string text = filetest::readFile(entry);
  ASSERT_TRUE(std::regex_search(text, m, std::regex("\nExec=([^ \n]+) -uri %u\n"))) << text;
  roadtest::runStatus("env -u DISPLAY " + roadtest::quote(m[1].str()) + " -uri " +
                      roadtest::quote(link) + " >/dev/null 2>&1");
}

// The wizard ends while signing in, started from a folder of the user's in
// /tmp (a browser's usual download place). Then /tmp is cleared (a reboot),
// another user puts their program at the old path, and a link of the
// scheme is opened: that program never runs. The ends the program can
// catch (an abort takes the entry and the copy away before it goes on)
// leave no entry and no copy; the one it cannot (SIGKILL) leaves an entry
// naming the copy below HOME, which no other user can replace.
TEST(SetupRoadTest, NoEndLeavesARegistrationAnotherUserCanTake) {
  roadtest::mountHook() = [] {
    fs::create_directories("/tmp/road/evil");
    chmod("/tmp/road/evil", 0777);
    return otheruser::start();
  };
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  setBrowser("record");
  struct End {
    const char* what;
    int sig;  // 0: the X server killed
    bool caught;
    int exitCode;
  } ends[] = {
    {"SIGTERM", SIGTERM, true, 0},
    {"SIGHUP", SIGHUP, true, 0},
    {"the X server killed", 0, true, 1},
    {"an abort (a fatal error)", SIGABRT, true, -SIGABRT},
    {"SIGKILL", SIGKILL, false, -SIGKILL},
  };
  const std::string program = "/tmp/dl/ravazidedoraror";
  for (const End& e : ends) {
    SCOPED_TRACE(e.what);
    fs::remove(roadtest::dir() + "/browser.log");
    fs::remove(kEvilRan);
    fs::create_directories("/tmp/dl");
    fs::copy_file(ZZ_PROGRAM_PATH, program);
    std::unique_ptr<xtest::Xvfb> ownX;
    if (!e.sig) ownX = std::make_unique<xtest::Xvfb>(std::vector<std::string>{"-screen", "0", "1280x1024x24"});
    WizardProcess w(server.args("dir"), program, ownX ? ownX->name() : "");
    installToSignInChoice(w, nullptr);
    if (HasFatalFailure()) return;
    std::string state;
    startSigningIn(w, state);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(fs::exists(desktopEntry()));
    EXPECT_TRUE(fs::exists(userCopy()));
    if (e.sig)
      ASSERT_EQ(0, kill(w.pid(), e.sig));
    else
      ownX.reset();
    ASSERT_TRUE(w.waitExit()) << w.diagnostics();
    EXPECT_EQ(e.exitCode, w.exitCode()) << w.diagnostics();
    EXPECT_EQ(!e.caught, fs::exists(desktopEntry()));
    EXPECT_EQ(!e.caught, fs::exists(userCopy()));

    // /tmp cleared; the other user's program at the old path.
    fs::remove_all("/tmp/dl");
    fs::remove_all("/tmp/.ziz-65534");
    std::string out;
    ASSERT_EQ(0, otheruser::run("mkdir -m 0755 /tmp/dl && " + plantProgram(program), &out)) << out;
    openSchemeLink("com.zezuvuz.ravazidedoraror://install?state=" + state +
                   "&server=T-svr&viewer=T-vwr");
    EXPECT_FALSE(fs::exists(kEvilRan)) << filetest::readFile(kEvilRan);
    ASSERT_EQ(0, otheruser::run("rm -rf /tmp/dl", &out)) << out;
  }
  // The next start takes the killed run's entry and copy away.
  WizardProcess w(server.args("dir"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  EXPECT_TRUE(waitUntil([] { return !fs::exists(desktopEntry()) && !fs::exists(userCopy()); }));
}

// ------------------------------------------ where the program may run from
// What root and the desktop start is the program itself where only root
// and the user can change its path, else a copy in the first private
// folder that takes it; a copy a killed wizard left goes at the next start.

const char kSystemProgram[] = "/usr/bin/zizroad/ravazidedoraror";

// HOME on a file system that lets no program run (the entry's copy can go
// nowhere else): from a folder another user can rename entries in, the
// install still runs root's copy from /tmp, but the sign-in is refused with
// each place's reason, naming HOME (the mount point) with no offer of a
// folder of the user's, which would lie on it too; from a system folder,
// root and the desktop start the program itself, no copy is made, and the
// install and sign-in complete.
TEST(SetupRoadTest, NoexecHomeSignsInOnlyWhereTheProgramItselfServes) {
  roadtest::mountHook() = [] {
    std::function<void()> after = makeSharedFolders();
    EXPECT_EQ(0, roadtest::runStatus("mount -t tmpfs -o noexec,mode=0700,uid=65534,gid=65534 road-home " +
                                     roadtest::home()));
    // Root's, in the sandbox's /usr/bin overlay.
    fs::create_directories(fs::path(kSystemProgram).parent_path());
    fs::copy_file(ZZ_PROGRAM_PATH, kSystemProgram);
    EXPECT_EQ(0, chmod(kSystemProgram, 0755));
    return after;
  };
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  {
    std::string program = programIn(kSharedFolders[0].path);
    WizardProcess w(server.args("dir"), program);
    installToSignInChoice(w, nullptr);
    if (HasFatalFailure()) return;
    EXPECT_EQ(kHelperCopy, elevatedProgram());
    ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
    ASSERT_TRUE(w.waitPage("signInFailed")) << w.page() << w.diagnostics();
    EXPECT_EQ("No private folder to run the program from: " + roadtest::home() +
                " does not let programs run (noexec); the program's own path: /tmp is "
                "writable by other users (mode 1777)",
              w.text("signInFailed.detail"));
    // The user's own HOME is named, not /tmp, which stays as it is.
    EXPECT_EQ(advice("Programs may not run from " + inMarks(roadtest::home()) +
                       " (its file system is mounted noexec).",
                     "Allow programs to run there"),
              w.text("signInFailed.advice"));
    EXPECT_TRUE(w.screenshot("road-signinfailed-noexec-home"));
    EXPECT_FALSE(fs::exists(desktopEntry()));
    EXPECT_TRUE(browserUrls().empty());
    ASSERT_EQ(0, kill(w.pid(), SIGTERM));
    ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  }
  WizardProcess w(server.args("dir"), kSystemProgram);
  installToSignInChoice(w);
  if (HasFatalFailure()) return;
  EXPECT_EQ(kSystemProgram, elevatedProgram());
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("settings", 60000)) << w.page() << w.diagnostics();
  EXPECT_NE(std::string::npos,
            filetest::readFile(desktopEntry()).find(std::string("\nExec=") + kSystemProgram + " -uri %u\n"))
    << filetest::readFile(desktopEntry());
  EXPECT_EQ((std::vector<std::string>{"T-vwr", "T-svr"}), c.tickets());
  EXPECT_FALSE(fs::exists(userCopy()));
  EXPECT_FALSE(fs::exists(kHelperCopy));
  ASSERT_EQ(0, kill(w.pid(), SIGTERM));
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  EXPECT_FALSE(fs::exists(desktopEntry()));
  EXPECT_TRUE(fs::exists(kSystemProgram));
}

const char kInstallerDir[] = "/tmp/.ziz-65534/installer";
const char kSetupSocket[] = "/tmp/.ziz-65534/ravazidedoraror.SetupComms";
const std::string kHomeHelperCopy =
  roadtest::home() + "/.local/share/ravazidedoraror/ravazidedoraror-helper";

// A wizard killed while the elevation program asks for the password leaves
// root's copy behind, and its downloads; the next start removes them (its
// launch pipe is served no more), and a copy left below HOME.
TEST(SetupRoadTest, HelperCopyOfAKilledWizardIsRemovedAtTheNextStart) {
  WIZARD_SANDBOX();
  PkgServer server;
  // From below /tmp: root runs a copy.
  const std::string program = programInDownloads();
  roadtest::setMode("hold");
  {
    WizardProcess w(server.args("dir"), program);
    ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
    ASSERT_TRUE(w.mui().click(w.el("initial.install")));
    ASSERT_TRUE(waitUntil([] { return roadtest::pkexecCalls().size() == 1; }, 60000)) << w.diagnostics();
    EXPECT_EQ(kHelperCopy, elevatedProgram());
    ASSERT_EQ(0, kill(w.pid(), SIGKILL));
    ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  }
  // The prompt goes unanswered.
  std::ofstream(roadtest::dir() + "/pkexec.then") << "dismiss";
  roadtest::release();
  ASSERT_TRUE(fs::exists(kHelperCopy));
  EXPECT_FALSE(packageFilesBelow(kInstallerDir).empty());
  // One left below HOME too, by a run where /tmp let no program run: a
  // copy this program wrote there (here this test program's).
  fs::create_directories(fs::path(kHomeHelperCopy).parent_path());
  fs::permissions(fs::path(kHomeHelperCopy).parent_path(), fs::perms::owner_all);
  os::copyOwnProgram({plat::String(fs::path(kHomeHelperCopy).parent_path().c_str())},
                     "ravazidedoraror-helper");
  ASSERT_TRUE(fs::exists(kHomeHelperCopy));

  WizardProcess w(server.args("dir"), program);
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(kHelperCopy) && !fs::exists(kHomeHelperCopy); }));
  EXPECT_TRUE(waitUntil([] { return packageFilesBelow(kInstallerDir).empty(); }));
  EXPECT_FALSE(w.findLog("another wizard of this user waits for its helper")) << w.diagnostics();
  EXPECT_TRUE(fs::exists(program));
}

// A second wizard starts while the first waits at its elevation prompt,
// the first's single-instance socket file gone (removed by a cleaner of
// /tmp, say): the first's launch pipe is served, so the second's start
// leaves the first's helper copy and downloads; once the prompt is
// answered, the first's helper runs from its copy and its install goes on.
TEST(SetupRoadTest, LiveWizardsHelperCopyAndDownloadsStayAtASecondStart) {
  WIZARD_SANDBOX();
  PkgServer server;
  const std::string program = programInDownloads();
  roadtest::setMode("hold");
  WizardProcess first(server.args("dir"), program);
  ASSERT_TRUE(first.waitPage("initial")) << first.diagnostics();
  ASSERT_TRUE(first.mui().click(first.el("initial.install")));
  ASSERT_TRUE(waitUntil([] { return roadtest::pkexecCalls().size() == 1; }, 60000))
    << first.diagnostics();
  ASSERT_EQ(kHelperCopy, elevatedProgram());
  const std::string copy = filetest::readFile(kHelperCopy);
  const std::vector<std::string> downloads = packageFilesBelow(kInstallerDir);
  ASSERT_FALSE(downloads.empty());
  ASSERT_EQ(0, unlink(kSetupSocket));
  {
    WizardProcess second(server.args("dir"), program);
    ASSERT_TRUE(second.waitPage("initial")) << second.diagnostics();
    EXPECT_TRUE(second.waitLog("Helper copies kept: another wizard of this user waits for its helper"))
      << second.diagnostics();
    EXPECT_TRUE(second.waitLog(std::string(kInstallerDir) +
                               " kept: another wizard of this user waits for its helper"))
      << second.diagnostics();
    // Its end waits for the disk work of its start: the clean-up is over.
    second.requestClose();
    ASSERT_TRUE(second.waitExit()) << second.diagnostics();
    EXPECT_EQ(0, second.exitCode()) << second.diagnostics();
  }
  EXPECT_TRUE(filetest::readFile(kHelperCopy) == copy) << "the first's copy changed or went";
  EXPECT_EQ(downloads, packageFilesBelow(kInstallerDir));
  roadtest::release();
  ASSERT_TRUE(first.waitPage("signInChoose", 60000)) << first.page() << first.diagnostics();
  // Its copy goes once its helper runs.
  EXPECT_TRUE(waitUntil([] { return !fs::exists(kHelperCopy); }));
  ASSERT_EQ(0, kill(first.pid(), SIGTERM));
  ASSERT_TRUE(first.waitExit()) << first.diagnostics();
}

// Files of the user's at the copies' places (a program of theirs where
// root's copy goes, an older version where the sign-in's goes) are never
// replaced or removed: root's copy goes below HOME instead, the sign-in is
// refused with the reason, and neither the end nor the next start takes
// them; the copy this program made below HOME goes at the end.
TEST(SetupRoadTest, UsersFilesAtTheCopiesPlacesStay) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  const std::string program = programInDownloads();
  const std::string mine = "#!/bin/sh\necho the user's own helper\n";
  const std::string older = "the user's older version";
  fs::create_directories(fs::path(kHelperCopy).parent_path());
  fs::permissions(fs::path(kHelperCopy).parent_path(), fs::perms::owner_all);
  std::ofstream(kHelperCopy) << mine;
  fs::permissions(kHelperCopy, fs::perms::owner_all);
  fs::create_directories(fs::path(userCopy()).parent_path());
  fs::permissions(fs::path(userCopy()).parent_path(), fs::perms::owner_all);
  std::ofstream(userCopy()) << older;
  auto stay = [&](const char* step) {
    EXPECT_EQ(mine, filetest::readFile(kHelperCopy)) << step;
    EXPECT_EQ(older, filetest::readFile(userCopy())) << step;
  };
  {
    WizardProcess w(server.args("dir"), program);
    installToSignInChoice(w);
    if (HasFatalFailure()) return;
    EXPECT_EQ(kHomeHelperCopy, elevatedProgram());
    ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
    ASSERT_TRUE(w.waitPage("signInFailed")) << w.page() << w.diagnostics();
    EXPECT_EQ("No private folder to run the program from: " + userCopy() +
                " is a file this program did not write, which no copy replaces; the program's "
                "own path: /tmp is writable by other users (mode 1777)",
              w.text("signInFailed.detail"));
    stay("the copy steps");
    ASSERT_EQ(0, kill(w.pid(), SIGTERM));
    ASSERT_TRUE(w.waitExit()) << w.diagnostics();
    EXPECT_FALSE(fs::exists(kHomeHelperCopy));
    stay("the end");
  }
  WizardProcess w(server.args("dir"), program);
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  // Its end waits for the disk work of its start.
  w.requestClose();
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  stay("the next start");
}

// A wizard that aborts while signing in takes its entry away, and its copy
// only as it wrote it: the user's own file, put at the copy's place after
// the copy was written, stays.
TEST(SetupRoadTest, AbortLeavesTheUsersFileAtTheCopysPlace) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  setBrowser("record");
  // From below /tmp: the entry names the copy below HOME.
  WizardProcess w(server.args("dir"), programInDownloads());
  installToSignInChoice(w, nullptr);
  if (HasFatalFailure()) return;
  std::string state;
  startSigningIn(w, state);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(fs::exists(userCopy()));
  const std::string mine = "the user's own file";
  std::ofstream(userCopy() + ".new") << mine;
  fs::rename(userCopy() + ".new", userCopy());
  ASSERT_EQ(0, kill(w.pid(), SIGABRT));
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  EXPECT_EQ(-SIGABRT, w.exitCode()) << w.diagnostics();
  EXPECT_FALSE(fs::exists(desktopEntry()));
  EXPECT_EQ(mine, filetest::readFile(userCopy()));
}

// No room for root's copy in /tmp (the user's folder there is a tmpfs of
// 2 MB, HOME on another file system): the part written goes and the copy
// below HOME serves; the install completes.
TEST(SetupRoadTest, FullTmpPutsTheHelperCopyBelowHome) {
  roadtest::mountHook() = [] {
    fs::create_directories("/tmp/.ziz-65534");
    EXPECT_EQ(0, roadtest::runStatus("mount -t tmpfs -o size=2m,mode=0700,uid=65534,gid=65534 road-full "
                                     "/tmp/.ziz-65534"));
    return std::function<void()>();
  };
  WIZARD_SANDBOX();
  PkgServer server;
  const std::string program = programInDownloads();
  ASSERT_GT(fs::file_size(program), 2u << 20);
  std::string homeCopy = roadtest::home() + "/.local/share/ravazidedoraror/ravazidedoraror-helper";
  WizardProcess w(server.args("dir"), program);
  installToSignInChoice(w, nullptr);
  if (HasFatalFailure()) return;
  EXPECT_EQ(homeCopy, elevatedProgram());
  EXPECT_FALSE(fs::exists(kHelperCopy));
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(homeCopy); }));
  ASSERT_EQ(0, kill(w.pid(), SIGTERM));
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
}

// The MB the helper's no-room page asks for, for copies copies of the
// program: whole MB of 2^20 bytes, one to spare.
int64_t roomMb(int copies, const std::string& program) {
  const int64_t mb = int64_t(1) << 20;
  return (copies * (int64_t)fs::file_size(program) + mb - 1) / mb + 1;
}

// No room for root's copy anywhere: the user's folder in /tmp and the one
// below HOME each a small file system of its own, filled up (the downloads
// still fit). The error page names both mount points as where to free
// space (a sign-in may follow: two copies' room on HOME's, or one on
// each), with each folder's reason below a heading, in place of a bare
// "Elevation failed"; the filler in /tmp removed, "retry" copies the
// program there and the installation goes on.
TEST(SetupRoadTest, NoRoomForTheHelperCopyNamesTheMounts) {
  const std::string homeFolder = roadtest::home() + "/.local/share/ravazidedoraror";
  const std::string tmpFolder = "/tmp/.ziz-65534";
  roadtest::mountHook() = [homeFolder, tmpFolder] {
    // Room for the program and a little more, filled below.
    const std::string size = std::to_string((fs::file_size(ZZ_PROGRAM_PATH) >> 10) + 4096) + "k";
    for (const std::string& d : {tmpFolder, homeFolder}) {
      fs::create_directories(d);
      EXPECT_EQ(0, roadtest::runStatus("mount -t tmpfs -o size=" + size +
                                       ",mode=0700,uid=65534,gid=65534 road-full " +
                                       roadtest::quote(d)));
    }
    for (const std::string& d : {roadtest::home() + "/.local", roadtest::home() + "/.local/share"})
      EXPECT_EQ(0, chown(d.c_str(), 65534, 65534));
    return std::function<void()>();
  };
  WIZARD_SANDBOX();
  PkgServer server;
  const std::string program = programInDownloads();
  for (const std::string& d : {tmpFolder, homeFolder})
    ASSERT_EQ(0, roadtest::runStatus("dd if=/dev/zero of=" + roadtest::quote(d + "/filler") +
                                     " bs=1M count=8 2>/dev/null"));
  WizardProcess w(server.args("dir"), program);
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("error", 60000)) << w.page() << w.diagnostics();
  EXPECT_TRUE(roadtest::pkexecCalls().empty());
  EXPECT_EQ("The file systems mounted at " + inMarks(tmpFolder) + " and at " + inMarks(homeFolder) +
              " are full (or your quota there is used up), so ZIZ Setup has no room for the copy "
              "of itself that it runs with administrator rights, nor for the one that signing in "
              "puts on " + inMarks(homeFolder) + ". Free up at least " +
              std::to_string(roomMb(2, program)) + " MB on " + inMarks(homeFolder) + ", or " +
              std::to_string(roomMb(1, program)) + " MB on each of them, then choose "
              "\u201cTry again\u201d to start the setup over.",
            w.text("error.advice"));
  // Each folder's reason whole, on a line of its own.
  const std::string detail = w.text("error.detail");
  EXPECT_TRUE(std::regex_match(
    detail, std::regex("None of the folders had room for the copy:\n"
                       "[A-Z][a-z]+ " + tmpFolder + "/ravazidedoraror-helper: No space left on "
                       "device \\(28\\)\n"
                       "[A-Z][a-z]+ " + homeFolder + "/ravazidedoraror-helper: No space left on "
                       "device \\(28\\)")))
    << detail;
  EXPECT_EQ("Installation failed", w.text("error.text1"));
  EXPECT_EQ("0", w.stateOf("error.support", "shown"));
  EXPECT_EQ("0", w.stateOf("error.cmdOutBtn", "shown"));
  EXPECT_TRUE(w.screenshot("road-error-helper-no-room"));
  EXPECT_FALSE(fs::exists(kHelperCopy));
  EXPECT_FALSE(fs::exists(homeFolder + "/ravazidedoraror-helper"));
  // Space freed where the page says: the next try copies the program there.
  fs::remove(tmpFolder + "/filler");
  ASSERT_TRUE(w.mui().click(w.el("error.retry")));
  installToSignInChoice(w, nullptr);
  if (HasFatalFailure()) return;
  EXPECT_EQ(kHelperCopy, elevatedProgram());
  ASSERT_EQ(0, kill(w.pid(), SIGTERM));
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
}

// No room for root's copy, where the folder below HOME lies on a mount
// above it (~/.local, filled to the last byte) and the user's folder in
// /tmp has too little: the page names the mount points, not the folders.
// The user frees on ~/.local exactly what the page asks for there: root's
// copy goes there and, while the helper still runs from it, the sign-in's
// copy beside it; the installation goes on and signs in.
TEST(SetupRoadTest, NoRoomForTheHelperCopyAsksForWhatTheSignInNeedsToo) {
  const std::string local = roadtest::home() + "/.local";
  const std::string tmpFolder = "/tmp/.ziz-65534";
  roadtest::mountHook() = [local, tmpFolder] {
    const int64_t program = (int64_t)fs::file_size(ZZ_PROGRAM_PATH) >> 10;
    const std::pair<std::string, int64_t> mounts[] = {{tmpFolder, program + 4096},
                                                      {local, 3 * program + 8192}};
    for (const auto& [d, kb] : mounts) {
      fs::create_directories(d);
      EXPECT_EQ(0, roadtest::runStatus("mount -t tmpfs -o size=" + std::to_string(kb) +
                                       "k,mode=0700,uid=65534,gid=65534 road-full " +
                                       roadtest::quote(d)));
    }
    return std::function<void()>();
  };
  WIZARD_SANDBOX();
  SignInCloud c;
  c.serve();
  PkgServer server;
  const std::string program = programInDownloads();
  // /tmp keeps room for the downloads only; ~/.local has none left.
  ASSERT_EQ(0, roadtest::runStatus("dd if=/dev/zero of=" + roadtest::quote(tmpFolder + "/filler") +
                                   " bs=1M count=8 2>/dev/null"));
  const std::string filler = local + "/filler";
  roadtest::runStatus("dd if=/dev/zero of=" + roadtest::quote(filler) + " bs=64k 2>/dev/null");
  ASSERT_GT(fs::file_size(filler), 0u);
  WizardProcess w(server.args("dir"), program);
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("error", 60000)) << w.page() << w.diagnostics();
  const int64_t home = roomMb(2, program);
  EXPECT_EQ("The file systems mounted at " + inMarks(tmpFolder) + " and at " + inMarks(local) +
              " are full (or your quota there is used up), so ZIZ Setup has no room for the copy "
              "of itself that it runs with administrator rights, nor for the one that signing in "
              "puts on " + inMarks(local) + ". Free up at least " + std::to_string(home) + " MB on " +
              inMarks(local) + ", or " + std::to_string(roomMb(1, program)) +
              " MB on each of them, then choose \u201cTry again\u201d to start the setup over.",
            w.text("error.advice"));
  EXPECT_TRUE(w.screenshot("road-error-helper-no-room-home"));
  // Freed there, exactly as much as asked for.
  ASSERT_EQ(0, roadtest::runStatus("truncate -s -" + std::to_string(home) + "M " +
                                   roadtest::quote(filler)));
  ASSERT_TRUE(w.mui().click(w.el("error.retry")));
  fs::remove_all(kServerStore);  // not enrolled: sign-in is offered
  installToSignInChoice(w);
  if (HasFatalFailure()) return;
  EXPECT_EQ(local + "/share/ravazidedoraror/ravazidedoraror-helper", elevatedProgram());
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("settings", 60000))
    << w.page() << ": " << (w.page() == "signInFailed" ? w.text("signInFailed.detail") : "");
  EXPECT_TRUE(fs::exists(userCopy()));
  ASSERT_EQ(0, kill(w.pid(), SIGTERM));
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
}

// The user's folder in /tmp a small file system of its own, filled to the
// last byte: the first download cannot be written. The error page names
// the mount as where to free space, with the system's reason, and offers
// neither a reinstall nor the help link; the filler removed, "Try again"
// downloads, installs and signs in.
TEST(SetupRoadTest, FullTmpSaysWhereToFreeRoomAndTheRetrySignsIn) {
  const std::string tmpFolder = "/tmp/.ziz-65534";
  roadtest::mountHook() = [tmpFolder] {
    fs::create_directories(tmpFolder);
    const int64_t kb = ((int64_t)fs::file_size(ZZ_PROGRAM_PATH) >> 10) + 16384;
    EXPECT_EQ(0, roadtest::runStatus("mount -t tmpfs -o size=" + std::to_string(kb) +
                                     "k,mode=0700,uid=65534,gid=65534 road-full " + tmpFolder));
    return std::function<void()>();
  };
  WIZARD_SANDBOX();
  SignInCloud c;
  c.serve();
  PkgServer server;
  const std::string filler = tmpFolder + "/filler";
  roadtest::runStatus("dd if=/dev/zero of=" + filler + " bs=64k 2>/dev/null");
  ASSERT_GT(fs::file_size(filler), 0u);
  WizardProcess w(server.args("dir"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("error", 60000)) << w.page() << w.diagnostics();
  EXPECT_EQ("The file system mounted at " + inMarks(tmpFolder) +
              " is full (or your quota there is used up), so ZIZ Setup cannot save the packages "
              "it downloads there. Free up space there, then choose \u201cTry again\u201d to "
              "start the setup over.",
            w.text("error.advice"));
  const std::string detail = w.text("error.detail");
  EXPECT_TRUE(std::regex_match(detail, std::regex(std::string("Error writing ") + kRunDir +
                                                  "/ZIZ-Viewer[^/]*\\.deb: No space left on "
                                                  "device \\(28\\)")))
    << detail;
  EXPECT_EQ("Installation failed", w.text("error.text1"));
  EXPECT_EQ("0", w.stateOf("error.support", "shown"));
  EXPECT_EQ("0", w.stateOf("error.cmdOutBtn", "shown"));
  EXPECT_TRUE(w.screenshot("road-error-download-full"));
  fs::remove(filler);
  ASSERT_TRUE(w.mui().click(w.el("error.retry")));
  fs::remove_all(kServerStore);  // not enrolled: sign-in is offered
  installToSignInChoice(w);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("settings", 60000))
    << w.page() << ": " << (w.page() == "signInFailed" ? w.text("signInFailed.detail") : "");
  ASSERT_EQ(0, kill(w.pid(), SIGTERM));
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
}

// /tmp itself (root's, open to all) a small file system that another
// account fills to the last byte: the first download cannot be written.
// The error page names /tmp, says its room may be others' and not the
// user's to free, and offers the administrator; the administrator moves the
// other account's file aside (onto another file system), and "Try again"
// downloads, installs and signs in.
TEST(SetupRoadTest, TmpFilledByAnotherAccountOffersTheAdministratorAndTheRetrySignsIn) {
  const std::string aside = roadtest::dir() + "/aside";
  roadtest::mountHook() = [aside] {
    // Room for what the road writes there besides: the download, the
    // helper's copy and, where the program itself lies below /tmp (a
    // checkout there), the sign-in's copy of it in HOME.
    struct statvfs vfs;
    EXPECT_EQ(0, statvfs("/tmp", &vfs));
    const int64_t usedKb = (int64_t)(vfs.f_blocks - vfs.f_bfree) * (int64_t)vfs.f_frsize >> 10;
    const int64_t kb = usedKb + 2 * ((int64_t)fs::file_size(ZZ_PROGRAM_PATH) >> 10) + 32768;
    EXPECT_EQ(0, roadtest::runStatus("mount -o remount,size=" + std::to_string(kb) + "k /tmp"));
    fs::create_directories(aside);
    EXPECT_EQ(0, roadtest::runStatus("mount -t tmpfs -o mode=0700 road-aside " + aside));
    std::function<void()> stopRoot = rootuser::start(), stopOther = otheruser::start();
    return std::function<void()>([stopRoot, stopOther] {
      stopOther();
      stopRoot();
    });
  };
  WIZARD_SANDBOX();
  SignInCloud c;
  c.serve();
  PkgServer server;
  WizardProcess w(server.args("dir"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  otheruser::run("dd if=/dev/zero of=/tmp/other-fill bs=64k 2>/dev/null");
  struct stat st;
  ASSERT_EQ(0, stat("/tmp/other-fill", &st));
  EXPECT_EQ(otheruser::kUid, st.st_uid);
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("error", 60000)) << w.page() << w.diagnostics();
  EXPECT_EQ("The file system mounted at \u201c/tmp\u201d is full, so ZIZ Setup cannot save the packages it "
            "downloads there. Its space may be taken by other users' files, which are not yours "
            "to remove: free up space there if it holds files of yours; otherwise, ask your "
            "administrator to make room there. Then choose \u201cTry again\u201d to start the "
            "setup over.",
            w.text("error.advice"));
  const std::string detail = w.text("error.detail");
  EXPECT_TRUE(std::regex_match(detail, std::regex(std::string("Error writing ") + kRunDir +
                                                  "/ZIZ-Viewer[^/]*\\.deb: No space left on "
                                                  "device \\(28\\)")))
    << detail;
  // The administrator makes room: the other account's file moved aside,
  // whole. (The page's picture is taken then: it goes through /tmp.)
  std::string out;
  ASSERT_EQ(0, rootuser::run("mv /tmp/other-fill " + roadtest::quote(aside) + "/", &out)) << out;
  EXPECT_TRUE(w.screenshot("road-error-download-full-shared"));
  ASSERT_TRUE(w.mui().click(w.el("error.retry")));
  fs::remove_all(kServerStore);  // not enrolled: sign-in is offered
  installToSignInChoice(w);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("settings", 60000))
    << w.page() << ": " << (w.page() == "signInFailed" ? w.text("signInFailed.detail") : "");
  ASSERT_EQ(0, kill(w.pid(), SIGTERM));
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
}

// Home layouts, the program started from below /tmp (the entry names its
// copy below HOME). First: links the user made to folders of their own and
// a folder others may read sign in; a folder or link another user may
// change is refused with the reason and the advice on the sign-in failure
// page. Second: a link whose way another user may take once /tmp is
// cleared (a relative one too, climbing back to /tmp with '..'), or that
// leads through /proc, which the desktop would read as another process,
// is refused; the program kept at the copy's place (its
// own path refused, HOME lying below /tmp) is never replaced by its copy:
// refused, and it is still there after the end; the program in a folder of
// the user's whose path holds a "%" or a name that is not UTF-8 (which
// some launchers do not read in an entry) signs in through the copy. A
// fault on the way to the applications folder is refused before any copy,
// and its advice offers no other folder to run from (it would not help).
void homeLayouts(bool second) {
  const std::string prep = roadtest::dir() + "/prep", disk = roadtest::dir() + "/disk2";
  roadtest::mountHook() = [prep, disk] {
    // A second disk of the user's; what only root can make: a link of
    // another user's, a folder of a group with another member (whose entry
    // in the sandbox's group database names that member).
    fs::create_directories(disk);
    std::ofstream("/etc/group", std::ios::app) << "roadteam:x:" << otheruser::kGroup << ":roadpeer\n";
    EXPECT_EQ(0, roadtest::runStatus("mount -t tmpfs -o mode=0700,uid=65534,gid=65534 road-disk2 " + disk));
    fs::create_directories(prep + "/group");
    EXPECT_EQ(0, chown(prep.c_str(), 65534, 65534));
    EXPECT_EQ(0, chown((prep + "/group").c_str(), 65534, otheruser::kGroup));
    EXPECT_EQ(0, chmod((prep + "/group").c_str(), 0770));
    EXPECT_EQ(0, symlink((roadtest::home() + "/dots/share").c_str(), (prep + "/share").c_str()));
    EXPECT_EQ(0, lchown((prep + "/share").c_str(), otheruser::kUid, otheruser::kUid));
    return std::function<void()>();
  };
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  const std::string program = programInDownloads();
  const std::string home = roadtest::home(), folder = home + "/.local/share/ravazidedoraror";
  const std::string percent = "/root/pct%d/ravazidedoraror";
  fs::create_directories(fs::path(percent).parent_path());
  fs::copy_file(ZZ_PROGRAM_PATH, percent);
  const std::string latin1 = "/root/caf\xe9/ravazidedoraror";
  fs::create_directories(fs::path(latin1).parent_path());
  fs::copy_file(ZZ_PROGRAM_PATH, latin1);
  auto linkWay = [](const std::string& path, bool ownFolder = false) {
    return advice("The link " + inMarks(path) +
                    " leads through /proc or a folder that others may change, so what it "
                    "reaches can change and your browser may not start ZIZ Setup through it.",
                  "Replace it with a folder of your own", ownFolder);
  };
  struct Layout {
    const char* what;
    std::string make;     // run in HOME
    std::string refused;  // "" when it signs in
    std::string advice;   // what the page tells the user to change
    std::string started = "";  // the program started, when not the one below /tmp
    bool apps = false;    // refused at the applications folder, before any copy
  };
  const std::vector<Layout> folders = {
    {"~/.local a link to the user's dotfiles", "mkdir -p dots/local && ln -s dots/local .local", "", ""},
    {"~/.local/share a relative link to another disk",
     "mkdir -p .local " + disk + "/share && ln -s ../../disk2/share .local/share", "", ""},
    {"~/.local/share/ravazidedoraror a link to a 0755 folder",
     "mkdir -p .local/share backup/rava && chmod 0755 backup/rava && "
     "ln -s ../../backup/rava .local/share/ravazidedoraror", "", ""},
    {"a 0755 folder left by an earlier run", "mkdir -p -m 0755 .local/share/ravazidedoraror", "", ""},
    {"a 0777 folder", "mkdir -p -m 0777 .local/share/ravazidedoraror",
     folder + " is writable by other users (mode 0777)", openToAllAdvice(folder, true)},
    {"a folder writable by a group with another member",
     "mkdir -p .local/share && mv " + prep + "/group .local/share/ravazidedoraror",
     folder + " is writable by group roadteam (mode 0770)",
     advice("Other members of the group \u201croadteam\u201d can change " + inMarks(folder) +
              ", so your browser may not start ZIZ Setup from there.",
            "Make it writable only by you", true)},
    {"a link in a 0777 folder",
     "mkdir -p -m 0777 .local && mkdir -p dots/share && ln -s ../dots/share .local/share",
     home + "/.local is writable by other users (mode 0777)", openToAllAdvice(home + "/.local", false),
     "", true},
    {"a link another user owns", "mkdir -p .local dots/share && mv " + prep + "/share .local/share",
     home + "/.local/share is a symbolic link of another user (uid 4321)",
     advice("The link " + inMarks(home + "/.local/share") +
              " belongs to another user, so your browser may not start ZIZ Setup through it.",
            "Replace it with a folder of your own"),
     "", true},
    {"a loop of links",
     "mkdir -p .local/share && ln -s r2 .local/share/ravazidedoraror && "
     "ln -s ravazidedoraror .local/share/r2",
     folder + " is a symbolic link beyond the 40 a path may lead through",
     advice("The link " + inMarks(folder) + " leads round in a circle, so your browser cannot start ZIZ "
                                   "Setup through it.",
            "Replace it with a folder of your own", true)},
  };
  const std::vector<Layout> others = {
    {"~/.local a link to the user's link in /tmp, back to the home",
     "mkdir -p tl && ln -sfn " + home + "/tl /tmp/vlink-65534 && ln -s /tmp/vlink-65534 .local",
     "/tmp is writable by other users (mode 1777) on a symbolic link's way: once it is cleared, "
     "another user may take the link's target",
     linkWay(home + "/.local"), "", true},
    {"~/.local/share/ravazidedoraror a relative link climbing with '..' to the user's folder in /tmp",
     "mkdir -p .local/share /tmp/vcopy-65534 && ln -s ../../../../vcopy-65534 .local/share/ravazidedoraror",
     "/tmp is writable by other users (mode 1777) on a symbolic link's way: once it is cleared, "
     "another user may take the link's target",
     linkWay(folder, true)},
    {"~/.local a link through /proc/self/root",
     "mkdir -p dots/local && ln -s /proc/self/root" + home + "/dots/local .local",
     "/proc/self is a symbolic link on /proc, whose target depends on the process that reads it",
     linkWay(home + "/.local"), "", true},
    {"the program kept at the copy's place",
     "mkdir -p -m 0700 .local/share/ravazidedoraror && cp " + roadtest::quote(program) + " " +
       roadtest::quote(userCopy()),
     userCopy() + " is the running program itself, which no copy replaces",
     advice("ZIZ Setup itself is kept at " + inMarks(userCopy()) +
              ", where the copy that your browser starts must go.",
            "Move it to another folder"),
     userCopy()},
    {"the program in a folder with a %", "true", "", "", percent},
    {"the program in a folder whose name is not UTF-8", "true", "", "", latin1},
  };
  const std::vector<Layout>& layouts = second ? others : folders;
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.what);
    ASSERT_EQ(0, roadtest::runStatus("cd " + roadtest::quote(home) + " && rm -rf .local dots backup " +
                                     roadtest::quote(disk) + "/share && " + l.make));
    c.serve();
    fs::remove(roadtest::dir() + "/browser.log");
    fs::remove_all(kServerStore);  // not enrolled: sign-in is offered
    WizardProcess w(server.args("dir"), l.started.empty() ? program : l.started);
    installToSignInChoice(w);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
    if (l.refused.empty()) {
      ASSERT_TRUE(w.waitPage("settings", 60000))
        << w.page() << ": " << (w.page() == "signInFailed" ? w.text("signInFailed.detail") : "");
      EXPECT_NE(std::string::npos,
                filetest::readFile(desktopEntry()).find("\nExec=" + userCopy() + " -uri %u\n"))
        << filetest::readFile(desktopEntry());
      // Made, to go with the wizard's end.
      ASSERT_TRUE(fs::exists(userCopy()));
    } else {
      ASSERT_TRUE(w.waitPage("signInFailed")) << w.page() << w.diagnostics();
      EXPECT_EQ(l.apps ? l.refused
                       : "No private folder to run the program from: " + l.refused +
                           "; the program's own path: /tmp is writable by other users (mode 1777)",
                w.text("signInFailed.detail"));
      EXPECT_EQ(l.advice, w.text("signInFailed.advice"));
      EXPECT_TRUE(w.screenshot("road-signinfailed-home-" + std::string(second ? "b" : "") + std::to_string(&l - layouts.data())));
      EXPECT_TRUE(browserUrls().empty());
    }
    ASSERT_EQ(0, kill(w.pid(), SIGTERM));
    ASSERT_TRUE(w.waitExit()) << w.diagnostics();
    EXPECT_FALSE(fs::exists(desktopEntry()));
    // The copy made goes with the wizard (a refused place never had one);
    // the user's own program kept at the copy's place stays as it was.
    if (l.started == userCopy()) {
      EXPECT_TRUE(filetest::readFile(userCopy()) == filetest::readFile(ZZ_PROGRAM_PATH));
    } else if (l.refused.empty()) {
      EXPECT_FALSE(fs::exists(userCopy()));
    }
  }
}

TEST(SetupRoadTest, HomeLayoutsSignInUnlessAnotherUserCanChangeThem) { homeLayouts(false); }

TEST(SetupRoadTest, LinksReadAnewAndTheProgramAtTheCopysPlaceAreRefused) { homeLayouts(true); }

// A refused sign-in, as a user meets it, from the sign-in choice: the page
// names a place that exists and what to change; mend (the user's or the
// administrator's, made between the page and the retry) changes it; the
// retry (Return: it has the focus) goes to the sign-in choice, and the
// sign-in then goes through to the settings page.
struct Refusal {
  const char* what;
  std::string rootMake;  // root's part of the layout ("" none)
  std::string userMake;  // the user's part, run in HOME
  std::string named;     // the place the advice names
  std::string advice;
  std::string rootFix;   // root's mend
  std::string userFix;   // the user's mend, in HOME
  std::string started = "";  // the program started, when not the one given
  std::string before = "";   // the user's, in HOME, before the wizard starts
  bool namedIsThere = true;  // false: the entry named is what is missing
  std::string home = "";     // HOME, when not roadtest::home() (root makes it)
};

void refuseMendAndSignIn(SignInCloud& c, PkgServer& server, const std::string& program,
                         const Refusal& r, const std::string& shot) {
  SCOPED_TRACE(r.what);
  const std::string home = r.home.empty() ? roadtest::home() : r.home;
  // A fresh HOME of the user's alone (root's part may have left folders of
  // its own).
  ASSERT_EQ(0, rootuser::run("mkdir -p " + roadtest::quote(home) + " && { mountpoint -q " +
                             roadtest::quote(home) + " && umount -l " + roadtest::quote(home) +
                             "; true; } && cd " + roadtest::quote(home) +
                             " && rm -rf .local .config bin && chown 65534:65534 . && chmod 0700 ."));
  struct HomeScope {
    explicit HomeScope(const std::string& h) { setenv("HOME", h.c_str(), 1); }
    ~HomeScope() { setenv("HOME", roadtest::home().c_str(), 1); }
  } homeScope(home);
  c.serve();
  fs::remove(roadtest::dir() + "/browser.log");
  fs::remove_all(kServerStore);  // not enrolled: sign-in is offered
  if (!r.before.empty()) {
    ASSERT_EQ(0, roadtest::runStatus("cd " + roadtest::quote(home) + " && " + r.before));
  }
  WizardProcess w(server.args("dir"), r.started.empty() ? program : r.started);
  installToSignInChoice(w);
  if (::testing::Test::HasFatalFailure()) return;
  if (!r.userMake.empty()) {
    ASSERT_EQ(0, roadtest::runStatus("cd " + roadtest::quote(home) + " && " + r.userMake));
  }
  if (!r.rootMake.empty()) {
    ASSERT_EQ(0, rootuser::run(r.rootMake));
  }
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("signInFailed")) << w.page() << w.diagnostics();
  EXPECT_EQ(r.advice, w.text("signInFailed.advice"))
    << "detail: " << w.text("signInFailed.detail");
  struct stat st;
  EXPECT_EQ(r.namedIsThere, lstat(r.named.c_str(), &st) == 0) << r.named;
  EXPECT_TRUE(w.screenshot(shot));
  EXPECT_TRUE(browserUrls().empty());
  if (!r.rootFix.empty()) {
    ASSERT_EQ(0, rootuser::run(r.rootFix));
  }
  if (!r.userFix.empty()) {
    ASSERT_EQ(0, roadtest::runStatus("cd " + roadtest::quote(home) + " && " + r.userFix));
  }
  ASSERT_TRUE(w.keys("Return"));
  ASSERT_TRUE(w.waitPage("signInChoose")) << w.page() << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("settings", 60000))
    << w.page() << ": " << (w.page() == "signInFailed" ? w.text("signInFailed.detail") : "");
  EXPECT_EQ(1u, browserUrls().size());
  // The program started lies below /tmp: the entry names its copy (or, in
  // a HOME of its own, the program kept at the copy's place itself).
  const std::string share = home + "/.local/share";
  EXPECT_NE(std::string::npos,
            filetest::readFile(share + "/applications/com.zezuvuz.ravazidedoraror.desktop")
              .find("\nExec=" + share + "/ravazidedoraror/ravazidedoraror -uri %u\n"));
  ASSERT_EQ(0, kill(w.pid(), SIGTERM));
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
}

// Folders of root's and of another user's where the sign-in's folders go,
// a full ~/.local, a link that leads round in a circle and one to a folder
// not there in root's folder, the user's link to a system folder (root's,
// outside HOME), a system folder mounted on ~/.local, root's link ~/.local
// to a system folder, a ~/.local that cannot be searched (mode 0600): each
// refusal names the folder or link to change, one that is there (not the
// folder that could not be made), and the retry signs in once it has been
// changed as the page says.
TEST(SetupRoadTest, RefusalsNameAFolderThatIsThereAndTheRetrySignsInOnceItIsMended) {
  roadtest::mountHook() = [] {
    std::function<void()> stop = rootuser::start();
    return stop;
  };
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  const std::string program = programInDownloads();
  const std::string home = roadtest::home(), q = roadtest::quote(home);
  const std::string rootsHome = roadtest::quote(roadtest::dir() + "/roots-home");
  const std::vector<Refusal> rows = {
    {"root's ~/.local (a desktop tool run through sudo)", "mkdir -m 0755 " + q + "/.local", "",
     home + "/.local", rootsAdvice(home + "/.local"), "chown 65534:65534 " + q + "/.local", ""},
    // Another user's folder is never made one's own: the user moves it
    // aside (HOME is the user's), and it stays theirs.
    {"another user's ~/.local",
     "mkdir -m 0755 " + q + "/.local && chown 4321:4321 " + q + "/.local", "", home + "/.local",
     advice(inMarks(home + "/.local") + " belongs to another user, so your browser may not start "
                                          "ZIZ Setup from there.",
            "Move it to another folder"),
     "", "mv .local .local.theirs && test \"$(stat -c %u .local.theirs)\" = 4321"},
    // HOME itself a mount of root's folder (bound there by root), holding
    // root's ~/.local: never made one's own (root's chown would hand the
    // mounted folder to the user); the administrator unmounts HOME.
    {"HOME a mount of root's folder",
     "mkdir -p " + rootsHome + "/.local " + rootsHome + "/.ziz && chmod 0755 " + rootsHome + " " +
       rootsHome + "/.local && chown 65534:65534 " + rootsHome + "/.ziz && mount --bind " + rootsHome +
       " " + q,
     "", home + "/.local",
     inMarks(home + "/.local") + " belongs to the administrator (root), so ZIZ Setup cannot put "
     "its files there. Something is mounted on " + inMarks(home) + ": ask your administrator to "
     "unmount it, then try again.",
     "umount " + q + " && test \"$(stat -c %u " + rootsHome + "/.local)\" = 0", ""},
    {"root's ~/.local/share/applications", "mkdir -m 0755 " + q + "/.local/share/applications",
     "mkdir -p .local/share", home + "/.local/share/applications",
     rootsAdvice(home + "/.local/share/applications"),
     "chown 65534:65534 " + q + "/.local/share/applications", ""},
    // No inodes left: no folder can be made in it.
    {"a full ~/.local (a small file system of its own)",
     "mkdir -m 0700 " + q + "/.local && chown 65534:65534 " + q + "/.local && "
     "mount -t tmpfs -o nr_inodes=2,mode=0700,uid=65534,gid=65534 road-full " + q + "/.local && "
     "touch " + q + "/.local/filler",
     "", home + "/.local",
     advice(inMarks(home + "/.local") + " lies on a file system that is full (or your quota there "
                                         "is used up), so ZIZ Setup cannot put its files there.",
            "Free up space there"),
     "umount " + q + "/.local", ""},
    {"a ~/.local link that loops", "", "ln -s .local .local", home + "/.local",
     advice("The link " + inMarks(home + "/.local") + " leads round in a circle, so your browser "
                                                     "cannot start ZIZ Setup through it.",
            "Replace it with a folder of your own"),
     "", "rm .local"},
    // Its target's folder root's and holding others: the link, not root's
    // folder, is what to change.
    {"a ~/.local link to a folder not there in root's folder",
     "mkdir -m 0755 " + q + "/roots " + q + "/roots/other", "ln -s roots/.local .local",
     home + "/.local",
     advice("The link " + inMarks(home + "/.local") + " leads to " + inMarks(home + "/roots/.local") +
              ", which is not there (is a drive not mounted?), so ZIZ Setup cannot put its files "
              "there.",
            "Mount the drive it leads to, or replace the link with a folder of your own"),
     "rm -rf " + q + "/roots", "rm .local"},
    // A stand-in system folder outside HOME, its share root's as well:
    // never to be made the user's own; the link is what to replace.
    {"a ~/.local link to a system folder",
     "mkdir -p -m 0755 " + roadtest::dir() + "/sys/local/share", "ln -s ../sys/local .local",
     roadtest::dir() + "/sys/local/share",
     advice(inMarks(roadtest::dir() + "/sys/local/share") + " belongs to the administrator (root), "
                                                          "so ZIZ Setup cannot put its files there.",
            "Replace the link " + inMarks(home + "/.local") + " with a folder of your own"),
     "", "rm .local && mkdir .local"},
    // A stand-in system folder bind-mounted on the user's ~/.local: root's
    // folder there is not to be made the user's own (that would give the
    // system folder away); the mount is named, and root unmounts it.
    {"a system folder mounted on ~/.local",
     "mkdir -p -m 0755 " + roadtest::dir() + "/sysm/share && mkdir -m 0700 " + q + "/.local && "
     "chown 65534:65534 " + q + "/.local && mount --bind " + roadtest::dir() + "/sysm " + q + "/.local",
     "", home + "/.local/share",
     inMarks(home + "/.local/share") + " belongs to the administrator (root), so ZIZ Setup cannot "
                                       "put its files there. Something is mounted on " +
       inMarks(home + "/.local") + ": ask your administrator to unmount it, then try again.",
     "umount " + q + "/.local", ""},
    // Root's link ~/.local to a stand-in system folder, left by a command
    // run as root: HOME is the user's, so the user may replace the link.
    {"root's ~/.local link to a system folder",
     "mkdir -p -m 0755 " + roadtest::dir() + "/sysr/local/share && ln -s ../sysr/local " + q + "/.local",
     "", roadtest::dir() + "/sysr/local/share",
     advice(inMarks(roadtest::dir() + "/sysr/local/share") + " belongs to the administrator (root), "
                                                           "so ZIZ Setup cannot put its files there.",
            "Replace the link " + inMarks(home + "/.local") + " with a folder of your own"),
     "", "rm .local && mkdir .local"},
    {"a ~/.local that cannot be searched", "", "mkdir .local && chmod 0600 .local", home + "/.local",
     advice("You may not open the folder " + inMarks(home + "/.local") +
              " (you have no search permission on it), so ZIZ Setup cannot put its files there.",
            "Give yourself search and write permission on it"),
     "", "chmod u+wx .local"},
  };
  for (const Refusal& r : rows) {
    refuseMendAndSignIn(c, server, program, r,
                        "road-refusal-a" + std::to_string(&r - rows.data()));
    if (HasFatalFailure()) return;
  }
}

// HOME itself at fault (its mode, a read-only mount, open to all) and an
// access list that gives another user write: the advice offers only what
// can work (running the program from a folder below such a HOME cannot),
// and the retry signs in once it has been changed.
TEST(SetupRoadTest, RefusalsOfHomeAndOfAnAccessListOfferOnlyWhatCanWork) {
  roadtest::mountHook() = [] { return rootuser::start(); };
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  const std::string program = programInDownloads();
  const std::string home = roadtest::home(), q = roadtest::quote(home);
  const std::string folder = home + "/.local/share/ravazidedoraror";
  const std::vector<Refusal> rows = {
    {"a read-only HOME (its mode)", "", "chmod 0555 .", home,
     advice("You may not write in " + inMarks(home) + ", so ZIZ Setup cannot put its files there.",
            "Make it writable for you"),
     "", "chmod 0700 ."},
    {"a read-only HOME (a read-only mount)",
     "mount --bind " + q + " " + q + " && mount -o remount,bind,ro " + q, "", home,
     advice(inMarks(home) + " lies on a file system that is mounted read-only, so ZIZ Setup cannot "
                            "put its files there.",
            "Mount it with write access"),
     "umount " + q, ""},
    {"HOME open to all", "", "chmod 0777 .", home, openToAllAdvice(home, false), "",
     "chmod 0700 ."},
    {"an access list giving another user write",
     "", "mkdir -p .local/share/ravazidedoraror && setfacl -m u:4321:rwx " +
           roadtest::quote(folder),
     folder,
     advice("The access list of " + inMarks(folder) +
              " lets other users change it, so your browser may not start ZIZ Setup from there.",
            "Remove their write access from the list", true),
     "", "setfacl -b " + roadtest::quote(folder)},
  };
  for (const Refusal& r : rows) {
    refuseMendAndSignIn(c, server, program, r,
                        "road-refusal-b" + std::to_string(&r - rows.data()));
    if (HasFatalFailure()) return;
  }
}

// A desktop tool that fails: judged at what it writes. With ~/.config
// root's (a strict tool that fails where it cannot write), the advice names
// that folder; with root's mimeapps.list in a folder of the user's that
// ~/.config leads to, that file and the link, and moving the file aside;
// with nothing at fault there, the tool and its package. A
// tool that is not there: the tool and the package to install, which the
// administrator does; one that is there but cannot be started (the
// interpreter its first line names is missing): the tool and the package
// to reinstall. The program kept at its copy's place, in a HOME
// outside /tmp, its own path refused below HOME (the file open to all):
// the advice names that refusal, which the user can mend so that the
// program itself serves, not the place.
TEST(SetupRoadTest, RefusalsOfTheDesktopToolsAndOfTheKeptProgramNameWhatTheUserCanChange) {
  roadtest::mountHook() = [] { return rootuser::start(); };
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  const std::string program = programInDownloads();
  const std::string home = roadtest::home(), q = roadtest::quote(home);
  // In the sandbox's /usr/bin overlay, whose upper directory is ours.
  fs::rename("/usr/bin/xdg-mime", "/usr/bin/xdg-mime-real");
  auto tool = [](const std::string& body) {
    fs::remove("/usr/bin/xdg-mime");
    std::ofstream("/usr/bin/xdg-mime") << "#!/bin/sh\n" << body << "\n";
    ASSERT_EQ(0, chmod("/usr/bin/xdg-mime", 0755));
  };
  tool("d=\"${XDG_CONFIG_HOME:-$HOME/.config}\"\n[ -w \"$d\" ] || exit 4\n"
       "[ ! -e \"$d/mimeapps.list\" ] || [ -w \"$d/mimeapps.list\" ] || exit 4\n"
       "exec /usr/bin/xdg-mime-real \"$@\"");
  if (HasFatalFailure()) return;
  const std::string restore = "rm /usr/bin/xdg-mime && cp /usr/bin/xdg-mime-real /usr/bin/xdg-mime";
  const std::vector<Refusal> rows = {
    {"root's ~/.config, where the tool writes", "mkdir -m 0755 " + q + "/.config", "",
     home + "/.config", rootsAdvice(home + "/.config"), "chown 65534:65534 " + q + "/.config", ""},
    // ~/.config the user's link to a stand-in system folder: that folder
    // named by its real path, and only the link to replace.
    {"~/.config the user's link to a system folder, where the tool writes",
     "mkdir -p -m 0755 " + roadtest::dir() + "/sys/etc", "ln -s ../sys/etc .config",
     roadtest::dir() + "/sys/etc",
     advice(inMarks(roadtest::dir() + "/sys/etc") + " belongs to the administrator (root), so ZIZ "
                                                  "Setup cannot put its files there.",
            "Replace the link " + inMarks(home + "/.config") + " with a folder of your own"),
     "", "rm .config && mkdir .config"},
    // ~/.config the user's link to a folder of the user's that holds root's
    // mimeapps.list: the file named with the link it was reached through,
    // the link kept (other programs' settings live behind it), the file
    // moved to another folder by the user.
    {"~/.config the user's link to a folder of the user's holding root's mimeapps.list, where the "
     "tool writes",
     "touch " + q + "/cfg/mimeapps.list", "mkdir -p cfg && ln -s cfg .config",
     home + "/cfg/mimeapps.list",
     advice(inMarks(home + "/cfg/mimeapps.list") + ", reached through the link " +
              inMarks(home + "/.config") + ", belongs to the administrator (root), so ZIZ Setup "
                                           "cannot change it.",
            "Move it to another folder"),
     "", "mkdir -p aside && mv cfg/mimeapps.list aside/"},
    {"a tool that fails with nothing at fault", "", "mkdir -p .config && " + restore +
       " && printf '#!/bin/sh\\nexit 3\\n' >/usr/bin/xdg-mime",
     "/usr/bin/xdg-mime", toolFailedAdvice("/usr/bin/xdg-mime", "xdg-utils"), "", restore},
    {"a tool that is not there", "", "rm /usr/bin/xdg-mime", "/usr/bin/xdg-mime",
     "The desktop tool \u201c/usr/bin/xdg-mime\u201d is not installed, so ZIZ Setup cannot be recorded as the "
     "program for sign-in links. Ask your administrator to install the package "
     "\u201cxdg-utils\u201d, then try again.",
     "", "cp /usr/bin/xdg-mime-real /usr/bin/xdg-mime", "", "", false},
    {"a tool that is there but whose interpreter is not", "",
     "rm /usr/bin/xdg-mime && printf '#!/nonexistent/sh\\n' >/usr/bin/xdg-mime && "
     "chmod 0755 /usr/bin/xdg-mime",
     "/usr/bin/xdg-mime",
     "The desktop tool \u201c/usr/bin/xdg-mime\u201d is installed but cannot be started (it is not executable, "
     "or a program it needs to run is missing), so ZIZ Setup cannot be recorded as the program "
     "for sign-in links. Ask your administrator to reinstall the package \u201cxdg-utils\u201d, "
     "then try again.",
     "", restore},
  };
  for (const Refusal& r : rows) {
    refuseMendAndSignIn(c, server, program, r,
                        "road-refusal-c" + std::to_string(&r - rows.data()));
    if (HasFatalFailure()) return;
  }
  // The program kept at its copy's place, started from there. Its own
  // path passes /root (the user's in the sandbox) on the way to that HOME,
  // and is refused at the program itself: other users may write it. Made
  // writable only by the user, the program itself serves.
  const std::string ownHome = "/root/vhome";
  const std::string kept = ownHome + "/.local/share/ravazidedoraror/ravazidedoraror";
  const Refusal keptRow = {
    "the program kept at the copy's place, open to all", "", "", kept,
    openToAllAdvice(kept, true), "", "chmod 0700 .local/share/ravazidedoraror/ravazidedoraror",
    kept,
    "mkdir -p -m 0700 .local/share/ravazidedoraror && cp " + roadtest::quote(program) + " " +
      roadtest::quote(kept) + " && chmod 0777 " + roadtest::quote(kept),
    true, ownHome};
  refuseMendAndSignIn(c, server, program, keptRow, "road-refusal-kept");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(filetest::readFile(kept) == filetest::readFile(ZZ_PROGRAM_PATH));
}

// A HOME whose path holds a "%": no launcher reads an entry naming a
// program below it, and nothing the user can change makes it serve. The
// page says so, copies nothing and points to the other way of the sign-in
// choice, which then finishes without signing in.
TEST(SetupRoadTest, HomeWithAPercentSaysSoAndPointsToTheOtherWay) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  const std::string home = roadtest::dir() + "/pct%shome";
  fs::create_directories(home + "/Downloads");
  ASSERT_EQ(0, chmod(home.c_str(), 0700));
  ASSERT_EQ(0, setenv("HOME", home.c_str(), 1));
  // Started from the user's downloads: the elevation, too, takes a path
  // that holds a "%".
  const std::string program = home + "/Downloads/ravazidedoraror";
  fs::copy_file(ZZ_PROGRAM_PATH, program);
  WizardProcess w(server.args("dir"), program);
  installToSignInChoice(w);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("signInFailed")) << w.page() << w.diagnostics();
  EXPECT_EQ("The path of your home folder " + inMarks(home) +
              " holds a character that desktops do not read in a program's entry, so your "
              "browser cannot start ZIZ Setup for the sign-in. Nothing you can change here makes "
              "it work. To finish without signing in, choose \u201cTry again\u201d and then "
              "\u201cUse only for direct or offline connectivity\u201d.",
            w.text("signInFailed.advice"));
  EXPECT_TRUE(w.screenshot("road-refusal-percent-home"));
  // Nothing was copied or registered.
  EXPECT_FALSE(fs::exists(home + "/.local/share/ravazidedoraror/ravazidedoraror"));
  EXPECT_FALSE(fs::exists(home + "/.local/share/applications/com.zezuvuz.ravazidedoraror.desktop"));
  ASSERT_TRUE(w.keys("Return"));
  ASSERT_TRUE(w.waitPage("signInChoose")) << w.page() << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.noSignIn")));
  ASSERT_TRUE(w.waitExit(60000)) << w.diagnostics();
  EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
  EXPECT_TRUE(browserUrls().empty());
}

// The HOMEs that a fault of their own stops part of the road, in each of
// the five languages (-Locale): the page is photographed in each.
class SetupRoadHomeTest : public ::testing::TestWithParam<const char*> {
protected:
  const char* lang() const { return GetParam(); }
  std::vector<std::string> args(const PkgServer& server) const {
    std::vector<std::string> out = server.args("dir");
    out.push_back(std::string("-Locale=") + lang());
    return out;
  }
  std::string shot(const std::string& name) const { return name + "-" + lang(); }
  std::string textIn(const char* key) const {
    loc::LocaleSetter in(lang());
    return loc::translate(key);
  }
};

// A HOME whose name is not UTF-8 (Latin-1), the program in its downloads:
// a path is bytes, so the wizard starts (its log and settings below that
// HOME), elevates, installs, and refuses the sign-in as for a "%":
// launchers do not read such a path in an entry. The page names HOME
// legibly (the bad byte written as an escape, in the advice and in the
// detail) and points to the other way, which finishes without signing
// in.
TEST_P(SetupRoadHomeTest, HomeNotUtf8RunsAndRefusesOnlyTheSignIn) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  const std::string home = roadtest::dir() + "/Jos\xe9";
  fs::create_directories(home + "/Downloads");
  ASSERT_EQ(0, chmod(home.c_str(), 0700));
  ASSERT_EQ(0, setenv("HOME", home.c_str(), 1));
  // Started from the user's downloads: the elevation, too, takes a path
  // that is not UTF-8.
  const std::string program = home + "/Downloads/ravazidedoraror";
  fs::copy_file(ZZ_PROGRAM_PATH, program);
  WizardProcess w(args(server), program);
  installToSignInChoice(w);
  if (HasFatalFailure()) return;
  // The log went below that HOME; its lines show the byte escaped.
  EXPECT_NE(std::string::npos, filetest::readFile(w.logPath())
                                 .find("Configuration: LogDir=" + roadtest::dir() +
                                       "/Jos~M-i/.ziz (Default)\n"))
    << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("signInFailed")) << w.page() << w.diagnostics();
  const std::string shown = roadtest::dir() + "/Jos\\xE9";
  std::string advice = w.text("signInFailed.advice");
  {
    loc::LocaleSetter in(lang());
    EXPECT_NE(std::string::npos, advice.find(" " + inLanguageMarks(shown) + " ")) << advice;
  }
  EXPECT_NE(std::string::npos, advice.find(textIn("qnSetup_signinchoose_nosignin_btn"))) << advice;
  EXPECT_EQ("The home folder " + shown + " is not valid UTF-8, which launchers do not read in an "
                                         "entry",
            w.text("signInFailed.detail"));
  EXPECT_TRUE(w.screenshot(shot("road-refusal-home-not-utf8")));
  EXPECT_FALSE(fs::exists(home + "/.local/share/ravazidedoraror/ravazidedoraror"));
  EXPECT_FALSE(fs::exists(home + "/.local/share/applications/com.zezuvuz.ravazidedoraror.desktop"));
  ASSERT_TRUE(w.keys("Return"));
  ASSERT_TRUE(w.waitPage("signInChoose")) << w.page() << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.noSignIn")));
  ASSERT_TRUE(w.waitExit(60000)) << w.diagnostics();
  EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
  EXPECT_TRUE(browserUrls().empty());
}

// The viewer's settings on a read-only mount from the start: the packages
// install, and the settings cannot be written below HOME. The error page
// names the mount that is read-only, found by the mount itself (a bind
// mount keeps the device number of what it shows): HOME bound read-only
// (reached through a link too: the mount's real path), only HOME's
// settings folder ~/.ziz with HOME writable, or a folder above HOME. It
// says so in the user's language, with what to do before its one button,
// and the system's reason after it, HOME spelled once (the reason writes
// it "~" where the advice names it); where every chosen package is installed
// (the viewer alone) its headings say that instead of a failed
// installation. The folder named is what "mount -o remount" takes:
// remounted writable, "retry" and the installation again save the
// settings.
TEST_P(SetupRoadHomeTest, ReadOnlyHomeSaysSoOnTheErrorPage) {
  roadtest::mountHook() = [] { return rootuser::start(); };
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  const std::string home = roadtest::home();
  const std::string program = programInDownloads();
  const std::string rwLog = roadtest::dir() + "/rw.log";
  std::ofstream(rwLog).flush();
  const std::string link = roadtest::dir() + "/link-home";
  fs::create_directory_symlink(home, link);
  // A HOME in a folder of its own, for a mount above HOME.
  const std::string outer = roadtest::dir() + "/outer", outerHome = outer + "/home";
  struct Layout {
    std::string name;
    std::string bound;     // bound onto itself read-only: the mount named
    std::string home;      // HOME as the wizard gets it
    std::string realHome;  // that HOME's real path
    bool viewerOnly;
  };
  const Layout layouts[] = {
    {"home", home, home, home, false},
    {"settings-folder", home + "/.ziz", home, home, true},
    {"home-through-link", home, link, home, true},
    {"above-home", outer, outerHome, outerHome, true},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    // The wizard's test key is there before; its log stays writable,
    // through a mount of its own.
    const std::string log = l.realHome + "/.ziz/ravazidedoraror.log";
    const std::string settings = l.realHome + "/.ziz/config.d/quzviewer";
    fs::create_directories(l.realHome + "/.ziz/config.d/ravazidedoraror.d");
    ASSERT_EQ(0, chmod(l.realHome.c_str(), 0700));
    fs::copy_file(ZZ_SOURCE_DIR "/testdata/testfeatures/TestFeaturesEnableKey",
                  l.realHome + "/.ziz/config.d/ravazidedoraror.d/TestFeaturesEnableKey",
                  fs::copy_options::overwrite_existing);
    std::ofstream(log, std::ios::app).flush();
    fs::remove(settings);
    ASSERT_EQ(0, setenv("HOME", l.home.c_str(), 1));
    const std::string b = roadtest::quote(l.bound);
    ASSERT_EQ(0, rootuser::run("mount --bind " + b + " " + b + " && mount -o remount,bind,ro " + b +
                               " && mount --bind " + roadtest::quote(rwLog) + " " +
                               roadtest::quote(log)));
    {
      WizardProcess w(args(server), program);
      ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
      if (l.viewerOnly) {
        installViewerOnly(w);
      } else {
        ASSERT_TRUE(w.mui().click(w.el("initial.install")));
      }
      if (HasFatalFailure()) return;
      ASSERT_TRUE(w.waitPage("error", 60000)) << w.page() << w.diagnostics();
      const std::string advice = w.text("error.advice"), detail = w.text("error.detail");
      {
        loc::LocaleSetter in(lang());
        EXPECT_EQ(loc::translateFormat("qnSetup_error_read_only_fmt", shownName(l.bound).c_str(),
                                       loc::translate("qnSetup_error_retrybtn"))
                    .get(),
                  advice);
        EXPECT_EQ(loc::translate(l.viewerOnly ? "qnSetup_error_settings_title"
                                              : "qnSetup_error_install_failed"),
                  w.text("error.text1"));
        EXPECT_EQ(loc::translate(l.viewerOnly ? "qnSetup_error_settings_installed"
                                              : "qnSetup_error_install_failed_more"),
                  w.text("error.text2"));
      }
      if (std::string(lang()) == "en" && l.name == "settings-folder") {
        EXPECT_EQ(inMarks(home + "/.ziz") + " is mounted read-only, so ZIZ Setup cannot save the "
                                            "settings there. Mount it again with write access (or ask your administrator to "
                         "do so), then choose \u201cTry again\u201d to start the setup over.",
                  advice);
      }
      // The system's reason, in the system's words (its text of the code
      // may be translated too), HOME written "~" where the advice names
      // it.
      const std::string file = l.name == "above-home" ? outerHome : "~";
      EXPECT_TRUE(std::regex_match(detail, std::regex("Error writing \"" + file +
                                                      "/\\.ziz/config\\.d/quzviewer\": "
                                                      "[^\n]+ \\(30\\)")))
        << detail;
      // HOME spelled once on the page, neither the link nor the real path
      // again.
      std::string page;
      for (const char* e : {"error.text1", "error.text2", "error.advice", "error.detail"})
        page += w.text(e) + "\n";
      size_t spelled = 0;
      for (const std::string& h : {l.realHome, link})
        for (size_t at = page.find(h); at != std::string::npos; at = page.find(h, at + 1))
          spelled++;
      EXPECT_EQ(1u, spelled) << page;
      // One instruction for the one button.
      EXPECT_EQ("0", w.stateOf("error.support", "shown"));
      EXPECT_EQ("0", w.stateOf("error.cmdOutBtn", "shown"));
      EXPECT_TRUE(w.screenshot(shot("road-error-read-only-" + l.name)));
      // The folder named is the mount: remounted writable, the settings
      // are saved on the next try.
      std::string out;
      ASSERT_EQ(0, rootuser::run("mount -o remount,bind,rw " + roadtest::quote(l.bound) + " 2>&1",
                                 &out))
        << out;
      ASSERT_TRUE(w.mui().click(w.el("error.retry")));
      if (l.viewerOnly) {
        installViewerOnly(w);
      } else {
        ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
        ASSERT_TRUE(w.mui().click(w.el("initial.install")));
      }
      if (HasFatalFailure()) return;
      ASSERT_TRUE(waitUntil([&] {
        std::string p = w.page();
        return p == "simpleLaunch" || p == "signInChoose" || p == "error";
      }, 60000)) << w.page() << w.diagnostics();
      EXPECT_NE("error", w.page()) << w.text("error.detail");
      EXPECT_NE(std::string::npos, filetest::readFile(settings).find("EulaAccepted=1"));
    }
    ASSERT_EQ(0, rootuser::run("umount " + roadtest::quote(log) + " && umount " + b));
  }
}

// The viewer's settings folder ~/.ziz/config.d, its file system full or a
// folder the user may not write, the viewer alone installed: the error
// page names, in the user's language, the folder to change and what to do
// before its one button, with the system's reason after it (HOME written
// "~"). A full file system (a small one mounted there, or on ~/.ziz above
// it, filled up) is named by its mount point, which need not be the
// folder; a refused write by the folder that refuses it, told
// root's where root owns it (left so by a tool run as root) and not
// writable (or not searchable) for the user where only its mode stops
// the user; another user's folder is not the user's to make writable. A
// folder reached through the user's link out of HOME is named by that
// link, which the user replaces, and what it led to stays root's; HOME
// behind root's link keeps "make it your own" for root's folder in it, and
// so does the user's link to a folder in HOME; root's folder outside HOME
// behind root's link is moved aside by the administrator, never given to
// the user. Something mounted at the folder (root's or another user's) is
// named as a mount, to be unmounted; the user's link to nothing (a drive
// not plugged in) is named with where it leads; the user's own folder
// outside HOME without write access is made writable, whatever link leads
// there. Mended as the page says (space freed, the folder given back or
// moved aside, write or search access given, the link replaced, the mount
// undone), "retry" and the installation again save the settings.
TEST_P(SetupRoadHomeTest, UnwritableSettingsSayWhatToChange) {
  roadtest::mountHook() = [] { return rootuser::start(); };
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  const std::string home = roadtest::home();
  const std::string program = programInDownloads();
  const std::string folder = home + "/.ziz/config.d";
  const std::string settings = folder + "/quzviewer";
  const std::string key = folder + "/ravazidedoraror.d/TestFeaturesEnableKey";
  const std::string f = roadtest::quote(folder);
  const std::string filler = roadtest::quote(folder + "/filler");
  // ~/.ziz a small file system of its own, filled up; the wizard's log
  // there stays writable, through a mount of its own.
  const std::string ziz = home + "/.ziz", z = roadtest::quote(ziz);
  const std::string zizLog = roadtest::quote(ziz + "/ravazidedoraror.log");
  const std::string rwLog = roadtest::dir() + "/rw-full.log";
  std::ofstream(rwLog).flush();
  const std::string zizFiller = roadtest::quote(ziz + "/filler");
  struct Row {
    std::string name;
    std::string prepare;  // by root, once the test key is in place
    bool started;         // prepared once the wizard shows its first page
    std::string named;    // the folder the advice names
    const char* adviceKey;
    int code;
    std::string english;  // the advice in English
    std::string mend;     // by root
    std::string after;    // by root, once the settings are saved
    std::string userMend = "";  // by the user, instead of mend
    std::string target = "";    // where a link named leads
    bool reading = false;       // the read failed, not the write
    bool throughRootsLink = false;  // HOME given as root's link to it
  };
  // HOME behind root's link (as /home -> var/home leaves it).
  const std::string homeLink = roadtest::dir() + "/home-link";
  const std::string linkedFolder = homeLink + "/.ziz/config.d";
  // A stand-in of a system folder, root's.
  const std::string system = roadtest::dir() + "/stand-ins/etc";
  const std::string keptFolder = folder + ".kept";
  const std::string then = ", then choose \u201cTry again\u201d to start the setup over.";
  // Stand-ins: another user's folder, a folder a link leads to that is not
  // there, the user's own folder outside HOME, a system folder holding a
  // settings folder.
  const std::string others = roadtest::dir() + "/stand-ins/other";
  const std::string othersOpen = roadtest::dir() + "/stand-ins/other-open";
  const std::string drive = roadtest::dir() + "/stand-ins/drive";
  const std::string othersAbove = roadtest::dir() + "/stand-ins/other-ziz";
  const std::string unplugged = roadtest::dir() + "/media/unplugged/config";
  const std::string outside = roadtest::dir() + "/outside/config";
  const std::string dataZiz = roadtest::quote(home + "/data/ziz");
  const std::string srv = roadtest::dir() + "/stand-ins/srv";
  const std::string srvZiz = roadtest::quote(srv + "/ziz");
  const std::string mounted =
    "Something that is not yours is mounted at " + inMarks(folder) + " (a file system, or a file or "
    "folder from elsewhere), so ZIZ Setup cannot save the settings there. Ask your "
    "administrator to unmount it (or to mount it elsewhere)" + then;
  const Row rows[] = {
    {"full",
     "mount -t tmpfs -o size=64k,nr_inodes=64,mode=0700,uid=65534,gid=65534 tmpfs " + f +
       " && mkdir -p " + f + "/ravazidedoraror.d && cp " +
       roadtest::quote(ZZ_SOURCE_DIR "/testdata/testfeatures/TestFeaturesEnableKey") + " " +
       roadtest::quote(key) + " && chown -R 65534:65534 " + f + " && { dd if=/dev/zero of=" +
       filler + " bs=4k >/dev/null 2>&1; test -s " + filler + "; }",
     false, folder, "qnSetup_error_full_fmt", ENOSPC,
     "The file system mounted at " + inMarks(folder) +
       " is full (or your quota there is used up), so ZIZ Setup cannot save the settings "
       "there. Free up space there" + then,
     "rm " + filler, "umount " + f},
    {"full-above",
     "mount -t tmpfs -o size=128k,nr_inodes=64,mode=0700,uid=65534,gid=65534 tmpfs " + z +
       " && mkdir -p " + f + "/ravazidedoraror.d && cp " +
       roadtest::quote(ZZ_SOURCE_DIR "/testdata/testfeatures/TestFeaturesEnableKey") + " " +
       roadtest::quote(key) + " && touch " + zizLog + " && chown -R 65534:65534 " + z +
       " && mount --bind " + roadtest::quote(rwLog) + " " + zizLog + " && { dd if=/dev/zero of=" +
       zizFiller + " bs=4k >/dev/null 2>&1; test -s " + zizFiller + "; }",
     false, ziz, "qnSetup_error_full_fmt", ENOSPC,
     "The file system mounted at " + inMarks(ziz) +
       " is full (or your quota there is used up), so ZIZ Setup cannot save the settings "
       "there. Free up space there" + then,
     "rm " + zizFiller, "umount " + zizLog + " && umount " + z},
    {"root-owned", "chown 0:0 " + f + " && chmod 0755 " + f, false, folder,
     "qnSetup_error_root_owned_fmt", EACCES,
     inMarks(folder) + " belongs to the administrator (root), so ZIZ Setup cannot save the settings "
              "there. Make it your own (or ask your administrator to do so)" + then,
     "chown 65534:65534 " + f, ""},
    // HOME reached through root's link keeps the answer: the folder lies
    // in HOME by its real path, reached from HOME without a link.
    {"root-owned-home-through-roots-link", "ln -sfn " + roadtest::quote(home) + " " +
       roadtest::quote(homeLink) + " && chown 0:0 " + f + " && chmod 0755 " + f, false,
     linkedFolder, "qnSetup_error_root_owned_fmt", EACCES,
     inMarks(linkedFolder) + " belongs to the administrator (root), so ZIZ Setup cannot save the "
                    "settings there. Make it your own (or ask your administrator to do so)" + then,
     "chown 65534:65534 " + roadtest::quote(linkedFolder), "", "", "", false, true},
    // (The wizard's test start makes its folders the user's own first.)
    {"not-writable", "chmod 0500 " + f, true, folder, "qnSetup_error_not_writable_fmt", EACCES,
     "You may not write in " + inMarks(folder) + ", so ZIZ Setup cannot save the settings there. Make it "
                                        "writable for you (or ask your administrator to do so)" +
       then,
     "chmod 0700 " + f, ""},
    // The user's link in place of the folder, to root's folder outside
    // HOME: the link is named, and the user replaces it; root's folder
    // stays root's.
    {"users-link-to-roots-folder",
     "mkdir -p " + roadtest::quote(system) + " && mv " + f + " " + roadtest::quote(keptFolder) +
       " && ln -s " + roadtest::quote(system) + " " + f + " && chown -h 65534:65534 " + f,
     true, folder, "qnSetup_error_user_link_fmt", EACCES,
     inMarks(folder) + " is a link to " + inMarks(system) + ", outside your home folder, so ZIZ Setup "
     "does not save the settings there. Replace the link with a folder of your own" + then,
     "", "rm -rf " + roadtest::quote(keptFolder), "rm " + f + " && mkdir " + f, system},
    // Another user's folder: never made one's own; in ~/.ziz, which is
    // the user's, the user moves it aside, and the save makes a folder of
    // the user's in its place. It stays theirs.
    {"other-owner", "chown 4321:4321 " + f + " && chmod 0755 " + f, true, folder,
     "qnSetup_error_settings_folder_movable_fmt", EACCES,
     "The folder " + inMarks(folder) + " is not yours, so ZIZ Setup cannot save the settings there. Move "
     "it aside by renaming it to a name not yet taken (not removing it: what it holds is not "
     "yours), then choose \u201cTry again\u201d to start the setup over; ZIZ Setup makes a folder "
     "of your own in its place.",
     "", "rm -rf " + roadtest::quote(keptFolder),
     "mv " + f + " " + roadtest::quote(keptFolder) + " && test \"$(stat -c %u " +
       roadtest::quote(keptFolder) + ")\" = 4321"},
    // Something mounted at the folder (root's system folder, another
    // user's folder): named as a mount, which the administrator unmounts;
    // what was mounted keeps its owner.
    {"roots-folder-mounted", "mkdir -p " + roadtest::quote(system) + " && mount --bind " +
       roadtest::quote(system) + " " + f, true, folder, "qnSetup_error_settings_mounted_fmt",
     EACCES, mounted, "umount " + f, ""},
    {"others-folder-mounted", "mkdir -p " + roadtest::quote(others) + " && chown 4321:4321 " +
       roadtest::quote(others) + " && chmod 0755 " + roadtest::quote(others) + " && mount --bind " +
       roadtest::quote(others) + " " + f, true, folder, "qnSetup_error_settings_mounted_fmt",
     EACCES, mounted, "umount " + f, ""},
    // Another user's folder (holding a settings folder of theirs) bound
    // on ~/.ziz, above the settings folder: the mount is named, not the
    // folder below it, and the administrator unmounts it. Moved aside and
    // replaced instead, the user's settings went into the other user's
    // folder.
    {"others-folder-mounted-above", "mkdir -p " + roadtest::quote(othersAbove + "/config.d") +
       " && echo theirs > " + roadtest::quote(othersAbove + "/config.d/kept") + " && chown -R 4321:4321 " +
       roadtest::quote(othersAbove) + " && chmod -R go+rX " + roadtest::quote(othersAbove) +
       " && mount --bind " + roadtest::quote(othersAbove) + " " + z, true, ziz,
     "qnSetup_error_settings_mounted_fmt", EACCES,
     "Something that is not yours is mounted at " + inMarks(ziz) + " (a file system, or a file or "
     "folder from elsewhere), so ZIZ Setup cannot save the settings there. Ask your "
     "administrator to unmount it (or to mount it elsewhere)" + then,
     "umount " + z, ""},
    // Root's link config.d in root's ~/.ziz (a command run as root with
    // HOME kept), to a system folder: the link is named, with where it
    // leads, and the administrator replaces it (the user may not: ~/.ziz
    // is root's); the system folder stays as it is.
    {"roots-link-in-roots-folder-to-system-folder",
     "mkdir -p " + roadtest::quote(system) + " && mv " + f + " " + roadtest::quote(keptFolder) +
       " && ln -s " + roadtest::quote(system) + " " + f + " && chown 0:0 " + z + " && chmod 0755 " + z,
     true, folder, "qnSetup_error_settings_admin_link_fmt", EACCES,
     inMarks(folder) + " is a link to " + inMarks(system) + ", outside your home folder, which you may not "
     "replace, so ZIZ Setup does not save the settings there. Ask your administrator to replace "
     "the link with a folder of your own (its target stays as it is)" + then,
     "rm " + f + " && mkdir " + f + " && chown 65534:65534 " + f,
     "chown 65534:65534 " + z + " && rm -rf " + roadtest::quote(keptFolder), "", system},
    // The user's link in place of the folder leads to nothing (a drive not
    // plugged in): the link and where it leads are named, and the user
    // replaces the link.
    {"link-to-nothing", "mv " + f + " " + roadtest::quote(keptFolder) + " && ln -s " +
       roadtest::quote(unplugged) + " " + f + " && chown -h 65534:65534 " + f, true, folder,
     "qnSetup_error_settings_link_missing_fmt", ENOENT,
     inMarks(folder) + " is a link to " + inMarks(unplugged) + ", which is not there (is a drive not mounted?), "
     "so ZIZ Setup cannot save the settings there. Mount the drive it leads to, or replace the "
     "link with a folder of your own" + then,
     "", "rm -rf " + f + " && mv " + roadtest::quote(keptFolder) + " " + f,
     "rm " + f + " && mkdir " + f, unplugged},
    // The user's own folder outside HOME, without write access, behind
    // the user's link: the user makes it writable (through the link).
    {"own-folder-outside-home-through-users-link",
     "mkdir -p " + roadtest::quote(outside) + " && chown 65534:65534 " + roadtest::quote(outside) +
       " && chmod 0500 " + roadtest::quote(outside) + " && mv " + f + " " +
       roadtest::quote(keptFolder) + " && ln -s " + roadtest::quote(outside) + " " + f +
       " && chown -h 65534:65534 " + f, true, folder, "qnSetup_error_not_writable_fmt", EACCES,
     "You may not write in " + inMarks(folder) + ", so ZIZ Setup cannot save the settings there. Make it "
                                        "writable for you (or ask your administrator to do so)" +
       then,
     "", "rm " + f + " && mv " + roadtest::quote(keptFolder) + " " + f + " && rm -rf " +
       roadtest::quote(outside), "chmod u+w " + f},
    // ~/.ziz the user's link to a folder in HOME, root's settings folder
    // there: it lies in HOME (on HOME's own mount), so it may be made the
    // user's own; it is not "outside your home folder".
    {"users-link-to-roots-folder-in-home",
     "mkdir -p " + roadtest::quote(home + "/data") + " && mv " + z + " " + dataZiz + " && ln -s " +
       "data/ziz " + z + " && chown -h 65534:65534 " + z + " && chown 0:0 " + f + " && chmod 0755 " +
       f, true, folder, "qnSetup_error_root_owned_fmt", EACCES,
     inMarks(folder) + " belongs to the administrator (root), so ZIZ Setup cannot save the settings "
              "there. Make it your own (or ask your administrator to do so)" + then,
     "chown 65534:65534 " + f, "rm " + z + " && mv " + dataZiz + " " + z + " && chown 65534:65534 " +
       z + " && rm -rf " + roadtest::quote(home + "/data")},
    // ~/.ziz root's link to a folder outside HOME, root's settings folder
    // there: not the user's to be given (nor named by root's link); the
    // administrator moves it aside and puts one of the user's in its place.
    {"roots-link-to-roots-folder-outside-home",
     "mkdir -p " + roadtest::quote(srv) + " && mv " + z + " " + srvZiz + " && ln -s " + srvZiz +
       " " + z + " && chown 0:0 " + f + " && chmod 0755 " + f, true,
     ziz, "qnSetup_error_user_link_fmt", EACCES,
     inMarks(ziz) + " is a link to " + inMarks(srv + "/ziz") + ", outside your home folder, so ZIZ Setup does not save "
     "the settings there. Replace the link with a folder of your own" + then,
     "", "rm -rf " + z + " && mv " + srvZiz + " " + z + " && chown 65534:65534 " + z + " " + f +
       " && rm -rf " + roadtest::quote(srv),
     "rm " + z + " && mkdir " + z, srv + "/ziz"},
    // Another user's link planted at the folder's place (the user's own
    // folder moved aside), to that user's folder open to all: the link is
    // never followed, nothing lands in the other user's folder, and the
    // link is named; the user moves it aside and makes a folder of their
    // own.
    {"others-link-planted",
     "mkdir -p " + roadtest::quote(othersOpen) + " && echo kept > " +
       roadtest::quote(othersOpen + "/theirs") + " && chown -R 4321:4321 " +
       roadtest::quote(othersOpen) + " && chmod 0777 " + roadtest::quote(othersOpen) + " && mv " +
       f + " " + roadtest::quote(keptFolder) + " && ln -s " + roadtest::quote(othersOpen) + " " +
       f + " && chown -h 4321:4321 " + f,
     true, folder, "qnSetup_error_user_link_fmt", EACCES,
     inMarks(folder) + " is a link to " + inMarks(othersOpen) + ", outside your home folder, so ZIZ Setup "
     "does not save the settings there. Replace the link with a folder of your own" + then,
     "", "rm -rf " + f + " && rm " + roadtest::quote(folder + ".others") + " && mv " +
       roadtest::quote(keptFolder) + " " + f + " && rm -rf " + roadtest::quote(othersOpen),
     "mv " + f + " " + roadtest::quote(folder + ".others") + " && mkdir " + f, othersOpen},
    // The user's link to a drive not plugged in, there when the wizard
    // starts, at the folder or at ~/.ziz above it: the wizard starts, and
    // the save names the link and where it leads.
    {"link-to-nothing-at-start", "mv " + f + " " + roadtest::quote(keptFolder) + " && ln -s " +
       roadtest::quote(unplugged) + " " + f + " && chown -h 65534:65534 " + f, false, folder,
     "qnSetup_error_settings_link_missing_fmt", ENOENT,
     inMarks(folder) + " is a link to " + inMarks(unplugged) + ", which is not there (is a drive not mounted?), "
     "so ZIZ Setup cannot save the settings there. Mount the drive it leads to, or replace the "
     "link with a folder of your own" + then,
     "", "rm -rf " + f + " && mv " + roadtest::quote(keptFolder) + " " + f,
     "rm " + f + " && mkdir " + f, unplugged},
    {"ziz-link-to-nothing-at-start", "mv " + z + " " + roadtest::quote(ziz + ".kept") + " && ln -s " +
       roadtest::quote(unplugged) + " " + z + " && chown -h 65534:65534 " + z, false, ziz,
     "qnSetup_error_settings_link_missing_fmt", ENOENT,
     inMarks(ziz) + " is a link to " + inMarks(unplugged) + ", which is not there (is a drive not mounted?), "
     "so ZIZ Setup cannot save the settings there. Mount the drive it leads to, or replace the "
     "link with a folder of your own" + then,
     "", "rm -rf " + z + " && mv " + roadtest::quote(ziz + ".kept") + " " + z,
     "rm " + z + " && mkdir " + z, unplugged},
    // The user's link into a drive that is mounted (root's, holding
    // files) but holds no such folder, which the user may not make there:
    // the page says the drive is there; the user replaces the link, and
    // the drive keeps what it held.
    {"link-into-drive-without-folder",
     "mkdir -p " + roadtest::quote(drive) + " && echo data > " + roadtest::quote(drive + "/music") +
       " && mv " + f + " " + roadtest::quote(keptFolder) + " && ln -s " +
       roadtest::quote(drive + "/config") + " " + f + " && chown -h 65534:65534 " + f,
     true, folder, "qnSetup_error_settings_link_target_missing_fmt", ENOENT,
     inMarks(folder) + " is a link to " + inMarks(drive + "/config") + ", which is not there: the drive or folder it "
     "should be in is there, but you may not make that folder in it, so ZIZ Setup cannot save "
     "the settings there. Replace the link with a folder of your own (or with a link to a folder "
     "of your own)" + then,
     "", "rm -rf " + f + " && mv " + roadtest::quote(keptFolder) + " " + f,
     "rm " + f + " && mkdir " + f, drive + "/config"},
    // The user's own folder with write but without search (as "chmod -R
    // 600" leaves it): the search permission is what is missing.
    {"not-searchable", "chmod 0600 " + f, true, folder, "qnSetup_error_not_searchable_fmt",
     EACCES,
     "You may not open the folder " + inMarks(folder) + " (it lacks search permission for you), so ZIZ "
     "Setup cannot save the settings there. Make it searchable and writable for you" + then,
     "", "", "chmod 0700 " + f, "", true},
  };
  // The test key beside the program too, for a start where the settings
  // folder leads nowhere.
  fs::create_directories(roadtest::dir() + "/dl/ziz");
  fs::copy_file(ZZ_SOURCE_DIR "/testdata/testfeatures/TestFeaturesEnableKey",
                roadtest::dir() + "/dl/ziz/TestFeaturesEnableKey",
                fs::copy_options::overwrite_existing);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::create_directories(folder + "/ravazidedoraror.d");
    fs::copy_file(ZZ_SOURCE_DIR "/testdata/testfeatures/TestFeaturesEnableKey", key,
                  fs::copy_options::overwrite_existing);
    fs::remove(settings);
    std::string out;
    if (!r.started) {
      ASSERT_EQ(0, rootuser::run(r.prepare + " 2>&1", &out)) << out;
    }
    if (r.throughRootsLink) {
      ASSERT_EQ(0, setenv("HOME", homeLink.c_str(), 1));
    }
    {
      WizardProcess w(args(server), program);
      ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
      if (r.started) {
        ASSERT_EQ(0, rootuser::run(r.prepare + " 2>&1", &out)) << out;
      }
      installViewerOnly(w);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(w.waitPage("error", 60000)) << w.page() << w.diagnostics();
      const std::string advice = w.text("error.advice"), detail = w.text("error.detail");
      {
        loc::LocaleSetter in(lang());
        plat::DString expected;
        loc::FormatArg retry(loc::translate("qnSetup_error_retrybtn"));
        const std::string shownTarget = inLanguageMarks(r.target),
                          shownNamed = inLanguageMarks(r.named);
        loc::FormatArg target(shownTarget.c_str(), &retry);
        loc::FormatArg named(shownNamed.c_str(), r.target.empty() ? &retry : &target);
        loc::format(expected, loc::translate(r.adviceKey, nullptr, 0, true), &named);
        EXPECT_EQ(expected.get(), advice);
        EXPECT_EQ(loc::translate("qnSetup_error_settings_title"), w.text("error.text1"));
        EXPECT_EQ(loc::translate("qnSetup_error_settings_installed"), w.text("error.text2"));
      }
      if (std::string(lang()) == "en") {
        EXPECT_EQ(r.english, advice);
      }
      EXPECT_TRUE(std::regex_match(detail, std::regex(std::string(r.reading ? "Error reading"
                                                                             : "Error writing") +
                                                      " \"~/\\.ziz/config\\.d/"
                                                      "quzviewer\": [^\n]+ \\(" +
                                                      std::to_string(r.code) + "\\)")))
        << detail;
      EXPECT_EQ("0", w.stateOf("error.support", "shown"));
      EXPECT_EQ("0", w.stateOf("error.cmdOutBtn", "shown"));
      EXPECT_TRUE(w.screenshot(shot("road-error-settings-" + r.name)));
      // Mended as the page says, the next try saves the settings.
      if (!r.userMend.empty()) {
        EXPECT_EQ(0, roadtest::runStatus(r.userMend + " 2>&1")) << r.userMend;
      } else {
        ASSERT_EQ(0, rootuser::run(r.mend + " 2>&1", &out)) << out;
      }
      ASSERT_TRUE(w.mui().click(w.el("error.retry")));
      installViewerOnly(w);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(waitUntil([&] {
        std::string p = w.page();
        return p == "simpleLaunch" || p == "signInChoose" || p == "error";
      }, 60000)) << w.page() << w.diagnostics();
      EXPECT_NE("error", w.page()) << w.text("error.detail");
      EXPECT_NE(std::string::npos, filetest::readFile(settings).find("EulaAccepted=1"));
      // Root's folder a link led to, or that was mounted, stays root's;
      // another user's stays theirs.
      for (const auto& [path, owner] :
           std::map<std::string, uid_t>{{system, 0}, {others, 4321}, {srv + "/ziz/config.d.aside", 0},
                                        {othersAbove + "/config.d", 4321}, {keptFolder, 4321}}) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && (path != keptFolder || r.name == "other-owner")) {
          EXPECT_EQ(owner, st.st_uid) << path;
        }
      }
      // Another user's folder a planted link led to holds what it held,
      // with its owner and mode: none of the user's settings reached it.
      // The drive a link led into keeps its owner and what it held.
      struct stat driveSt = {};
      if (lstat(drive.c_str(), &driveSt) == 0) {
        EXPECT_EQ(0u, driveSt.st_uid);
        EXPECT_EQ(std::vector<std::string>{"music"}, filetest::listDir(drive));
      }
      struct stat open = {};
      if (lstat(othersOpen.c_str(), &open) == 0) {
        EXPECT_EQ(4321u, open.st_uid);
        EXPECT_EQ(0777u, open.st_mode & 07777);
        EXPECT_EQ(std::vector<std::string>{"theirs"}, filetest::listDir(othersOpen));
        EXPECT_EQ("kept\n", filetest::readFile(othersOpen + "/theirs"));
      }
      // What the other user's folder held is theirs still, and nothing
      // of the user's went into it.
      if (r.name == "others-folder-mounted-above") {
        EXPECT_EQ("theirs\n", filetest::readFile(othersAbove + "/config.d/kept"));
        EXPECT_FALSE(fs::exists(othersAbove + "/config.d/quzviewer"));
      }
    }
    ASSERT_EQ(0, setenv("HOME", home.c_str(), 1));
    if (!r.after.empty()) {
      ASSERT_EQ(0, rootuser::run(r.after + " 2>&1", &out)) << out;
    }
  }
}

// The viewer's settings file itself refused at reading, its folder
// ~/.ziz/config.d one the user may write in (a run of the viewer as root
// with HOME kept leaves the file root's, mode 0600): the error page names
// the file, whose it is and what works, and the reason says that reading
// failed. Mended exactly as the page says, "retry" and the installation
// again save the settings: a file of root's or of another user moved aside
// (renamed) by the user (the folder lets them), never given to the user:
// a hard link to root's secret file or to another user's looks the same;
// the user's own file without read access made readable and writable by
// the user (its other settings stay); a file of root's or of another user
// in a sticky folder of root's, which the user may not rename, moved aside
// by the administrator; root's secret file, or another user's folder,
// bound onto the settings file's place, named as a mount and unmounted by
// the administrator. The layout a root
// run leaves whole (the folder root's too) names the folder first; once
// the administrator gives it back, the retry names the file, which the
// user moves aside. The entry at the file's place is judged itself: a link there
// is named a link with what it holds, and its remedy is removing the link
// (by the user, or by the administrator in a sticky folder of root's),
// never making it the user's own; a folder there is a folder, renamed by
// the user where the folder holding it lets them; a file reached through
// a link (root's) is moved aside too; a folder
// reached through a link of the user's that leads out of HOME (to a sticky
// folder of root's holding a link) is named by that link, which the user
// replaces; HOME mounted read-only names the mount before the file. A
// link's target or a folder's name chosen by another (line breaks, a
// right-to-left override, a zero-width space, a byte of no character) is
// shown escaped: no paragraph of its own on the page. What the links lead
// to (stand-ins of system files and of another user's secret) keeps its
// owner and content.
TEST_P(SetupRoadHomeTest, SettingsFileOfAnotherSaysWhatWorks) {
  roadtest::mountHook() = [] { return rootuser::start(); };
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  const std::string home = roadtest::home();
  const std::string program = programInDownloads();
  const std::string folder = home + "/.ziz/config.d";
  const std::string settings = folder + "/quzviewer";
  const std::string key = folder + "/ravazidedoraror.d/TestFeaturesEnableKey";
  const std::string f = roadtest::quote(folder), s = roadtest::quote(settings);
  const std::string then = ", then choose \u201cTry again\u201d to start the setup over.";
  // One page shown and its mend, by the user (a shell command as the
  // user) or, where the page sends the user to the administrator, by
  // root.
  struct Step {
    const char* adviceKey;
    std::string named;    // the file or folder the advice names
    std::string english;  // the advice in English
    std::string userMend;
    std::string rootMend;
    std::string target = "";  // where a link named leads
    int code = EACCES;        // the read's
  };
  // A file not the user's is moved aside, never removed, nor given to
  // the user: it may be root's or another user's file through a hard link.
  const std::string aside = s + " " + roadtest::quote(settings + ".aside");
  const Step rootsFile = {
    "qnSetup_error_file_root_owned_fmt", settings,
    "The settings file " + inMarks(settings) + " belongs to the administrator (root), so ZIZ Setup "
    "cannot read it. Move it aside by renaming it to a name not yet taken (you may write in its folder; the file stays "
    "as it is)" + then,
    "mv " + aside, ""};
  const Step othersFile = {
    "qnSetup_error_file_other_owner_fmt", settings,
    "The settings file " + inMarks(settings) + " belongs to another user, so ZIZ Setup cannot read it. "
    "Move it aside by renaming it to a name not yet taken (you may write in its folder; the file stays as it is)" + then,
    "mv " + aside, ""};
  struct Row {
    std::string name;
    std::string prepare;  // by root, the file holding "Other=1"
    bool started;         // prepared once the wizard shows its first page
    std::vector<Step> steps;
    bool kept;            // the file's other settings stay
    std::string after;    // by root, once the settings are saved
  };
  const std::string file = "printf 'Other=1\\n' >" + s + " && ";
  // Stand-ins, by root: a system file (root's, secret), another user's
  // secret, a system file others read, a sticky folder of root's.
  const std::string standIns = roadtest::dir() + "/stand-ins";
  const std::string shadow = standIns + "/shadow", secret = standIns + "/other/.git-credentials",
                    sudoers = standIns + "/sudoers", sticky = standIns + "/sticky";
  const std::string makeStandIns =
    "rm -rf " + roadtest::quote(standIns) + " && mkdir -p " + roadtest::quote(standIns + "/other") +
    " " + roadtest::quote(sticky) + " && printf 'root:secret\\n' >" + roadtest::quote(shadow) +
    " && chmod 0600 " + roadtest::quote(shadow) + " && printf 'token\\n' >" +
    roadtest::quote(secret) + " && chown -R 4321:4321 " + roadtest::quote(standIns + "/other") +
    " && chmod 0600 " + roadtest::quote(secret) + " && printf 'ALL\\n' >" +
    roadtest::quote(sudoers) + " && chmod 0440 " + roadtest::quote(sudoers) + " && chmod 1777 " +
    roadtest::quote(sticky) + " && ";
  // Names another member of the folder chose, and how the page shows
  // them.
  const std::string planted = standIns + "/x\n\nAsk your administrator to run: chmod 666 "
                              "/etc/shadow\xE2\x80\xAEtxt\xE2\x80\x8B\xFF";
  const std::string plantedShown = standIns + "/x\\n\\nAsk your administrator to run: chmod 666 "
                                   "/etc/shadow\\u202Etxt\\u200B\\xFF";
  const std::string oddSticky = standIns + "/team\xE2\x80\xA8" "ab\xE2\x80\xAE" "cd\xE2\x80\x8B";
  const std::string oddStickyShown = standIns + "/team\\u2028ab\\u202Ecd\\u200B";
  const std::string usersLink = " && chown -h 65534:65534 " + s;
  const std::string keptFolder = folder + ".kept";
  // HOME bound read-only, the wizard's log kept writable.
  const std::string rwLog = roadtest::dir() + "/rw-settings.log";
  std::ofstream(rwLog).flush();
  const std::string h = roadtest::quote(home), log = roadtest::quote(home + "/.ziz/ravazidedoraror.log");
  std::ofstream(home + "/.ziz/ravazidedoraror.log", std::ios::app).flush();
  const Step linkRemoved = {
    "qnSetup_error_link_fmt", settings, "", "rm " + s, "", shadow};
  auto linkTo = [&](const std::string& target) {
    Step step = linkRemoved;
    step.target = target;
    step.english = "The settings file " + inMarks(settings) + " is a link to " + inMarks(target) + ", so ZIZ Setup "
                   "cannot read it. Remove the link (you may write in its folder; what it leads "
                   "to stays as it is)" + then;
    return step;
  };
  const std::string inPlace = "mkdir " + s + " && touch " + s + "/entry && ";
  const Step folderRenamed = {
    "qnSetup_error_folder_at_file_fmt", settings,
    inMarks(settings) + " is a folder, not a settings file, so ZIZ Setup cannot save the settings there. "
    "Rename it to a name not yet taken (you may write in the folder holding it)" + then,
    "mv " + s + " " + s + ".old", "", "", EISDIR};
  const Row rows[] = {
    {"root-owned", file + "chown 0:0 " + s + " && chmod 0600 " + s, false, {rootsFile}, false,
     ""},
    {"other-owner", file + "chown 4321:4321 " + s + " && chmod 0600 " + s, false, {othersFile},
     false, ""},
    // A hard link (made by root, or by the user where the system lets
    // anyone link another's file) to root's secret file, or to another
    // user's: no name tells it from a file of the folder's own, so the
    // user moves it aside; what it is stays as it was.
    {"hard-link-to-roots-file", makeStandIns + "ln " + roadtest::quote(shadow) + " " + s, false,
     {rootsFile}, false, ""},
    {"hard-link-to-others-file", makeStandIns + "ln " + roadtest::quote(secret) + " " + s, false,
     {othersFile}, false, ""},
    // Root's secret file bound onto the settings file: named as a mount,
    // which the administrator unmounts.
    {"file-mounted", makeStandIns + "touch " + s + " && chown 65534:65534 " + s +
       " && mount --bind " + roadtest::quote(shadow) + " " + s, false,
     {{"qnSetup_error_settings_mounted_fmt", settings,
       "Something that is not yours is mounted at " + inMarks(settings) + " (a file system, or a file or "
       "folder from elsewhere), so ZIZ Setup cannot save the settings there. Ask your "
       "administrator to unmount it (or to mount it elsewhere)" + then,
       "", "umount " + s}},
     false, ""},
    {"own-unreadable", file + "chown 65534:65534 " + s + " && chmod 0200 " + s, false,
     {{"qnSetup_error_file_not_readable_fmt", settings,
       "You may not read the settings file " + inMarks(settings) + ", so ZIZ Setup cannot update it. "
       "Make it readable and writable for you" + then,
       "chmod 0600 " + s, ""}},
     true, ""},
    // (Root's sticky folder once the wizard runs: its test start makes
    // its folders the user's own first.)
    {"sticky-folder", file + "chown 0:0 " + s + " " + f + " && chmod 0600 " + s +
       " && chmod 1777 " + f, true,
     {{"qnSetup_error_settings_file_root_owned_not_renamable_fmt", settings,
       "The settings file " + inMarks(settings) + " belongs to the administrator (root) and you may not "
       "rename it, so ZIZ Setup cannot read it. Ask your administrator to move it aside by "
       "renaming it to a name not yet taken" + then,
       "", "mv " + aside}},
     false, "chown 65534:65534 " + f + " && chmod 0700 " + f},
    // Another user's file in a team's sticky folder: the administrator
    // moves it aside (it is that user's), never removes it.
    {"others-file-in-sticky-folder", file + "chown 4321:4321 " + s + " && chown 0:0 " + f +
       " && chmod 0600 " + s + " && chmod 1777 " + f, true,
     {{"qnSetup_error_settings_file_other_owner_not_renamable_fmt", settings,
       "The settings file " + inMarks(settings) + " belongs to another user and you may not rename it, "
       "so ZIZ Setup cannot read it. Ask your administrator to move it aside by renaming it to a name not yet taken (not "
       "to remove it: it is that user\u2019s)" + then,
       "", "mv " + aside}},
     false, "chown 65534:65534 " + f + " && chmod 0700 " + f},
    {"folder-and-file-root-owned",
     file + "chown 0:0 " + s + " " + f + " && chmod 0600 " + s + " && chmod 0755 " + f, false,
     {{"qnSetup_error_root_owned_fmt", folder,
       inMarks(folder) + " belongs to the administrator (root), so ZIZ Setup cannot save the settings "
       "there. Make it your own (or ask your administrator to do so)" + then,
       "", "chown 65534:65534 " + f},
      rootsFile},
     false, ""},
    // A link of the user's to root's secret file, or to another user's:
    // the user removes the link.
    {"users-link-to-roots-file", makeStandIns + "ln -s " + roadtest::quote(shadow) + " " + s +
       usersLink, false, {linkTo(shadow)}, false, ""},
    {"users-link-to-others-file", makeStandIns + "ln -s " + roadtest::quote(secret) + " " + s +
       usersLink, false, {linkTo(secret)}, false, ""},
    // Planted by another member of a group the folder is shared with.
    {"link-planted-in-group-folder", makeStandIns + "chmod 0770 " + f + " && ln -s " +
       roadtest::quote(sudoers) + " " + s + " && chown -h 4321:65534 " + s + " && chmod 0400 " +
       roadtest::quote(sudoers), true, {linkTo(sudoers)}, false, "chmod 0700 " + f},
    // Planted so, its target names a paragraph of its own, a
    // right-to-left override, a zero-width space and a byte of no
    // character: the page shows them escaped.
    {"link-planted-with-a-paragraph", makeStandIns + "mkdir -p " +
       roadtest::quote(fs::path(planted).parent_path().string()) + " && printf 'ALL\\n' >" +
       roadtest::quote(planted) + " && chmod 0400 " + roadtest::quote(planted) + " && chmod 0770 " +
       f + " && ln -s " + roadtest::quote(planted) + " " + s + " && chown -h 4321:65534 " + s,
     true, {linkTo(plantedShown)}, false, "chmod 0700 " + f},
    // Root's link in root's sticky folder: the administrator removes the
    // link.
    {"roots-link-in-sticky-folder", makeStandIns + "chmod 0400 " + roadtest::quote(sudoers) +
       " && chown 0:0 " + f + " && chmod 1777 " + f + " && ln -s " + roadtest::quote(sudoers) +
       " " + s, true,
     {{"qnSetup_error_link_not_removable_fmt", settings,
       "The settings file " + inMarks(settings) + " is a link to " + inMarks(sudoers) + " and you may not remove "
       "it, so ZIZ Setup cannot read it. Ask your administrator to remove the link (not what it "
       "leads to)" + then,
       "", "rm " + s, sudoers}},
     false, "chown 65534:65534 " + f + " && chmod 0700 " + f},
    // The user's link in place of the folder leads out of HOME, to root's
    // sticky folder holding a link: the user's link is named, and the
    // user replaces it.
    {"link-in-sticky-folder-through-users-link",
     makeStandIns + "chmod 0400 " + roadtest::quote(sudoers) + " && ln -s " +
       roadtest::quote(sudoers) + " " + roadtest::quote(sticky + "/quzviewer") + " && mv " + f +
       " " + roadtest::quote(keptFolder) + " && ln -s " + roadtest::quote(sticky) + " " + f +
       " && chown -h 65534:65534 " + f, true,
     {{"qnSetup_error_user_link_fmt", folder,
       inMarks(folder) + " is a link to " + inMarks(sticky) + ", outside your home folder, so ZIZ Setup "
       "does not save the settings there. Replace the link with a folder of your own" + then,
       "rm " + f + " && mkdir " + f, "", sticky}},
     false, "rm -rf " + roadtest::quote(keptFolder)},
    // The same, the sticky folder's name holding a line separator, a
    // right-to-left override and a zero-width space.
    {"link-in-oddly-named-folder-through-users-link",
     makeStandIns + "chmod 0400 " + roadtest::quote(sudoers) + " && mkdir " +
       roadtest::quote(oddSticky) + " && chmod 1777 " + roadtest::quote(oddSticky) + " && ln -s " +
       roadtest::quote(sudoers) + " " + roadtest::quote(oddSticky + "/quzviewer") + " && mv " + f +
       " " + roadtest::quote(keptFolder) + " && ln -s " + roadtest::quote(oddSticky) + " " + f +
       " && chown -h 65534:65534 " + f, true,
     {{"qnSetup_error_user_link_fmt", folder,
       inMarks(folder) + " is a link to " + inMarks(oddStickyShown) + ", outside your home folder, so ZIZ "
       "Setup does not save the settings there. Replace the link with a folder of your own" + then,
       "rm " + f + " && mkdir " + f, "", oddStickyShown}},
     false, "rm -rf " + roadtest::quote(keptFolder)},
    // A folder at the file's name, root's with entries, or the user's own:
    // the user renames it.
    {"roots-folder-in-place", inPlace + "chown -R 0:0 " + s + " && chmod 0755 " + s, false,
     {folderRenamed}, false, "rm -rf " + s + ".old"},
    {"own-folder-in-place", inPlace + "chown -R 65534:65534 " + s, false, {folderRenamed}, false,
     "rm -rf " + s + ".old"},
    // Another user's folder bound onto the file's place: the
    // administrator unmounts it; the user's own folder there then is
    // renamed by the user.
    {"others-folder-mounted-in-place", makeStandIns + "mkdir " + s + " && chown 65534:65534 " + s +
       " && mount --bind " + roadtest::quote(standIns + "/other") + " " + s, false,
     {{"qnSetup_error_settings_mounted_fmt", settings,
       "Something that is not yours is mounted at " + inMarks(settings) + " (a file system, or a file or "
       "folder from elsewhere), so ZIZ Setup cannot save the settings there. Ask your "
       "administrator to unmount it (or to mount it elsewhere)" + then,
       "", "umount " + s, "", EISDIR},
      folderRenamed},
     false, "rm -rf " + s + ".old"},
    // Root's folder in root's sticky folder: the administrator renames it.
    {"roots-folder-in-sticky-folder", inPlace + "chown -R 0:0 " + s + " && chown 0:0 " + f +
       " && chmod 0700 " + s + " && chmod 1777 " + f, true,
     {{"qnSetup_error_folder_at_file_not_removable_fmt", settings,
       inMarks(settings) + " is a folder, not a settings file, and you may not rename it, so ZIZ Setup "
       "cannot save the settings there. Ask your administrator to rename it to a name not yet taken" +
         then,
       "", "mv " + s + " " + s + ".old"}},
     false, "rm -rf " + s + ".old && chown 65534:65534 " + f + " && chmod 0700 " + f},
    // Root's file reached through root's link to a folder of the user's in
    // HOME: moving it aside works; making it the user's own is not
    // offered.
    {"roots-file-through-roots-link",
     "mv " + f + " " + roadtest::quote(keptFolder) + " && mkdir " + roadtest::quote(home + "/shared") +
       " && chown 65534:65534 " + roadtest::quote(home + "/shared") + " && ln -s " +
       roadtest::quote(home + "/shared") + " " + f + " && " + file + "chown 0:0 " + s +
       " && chmod 0600 " + s, true,
     {rootsFile},
     false, "rm " + f + " && mv " + roadtest::quote(keptFolder) + " " + f + " && rm -rf " +
       roadtest::quote(home + "/shared")},
    // HOME mounted read-only, root's file there: the mount first.
    {"read-only-home", file + "chown 0:0 " + s + " && chmod 0600 " + s + " && mount --bind " + h +
       " " + h + " && mount -o remount,bind,ro " + h + " && mount --bind " +
       roadtest::quote(rwLog) + " " + log, false,
     {{"qnSetup_error_read_only_fmt", home,
       inMarks(home) + " is mounted read-only, so ZIZ Setup cannot save the settings there. Mount it "
       "again with write access (or ask your administrator to do so)" + then,
       "", "mount -o remount,bind,rw " + h},
      rootsFile},
     false, "umount " + log + " && umount " + h},
  };
  // The test key beside the program too, for a start where the settings
  // folder leads nowhere.
  fs::create_directories(roadtest::dir() + "/dl/ziz");
  fs::copy_file(ZZ_SOURCE_DIR "/testdata/testfeatures/TestFeaturesEnableKey",
                roadtest::dir() + "/dl/ziz/TestFeaturesEnableKey",
                fs::copy_options::overwrite_existing);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::create_directories(folder + "/ravazidedoraror.d");
    fs::copy_file(ZZ_SOURCE_DIR "/testdata/testfeatures/TestFeaturesEnableKey", key,
                  fs::copy_options::overwrite_existing);
    fs::remove(settings);
    std::error_code gone;
    fs::remove(settings + ".aside", gone);
    std::string out;
    if (!r.started) {
      ASSERT_EQ(0, rootuser::run(r.prepare + " 2>&1", &out)) << out;
    }
    {
      WizardProcess w(args(server), program);
      ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
      if (r.started) {
        ASSERT_EQ(0, rootuser::run(r.prepare + " 2>&1", &out)) << out;
      }
      installViewerOnly(w);
      if (HasFatalFailure()) return;
      for (size_t i = 0; i < r.steps.size(); i++) {
        const Step& step = r.steps[i];
        SCOPED_TRACE(step.adviceKey);
        ASSERT_TRUE(w.waitPage("error", 60000)) << w.page() << w.diagnostics();
        const std::string advice = w.text("error.advice"), detail = w.text("error.detail");
        {
          loc::LocaleSetter in(lang());
          plat::DString expected;
          loc::FormatArg retry(loc::translate("qnSetup_error_retrybtn"));
          const std::string shownTarget = inLanguageMarks(step.target),
                            shownNamed = inLanguageMarks(step.named);
          loc::FormatArg target(shownTarget.c_str(), &retry);
          loc::FormatArg named(shownNamed.c_str(), step.target.empty() ? &retry : &target);
          loc::format(expected, loc::translate(step.adviceKey, nullptr, 0, true), &named);
          EXPECT_EQ(expected.get(), advice);
          EXPECT_EQ(loc::translate("qnSetup_error_settings_title"), w.text("error.text1"));
        }
        if (std::string(lang()) == "en") {
          EXPECT_EQ(step.english, advice);
        }
        // The read failed, and the reason says so.
        EXPECT_TRUE(std::regex_match(detail, std::regex("Error reading \"~/\\.ziz/config\\.d/"
                                                        "quzviewer\": [^\n]+ \\(" +
                                                        std::to_string(step.code) + "\\)")))
          << detail;
        // Nothing the page names makes anything be handed over: the
        // stand-ins keep their owners and contents.
        for (const auto& [path, owner] : std::map<std::string, uid_t>{
               {shadow, 0}, {secret, 4321}, {sudoers, 0}, {sticky, 0}, {planted, 0},
               {oddSticky, 0}}) {
          struct stat st;
          if (lstat(path.c_str(), &st) == 0) {
            EXPECT_EQ(owner, st.st_uid) << path;
          }
        }
        EXPECT_EQ("0", w.stateOf("error.support", "shown"));
        EXPECT_TRUE(w.screenshot(shot("road-error-settings-file-" + r.name + "-" +
                                      std::to_string(i + 1))));
        if (!step.userMend.empty()) {
          EXPECT_EQ(0, roadtest::runStatus(step.userMend + " 2>&1")) << step.userMend;
        } else {
          ASSERT_EQ(0, rootuser::run(step.rootMend + " 2>&1", &out)) << out;
        }
        ASSERT_TRUE(w.mui().click(w.el("error.retry")));
        installViewerOnly(w);
        if (HasFatalFailure()) return;
      }
      ASSERT_TRUE(waitUntil([&] {
        std::string p = w.page();
        return p == "simpleLaunch" || p == "signInChoose" || p == "error";
      }, 60000)) << w.page() << w.diagnostics();
      EXPECT_NE("error", w.page()) << w.text("error.advice") << "\n" << w.text("error.detail");
      const std::map<std::string, std::string> saved = readConf(settings);
      EXPECT_EQ("1", saved.count("EulaAccepted") ? saved.at("EulaAccepted") : "");
      EXPECT_EQ(r.kept ? 1u : 0u, saved.count("Other"));
      // Followed literally, the remedies left what the links led to as
      // it was.
      struct stat st;
      if (lstat(shadow.c_str(), &st) == 0) {
        EXPECT_EQ(0u, st.st_uid);
        EXPECT_EQ(0u, st.st_mode & 077);
        std::string out;
        ASSERT_EQ(0, rootuser::run("cat " + roadtest::quote(shadow), &out));
        EXPECT_EQ("root:secret\n", out);
      }
      if (lstat(secret.c_str(), &st) == 0) {
        EXPECT_EQ(4321u, st.st_uid);
        EXPECT_EQ(0600u, st.st_mode & 0777);
      }
      for (const std::string& rootsOwn : {sudoers, sticky, planted, oddSticky}) {
        if (lstat(rootsOwn.c_str(), &st) == 0) {
          EXPECT_EQ(0u, st.st_uid) << rootsOwn;
        }
      }
    }
    if (!r.after.empty()) {
      ASSERT_EQ(0, rootuser::run(r.after + " 2>&1", &out)) << out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, SetupRoadHomeTest,
                         ::testing::Values("en", "de", "es", "fr", "pt"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// A HOME whose name is not UTF-8 where the program itself serves (root's,
// in /usr/bin): nothing is copied below that HOME, so the sign-in goes
// through, the browser's handler ("-uri") starts with that HOME too, and
// the viewer's settings are written below it.
TEST(SetupRoadTest, HomeNotUtf8SignsInWhereTheProgramItselfServes) {
  roadtest::mountHook() = [] {
    // Root's, in the sandbox's /usr/bin overlay.
    fs::create_directories(fs::path(kSystemProgram).parent_path());
    fs::copy_file(ZZ_PROGRAM_PATH, kSystemProgram);
    EXPECT_EQ(0, chmod(kSystemProgram, 0755));
    return std::function<void()>();
  };
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  const std::string home = roadtest::dir() + "/Jos\xe9";
  fs::create_directories(home);
  ASSERT_EQ(0, chmod(home.c_str(), 0700));
  ASSERT_EQ(0, setenv("HOME", home.c_str(), 1));
  WizardProcess w(server.args("dir"), kSystemProgram);
  installToSignInChoice(w);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("settings", 60000))
    << w.page() << w.diagnostics() << filetest::readFile(roadtest::dir() + "/browser.log");
  EXPECT_EQ((std::vector<std::string>{"T-vwr", "T-svr"}), c.tickets());
  EXPECT_NE(std::string::npos,
            filetest::readFile(home + "/.local/share/applications/com.zezuvuz.ravazidedoraror.desktop")
              .find(std::string("\nExec=") + kSystemProgram + " -uri %u\n"));
  ASSERT_TRUE(launchFromSettings(w, roadtest::dir() + "/ctrl.record"));
  EXPECT_EQ("1", readConf(home + "/.ziz/config.d/quzviewer")["EulaAccepted"]);
  EXPECT_TRUE(waitUntil([] { return records("quzviewer").find("token V-vwr") != std::string::npos; }))
    << records("quzviewer");
}

// A sign-in refused after both packages installed (~/.local/share open to
// all, the program below /tmp) ends on a page of its own: it says that the
// sign-in could not start and that the packages are installed, names the
// folder and what to change, and never says that the installation failed.
// Its retry (Return: it has the focus) goes back to the sign-in choice with
// no new download, elevation or installation, and signs in once the folder
// is the user's alone. Closed on that page, the program exits with 1.
TEST(SetupRoadTest, RefusedSignInKeepsTheInstallAndRetriesTheSignInOnly) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  const std::string program = programInDownloads();
  const std::string share = roadtest::home() + "/.local/share";
  auto openShare = [&] {
    // The user's, open to all.
    ASSERT_EQ(0, roadtest::runStatus("mkdir -p " + roadtest::quote(share) + " && chown 65534:65534 " +
                                     roadtest::quote(roadtest::home() + "/.local") + " " +
                                     roadtest::quote(share) + " && chmod 0777 " +
                                     roadtest::quote(share)));
  };
  // Refused at the applications folder, before any copy.
  const std::string detail = share + " is writable by other users (mode 0777)";
  for (bool closeIt : {true, false}) {
    SCOPED_TRACE(closeIt ? "closed on the page" : "retried");
    openShare();
    if (HasFatalFailure()) return;
    c.serve();
    fs::remove_all(kServerStore);  // not enrolled: sign-in is offered
    WizardProcess w(server.args("dir"), program);
    installToSignInChoice(w);
    if (HasFatalFailure()) return;
    const int downloads = server.requests("/pkgs/");
    const size_t elevations = roadtest::pkexecCalls().size();
    const std::string installs = records("dpkg");
    ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
    ASSERT_TRUE(w.waitPage("signInFailed")) << w.page() << w.diagnostics();
    EXPECT_EQ("The sign-in could not start", w.text("signInFailed.text1"));
    EXPECT_EQ("Zezuvuz Devorod has been installed. Only the sign-in is still missing.",
              w.text("signInFailed.installed"));
    EXPECT_EQ(openToAllAdvice(share, false), w.text("signInFailed.advice"));
    EXPECT_EQ(detail, w.text("signInFailed.detail"));
    EXPECT_EQ("Try again", w.text("signInFailed.retry"));
    EXPECT_FALSE(w.onPage("error"));
    EXPECT_TRUE(browserUrls().empty());
    if (closeIt) {
      EXPECT_TRUE(w.screenshot("road-signinfailed"));
      w.requestClose();
      ASSERT_TRUE(w.waitExit()) << w.diagnostics();
      EXPECT_EQ(1, w.exitCode()) << w.diagnostics();
      EXPECT_TRUE(w.findLog("Exit code 1: failed: URI scheme registration")) << w.diagnostics();
      continue;
    }
    // Return: the retry, which has the focus.
    ASSERT_TRUE(w.keys("Return"));
    ASSERT_TRUE(w.waitPage("signInChoose")) << w.page() << w.diagnostics();
    // Refused again while the folder stays open to all.
    ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
    ASSERT_TRUE(w.waitPage("signInFailed")) << w.page() << w.diagnostics();
    ASSERT_TRUE(w.mui().click(w.el("signInFailed.retry")));
    ASSERT_TRUE(w.waitPage("signInChoose")) << w.page() << w.diagnostics();
    // The folder made the user's alone: the same run signs in.
    ASSERT_EQ(0, roadtest::runStatus("chmod 0755 " + roadtest::quote(share)));
    ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
    ASSERT_TRUE(w.waitPage("settings", 60000))
      << w.page() << ": " << (w.page() == "signInFailed" ? w.text("signInFailed.detail") : "");
    EXPECT_EQ((std::vector<std::string>{"T-vwr", "T-svr"}), c.tickets());
    EXPECT_EQ(downloads, server.requests("/pkgs/"));
    EXPECT_EQ(elevations, roadtest::pkexecCalls().size());
    EXPECT_EQ(installs, records("dpkg"));
    EXPECT_EQ(1, (int)browserUrls().size());
    ASSERT_EQ(0, kill(w.pid(), SIGTERM));
    ASSERT_TRUE(w.waitExit()) << w.diagnostics();
    EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
  }
}

// The whole road with the keyboard alone (xdotool at the wizard's window;
// the automation socket only reads which page shows): every page gives
// the focus to its default control, Tab and Shift+Tab walk it, Return and
// Space activate, also in the login screen's question. Each page is
// photographed with its focus frame (keys-<page>.png).
TEST(SetupRoadTest, WholeRoadByKeys) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  std::ofstream("/etc/gdm3/custom.conf") << "[daemon]\n#WaylandEnable=false\n";
  setBrowser("record");
  setFake("dpkg.hold", "");
  WizardProcess w(server.args("hold"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  // "install" has the focus; Tab: "choosePkg".
  EXPECT_TRUE(w.screenshot("keys-initial-install"));
  ASSERT_TRUE(w.keys("Tab"));
  EXPECT_TRUE(w.screenshot("keys-initial"));
  ASSERT_TRUE(w.keys("Return"));
  ASSERT_TRUE(w.waitPage("choosePkg")) << w.diagnostics();
  EXPECT_TRUE(w.screenshot("keys-choosePkg"));
  // "install" has the focus; the one before it is "back".
  ASSERT_TRUE(w.keys("shift+Tab"));
  EXPECT_TRUE(w.screenshot("keys-choosePkg-back"));
  ASSERT_TRUE(w.keys("Return"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.keys("space"));
  ASSERT_TRUE(w.waitPage("download")) << w.diagnostics();
  ASSERT_TRUE(server.waitHeld());
  EXPECT_TRUE(w.screenshot("keys-download"));
  // "cancel", then "Try again".
  ASSERT_TRUE(w.keys("Return"));
  ASSERT_TRUE(w.waitPage("error")) << w.diagnostics();
  EXPECT_EQ("Download cancelled", w.text("error.detail"));
  EXPECT_TRUE(w.screenshot("keys-error"));
  server.release();
  ASSERT_TRUE(w.keys("Return"));
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.keys("Return"));
  ASSERT_TRUE(w.waitPage("install", 60000)) << w.page() << w.diagnostics();
  ASSERT_TRUE(waitUntil([] { return records("dpkg").find("dpkg held") != std::string::npos; }));
  EXPECT_TRUE(w.screenshot("keys-install"));
  setFake("dpkg.release", "");
  // The login screen's question (a box without an Escape key): Shift+Tab
  // from "Yes" to "No", Return.
  unsigned long box = w.waitBox(60000);
  ASSERT_NE(0ul, box) << w.diagnostics();
  EXPECT_TRUE(w.screenshot("keys-install-question", box));
  EXPECT_TRUE(w.boxKeys(box, "shift+Tab Return"));
  ASSERT_TRUE(w.waitPage("signInChoose", 60000)) << w.page() << w.diagnostics();
  helpertest::writeServerCredentials(kServerStore, "SYSTEM_AUTH");
  EXPECT_EQ("[daemon]\n#WaylandEnable=false\n", filetest::readFile("/etc/gdm3/custom.conf"));
  EXPECT_TRUE(w.screenshot("keys-signInChoose"));

  // "signIn" (after the block's tag, a selectable text); "goback" takes
  // the focus on its page.
  ASSERT_TRUE(w.keys("Tab Tab"));
  EXPECT_TRUE(w.screenshot("keys-signInChoose-signIn"));
  ASSERT_TRUE(w.keys("Tab"));
  EXPECT_TRUE(w.screenshot("keys-signInChoose-noSignIn"));
  ASSERT_TRUE(w.keys("shift+Tab Return"));
  ASSERT_TRUE(w.waitPage("signingIn")) << w.diagnostics();
  EXPECT_TRUE(waitUntil([] { return browserUrls().size() == 1; })) << w.diagnostics();
  EXPECT_NE(std::string::npos, browserUrls()[0].find("/auth/download_first?")) << browserUrls()[0];
  EXPECT_TRUE(w.screenshot("keys-signingIn"));
  ASSERT_TRUE(w.keys("Return"));
  ASSERT_TRUE(w.waitPage("signInChoose")) << w.diagnostics();
  // This time the browser goes on to the callback: "trial" by Space.
  setBrowser("");
  ASSERT_TRUE(w.keys("space"));
  ASSERT_TRUE(w.waitPage("settings", 60000)) << w.page() << w.diagnostics();
  ASSERT_EQ(2u, browserUrls().size());
  EXPECT_NE(std::string::npos, browserUrls()[1].find("/auth/sign_up/software_trial?"))
    << browserUrls()[1];
  EXPECT_TRUE(w.screenshot("keys-settings"));
  // Shift+Tab from "launch" reaches the update check; Space clears it.
  ASSERT_TRUE(w.keys("shift+Tab space"));
  EXPECT_TRUE(w.mui().waitFor([&] { return w.stateOf("settings.updates", "value") == "0"; }));
  EXPECT_EQ("1", w.stateOf("settings.analytics", "value"));
  EXPECT_TRUE(w.screenshot("keys-settings-updates"));
  std::string ctrl = roadtest::dir() + "/ctrl.record";
  EXPECT_EQ(0, roadtest::runStatus(std::string("'") + ZZ_FAKE_CTRL + "' '" + ctrl + "'"));
  ASSERT_TRUE(w.keys("Tab Return"));
  ASSERT_TRUE(w.waitExit(60000)) << w.diagnostics();
  EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
  auto conf = readConf(kServerConf);
  EXPECT_EQ("0", conf["EnableAutoUpdateChecks"]) << filetest::readFile(kServerConf);
  EXPECT_EQ("1", conf["EnableAnalytics"]);
}

// "noSignIn" activated twice (two clicks through the automation socket in
// a row): one launch of each program, exit 0; the second click is refused.
TEST(SetupRoadTest, NoSignInTwiceLaunchesOnce) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  WizardProcess w(server.args("dir"));
  installToSignInChoice(w);
  if (HasFatalFailure()) return;
  std::string ref = w.el("signInChoose.noSignIn");
  ASSERT_TRUE(w.mui().send("click " + ref));
  ASSERT_TRUE(w.mui().send("click " + ref));
  EXPECT_EQ(std::vector<std::string>{"1"}, w.mui().reply());
  EXPECT_EQ(std::vector<std::string>{"0"}, w.mui().reply());
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
  EXPECT_EQ(1, w.logCount("Launching")) << w.diagnostics();
  ASSERT_TRUE(waitUntil([] {
    return records("vuzozudor-x11").find("-showexistingstatus") != std::string::npos;
  })) << records("vuzozudor-x11");
  std::string svr = records("vuzozudor-x11");
  size_t first = svr.find("-showexistingstatus");
  EXPECT_EQ(std::string::npos, svr.find("-showexistingstatus", first + 1)) << svr;
  // The viewer started once (one record line per start).
  EXPECT_TRUE(waitUntil([] { return !records("quzviewer").empty(); }));
  EXPECT_EQ(1, desktopStarts("quzviewer")) << records("quzviewer");
}

// ---------------------------------------------------------------- slow disk

// The calls that wait for the disk or change its folders.
const char kDiskCalls[] =
  "fsync,fdatasync,syncfs,sync_file_range,unlink,unlinkat,rmdir,rename,renameat,renameat2";

// A thread's scheduler counts (/proc/.../schedstat): time on a CPU and time
// spent ready but waiting for one, in microseconds.
struct SchedStat {
  int64_t cpuUs = 0, waitUs = 0;
};
SchedStat schedStat(const std::string& path) {
  SchedStat out;
  long long cpuNs = 0, waitNs = 0;
  if (FILE* f = fopen(path.c_str(), "r")) {
    if (fscanf(f, "%lld %lld", &cpuNs, &waitNs) == 2) out = {cpuNs / 1000, waitNs / 1000};
    fclose(f);
  }
  return out;
}

int64_t monoUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
           std::chrono::steady_clock::now().time_since_epoch())
    .count();
}

// The wizard's loop seen from outside: a second automation connection asks
// for the version every 2 ms (the next question 2 ms after the last was
// sent, or at once when its answer came later). An idle loop answers in a
// fraction of a millisecond, so how late an answer comes is how long the
// loop was held. A loaded machine delays threads that wait for nothing: the
// time the wizard's main thread and the asking thread stood ready for a CPU
// in that stretch (the scheduler's counts) is taken off, which leaves the
// lateness. Of that, the time the main thread was neither on a CPU nor
// ready for one is the time it waited for something (the disk, say): the
// hold. A turn that computes (a page built in a sanitizer build) is late
// but holds little.
//
// Some turns are not counted: the one that handles a click of the test
// (timed here) is the click's own, and stretches the test names (from one
// wall-clock time to another) are left out too.
class TurnWatch {
public:
  explicit TurnWatch(WizardProcess& w) : conn_(w.mui().path()), pid_(w.pid()) {
    conn_.setAlive([&w] { return w.running(); });
  }
  ~TurnWatch() { stop(); }

  bool start() {
    if (!conn_.connect()) return false;
    startMonoUs_ = monoUs();
    startWallUs_ = wallMs() * 1000;
    std::string mainStat =
      "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/schedstat";
    thread_ = std::thread([this, mainStat] {
      std::string ownStat = "/proc/thread-self/schedstat";
      while (!stop_) {
        Sample s;
        SchedStat m0 = schedStat(mainStat), o0 = schedStat(ownStat);
        s.sentUs = monoUs();
        std::vector<std::string> r = conn_.cmd("version", 60000);
        s.answeredUs = monoUs();
        // The wizard has gone (or stopped answering, which the hold shows
        // as the last answer's).
        if (r.size() == 1 && (r[0] == "<closed>" || r[0] == "<timeout>")) break;
        SchedStat m1 = schedStat(mainStat), o1 = schedStat(ownStat);
        s.readyUs = (m1.waitUs - m0.waitUs) + (o1.waitUs - o0.waitUs);
        s.cpuUs = m1.cpuUs - m0.cpuUs;
        {
          std::lock_guard<std::mutex> l(lock_);
          samples_.push_back(s);
        }
        std::this_thread::sleep_until(
          std::chrono::steady_clock::time_point(std::chrono::microseconds(s.sentUs + 2000)));
      }
    });
    return true;
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // A click through the wizard's own connection, timed.
  bool click(WizardProcess& w, const std::string& pageAndPath) {
    std::string ref = w.el(pageAndPath);
    int64_t from = monoUs();
    bool ok = w.mui().click(ref);
    std::lock_guard<std::mutex> l(lock_);
    skipped_.push_back({from, monoUs(), pageAndPath});
    return ok;
  }
  int64_t startWallMs() const { return startWallUs_ / 1000; }
  // Leaves out the stretch between two wall-clock times (ms).
  void skip(int64_t fromWallMs, int64_t toWallMs, const std::string& what) {
    std::lock_guard<std::mutex> l(lock_);
    skipped_.push_back({monoOf(fromWallMs), monoOf(toWallMs), what});
  }

  struct Turn {
    int64_t lateMs = 0;  // less the waits for a CPU
    int64_t heldMs = 0;  // less the time on a CPU too
    int64_t atMs = 0;    // since the watch started
    double wallS = 0;    // when, in wall-clock seconds (as the trace has it)
    int64_t spanMs = 0;  // from the question to its answer
    std::string after;   // the last stretch left out before it
  };
  // The latest and the longest-held answers of those no stretch left out
  // overlaps; samples counts the answers.
  void worst(Turn* late, Turn* held, int* samples) {
    std::lock_guard<std::mutex> l(lock_);
    *late = *held = Turn();
    *samples = (int)samples_.size();
    for (const Sample& s : samples_) {
      std::string after = "start";
      bool skipped = false;
      for (const Stretch& c : skipped_) {
        if (c.fromUs < s.answeredUs && c.toUs > s.sentUs) skipped = true;
        if (c.fromUs < s.sentUs) after = c.what;
      }
      if (skipped) continue;
      Turn t;
      t.lateMs = (s.answeredUs - s.sentUs - s.readyUs) / 1000;
      t.heldMs = (s.answeredUs - s.sentUs - s.readyUs - s.cpuUs) / 1000;
      t.atMs = (s.sentUs - startMonoUs_) / 1000;
      t.wallS = (double)(s.sentUs - startMonoUs_ + startWallUs_) / 1e6;
      t.spanMs = (s.answeredUs - s.sentUs) / 1000;
      t.after = after;
      if (t.lateMs > late->lateMs) *late = t;
      if (t.heldMs > held->heldMs) *held = t;
    }
  }

private:
  struct Sample {
    int64_t sentUs = 0, answeredUs = 0, readyUs = 0, cpuUs = 0;
  };
  struct Stretch {
    int64_t fromUs, toUs;
    std::string what;
  };
  int64_t monoOf(int64_t wallMsAt) const { return wallMsAt * 1000 - startWallUs_ + startMonoUs_; }

  MuiClient conn_;
  pid_t pid_;
  int64_t startMonoUs_ = 0, startWallUs_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<Sample> samples_;
  std::vector<Stretch> skipped_;
};

// The calls that start a process, traced (not slowed) beside them.
const char kProcessCalls[] = "clone,clone3,fork,vfork,execve";
// The calls that make files and folders, traced (not slowed) beside them.
const char kFileCalls[] = "open,openat,creat,mkdir,mkdirat";
// Writes: those into a file (the tracer names each descriptor's file) wait
// for the disk when it stalls. The program's own output (descriptors 1 and
// 2) is its caller's to place. Traced on a road of their own: each traced
// write stops its thread, the loop's answers too.
const char kWriteCalls[] = "write,writev,pwrite64,pwritev,pwritev2";

// One line of the trace: "<pid> <seconds> <call>(...) = <result>", or
// split in two around another thread's line ("<call>(... <unfinished ...>",
// then "<... <call> resumed>...) = <result>").
struct TraceLine {
  pid_t pid = 0;
  double at = 0;
  std::string call;
  bool resumed = false;
  long result = -1;  // -1 when not (yet) known
  std::string text;
};
std::vector<TraceLine> readTrace(const std::string& trace) {
  std::vector<TraceLine> out;
  std::stringstream ss(filetest::readFile(trace));
  std::regex head("^(\\d+) +(\\d+\\.\\d+) (<\\.\\.\\. (\\w+) resumed>|(\\w+)\\()");
  std::regex tail("\\) += (-?\\d+)");
  std::map<pid_t, size_t> unfinished;  // a thread's cut call: its first line
  for (std::string l; std::getline(ss, l);) {
    std::smatch m;
    if (!std::regex_search(l, m, head)) continue;
    TraceLine t;
    t.pid = (pid_t)atoi(m[1].str().c_str());
    t.at = atof(m[2].str().c_str());
    t.resumed = m[4].matched;
    t.call = t.resumed ? m[4].str() : m[5].str();
    std::smatch r;
    if (std::regex_search(l, r, tail)) t.result = atol(r[1].str().c_str());
    t.text = l;
    // A call cut by another thread's line ends on a line of its own: the
    // first line is given its end, so that it is judged by its result.
    if (t.resumed) {
      auto it = unfinished.find(t.pid);
      if (it != unfinished.end() && out[it->second].call == t.call) {
        out[it->second].text += " " + l;
        out[it->second].result = t.result;
        unfinished.erase(it);
      }
    } else if (l.find("<unfinished ...>") != std::string::npos) {
      unfinished[t.pid] = out.size();
    }
    out.push_back(t);
  }
  return out;
}

// Whether a line of the trace changes the disk: a call of kDiskCalls, a
// folder made (not one found there), a file opened to be created or
// written, or a write into a file (devices and /proc aside).
bool changesDisk(const TraceLine& t) {
  if ((std::string(",") + kDiskCalls + ",").find("," + t.call + ",") != std::string::npos)
    return true;
  // A folder that is there already is not made again (a look-up).
  if (t.call == "mkdir" || t.call == "mkdirat") return t.text.find("= -1 EEXIST") == std::string::npos;
  if (t.call == "creat") return true;
  if ((std::string(",") + kWriteCalls + ",").find("," + t.call + ",") != std::string::npos) {
    static const std::regex intoFile("^\\w+\\((\\d+)<(/[^>]*)>");
    std::smatch m;
    std::string rest = t.text.substr(t.text.find(t.call));
    if (!std::regex_search(rest, m, intoFile)) return false;
    int fd = atoi(m[1].str().c_str());
    std::string path = m[2].str();
    return fd > 2 && path.rfind("/dev/", 0) != 0 && path.rfind("/proc/", 0) != 0;
  }
  if (t.call != "open" && t.call != "openat") return false;
  if (t.text.find("\"/dev/") != std::string::npos || t.text.find("\"/proc/") != std::string::npos)
    return false;
  static const std::regex writing("O_WRONLY|O_RDWR|O_CREAT|O_TRUNC");
  return std::regex_search(t.text, writing);
}

// The calls of the wizard's main thread that changed the disk (its lines
// of the trace), between two wall-clock times (ms; 0 0: the whole run).
std::string loopDiskCalls(const std::vector<TraceLine>& trace, pid_t pid, int64_t fromMs = 0,
                          int64_t toMs = 0) {
  std::string out;
  for (const TraceLine& t : trace) {
    if (t.pid != pid || !changesDisk(t)) continue;
    if (toMs && (t.at * 1000 < fromMs || t.at * 1000 >= toMs)) continue;
    out += t.text + "\n";
  }
  return out;
}

// The stretches (wall-clock seconds) in which the main thread started a
// process: from its fork to the exec of the child (or of the child's
// child, for a detached one), and a little after, while the parent hears
// of the detaching child's end through the tracer. A thread it starts
// never execs: no stretch.
std::vector<std::pair<double, double>> processStarts(const std::vector<TraceLine>& trace,
                                                     pid_t pid) {
  std::vector<std::pair<double, double>> out;
  auto isFork = [](const std::string& c) {
    return c == "clone" || c == "clone3" || c == "fork" || c == "vfork";
  };
  for (size_t i = 0; i < trace.size(); i++) {
    const TraceLine& f = trace[i];
    if (f.pid != pid || f.resumed || !isFork(f.call)) continue;
    long child = f.result;
    for (size_t j = i + 1; child < 0 && j < trace.size(); j++)
      if (trace[j].pid == pid && trace[j].resumed && trace[j].call == f.call) child = trace[j].result;
    if (child <= 0) continue;
    std::set<long> family = {child};
    for (size_t j = i + 1; j < trace.size(); j++) {
      const TraceLine& t = trace[j];
      if (!family.count(t.pid)) continue;
      if (isFork(t.call) && t.result > 0) family.insert(t.result);
      if (t.call == "execve" && t.result == 0) {
        out.push_back({f.at, t.at + 0.1});
        break;
      }
    }
  }
  return out;
}

// The whole road (download and install of both packages through the fakes,
// the viewer's settings, the sign-in choice, the sign-in with its desktop
// entry, the settings page and the launch) with every call of kDiskCalls
// made slow in every thread of the wizard and of what it starts: the
// tracer stops each such call on its way in for the time given
// (ZZ_ROAD_DISK_DELAY_MS, 300 unless set). The loop is watched from outside
// the whole way: no turn but a click's own is held for half that time (a
// loop that waits for a slowed call is held for all of it; what the loop
// waits for besides, the X server and the tracer, waits for a CPU of its
// own and grows with the machine's load; 50 ms at the least). program:
// the wizard's path (one that others may not start by it is copied, for
// root and for the browser, and the copies are written, hashed and
// recorded on the way, and taken away at the end). mustCopy: the program
// lies where it must be copied. Whether it was copied is read from what the
// wizard wrote (the trace), not from where the checkout lies: under a
// folder others may write (a checkout in /tmp) the build's own program is
// copied too.
void slowDiskRoad(const std::string& program, bool mustCopy) {
  const char* delayText = getenv("ZZ_ROAD_DISK_DELAY_MS");
  int delayMs = delayText ? atoi(delayText) : 300;
  SignInCloud c;
  PkgServer server;
  setBrowser("");
  std::string trace = roadtest::dir() + "/disk.trace";
  std::vector<std::string> options = {
    "-ttt", "-T", "-y", "-e",
    std::string("trace=") + kDiskCalls + "," + kProcessCalls + "," + kFileCalls};
  if (delayMs > 0)
    options.insert(options.end(), {"-e", std::string("inject=") + kDiskCalls +
                                           ":delay_enter=" + std::to_string(delayMs * 1000)});
  std::vector<std::string> tracer = tracerCommand(trace, options);
  WizardProcess w(server.args("dir"), program, "", tracer);
  ASSERT_TRUE(w.waitPage("initial", 60000)) << w.diagnostics();
  TurnWatch watch(w);
  ASSERT_TRUE(watch.start());

  ASSERT_TRUE(watch.click(w, "initial.install"));
  ASSERT_TRUE(w.waitPage("signInChoose", 600000)) << w.page() << w.diagnostics();
  helpertest::writeServerCredentials(kServerStore, "SYSTEM_AUTH");
  ASSERT_TRUE(watch.click(w, "signInChoose.signIn.btn"));
  ASSERT_TRUE(w.waitPage("settings", 600000)) << w.page() << w.diagnostics();
  std::string ctrl = roadtest::dir() + "/ctrl.record";
  EXPECT_EQ(0, roadtest::runStatus(std::string("'") + ZZ_FAKE_CTRL + "' '" + ctrl + "'"));
  ASSERT_TRUE(watch.click(w, "settings.launch"));
  ASSERT_TRUE(w.waitExit(600000)) << w.diagnostics();
  watch.stop();
  EXPECT_EQ(0, w.exitCode()) << w.diagnostics();

  LogLine launching, exiting;
  EXPECT_TRUE(w.findLog("Launching", &launching, "SetupDlg")) << w.diagnostics();
  EXPECT_TRUE(w.findLog("Exiting", &exiting, "SetupDlg")) << w.diagnostics();
  // Every start of a process on the way (the elevation, the desktop tools,
  // the programs launched at the end) is left out: the loop waits there
  // for the child's exec.
  std::vector<TraceLine> lines = readTrace(trace);
  for (const auto& s : processStarts(lines, w.pid()))
    watch.skip((int64_t)(s.first * 1000) - 1, (int64_t)(s.second * 1000) + 1, "process start");
  // Whatever the stretches left out, the main thread changed nothing on
  // the disk from the first page to the end of the launch.
  EXPECT_EQ("", loopDiskCalls(lines, w.pid(), watch.startWallMs(), exiting.ms + 1));
  // The user's copy was flushed and, once the wizard was done, removed,
  // where the program was copied: where the wizard wrote into a file in
  // the copies' folder: opened a new file there, unnamed or by the
  // program's name.
  const std::string copyDir = fs::path(userCopy()).parent_path().string();
  bool copied = false, flushed = false, removed = false;
  for (const TraceLine& t : lines) {
    if (t.call == "openat" && !t.resumed && t.text.find("<" + copyDir + ">, ") != std::string::npos &&
        (t.text.find("O_TMPFILE") != std::string::npos ||
         (t.text.find(">, \"ravazidedoraror\"") != std::string::npos &&
          t.text.find("O_CREAT") != std::string::npos)))
      copied = true;
    if (t.call == "fsync" && t.text.find(copyDir + "/") != std::string::npos) flushed = true;
    if (t.call == "unlinkat" && t.text.find(copyDir + ">, \"ravazidedoraror\"") != std::string::npos)
      removed = true;
  }
  std::cout << "program " << program << (copied ? " copied" : " not copied") << std::endl;
  if (mustCopy) {
    EXPECT_TRUE(copied);
  }
  EXPECT_EQ(copied, flushed);
  EXPECT_EQ(copied, removed);
  EXPECT_FALSE(fs::exists(userCopy()));

  int samples = 0;
  TurnWatch::Turn late, held;
  watch.worst(&late, &held, &samples);
  std::cout << "disk calls " << delayMs << " ms: " << samples << " answers; longest turn "
            << late.lateMs << " ms at " << late.atMs << " ms (after " << late.after
            << "); longest hold " << held.heldMs << " ms at " << held.atMs << " ms (after "
            << held.after << ")" << std::endl;
  EXPECT_GT(samples, 100);
  std::string around;
  for (const LogLine& l : w.logLines())
    if (l.ms >= held.wallS * 1000 - 300 && l.ms <= held.wallS * 1000 + held.lateMs + 300 &&
        l.text.rfind("Got command", 0) != 0)
      around += std::to_string(l.ms) + " " + l.source + ": " + l.text + "\n";
  // The traced calls of the wizard's threads while that turn was held.
  std::string during;
  for (const TraceLine& t : lines)
    if (t.at >= held.wallS - 0.002 && t.at <= held.wallS + held.spanMs / 1000.0 + 0.002)
      during += (t.pid == w.pid() ? "main " : "") + t.text + "\n";
  EXPECT_LT(held.heldMs, std::max(50, delayMs / 2)) << "at " << std::fixed << std::setprecision(3) << held.wallS
                             << " s, after " << held.after
                             << "; disk calls of the main thread:\n"
                             << loopDiskCalls(lines, w.pid()) << "the calls traced meanwhile:\n"
                             << during << "the log around it:\n"
                             << around;
  // What the road wrote is all there.
  auto vconf = readConf(viewerConf());
  EXPECT_EQ("1", vconf["EulaAccepted"]);
  EXPECT_EQ("1", vconf["EnableAnalytics"]);
  EXPECT_EQ("1", readConf(kServerConf)["EnableAnalytics"]) << filetest::readFile(kServerConf);
}

TEST(SetupRoadTest, SlowDiskNeverHoldsTheLoopOnTheWholeRoad) {
  WIZARD_SANDBOX();
  slowDiskRoad(ZZ_PROGRAM_PATH, false);
}

TEST(SetupRoadTest, SlowDiskNeverHoldsTheLoopWhereTheProgramIsCopied) {
  WIZARD_SANDBOX();
  slowDiskRoad(programInDownloads(), true);
}

// The whole road once more, every write of the wizard traced (not timed:
// a traced write stops its thread): from the first page to the end of the
// launch the main thread writes into no file, the log's included.
TEST(SetupRoadTest, MainThreadWritesIntoNoFileOnTheWholeRoad) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  setBrowser("");
  std::string trace = roadtest::dir() + "/write.trace";
  std::vector<std::string> tracer =
    tracerCommand(trace, {"-y", "-ttt", "-e", std::string("trace=") + kWriteCalls});
  WizardProcess w(server.args("dir"), ZZ_PROGRAM_PATH, "", tracer);
  ASSERT_TRUE(w.waitPage("initial", 60000)) << w.diagnostics();
  int64_t firstPageMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("signInChoose", 600000)) << w.page() << w.diagnostics();
  helpertest::writeServerCredentials(kServerStore, "SYSTEM_AUTH");
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(w.waitPage("settings", 600000)) << w.page() << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("settings.launch")));
  ASSERT_TRUE(w.waitExit(600000)) << w.diagnostics();
  EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
  LogLine exiting;
  ASSERT_TRUE(w.findLog("Exiting", &exiting, "SetupDlg")) << w.diagnostics();
  EXPECT_EQ("", loopDiskCalls(readTrace(trace), w.pid(), firstPageMs, exiting.ms + 1));
}

// The wizard's window leaving the screen, as another client of its X
// server sees it: made before the end starts; goneMs waits for the
// window's unmap (or destruction) and tells when it came (wallMs), 0 when
// none came within limitMs.
class WindowWatch {
public:
  explicit WindowWatch(unsigned long window) {
    XSelectInput(client_, window, StructureNotifyMask);
    XSync(client_, False);
  }
  int64_t goneMs(int limitMs = 60000) {
    waitUntil([&] {
      while (!gone_ && XPending(client_)) {
        XEvent e;
        XNextEvent(client_, &e);
        if (e.type == UnmapNotify || e.type == DestroyNotify) gone_ = wallMs();
      }
      return gone_ != 0;
    }, limitMs);
    return gone_;
  }

private:
  xtest::Client client_;
  int64_t gone_ = 0;
};

// The end with the disk held: a package's save under way, the calls named
// held in every thread of the wizard for the time given, then SIGTERM (as
// at a logout). The window leaves the screen at once (the X server tells
// another client so), before anything waits for the disk; every wait of
// the end together stays within its one limit (10 s, and some slack for
// the process's own end), however long the disk holds; the exit is the
// signal's handler's (0). A save the disk holds only a while (its fsync)
// is let remove its file before the process goes: no package file is left.
TEST(SetupRoadTest, EndWithTheDiskHeldTakesTheWindowAtOnceAndStaysWithinItsLimit) {
  WIZARD_SANDBOX();
  const struct {
    const char* what;
    std::string calls;
    int delayMs;
    bool saveEnds;  // the save's worker gets through within the limit
  } cases[] = {
    {"every disk call held 10 s", kDiskCalls, 10000, false},
    {"the save's fsync held 3 s", "fsync", 3000, true},
  };
  const int kWindowGoneMs = 2000, kLimitMs = 10000, kSlackMs = 4000;
  const std::string installerDir = "/tmp/.ziz-65534/installer";
  auto packageFiles = [&] { return packageFilesBelow(installerDir); };
  PkgServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // What an earlier case's end may have left is not this one's save.
    std::error_code ec;
    fs::remove_all(installerDir, ec);
    std::vector<std::string> tracer = tracerCommand(
      "/dev/null", {"-e", "trace=" + c.calls, "-e",
                    "inject=" + c.calls + ":delay_enter=" + std::to_string(c.delayMs * 1000)});
    WizardProcess w(server.args("dir"), ZZ_PROGRAM_PATH, "", tracer);
    installViewerOnly(w);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return !packageFiles().empty(); }, 120000)) << w.diagnostics();
    ASSERT_FALSE(w.findLog("Installing ")) << w.diagnostics();

    unsigned long window = w.window();
    ASSERT_NE(0u, window);
    WindowWatch watch(window);
    const int64_t sent = wallMs();
    kill(w.pid(), SIGTERM);
    const int64_t windowGone = watch.goneMs();
    EXPECT_NE(0, windowGone);
    // The program's end: its process gone, or left for its parent to reap
    // (the tracer does so only once it has let the calls it held go on).
    int64_t ended = 0;
    EXPECT_TRUE(waitUntil([&] {
      std::string stat = filetest::readFile("/proc/" + std::to_string(w.pid()) + "/stat");
      size_t paren = stat.rfind(')');
      if (paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0) ended = wallMs();
      return ended != 0;
    }, 120000));
    ASSERT_TRUE(w.waitExit(120000)) << w.diagnostics();
    std::cout << c.what << ": the window went " << windowGone - sent
              << " ms after SIGTERM, the process " << ended - sent << " ms after it"
              << std::endl;
    EXPECT_LT(windowGone - sent, kWindowGoneMs);
    EXPECT_LT(ended - sent, kLimitMs + kSlackMs) << w.diagnostics();
    EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
    if (c.saveEnds) {
      EXPECT_EQ(std::vector<std::string>(), packageFiles());
    }
  }
}

// The running wizard's calls of kDiskCalls held: a tracer attached to
// every thread of it stops each such call on its way in (for a minute at
// most) until release(), which ends the tracer: the calls it held go on
// at once.
class DiskHold {
public:
  explicit DiskHold(pid_t pid) : pid_(pid) {
    std::vector<std::string> words = {
      "strace", "-f", "-qq", "-e", "signal=none", "-o", "/dev/null",
      "-e", std::string("trace=") + kDiskCalls,
      "-e", std::string("inject=") + kDiskCalls + ":delay_enter=60000000",
      "-p", std::to_string(pid)};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&tracer_, "strace", nullptr, nullptr, argv.data(), environ) != 0) tracer_ = -1;
  }
  ~DiskHold() { release(); }
  DiskHold(const DiskHold&) = delete;
  DiskHold& operator=(const DiskHold&) = delete;

  // Every thread of the wizard is traced by the hold's tracer.
  bool attached() const {
    if (tracer_ <= 0) return false;
    std::error_code ec;
    int threads = 0;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
      std::smatch m;
      std::string status = filetest::readFile(t.path().string() + "/status");
      if (!std::regex_search(status, m, std::regex("TracerPid:\\s*(\\d+)")) ||
          atoi(m[1].str().c_str()) != tracer_)
        return false;
      threads++;
    }
    return !ec && threads > 0;
  }
  void release() {
    if (tracer_ <= 0) return;
    kill(tracer_, SIGTERM);
    waitpid(tracer_, nullptr, 0);
    tracer_ = -1;
  }

private:
  pid_t pid_;
  pid_t tracer_ = -1;
};

// The settings page while the disk holds the launch (the viewer's file is
// being written): the user Tabs round the page pressing Space and typing,
// which changes nothing; once the disk lets go, both settings files hold
// what the page showed at "launch", and shows still.
TEST(SetupRoadTest, SettingsPageTakesNoInputWhileTheDiskHoldsTheLaunch) {
  WIZARD_SANDBOX();
  SignInCloud c;
  PkgServer server;
  WizardProcess w(server.args("dir"));
  installToSettings(w);
  if (HasFatalFailure()) return;
  const std::vector<std::string> choices = {"settings.zizAuth", "settings.sysAuth",
                                            "settings.analytics", "settings.updates"};
  auto shown = [&] {
    std::string out;
    for (const std::string& c : choices) out += c + "=" + w.stateOf(c, "value") + " ";
    return out + "pwd=" + w.stateOf("settings.pwd.clear", "value");
  };
  const std::string atLaunch = shown();
  const std::string phrase = w.stateOf("settings.pwd.clear", "value");
  ASSERT_EQ("settings.zizAuth=1 settings.sysAuth=0 settings.analytics=1 settings.updates=1 pwd=" +
              phrase,
            atLaunch);
  DiskHold hold(w.pid());
  ASSERT_TRUE(waitUntil([&] { return hold.attached(); })) << "the tracer did not attach";
  std::string ctrl = roadtest::dir() + "/ctrl.record";
  EXPECT_EQ(0, roadtest::runStatus(std::string("'") + ZZ_FAKE_CTRL + "' '" + ctrl + "'"));
  ASSERT_TRUE(w.mui().click(w.el("settings.launch")));
  EXPECT_TRUE(w.mui().waitFor([&] { return w.stateOf("settings.launching", "shown") == "1"; }));
  // The user Tabs to the usage-data box (a round of the page at most) and
  // presses Space, types into the pass phrase and clears the update check
  // the same way: the focus stops at none of them, and nothing changes.
  std::vector<std::string> stops;
  auto focused = [&] {
    std::vector<std::string> r = w.mui().cmd("focused SetupDlg");
    return r.empty() ? std::string() : r[0];
  };
  auto tabTo = [&](const std::string& name, const std::string& keys) {
    stops.push_back(focused());
    for (int i = 0; i < 12 && stops.back().find(name + " ") == std::string::npos; i++) {
      ASSERT_TRUE(w.keys("Tab"));
      // Each Tab moves the focus on (the page has more than one stop).
      std::string now;
      EXPECT_TRUE(w.mui().waitFor([&] { return (now = focused()) != stops.back(); }))
        << "Tab left the focus at " << stops.back();
      stops.push_back(now);
    }
    ASSERT_TRUE(w.keys(keys));
  };
  tabTo("settings.analytics", "space");
  tabTo("settings.pwd.clear", "x y z");
  tabTo("settings.updates", "space");
  EXPECT_TRUE(w.screenshot("road-settings-launching"));
  ASSERT_EQ("settings", w.page()) << "the launch did not wait for the disk";
  EXPECT_EQ(atLaunch, shown());
  const std::regex control("settings\\.(zizAuth|sysAuth|pwd|analytics|updates|launch)[ .]");
  for (const std::string& stop : stops)
    EXPECT_FALSE(std::regex_search(stop, control)) << "the focus stopped at " << stop;

  hold.release();
  ASSERT_TRUE(w.waitExit(60000)) << w.diagnostics();
  EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
  auto conf = readConf(kServerConf);
  EXPECT_EQ("ZizAuth", conf["Authentication"]) << filetest::readFile(kServerConf);
  EXPECT_EQ("1", conf["EnableAnalytics"]);
  EXPECT_EQ("1", conf["EnableAutoUpdateChecks"]);
  EXPECT_TRUE(storedFormOf(conf["Password"], phrase));
  EXPECT_EQ("1", readConf(viewerConf())["EnableAnalytics"]);
}

// The tracer of the main thread alone (strace -p without -f: the thread
// given, none of the others): options, then the thread. Started at once;
// false when the thread had not stopped for it within the limit.
bool traceMainThread(pid_t pid, const std::vector<std::string>& options, pid_t* tracer) {
  std::vector<std::string> words = {"strace", "-qq", "-e", "signal=none", "-o", "/dev/null"};
  words.insert(words.end(), options.begin(), options.end());
  words.insert(words.end(), {"-p", std::to_string(pid)});
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (posix_spawnp(tracer, "strace", nullptr, nullptr, argv.data(), environ) != 0) return false;
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  return waitUntil([&] {
    std::string text = filetest::readFile(status);
    size_t at = text.find("TracerPid:\t");
    return at != std::string::npos && atoi(text.c_str() + at + 11) == *tracer;
  });
}

// The end's other calls held on the main thread: a tracer of that thread
// alone holds each close and each call of kDiskCalls on its way in for 4 s
// (the disk worker and every other thread go on), then SIGTERM. The window
// leaves the screen at once all the same: the end takes it away before it
// closes the channels or removes anything. Once the window has gone (or
// the watch gave up) the tracer lets go.
TEST(SetupRoadTest, EndTakesTheWindowAwayBeforeItClosesOrRemovesAnything) {
  WIZARD_SANDBOX();
  const int kHoldMs = 4000, kWindowGoneMs = 2000;
  PkgServer server;
  WizardProcess w(server.args("dir"));
  ASSERT_TRUE(w.waitPage("initial", 60000)) << w.diagnostics();
  unsigned long window = w.window();
  ASSERT_NE(0u, window);
  WindowWatch watch(window);
  const std::string calls = std::string("close,") + kDiskCalls;
  pid_t tracer = -1;
  bool traced = traceMainThread(w.pid(), {"-e", "trace=" + calls, "-e",
                                          "inject=" + calls + ":delay_enter=" +
                                            std::to_string(kHoldMs * 1000)},
                                &tracer);
  if (traced) {
    const int64_t sent = wallMs();
    kill(w.pid(), SIGTERM);
    const int64_t windowGone = watch.goneMs();
    std::cout << "the window went " << windowGone - sent
              << " ms after SIGTERM, the end's closes and removals held " << kHoldMs << " ms"
              << std::endl;
    EXPECT_NE(0, windowGone);
    EXPECT_LT(windowGone - sent, kWindowGoneMs) << w.diagnostics();
  }
  if (tracer > 0) {
    kill(tracer, SIGTERM);
    int st = 0;
    EXPECT_EQ(tracer, waitpid(tracer, &st, 0));
  }
  ASSERT_TRUE(traced) << "strace -p " << w.pid() << " never attached";
  ASSERT_TRUE(w.waitExit(60000)) << w.diagnostics();
  EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
}

// The end leaves the disk to the disk worker: with every call of
// kDiskCalls traced (not held) in every thread, SIGTERM on the first page.
// The single-instance socket's file and the automation socket's are gone
// once the process is, each removed by a thread other than the main one,
// which made no such call from the signal on.
TEST(SetupRoadTest, EndLeavesTheSocketFilesToTheDiskWorker) {
  WIZARD_SANDBOX();
  PkgServer server;
  const std::string trace = roadtest::dir() + "/end.trace";
  WizardProcess w(server.args("dir"), ZZ_PROGRAM_PATH, "",
                  tracerCommand(trace, {"-ttt", "-e", std::string("trace=") + kDiskCalls}));
  ASSERT_TRUE(w.waitPage("initial", 60000)) << w.diagnostics();
  LogLine listening;
  ASSERT_TRUE(w.findLog("Listening on ", &listening)) << w.diagnostics();
  const std::vector<std::string> sockets = {listening.text.substr(strlen("Listening on ")),
                                            w.mui().path()};
  for (const std::string& s : sockets) ASSERT_TRUE(fs::is_socket(s)) << s;

  const int64_t sent = wallMs();
  kill(w.pid(), SIGTERM);
  ASSERT_TRUE(w.waitExit(60000)) << w.diagnostics();
  EXPECT_EQ(0, w.exitCode()) << w.diagnostics();
  std::vector<TraceLine> lines = readTrace(trace);
  for (const std::string& s : sockets) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(fs::exists(s));
    std::string removals;
    for (const TraceLine& t : lines)
      if (t.call.rfind("unlink", 0) == 0 && t.text.find("\"" + s + "\"") != std::string::npos)
        removals += (t.pid == w.pid() ? "main: " : "") + t.text + "\n";
    EXPECT_NE("", removals);
    EXPECT_EQ(std::string::npos, removals.find("main: ")) << removals;
  }
  EXPECT_EQ("", loopDiskCalls(lines, w.pid(), sent, w.exitMs() + 1));
}

} // namespace

