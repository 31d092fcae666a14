// The road with directory accounts: the desktop user V is an account of the
// test name service (zudadu/base/plat/tests/helpers/DirectoryNss.c, a source
// that answers lookups by number and by name and never lists), bound into
// the road sandbox (RoadSandbox.h). Beside V, another account acts through
// an agent (other_user.py, as for OtherUser.h): the directory account
// dirshare2, or a local account of V's name.
//
//   dirshare1 4340:4345  and dirshare2 4341:4345 share the group dirstaff
//                        (4345), whose entry names neither: who else holds
//                        it cannot be bounded, so it is not V's own;
//   dirdesk   4300:4300  the group dirdesk (4300), a directory account's
//                        own group in the form directory clients give it;
//   dirnamesake 4390:4390 the group dirnamesake (4390), which names
//                        dirnamesake: the local account dirnamesake
//                        4391:4391 the sandbox's files add logs in by that
//                        name (the files come first) and gets the group.
//
// Root's road: V's program lies in V's 0775 folder of V's primary group in
// /root (0755, so that others reach it); the other account puts its
// program in place of V's while the elevation prompt is held. The
// browser's road: the program lies below /tmp, so the sign-in's copy goes
// below HOME, whose ~/.local/share is 0775 in V's primary group; dirshare2
// tries to put its program in place of the copy before the portal's
// redirect.

#include "OtherUser.h"
#include "ServerCredentials.h"
#include "SignInRoad.h"
#include "WizardProcess.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace wizardtest;
using namespace signintest;
namespace fs = std::filesystem;

struct Account {
  const char* name;
  unsigned uid, gid;
};
const Account kShare1{"dirshare1", 4340, 4345};
const Account kShare2{"dirshare2", 4341, 4345};
const Account kDesk{"dirdesk", 4300, 4300};
const Account kNamesake{"dirnamesake", 4390, 4390};

// The other account: the folder of its agent below the road directory, its
// ids, the groups it holds (setpriv's option: none, or those login gives
// its name), and its line in the sandbox's /etc/passwd ("" for a directory
// account).
struct Other {
  const char* folder;
  unsigned uid, gid;
  const char* groups;
  const char* localLine;
};
const Other kShare2Agent{"dirshare2", kShare2.uid, kShare2.gid, "--clear-groups", ""};
const Other kNamesakeAgent{"namesake", 4391, 4391, "--init-groups",
                           "dirnamesake:x:4391:4391:local:/nonexistent:/bin/sh"};
Other& other() {
  static Other o = kShare2Agent;
  return o;
}

const char kEvilRan[] = "/tmp/road/evil/ran";
const char kServerStore[] = "/root/.ziz/config.d/vuzozudor-x11.d";
// Root's road: V's folder and the program in it.
const char kTeamFolder[] = "/root/team";
const char kTeamProgram[] = "/root/team/ravazidedoraror";
// The browser's road: V's folder below /tmp and the program in it.
const char kTmpFolder[] = "/tmp/road/dl";
const char kTmpProgram[] = "/tmp/road/dl/ravazidedoraror";

std::string agentDir() { return roadtest::dir() + "/" + other().folder; }
// Wizard phase: cmd run by the other account; its exit code, its output in
// out.
int asOther(const std::string& cmd, std::string* out) {
  return otheruser::detail::runAgent(agentDir(), cmd, out);
}

// The other account's program at path: it records that it ran, as whom
// and how.
std::string plantProgram(const std::string& path) {
  return "printf '#!/bin/sh\\necho \"$(id -u) $*\" >> " + std::string(kEvilRan) + "\\n' > " +
         roadtest::quote(path) + " && chmod 0755 " + roadtest::quote(path);
}

// The sandbox with V as the desktop user and the test name service, the
// record folder of the other account's program and that account's agent
// (set before WIZARD_SANDBOX).
void sandboxAs(const Account& v, const Other& o = kShare2Agent) {
  roadtest::desktop() = {v.uid, v.gid, ZZ_DIR_NSS};
  other() = o;
  roadtest::mountHook() = [o] {
    if (*o.localLine) std::ofstream("/etc/passwd", std::ios::app) << o.localLine << "\n";
    fs::create_directories(fs::path(kEvilRan).parent_path());
    chmod(fs::path(kEvilRan).parent_path().c_str(), 0777);
    std::string d = agentDir();
    mkdir(d.c_str(), 0755);
    EXPECT_EQ(0, chown(d.c_str(), o.uid, o.gid));
    return otheruser::detail::startAgent(d, "setpriv --reuid=" + std::to_string(o.uid) +
                                              " --regid=" + std::to_string(o.gid) + " " +
                                              o.groups + " ");
  };
}

// Wizard phase: the name service answers for V, and V holds no other group.
void expectDesktopUser(const Account& v) {
  struct passwd* pw = getpwuid(getuid());
  ASSERT_TRUE(pw != nullptr) << "the test name service does not answer for uid " << getuid();
  ASSERT_STREQ(v.name, pw->pw_name);
  ASSERT_EQ(v.gid, pw->pw_gid);
  ASSERT_EQ(0, getgroups(0, nullptr));
}

// Root's road. shared: the folder is refused, and root runs the wizard's
// copy in its private folder while the other account's program takes the
// folder's place; else root runs V's program itself, which the other
// account cannot change.
void rootsRoad(bool shared) {
  PkgServer server;
  ASSERT_EQ(0, chmod("/root", 0755));
  ASSERT_EQ(0, mkdir(kTeamFolder, 0775));
  ASSERT_EQ(0, chmod(kTeamFolder, 0775));
  fs::copy_file(ZZ_PROGRAM_PATH, kTeamProgram);
  ASSERT_EQ(0, chmod(kTeamProgram, 0755));
  const std::string helperCopy =
    "/tmp/.ziz-" + std::to_string(getuid()) + "/ravazidedoraror-helper";
  roadtest::setMode("hold");
  WizardProcess w(server.args("dir"), kTeamProgram);
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(waitUntil([] { return roadtest::pkexecCalls().size() == 1; }, 60000))
    << w.diagnostics();
  std::string out;
  int replaced = asOther("cd " + std::string(kTeamFolder) + " && " + plantProgram(".new") +
                            " && mv -f .new ravazidedoraror",
                          &out);
  EXPECT_EQ(shared, replaced == 0) << out;
  roadtest::release();
  EXPECT_TRUE(waitUntil([&] { return fs::exists(kEvilRan) || w.onPage("signInChoose"); }, 60000))
    << w.page() << w.diagnostics();
  EXPECT_FALSE(fs::exists(kEvilRan)) << "root ran the other account's program: "
                                     << filetest::readFile(kEvilRan);
  EXPECT_EQ(shared ? helperCopy : std::string(kTeamProgram), roadtest::elevatedProgram());
  if (::testing::Test::HasFailure()) return;
  ASSERT_TRUE(w.waitPage("signInChoose", 60000)) << w.page() << w.diagnostics();
  // A copy is gone once the helper has started.
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(helperCopy); }));
  ASSERT_EQ(0, kill(w.pid(), SIGTERM));
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
}

// The browser's road; groupWritable: the folders of HOME made 0775 (in V's
// primary group). shared: the sign-in is refused, the page naming
// ~/.local/share, and no entry or browser is left for dirshare2's program
// to be started through; else the sign-in goes through the copy below
// HOME, whose folder dirshare2 cannot change.
void browsersRoad(bool shared, const std::vector<std::string>& groupWritable) {
  SignInCloud c;
  PkgServer server;
  const std::string home = roadtest::home(), share = home + "/.local/share";
  ASSERT_EQ(0, chmod(home.c_str(), 0755));
  for (const std::string& d : {home + "/.local", share}) ASSERT_EQ(0, mkdir(d.c_str(), 0755));
  for (const std::string& d : groupWritable) ASSERT_EQ(0, chmod((home + "/" + d).c_str(), 0775));
  fs::create_directories(kTmpFolder);
  fs::copy_file(ZZ_PROGRAM_PATH, kTmpProgram);
  setBrowser("hold");
  WizardProcess w(server.args("dir"), kTmpProgram);
  ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
  ASSERT_TRUE(w.mui().click(w.el("initial.install")));
  ASSERT_TRUE(w.waitPage("signInChoose", 60000)) << w.page() << w.diagnostics();
  helpertest::writeServerCredentials(kServerStore, "SYSTEM_AUTH");
  ASSERT_TRUE(w.mui().click(w.el("signInChoose.signIn.btn")));
  ASSERT_TRUE(waitUntil([&] {
    return w.onPage("signInFailed") || (w.onPage("signingIn") && browserUrls().size() == 1);
  }, 60000)) << w.page() << w.diagnostics();
  const bool refused = w.onPage("signInFailed");
  EXPECT_EQ(shared, refused) << (refused ? w.text("signInFailed.detail") : "signed in");
  if (refused) {
    // ~/.local/share itself, not a folder below it.
    const std::regex named(std::regex_replace(share, std::regex("[.]"), "\\.") + "([^/]|$)");
    EXPECT_TRUE(std::regex_search(w.text("signInFailed.detail"), named))
      << w.text("signInFailed.detail");
    EXPECT_TRUE(std::regex_search(w.text("signInFailed.advice"), named))
      << w.text("signInFailed.advice");
    // No other member was found: the page names the group and says that it
    // cannot be told to be the user's alone, not that others can change it.
    const std::string advice = w.text("signInFailed.advice");
    EXPECT_NE(std::string::npos, advice.find("“dirstaff”")) << advice;
    EXPECT_NE(std::string::npos, advice.find("cannot tell whether that group is yours alone"))
      << advice;
    EXPECT_EQ(std::string::npos, advice.find("Other members")) << advice;
    EXPECT_TRUE(browserUrls().empty());
    EXPECT_FALSE(fs::exists(desktopEntry()));
    EXPECT_FALSE(fs::exists(userCopy()));
  } else {
    EXPECT_NE(std::string::npos,
              filetest::readFile(desktopEntry()).find("\nExec=" + userCopy() + " -uri %u\n"))
      << filetest::readFile(desktopEntry());
    // dirshare2 moves the copy's folder aside and puts its own there.
    const std::string folder = fs::path(userCopy()).parent_path();
    std::string out;
    int swapped = asOther("mv " + roadtest::quote(folder) + " " +
                             roadtest::quote(folder + ".moved") + " && mkdir -m 0755 " +
                             roadtest::quote(folder) + " && " + plantProgram(userCopy()),
                           &out);
    EXPECT_NE(0, swapped) << "dirshare2 replaced the copy's folder";
    releaseBrowser();
    EXPECT_TRUE(waitUntil([&] { return fs::exists(kEvilRan) || w.onPage("settings"); }, 60000))
      << w.page() << w.diagnostics();
    EXPECT_FALSE(fs::exists(kEvilRan)) << "the redirect started dirshare2's program: "
                                       << filetest::readFile(kEvilRan);
    if (::testing::Test::HasFailure()) return;
    ASSERT_TRUE(w.waitPage("settings", 60000)) << w.page() << w.diagnostics();
    EXPECT_EQ((std::vector<std::string>{"T-vwr", "T-svr"}), c.tickets());
  }
  ASSERT_EQ(0, kill(w.pid(), SIGTERM));
  ASSERT_TRUE(w.waitExit()) << w.diagnostics();
  EXPECT_FALSE(fs::exists(desktopEntry()));
  EXPECT_FALSE(fs::exists(kEvilRan)) << filetest::readFile(kEvilRan);
}

// V shares its primary group with another directory account, and that
// group's entry names neither: root never runs, and the browser's redirect
// never starts, what that account can change.
TEST(RoadDirectoryAccounts, SharedPrimaryGroupNeverChangesWhatRootRuns) {
  sandboxAs(kShare1);
  WIZARD_SANDBOX();
  expectDesktopUser(kShare1);
  if (HasFatalFailure()) return;
  rootsRoad(true);
}

TEST(RoadDirectoryAccounts, SharedPrimaryGroupNeverChangesWhatTheBrowserStarts) {
  sandboxAs(kShare1);
  WIZARD_SANDBOX();
  expectDesktopUser(kShare1);
  if (HasFatalFailure()) return;
  browsersRoad(true, {".local/share"});
}

// V's own directory group (its number the uid's, named like V): the same
// folders 0775 in it, and ~/.local too, install with V's program itself
// and sign in as usual.
TEST(RoadDirectoryAccounts, OwnDirectoryGroupInstallsWithTheProgramItself) {
  sandboxAs(kDesk);
  WIZARD_SANDBOX();
  expectDesktopUser(kDesk);
  if (HasFatalFailure()) return;
  rootsRoad(false);
}

TEST(RoadDirectoryAccounts, OwnDirectoryGroupSignsIn) {
  sandboxAs(kDesk);
  WIZARD_SANDBOX();
  expectDesktopUser(kDesk);
  if (HasFatalFailure()) return;
  browsersRoad(false, {".local", ".local/share"});
}

// The files a user with umask 002 keeps beside the program, in folders
// 0775 of the user's private group (kTmpFolder): a settings file, a policy
// file and a translation, each naming what it sets.
struct BesideTheProgram {
  std::string config = std::string(kTmpFolder) + "/ziz/config.d/common";
  std::string policy = std::string(kTmpFolder) + "/ziz/policy.d/common";
  std::string strings = std::string(kTmpFolder) + "/ziz/strings.en.po";
  void lay() {
    for (const std::string& f : {config, policy}) fs::create_directories(fs::path(f).parent_path());
    for (const std::string& d :
         {std::string(kTmpFolder), std::string(kTmpFolder) + "/ziz", fs::path(config).parent_path().string(),
          fs::path(policy).parent_path().string()})
      ASSERT_EQ(0, chmod(d.c_str(), 0775));
    std::ofstream(config) << "_SignInTimeoutSecs=601\n";
    std::ofstream(policy) << "_ForceSignInAvailable=1\n";
    std::ofstream(strings) << "msgid \"product_copyright\"\nmsgstr \"Kept beside the program\"\n";
    for (const std::string& f : {config, policy, strings}) ASSERT_EQ(0, chmod(f.c_str(), 0664));
    fs::copy_file(ZZ_PROGRAM_PATH, kTmpProgram);
  }
  std::vector<std::string> files() const { return {config, policy, strings}; }
};

// A local account's private group (in the files only, as account tools
// make it with umask 002): the files beside the program, in folders 0775
// of that group, are read at the start, none skipped.
TEST(RoadDirectoryAccounts, FilesOnlyPrivateGroupReadsTheFilesBesideTheProgramAtTheStart) {
  const Account local{"roadpriv", 4500, 4500};
  roadtest::desktop() = {local.uid, local.gid, ""};
  roadtest::mountHook() = [local]() -> std::function<void()> {
    std::ofstream("/etc/passwd", std::ios::app)
      << local.name << ":x:" << local.uid << ":" << local.gid << "::/nonexistent:/bin/sh\n";
    std::ofstream("/etc/group", std::ios::app) << local.name << ":x:" << local.gid << ":\n";
    return nullptr;
  };
  WIZARD_SANDBOX();
  expectDesktopUser(local);
  if (HasFatalFailure()) return;
  PkgServer server;
  BesideTheProgram beside;
  beside.lay();
  if (HasFatalFailure()) return;
  // The answer on the group comes on a worker within the start's small
  // budget for the name service; on a machine too busy to run that worker
  // in time the start skips the files saying so, which is its design, not
  // the fault looked for: such a start is made again (the fault skips them
  // at every start).
  for (int attempt = 1;; attempt++) {
    WizardProcess w(server.args("dir"), kTmpProgram);
    ASSERT_TRUE(w.waitPage("initial")) << w.diagnostics();
    // The start's lines from before the log file was set (the files read,
    // or skipped) wait in the start-up store until the loop starts, which
    // is when the first page may already answer: the log is read once the
    // store's replay has reached the file.
    ASSERT_TRUE(w.waitLog("Finished replaying stored messages", 20000, "LogDestMem"))
      << w.diagnostics();
    const bool late = w.findLog("did not tell in time");
    if (!late || attempt == 8) {
      EXPECT_TRUE(w.findLog("_SignInTimeoutSecs=601", nullptr, "Configuration")) << w.diagnostics();
      EXPECT_TRUE(w.findLog("_ForceSignInAvailable=1", nullptr, "Configuration")) << w.diagnostics();
      EXPECT_TRUE(w.findLog("Loaded strings from " + beside.strings)) << w.diagnostics();
      for (const std::string& f : beside.files())
        EXPECT_FALSE(w.findLog("Ignoring " + f)) << w.diagnostics();
    }
    ASSERT_EQ(0, kill(w.pid(), SIGTERM));
    ASSERT_TRUE(w.waitExit()) << w.diagnostics();
    if (!late || attempt == 8) break;
  }
}

// The name service hangs: login's groups for root, which the decision on
// V's own directory group asks, never come, or come only after 3 s (within
// the per-question bound, so that a start that waited for that bound would
// have the answer and read the files). V's program lies in V's 0775 folder
// (V's own group) with its files beside it: the first page shows all the
// same, the start having waited for the name service only its small
// budget, and the files, whose trust hangs on the answer, are skipped, not
// read, each saying that the answer did not come in time; the group is
// named (its lookup by number answers).
TEST(RoadDirectoryAccounts, FirstPageShowsWhileTheNameServiceHangs) {
  sandboxAs(kDesk);
  WIZARD_SANDBOX();
  expectDesktopUser(kDesk);
  if (HasFatalFailure()) return;
  PkgServer server;
  BesideTheProgram beside;
  beside.lay();
  if (HasFatalFailure()) return;
  for (const char* hangMs : {"", "3000"}) {
    SCOPED_TRACE(*hangMs ? std::string("login answers after ") + hangMs + " ms" : "login hangs");
    ASSERT_EQ(0, setenv("ZZ_DIR_NSS_HANG", "root", 1));
    ASSERT_EQ(0, setenv("ZZ_DIR_NSS_HANG_MS", hangMs, 1));
    auto w = std::make_unique<WizardProcess>(server.args("dir"), kTmpProgram);
    unsetenv("ZZ_DIR_NSS_HANG");
    unsetenv("ZZ_DIR_NSS_HANG_MS");
    ASSERT_TRUE(w->waitPage("initial")) << w->diagnostics();
    for (const std::string& f : beside.files()) {
      LogLine skipped;
      EXPECT_TRUE(w->waitLog("Ignoring " + f + ": ", 20000)) << w->diagnostics();
      w->findLog("Ignoring " + f + ": ", &skipped);
      EXPECT_NE(std::string::npos, skipped.text.find(" is writable by group dirdesk (mode 0775), whose holders "
                                                     "the account databases did not tell in time"))
        << skipped.text;
    }
    EXPECT_FALSE(w->findLog("_SignInTimeoutSecs=601", nullptr, "Configuration")) << w->diagnostics();
    ASSERT_EQ(0, kill(w->pid(), SIGTERM));
    ASSERT_TRUE(w->waitExit()) << w->diagnostics();
    w.reset();
    fs::remove(roadtest::home() + "/.ziz/ravazidedoraror.log");
  }
}

// V's own directory group names V's name, which a local account bears too:
// login by that name takes the local account and gives it the group. Root
// never runs what that account can change.
TEST(RoadDirectoryAccounts, LocalAccountOfTheSameNameNeverChangesWhatRootRuns) {
  sandboxAs(kNamesake, kNamesakeAgent);
  WIZARD_SANDBOX();
  expectDesktopUser(kNamesake);
  if (HasFatalFailure()) return;
  std::string groups;
  ASSERT_EQ(0, asOther("id -G", &groups));
  ASSERT_NE(std::string::npos, (" " + groups).find(" 4390")) << "login did not give it the group: " << groups;
  rootsRoad(true);
}

} // namespace
