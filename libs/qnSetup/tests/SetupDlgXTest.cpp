// The wizard dialog in this process on X: its window and size, the pages
// at the ends of the road (initial, component choice, simple launch,
// error), their buttons and what each transition leaves behind, the exit
// timer, and the failures a page's buttons can meet.

#include <gtest/gtest.h>

#include "libs/qnSetup/tests/WizardXFixture.h"

#include "libs/qnSetup/ChoosePkgPage.h"
#include "libs/qnSetup/InitialPage.h"
#include "libs/qnSetup/MessageBoxHook.h"
#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/PkgSvr.h"
#include "libs/qnSetup/PkgVwr.h"
#include "libs/qnSetup/SignInFailedPage.h"
#include "libs/qnSetup/SimpleLaunchPage.h"
#include "libs/smisc/tests/FakeCtrlServer.h"
#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/os/LaunchPipe.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuCheck.h"
#include "zudadu/uilibs/mui/MuChoice.h"
#include "zudadu/uilibs/mui/MuImage.h"
#include "zudadu/uilibs/mui/MuMessageBox.h"
#include "zudadu/uilibs/mui/MuText.h"

#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using wizardx::NoNetwork;

namespace fs = std::filesystem;
using wizardx::WizardX;
using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The text of a key in one language, as the registry has it.
// (raw: as stored, for the formatted texts.)
std::string textIn(const char* lang, const char* key, bool raw = false) {
  loc::LocaleSetter in(lang);
  return loc::translate(key, nullptr, 0, raw);
}

std::string installerDir() { return qnSetup::ErrorPage::installerDir().get(); }

// The colour of the wizard buttons' face in a picture: the middle of the
// left inset, inside the border and left of the label.
xtest::Rgb faceOf(WizardX& w, const xtest::Screenshot& shot, mui::MuElement* button) {
  fb::Rect r = muxtest::windowRect(*w.dialog(), button);
  return shot.at(r.x1 + qnSetup::eighths(30) / 2 + 2, (r.y1 + r.y2) / 2);
}

TEST(SetupDlgX, SizeFollowsDensityAndTextFactor) {
  struct Case {
    const char* ppmm;
    const char* factor;
    int width, height, bannerHeight;
  } cases[] = {
    {"4", "100", 510, 360, 60},
    {"5", "100", 638, 450, 75},
    // The factor's division truncates first: 1356 * 3 / 8 = 508.5.
    {"3", "133", 509, 359, 60},
    {"4", "150", 765, 540, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ppmm) + "/" + c.factor);
    filetest::ParamScope ppmm("ppmm", c.ppmm);
    filetest::ParamScope factor("TextSizeFactor", c.factor);
    WizardX w;
    qnSetup::SetupDlg& dlg = w.make();
    EXPECT_EQ(c.width, dlg.dialog()->size().width);
    EXPECT_EQ(c.height, dlg.dialog()->contentHeight());
    EXPECT_EQ(fb::Size(c.width, c.bannerHeight), dlg.banner()->size());
    EXPECT_EQ(mui::MuDialog::fixedSize | mui::MuDialog::noHide, dlg.dialog()->flags());
  }
}

TEST(SetupDlgX, InitialPageShowsTheNoticeButtonsAndLanguages) {
  WizardX w;
  // A run before left its downloads: the start clears them.
  fs::create_directories(installerDir() + "/0123456789abcdef");
  std::ofstream(installerDir() + "/0123456789abcdef/ZIZ-Server.deb") << "old";
  qnSetup::SetupDlg& dlg = w.start();
  // Cleared on the disk worker.
  EXPECT_TRUE(w.runUntil([] { return !fs::exists(installerDir()); }));
  EXPECT_EQ("initial", w.pageId());
  xtest::Screenshot shot = w.pageShot("initial");

  EXPECT_EQ(textIn("en", "qnSetup_setupdlg_title"), wizardx::windowTitle(w.window()));
  auto* langs = w.get<mui::MuChoice>("initial.langs");
  ASSERT_NE(nullptr, langs);
  EXPECT_EQ(5, langs->itemCount());
  EXPECT_STREQ("English", langs->text());
  // The banner heads the dialog, a top panel; the pager's pages share the
  // rest.
  EXPECT_EQ(mui::MuDialog::top, dlg.dialog()->panelKind(0));
  EXPECT_STREQ("quzconnectbanner", dlg.banner()->imageName());

  // The wizard buttons' look (the page button's own test covers the
  // record; here the pixels).
  auto* install = w.get<mui::MuButton>("initial.install");
  ASSERT_NE(nullptr, install);
  EXPECT_EQ(140, install->style().size);
  EXPECT_EQ(700, install->style().weight);
  EXPECT_STREQ("white", install->style().color.c_str());
  EXPECT_TRUE(muxtest::looksLike(faceOf(w, shot, install), muxtest::insideOf("bluebtnbg")))
    << shot.path;
  // Centred: as much room left as right.
  fb::Rect r = muxtest::windowRect(*w.dialog(), install);
  EXPECT_LE(std::abs(r.x1 - (dlg.dialog()->size().width - r.x2)), 1);
  EXPECT_STREQ("Accept and Install", install->label());
  EXPECT_STREQ("Customize installation", w.find("initial.choosePkg")->label());
}

TEST(SetupDlgX, LanguageChoiceSwitchesEveryTextAtOnce) {
  WizardX w;
  w.start();
  auto* eula = w.get<mui::MuText>("initial.eula");
  ASSERT_NE(nullptr, eula);
  std::string before = eula->markup();

  // The user's choice as the automation server makes it.
  ASSERT_TRUE(w.find("initial.langs")->automationAction("select", "1"));
  auto* locale = plat::Configuration::global()->getStringParam("Locale");
  EXPECT_EQ("de", std::string(locale->getValueStrAt(30).c_str()));
  EXPECT_EQ(textIn("de", "qnSetup_setupdlg_title"), wizardx::windowTitle(w.window()));
  EXPECT_EQ(textIn("de", "qnSetup_initial_accept_and_install"),
            std::string(w.find("initial.install")->label()));
  EXPECT_EQ(textIn("de", "qnSetup_initial_choosepkg"),
            std::string(w.find("initial.choosePkg")->label()));
  std::string after = eula->markup();
  EXPECT_NE(before, after);
  EXPECT_NE(std::string::npos, after.find(">" + textIn("de", "qnSetup_initial_eula_pp_html_fmt", true)
                                                 .substr(0, 10)))
    << after;
  // The choice keeps its entries; pages made later speak German too.
  auto* langs = w.get<mui::MuChoice>("initial.langs");
  EXPECT_EQ(5, langs->itemCount());
  EXPECT_STREQ("Deutsch", langs->text());
  w.pageShot("initial-de");
  ASSERT_TRUE(w.press("initial.choosePkg"));
  ASSERT_TRUE(w.showing("choosePkg"));
  EXPECT_EQ(textIn("de", "qnSetup_choosepkg_back"), std::string(w.find("choosePkg.back")->label()));
}

TEST(SetupDlgX, FirstPreferredBuiltInLanguageIsSelected) {
  struct Case {
    const char* locale;
    const char* shown;
  } cases[] = {
    {"ja", "English"},          // no built-in language: the first entry
    {"fr_CA", "Fran\u00e7ais"},  // by the bare language
    {"ja:pt_BR:de", "Portugu\u00eas (Brasil)"},
    {"de_AT:es", "Deutsch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    filetest::ParamScope locale("Locale", c.locale, 10);
    WizardX w;
    w.make();
    auto* langs = w.get<mui::MuChoice>("initial.langs");
    ASSERT_NE(nullptr, langs);
    EXPECT_EQ(c.shown, std::string(langs->text()));
  }
}

TEST(SetupDlgX, NoticeLinksLieBelowTheProductAddress) {
  for (const char* base : {"https://www.example.test", "https://example.test/a?x=1&y=\"2\""}) {
    SCOPED_TRACE(base);
    filetest::ParamScope product("_ProductUri", base);
    WizardX w;
    w.make();
    auto* eula = w.get<mui::MuText>("initial.eula");
    ASSERT_NE(nullptr, eula);
    ASSERT_EQ(2u, eula->links().size()) << eula->markup();
    EXPECT_EQ(std::string(base) + "/legal/#eulas", eula->links()[0].c_str());
    EXPECT_EQ(std::string(base) + "/legal/#privacy", eula->links()[1].c_str());
  }
}

TEST(SetupDlgX, ComponentChoiceEnablesInstallWhileOneIsChecked) {
  NoNetwork offline;
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  ASSERT_TRUE(w.press("initial.choosePkg"));
  ASSERT_TRUE(w.showing("choosePkg"));
  qnSetup::ChoosePkgPage* page = dlg.choosePkgPage();
  ASSERT_NE(nullptr, page);
  xtest::Screenshot shot = w.pageShot("choosePkg");
  auto* install = w.get<mui::MuButton>("choosePkg.install");
  auto* back = w.get<mui::MuButton>("choosePkg.back");
  ASSERT_NE(nullptr, install);
  ASSERT_NE(nullptr, back);
  EXPECT_TRUE(w.get<mui::MuCheck>("choosePkg.vwr.chk")->isChecked());
  EXPECT_TRUE(w.get<mui::MuCheck>("choosePkg.svr.chk")->isChecked());
  EXPECT_STREQ("#288cf4", back->style().color.c_str());
  EXPECT_TRUE(muxtest::looksLike(faceOf(w, shot, back), muxtest::insideOf("whitebtnbg")));
  EXPECT_TRUE(muxtest::looksLike(faceOf(w, shot, install), muxtest::insideOf("bluebtnbg")));
  EXPECT_STREQ("quzviewer", w.get<mui::MuImage>("choosePkg.vwr.img")->imageName());
  EXPECT_STREQ("vuzozudor", w.get<mui::MuImage>("choosePkg.svr.img")->imageName());

  // Each step: the checks as the user leaves them, then "install".
  struct Step {
    const char* path;
    const char* value;
    bool enabled;
  } steps[] = {
    {"choosePkg.vwr.chk", "0", true},
    {"choosePkg.svr.chk", "0", false},
    {"choosePkg.vwr.chk", "1", true},
    {"choosePkg.vwr.chk", "0", false},
    {"choosePkg.svr.chk", "1", true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.path) + "=" + s.value);
    ASSERT_TRUE(w.press(s.path, s.value));
    EXPECT_EQ(s.enabled, install->disabled() == 0);
    EXPECT_STREQ(s.enabled ? "bluebtnbg" : "graybtnbg", page->install().background());
    xtest::Screenshot now = w.pageShot(s.enabled ? "choosePkg-one" : "choosePkg-none");
    EXPECT_TRUE(muxtest::looksLike(faceOf(w, now, install),
                                   muxtest::insideOf(s.enabled ? "bluebtnbg" : "graybtnbg")))
      << now.path;
    if (!s.enabled) {
      EXPECT_FALSE(w.press("choosePkg.install"));
    }
  }

  // Only the server: one package object, and the download page.
  ASSERT_TRUE(w.press("choosePkg.install"));
  ASSERT_EQ(1u, dlg.packages().size());
  EXPECT_NE(nullptr, dynamic_cast<qnSetup::PkgSvr*>(dlg.packages()[0].get()));
  EXPECT_NE(nullptr, dlg.downloadPage());
}

TEST(SetupDlgX, BackClearsTheInstallerDirectory) {
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  ASSERT_TRUE(w.press("initial.choosePkg"));
  ASSERT_TRUE(w.showing("choosePkg"));
  fs::create_directories(installerDir() + "/abc/sub");
  std::ofstream(installerDir() + "/abc/sub/file") << "x";
  ASSERT_TRUE(w.press("choosePkg.back"));
  EXPECT_EQ("initial", w.pageId());
  // Removed on the disk worker.
  EXPECT_TRUE(w.runUntil([] { return !fs::exists(installerDir()); }));
  // The page stays for the next visit; a new one replaces it then, and
  // the tree holds one page of each id.
  qnSetup::ChoosePkgPage* first = dlg.choosePkgPage();
  EXPECT_NE(nullptr, first);
  ASSERT_TRUE(w.press("initial.choosePkg"));
  ASSERT_TRUE(w.showing("choosePkg"));
  EXPECT_EQ(2, dlg.pager()->childCount());  // initial and the new choosePkg
  EXPECT_EQ(dlg.choosePkgPage()->root(), w.find("choosePkg"));
}

TEST(SetupDlgX, ErrorPageShowsTheFailureAndTheCommandOutput) {
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  ASSERT_TRUE(w.press("initial.choosePkg"));
  ASSERT_TRUE(w.showing("choosePkg"));
  dlg.createPackages(true, true);

  // Without output (a download failure): no button.
  dlg.showError("HTTP status 404 (Not Found)", nullptr);
  ASSERT_TRUE(w.showing("error"));
  EXPECT_TRUE(dlg.packages().empty());
  EXPECT_EQ(nullptr, dlg.choosePkgPage());
  EXPECT_EQ(nullptr, dlg.downloadPage());
  EXPECT_EQ(nullptr, w.find("choosePkg"));
  EXPECT_NE(std::string::npos,
            std::string(w.get<mui::MuText>("error.detail")->markup()).find("HTTP status 404"));
  EXPECT_FALSE(w.find("error.cmdOutBtn")->isShown());
  EXPECT_STREQ("Installation failed",
               plat::Markup::Stripper(w.get<mui::MuText>("error.text1")->markup()).get());
  auto* support = w.get<mui::MuText>("error.support");
  ASSERT_EQ(1u, support->links().size());
  EXPECT_EQ(0u, std::string(support->links()[0].c_str())
                  .find(plat::Configuration::global()->getStringParam("_ProductUri")->getValuePtr()));
  w.pageShot("error");

  // With output (an install failure): the button opens the output, every
  // byte of it as text.
  std::string output = "Selecting package...\n<dpkg> error & more\nline 3\n";
  dlg.showError("Error code: 1", output.c_str());
  ASSERT_TRUE(w.showing("error"));
  EXPECT_EQ(2, dlg.pager()->childCount());  // initial and one error page
  EXPECT_TRUE(w.find("error.cmdOutBtn")->isShown());
  EXPECT_STREQ("Error code: 1",
               plat::Markup::Stripper(w.get<mui::MuText>("error.detail")->markup()).get());
  w.pageShot("error-output");
  ASSERT_TRUE(w.press("error.cmdOutBtn"));
  ASSERT_EQ(1u, w.boxes().size());
  const wizardx::Box& box = w.boxes()[0];
  EXPECT_EQ("messagebox", box.name);
  EXPECT_NE(std::string::npos, box.title.find("Install command output")) << box.title;
  EXPECT_EQ(output, plat::Markup::Stripper(box.message.c_str()).get());
  EXPECT_EQ(fb::Size(qnSetup::eighths(1200), qnSetup::eighths(800)), box.size) << box.shot;
  // Owned by the page until the next box or the page goes.
  ASSERT_NE(nullptr, dlg.errorPage()->outputBox());
  EXPECT_EQ(dlg.dialog(), dlg.errorPage()->outputBox()->dialog()->parentDialog());
  EXPECT_FALSE(dlg.errorPage()->outputBox()->dialog()->isShown());
}

TEST(SetupDlgX, RetryGoesBackWithTheInstallerDirectoryCleared) {
  NoNetwork offline;
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  dlg.createPackages(true, true);
  qnSetup::Pkg* old = dlg.packages()[0].get();
  std::string run = qnSetup::ErrorPage::downloadDir().get();
  std::ofstream(run + "/ZIZ-Viewer.deb") << "partial";
  dlg.showError("Download cancelled", nullptr);
  ASSERT_TRUE(w.showing("error"));
  ASSERT_TRUE(w.press("error.retry"));
  EXPECT_EQ("initial", w.pageId());
  EXPECT_TRUE(w.runUntil([] { return !fs::exists(installerDir()); }));
  // The next download makes the same run directory again.
  EXPECT_EQ(run, qnSetup::ErrorPage::downloadDir().get());
  EXPECT_TRUE(fs::is_directory(run));
  EXPECT_FALSE(fs::exists(run + "/ZIZ-Viewer.deb"));

  // "install" makes fresh package objects, the viewer first.
  EXPECT_TRUE(dlg.packages().empty());
  ASSERT_TRUE(w.press("initial.install"));
  ASSERT_EQ(2u, dlg.packages().size());
  EXPECT_NE(old, dlg.packages()[0].get());
  EXPECT_NE(nullptr, dynamic_cast<qnSetup::PkgVwr*>(dlg.packages()[0].get()));
  EXPECT_NE(nullptr, dynamic_cast<qnSetup::PkgSvr*>(dlg.packages()[1].get()));
}

// The calling thread without the power to override file permissions for
// the life of the object (root's CAP_DAC_OVERRIDE taken out of the
// effective set; nothing to do for another user).
class NoPermissionOverride {
public:
  NoPermissionOverride() {
    if (geteuid() != 0) return;
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    EXPECT_EQ(0, syscall(SYS_capget, &header_, saved_));
    __user_cap_data_struct data[2] = {saved_[0], saved_[1]};
    data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    EXPECT_EQ(0, syscall(SYS_capset, &header_, data));
    active_ = true;
  }
  ~NoPermissionOverride() {
    if (active_) {
      EXPECT_EQ(0, syscall(SYS_capset, &header_, saved_));
    }
  }

private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// A click of the user's, in the middle of the element.
void click(WizardX& w, const char* path) {
  mui::MuElement* e = w.find(path);
  ASSERT_NE(nullptr, e) << path;
  muxtest::drawPending(w.dialog());
  muxtest::clickMiddle(*dynamic_cast<mui::MuDialogTx*>(w.dialog()), e);
}

TEST(SetupDlgX, AFailingButtonShowsTheErrorPageAndTheWizardGoesOn) {
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  click(w, "initial.choosePkg");
  ASSERT_TRUE(w.showing("choosePkg"));
  // A directory the wizard cannot empty in the installer directory.
  std::string locked = installerDir() + "/locked";
  fs::create_directories(locked);
  std::ofstream(locked + "/file") << "x";
  ASSERT_EQ(0, chmod(locked.c_str(), 0555));

  // The directory is cleared on the disk worker: its thread loses the
  // power too (its jobs run in order, so the power comes back after).
  std::unique_ptr<NoPermissionOverride> onWorker;
  io::DiskWorker::post([&] { onWorker = std::make_unique<NoPermissionOverride>(); }, nullptr);
  {
    NoPermissionOverride asUser;
    // The user's click: the page that handles it goes while it does.
    click(w, "choosePkg.back");
    ASSERT_TRUE(w.showing("error"));
    std::string detail =
      plat::Markup::Stripper(w.get<mui::MuText>("error.detail")->markup()).get();
    EXPECT_NE(std::string::npos, detail.find("rmDir(" + installerDir() + ")")) << detail;
    EXPECT_TRUE(w.hasLog("SetupDlg", "rmDir(" + installerDir() + ")", plat::LogLevelError))
      << w.logText("SetupDlg");
    EXPECT_EQ(nullptr, dlg.choosePkgPage());

    // "retry" while it is still there: the error page again (a new one,
    // made while the old one handled its button).
    qnSetup::ErrorPage* before = dlg.errorPage();
    click(w, "error.retry");
    ASSERT_TRUE(w.runUntil([&] { return dlg.errorPage() != before; }));
    EXPECT_EQ("error", w.pageId());
    w.pageShot("error-rmdir");
  }
  EXPECT_FALSE(w.exited());
  io::DiskWorker::post([&] { onWorker.reset(); }, nullptr);
  EXPECT_TRUE(io::DiskWorker::drainForExit(30000));

  ASSERT_EQ(0, chmod(locked.c_str(), 0755));
  fs::remove_all(locked);
  ASSERT_TRUE(w.press("error.retry"));
  EXPECT_EQ("initial", w.pageId());
  EXPECT_TRUE(w.runUntil([] { return !fs::exists(installerDir()); }));
  EXPECT_EQ("initial", w.pageId());
  ASSERT_TRUE(w.press("initial.choosePkg"));
  EXPECT_TRUE(w.showing("choosePkg"));
}

TEST(SetupDlgX, ClosingTheWindowEndsTheLoopAfter100Ms) {
  WizardX w;
  w.start();
  Display* c = xtest::client();
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w.window();
  ev.xclient.message_type = XInternAtom(c, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(c, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  auto sent = Clock::now();
  XSendEvent(c, w.window(), False, NoEventMask, &ev);
  XSync(c, False);
  ASSERT_TRUE(w.runUntil([&] { return w.hasLog("SetupDlg", "Dialog closed"); }));
  EXPECT_TRUE(w.hasLog("SetupDlg", "Dialog closed", plat::LogLevelInfo));
  ASSERT_TRUE(w.runUntil([&] { return w.exited(); }));
  EXPECT_GE(msSince(sent), 100);
}

TEST(SetupDlgX, SimpleLaunchLaunchesAndExitsAfter500Ms) {
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  dlg.installDone(nullptr, nullptr);  // no package chosen: no sign-in
  ASSERT_TRUE(w.showing("simpleLaunch"));
  EXPECT_STREQ("Installation Successful",
               plat::Markup::Stripper(w.get<mui::MuText>("simpleLaunch.text")->markup()).get());
  EXPECT_STREQ("Launch", w.find("simpleLaunch.launch")->label());
  w.pageShot("simpleLaunch");

  auto pressed = Clock::now();
  ASSERT_TRUE(w.press("simpleLaunch.launch"));
  std::string log = w.logText("SetupDlg");
  EXPECT_NE(std::string::npos, log.find("Launching\nExiting\n")) << log;
  EXPECT_FALSE(w.exited());
  ASSERT_TRUE(w.runUntil([&] { return w.exited(); }));
  EXPECT_GE(msSince(pressed), 500);
}

TEST(SetupDlgX, AFailedLaunchShowsTheErrorAndStays) {
  NoNetwork offline;
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  dlg.createPackages(true, false);
  dlg.installDone(nullptr, nullptr);
  ASSERT_TRUE(w.showing("simpleLaunch"));
  ASSERT_TRUE(w.press("simpleLaunch.launch"));
  EXPECT_EQ("error", w.pageId());
  EXPECT_TRUE(w.hasLog("SetupDlg", "Error launching: No viewer executable found",
                       plat::LogLevelError))
    << w.logText("SetupDlg");
  EXPECT_FALSE(w.hasLog("SetupDlg", "Exiting"));
  EXPECT_STREQ("No viewer executable found",
               plat::Markup::Stripper(w.get<mui::MuText>("error.detail")->markup()).get());
  w.runFor(700);
  EXPECT_FALSE(w.exited());
}

TEST(SetupDlgX, SignInIsOfferedForBothComponentsOnANewMachine) {
  NoNetwork offline;
  wizardx::setUpProcess();  // the private HOME first
  std::string store = product::getStoreDir("quzviewer").get();
  ASSERT_EQ(0u, store.find(wizardx::home())) << store;
  std::string creds = store + "/CloudCredentials.bed";
  struct Case {
    const char* name;
    bool viewer, server, viewerCreds, serverCreds, forced;
    bool offered;
  } cases[] = {
    {"both", true, true, false, false, false, true},
    {"viewer only", true, false, false, false, false, false},
    {"server only", false, true, false, false, false, false},
    {"viewer signed in", true, true, true, false, false, false},
    {"server enrolled", true, true, false, true, false, false},
    {"forced, viewer only", true, false, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WizardX w;
    qnSetup::SetupDlg& dlg = w.make();
    std::unique_ptr<filetest::ParamScope> force;
    if (c.forced) force = std::make_unique<filetest::ParamScope>("_ForceSignInAvailable", "1");
    fs::remove_all(store);
    if (c.viewerCreds) {
      fs::create_directories(store);
      std::ofstream(creds) << "x";
    }
    int peer = -1;
    if (c.serverCreds) {
      // The helper's first word: the server has its credentials.
      int sv[2];
      ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
      dlg.helper()->launched(os::IoHolder(new io::FdIo(sv[0], true)));
      peer = sv[1];
      ctrltest::writeAll(peer, ctrltest::frame("HaveCloudCredsSvr", {1}));
      ASSERT_TRUE(w.runUntil([&] { return dlg.helper()->haveCloudCredsSvr(); }));
    }
    dlg.createPackages(c.viewer, c.server);
    EXPECT_EQ(c.offered, dlg.signInOffered());
    // Where a successful installation goes.
    dlg.installDone(nullptr, nullptr);
    EXPECT_EQ(c.offered ? "signInChoose" : "simpleLaunch", w.pageId());
    w.finish();
    if (peer >= 0) close(peer);
  }
  fs::remove_all(store);
}

// A failed registration of the sign-in's scheme after a successful
// installation ends on the sign-in failure page, which keeps the packages
// and the helper: its advice names the entry at fault (a failure without
// a refusal, a desktop tool that cannot be started say, sends the user to
// the reason), its retry goes back to the sign-in choice and the failure
// page goes, and the exit code stays 1 until a later sign-in succeeds. A
// refused join still ends on the error page.
TEST(SetupDlgX, RefusedSignInKeepsThePackagesAndRetriesTheSignIn) {
  NoNetwork offline;
  wizardx::PortalScope portal;
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  fs::remove_all(product::getStoreDir("quzviewer").get());
  dlg.createPackages(true, true);
  dlg.installDone(nullptr, nullptr);
  ASSERT_EQ("signInChoose", w.pageId());
  const os::ProgramRefused refused = wizardx::refusedShareOpenToAll();
  const plat::Exception toolFailed("Registering URL scheme handler failed");
  struct Case {
    const char* what;
    const plat::Exception* error;
    const char* advice;
  } cases[] = {
    {"no place may run the program", &refused,
     "Other users can change \xe2\x80\x9c/home/maria-fernanda.albuquerque/.local/share\xe2\x80\x9d, "
     "so your browser may "
     "not start ZIZ Setup from there. Make it writable only by you, or run ZIZ Setup from a "
     "folder of your own, then try again."},
    {"a tool that cannot be started", &toolFailed, "See the reason below, then try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dlg.startSignIn(false);
    ASSERT_EQ("signingIn", w.pageId());
    dlg.uriSchemeRegistered(nullptr, c.error);
    ASSERT_EQ("signInFailed", w.pageId());
    EXPECT_EQ(1, dlg.exitCode());
    EXPECT_EQ(2u, dlg.packages().size());
    EXPECT_EQ(nullptr, dlg.errorPage());
    EXPECT_STREQ(c.advice,
                 plat::Markup::Stripper(w.get<mui::MuText>("signInFailed.advice")->markup()).get());
    EXPECT_STREQ(c.error->message,
                 plat::Markup::Stripper(w.get<mui::MuText>("signInFailed.detail")->markup()).get());
    EXPECT_TRUE(w.find("signInFailed.retry")->hasFocus());
    ASSERT_TRUE(w.press("signInFailed.retry"));
    ASSERT_EQ("signInChoose", w.pageId());
    // The failure page went with its elements (under ASan: nothing of it
    // was touched after the retry deleted it).
    EXPECT_EQ(nullptr, dlg.signInFailedPage());
    EXPECT_EQ(nullptr, w.find("signInFailed"));
    EXPECT_EQ(2u, dlg.packages().size());
    EXPECT_EQ(1, dlg.exitCode());
  }
  // A later sign-in succeeds and is redeemed; a refused join keeps the
  // error page.
  dlg.startSignIn(false);
  dlg.uriSchemeRegistered(nullptr, nullptr);
  EXPECT_EQ(0, dlg.exitCode());
  dlg.tokensApplied(plat::Exception("Ticket refused"));
  ASSERT_EQ("error", w.pageId());
  EXPECT_EQ(1, dlg.exitCode());
}

TEST(SetupDlgX, HelperFailureEndsOnTheErrorPage) {
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  dlg.helperFailed(plat::Exception("dismissed"));
  ASSERT_TRUE(w.showing("error"));
  EXPECT_STREQ("Elevation failed",
               plat::Markup::Stripper(w.get<mui::MuText>("error.detail")->markup()).get());
  dlg.downloadCancelled();
  EXPECT_STREQ("Download cancelled",
               plat::Markup::Stripper(w.get<mui::MuText>("error.detail")->markup()).get());
  plat::Exception failed("HTTP status 404 (Not Found)");
  dlg.downloadsDone(failed);
  EXPECT_STREQ("HTTP status 404 (Not Found)",
               plat::Markup::Stripper(w.get<mui::MuText>("error.detail")->markup()).get());
}

// The exit code along a road of tries: 1 from a failed step until that
// step or one after it succeeds; the success of an earlier step, the
// user's cancel and a dismissed elevation prompt change nothing. Each row:
// what happens, then the code. The last row launches (nothing chosen) and
// ends the loop.
TEST(SetupDlgX, ExitCodeTellsOfAFailedStepUntilItOrALaterOneSucceeds) {
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  const plat::Exception failed("HTTP status 404 (Not Found)");
  const plat::Exception helperDied;  // no reason given
  const os::ElevateCancelled dismissed("Elevation cancelled or not supported.");
  const plat::Exception refused("Ticket refused");
  const plat::Exception toolFailed("Registering URL scheme handler failed");
  const struct {
    const char* what;
    std::function<void()> act;
    int exitCode;
  } road[] = {
    {"download failed", [&] { dlg.downloadsDone(failed); }, 1},
    {"download cancelled", [&] { dlg.downloadCancelled(); }, 1},
    {"elevation succeeded", [&] { dlg.helperReady(); }, 0},
    {"prompt dismissed", [&] { dlg.helperFailed(dismissed); }, 0},
    {"elevation failed", [&] { dlg.helperFailed(helperDied); }, 1},
    {"install failed", [&] { dlg.installDone("Error code: 1", "out"); }, 1},
    {"elevation succeeded", [&] { dlg.helperReady(); }, 1},
    {"install cancelled", [&] { dlg.installDone("Installation cancelled", nullptr, true); }, 1},
    {"install succeeded", [&] { dlg.installDone(nullptr, nullptr); }, 0},
    {"scheme registration failed",
     [&] {
       dlg.startSignIn(false);  // the desktop tools' answer comes later
       dlg.uriSchemeRegistered(nullptr, &toolFailed);
     },
     1},
    {"install succeeded", [&] { dlg.installDone(nullptr, nullptr); }, 1},
    {"join succeeded", [&] { dlg.tokensApplied(plat::Exception()); }, 0},
    {"join failed", [&] { dlg.tokensApplied(refused); }, 1},
    {"prompt dismissed", [&] { dlg.helperFailed(dismissed); }, 1},
    {"launched", [&] { dlg.launchAll(); }, 0},
  };
  for (const auto& step : road) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(step.exitCode, dlg.exitCode()) << w.pageId();
  }
  EXPECT_TRUE(w.runUntil([&] { return w.exited(); }));
  EXPECT_EQ(0, dlg.exitCode());
}

TEST(SetupDlgX, PackagesAskTheUserThroughTheWizardsBoxes) {
  {
    WizardX w;
    w.start();
    EXPECT_EQ(qnSetup::MbYes,
              qnSetup::showMessageBox("Disable Wayland & reboot?", qnSetup::MbYesNoQuestion));
    w.answerer()->answerDefault = false;  // closed without an answer
    EXPECT_EQ(qnSetup::MbNo,
              qnSetup::showMessageBox("Disable Wayland & reboot?", qnSetup::MbYesNoQuestion));
    w.answerer()->answerDefault = true;
    EXPECT_EQ(qnSetup::MbOk,
              qnSetup::showMessageBox("No suitable install command found", qnSetup::MbOkError));
    ASSERT_EQ(3u, w.boxes().size());
    EXPECT_EQ("Disable Wayland &amp; reboot?", w.boxes()[0].message);
    EXPECT_EQ("No suitable install command found", w.boxes()[2].message);
    // The wizard stays usable after the boxes.
    ASSERT_TRUE(w.press("initial.choosePkg"));
    EXPECT_TRUE(w.showing("choosePkg"));
  }
  // Without a wizard nobody is asked.
  EXPECT_EQ(qnSetup::MbNone, qnSetup::showMessageBox("anyone?", qnSetup::MbOkError));
}

TEST(SetupDlgX, MenuActionShowsTheAboutBox) {
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  mui::MuDialog* about = nullptr;
  for (const auto& entry : mui::Mui::instance().dialogs())
    if (entry.second->name() && std::string(entry.second->name()) == "aboutdlg")
      about = entry.second;
  ASSERT_NE(nullptr, about);
  EXPECT_FALSE(about->isShown());
  dlg.menuAction(nullptr);
  EXPECT_TRUE(w.runUntil([&] { return muxtest::viewable(muxtest::xid(about)); }));
  EXPECT_EQ(dlg.dialog(), about->parentDialog());
}

TEST(SetupDlgX, LongOutputScrollsInsideTheBox) {
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  std::string out;
  for (int i = 0; i < 300; i++) out += "Unpacking part " + std::to_string(i) + " ...\n";
  dlg.showError("Error code: 1", out.c_str());
  ASSERT_TRUE(w.press("error.cmdOutBtn"));
  ASSERT_EQ(1u, w.boxes().size());
  const wizardx::Box& box = w.boxes()[0];
  EXPECT_EQ(out, plat::Markup::Stripper(box.message.c_str()).get());
  EXPECT_EQ(fb::Size(qnSetup::eighths(1200), qnSetup::eighths(800)), box.size) << box.shot;
}

TEST(SetupDlgX, CapabilitiesClientIsMadeOnce) {
  WizardX w;
  qnSetup::SetupDlg& dlg = w.make();
  zedizazedevevavuru::CapsClient* caps = dlg.capsClient();
  EXPECT_NE(nullptr, caps);
  EXPECT_EQ(caps, dlg.capsClient());
}

TEST(SetupDlgX, UriIsRefusedUnlessSigningInIsShown) {
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  try {
    dlg.handleUri("com.zezuvuz.ravazidedoraror://install?state=x");
    ADD_FAILURE() << "no exception";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("URI received when not showing SigningInPage", e.message);
  }
  EXPECT_EQ("initial", w.pageId());
  EXPECT_EQ(nullptr, dlg.applyTokenPage());
}

// The window closed (the program ends 100 ms later), what was under way
// still ends, as a failure: that is the close's dropping it, not a failed
// step, and the exit code stays 0. A failure from before the close still
// counts.
TEST(SetupDlgX, FailureAfterTheWindowClosedIsNotCounted) {
  const plat::Exception failed("Failed");
  const plat::Exception toolFailed("Registering URL scheme handler failed");
  const struct {
    const char* what;
    std::function<void(qnSetup::SetupDlg&)> before;  // before the close
    std::function<void(qnSetup::SetupDlg&)> after;   // after it
    int exitCode;
  } cases[] = {
    {"elevation", nullptr, [&](qnSetup::SetupDlg& d) { d.helperFailed(failed); }, 0},
    {"installation", nullptr, [&](qnSetup::SetupDlg& d) { d.installDone("Error code: 1", "out"); },
     0},
    {"scheme registration", [&](qnSetup::SetupDlg& d) { d.startSignIn(false); },
     [&](qnSetup::SetupDlg& d) { d.uriSchemeRegistered(nullptr, &toolFailed); }, 0},
    {"token redemption", nullptr, [&](qnSetup::SetupDlg& d) { d.tokensApplied(failed); }, 0},
    {"launch", nullptr, [&](qnSetup::SetupDlg& d) { d.launched(nullptr, failed); }, 0},
    {"elevation failed before the close", [&](qnSetup::SetupDlg& d) { d.helperFailed(failed); },
     nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WizardX w;
    qnSetup::SetupDlg& dlg = w.start();
    if (c.before) c.before(dlg);
    ASSERT_TRUE(dlg.dialog()->close());
    ASSERT_TRUE(dlg.closed());
    if (c.after) c.after(dlg);
    EXPECT_EQ(c.exitCode, dlg.exitCode()) << w.pageId();
    EXPECT_TRUE(w.runUntil([&] { return w.exited(); }));
    EXPECT_EQ(c.exitCode, dlg.exitCode());
  }
}

} // namespace
