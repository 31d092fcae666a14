// The sign-in pages in this process on X: the choice page and its
// headings, the signing-in page's portal address, state and time-out, and
// the apply-token page's check of the callback URI. The browser is not
// started here (the tests run as root, where no browser is opened); the
// address is what the page opened.

#include <gtest/gtest.h>

#include "libs/qnSetup/tests/WizardXFixture.h"

#include "libs/hosted/VendorConfig.h"
#include "libs/qnSetup/ApplyTokenPage.h"
#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/SettingsPage.h"
#include "libs/qnSetup/SignInChoosePage.h"
#include "libs/qnSetup/SigningInPage.h"
#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/uilibs/mui/MuSpinner.h"
#include "zudadu/uilibs/mui/MuText.h"

#include <sys/stat.h>

#include <regex>
#include <string>

namespace {

using wizardx::PortalScope;

using wizardx::WizardX;

std::string plain(mui::MuElement* text) {
  auto* t = dynamic_cast<mui::MuText*>(text);
  EXPECT_NE(nullptr, t);
  return t ? plat::Markup::Stripper(t->markup()).c_str() : "";
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string desktopEntry() {
  return wizardx::home() + "/.local/share/applications/com.zezuvuz.ravazidedoraror.desktop";
}

int countLog(WizardX& w, const char* src, const std::string& text) {
  int n = 0;
  for (auto& l : w.logged(src)) n += l.text.find(text) != std::string::npos;
  return n;
}

// The callback the portal sends for this process's state, with both tickets.
std::string goodCallback() {
  return "com.zezuvuz.ravazidedoraror://install?state=" + std::string(qnSetup::signingInState()) +
         "&server=T-svr&viewer=T-vwr";
}

const char kSuccess[] = "Installation Successful";
const char kTimedOut[] =
  "Timed out waiting for signing in or signing up to complete. Please select again.";

TEST(SignInX, ChoicesSignInAndGoBackWithOneState) {
  PortalScope portal;
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  dlg.signInEnded(false);
  ASSERT_TRUE(w.showing("signInChoose"));
  EXPECT_NE(std::string::npos, plain(w.find("signInChoose.text")).find(kSuccess))
    << plain(w.find("signInChoose.text"));
  // Both buttons equally wide, whatever their labels.
  qnSetup::SignInChoosePage* choose = dlg.signInChoosePage();
  EXPECT_EQ(choose->trial().button->button()->size().width,
            choose->signIn().button->button()->size().width);
  EXPECT_GT(choose->trial().button->button()->size().width, 0);
  w.pageShot("signInChoose");

  // "trial": the sign-up address, scheme registered.
  ASSERT_TRUE(w.press("signInChoose.trial.btn"));
  ASSERT_TRUE(w.showing("signingIn"));
  EXPECT_TRUE(w.hasLog("SetupDlg", "Sign in chosen, trial 1"));
  EXPECT_TRUE(w.runUntil([] { return exists(desktopEntry()); })) << desktopEntry();
  std::string state = qnSetup::signingInState();
  EXPECT_TRUE(std::regex_match(state, std::regex("[A-Za-z0-9_-]{11}"))) << state;
  std::string first = dlg.signingInPage()->address();
  EXPECT_EQ("https://portal.zezuvuz.com/auth/sign_up/software_trial?state=" + state, first);
  // The browser once the desktop tools have registered the scheme.
  ASSERT_TRUE(w.runUntil([&] { return dlg.signingInPage()->browserOpened(); }));
  EXPECT_TRUE(w.hasLog("SigningInPage", "Opening URL " + first));
  w.pageShot("signingIn");

  // "goback": the choice page with the success heading.
  ASSERT_TRUE(w.press("signingIn.goback"));
  ASSERT_TRUE(w.showing("signInChoose"));
  EXPECT_TRUE(w.hasLog("SetupDlg", "Signing in/up abandoned"));
  EXPECT_NE(std::string::npos, plain(w.find("signInChoose.text")).find(kSuccess));

  // "signIn": the sign-in address, the same state.
  ASSERT_TRUE(w.press("signInChoose.signIn.btn"));
  ASSERT_TRUE(w.showing("signingIn"));
  EXPECT_EQ("https://portal.zezuvuz.com/auth/download_first?state=" + state,
            std::string(dlg.signingInPage()->address()));

  // The registration goes with the wizard, once the disk work is done.
  w.finish();
  EXPECT_TRUE(io::DiskWorker::drainForExit(20000));
  EXPECT_FALSE(exists(desktopEntry()));
}

TEST(SignInX, SignInUriSettingIsThePortal) {
  PortalScope portal;
  filetest::ParamScope uri("_SignInUri", "https://localhost:4443/portal/");
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  dlg.startSignIn(false);
  ASSERT_TRUE(w.showing("signingIn"));
  std::string state = qnSetup::signingInState();
  EXPECT_EQ("https://localhost:4443/portal/auth/download_first?state=" + state,
            std::string(dlg.signingInPage()->address()));
  EXPECT_STREQ("https://localhost:4443/portal/", hosted::portalUri.get());
  // The callback check uses the same state.
  dlg.handleUri(goodCallback().c_str());
  EXPECT_EQ("applyToken", w.pageId());
}

TEST(SignInX, NoPortalAddressEndsOnTheErrorPage) {
  PortalScope portal;
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  // A cloud context whose configuration names no portal.
  qnSetup::cloudContext();
  hosted::portalUri = plat::String();
  dlg.signInEnded(false);
  ASSERT_TRUE(w.showing("signInChoose"));
  ASSERT_TRUE(w.press("signInChoose.signIn.btn"));
  ASSERT_TRUE(w.showing("error"));
  EXPECT_EQ("No portal address", plain(w.find("error.detail")));
  EXPECT_EQ(nullptr, dlg.signingInPage());
}

TEST(SignInX, TimeOutShowsTheChoiceOnceThenRests) {
  filetest::ParamScope secs("_SignInTimeoutSecs", "0");
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  dlg.startSignIn(true);
  ASSERT_TRUE(w.showing("signInChoose"));
  EXPECT_EQ(kTimedOut, plain(w.find("signInChoose.text")));
  w.pageShot("signInChoose_timeout");
  qnSetup::SignInChoosePage* choose = dlg.signInChoosePage();
  wizardx::runFor(500);
  // One time-out: the page was not replaced again, and the timer rests.
  EXPECT_EQ(1, countLog(w, "SetupDlg", "Signing in/up timed out"));
  EXPECT_EQ(choose, dlg.signInChoosePage());
  ASSERT_NE(nullptr, dlg.signingInPage());
  EXPECT_FALSE(dlg.signingInPage()->timeoutPending());
  // The choices work as before.
  ASSERT_TRUE(w.press("signInChoose.signIn.btn"));
  EXPECT_TRUE(w.showing("signingIn"));
}

TEST(SignInX, LeftPagesAreNotReplacedByTheTimeOut) {
  filetest::ParamScope secs("_SignInTimeoutSecs", "1");
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();

  // Gone back before the time-out: the choice page stays as it is.
  dlg.startSignIn(false);
  ASSERT_TRUE(w.showing("signingIn"));
  ASSERT_TRUE(w.press("signingIn.goback"));
  ASSERT_TRUE(w.showing("signInChoose"));
  qnSetup::SignInChoosePage* choose = dlg.signInChoosePage();
  wizardx::runFor(1800);
  EXPECT_EQ(choose, dlg.signInChoosePage());
  EXPECT_EQ(0, countLog(w, "SetupDlg", "timed out"));

  // On to the settings (no packages: nothing to redeem): they stay.
  dlg.startSignIn(false);
  ASSERT_TRUE(w.showing("signingIn"));
  dlg.handleUri(goodCallback().c_str());
  ASSERT_TRUE(w.showing("settings"));
  qnSetup::SettingsPage* settings = dlg.settingsPage();
  wizardx::runFor(1800);
  EXPECT_EQ("settings", w.pageId());
  EXPECT_EQ(settings, dlg.settingsPage());
  EXPECT_EQ(0, countLog(w, "SetupDlg", "timed out"));
}

TEST(SignInX, CallbackUrisRefusedLeaveTheSigningInPage) {
  WizardX w;
  qnSetup::SetupDlg& dlg = w.start();
  dlg.startSignIn(false);
  ASSERT_TRUE(w.showing("signingIn"));
  std::string s = qnSetup::signingInState();
  std::string offByOne = s;
  offByOne.back() = offByOne.back() == 'x' ? 'y' : 'x';
  const std::string scheme = "com.zezuvuz.ravazidedoraror://";
  struct Case {
    std::string uri, error;
  } cases[] = {
    {scheme + "install?state=" + offByOne + "&server=T-svr&viewer=T-vwr", "Bad signingInState"},
    {scheme + "other?state=" + s + "&server=T-svr&viewer=T-vwr", "Bad URI endpoint"},
    {scheme + "install?state=" + s + "&server=T-svr", "Missing param"},
  };
  int pages = dlg.pager()->childCount();
  for (const Case& c : cases) {
    try {
      dlg.handleUri(c.uri.c_str());
      ADD_FAILURE() << "accepted " << c.uri;
    } catch (plat::Exception& e) {
      EXPECT_EQ(c.error, e.message) << c.uri;
    }
    EXPECT_EQ("signingIn", w.pageId()) << c.uri;
    EXPECT_EQ(nullptr, dlg.applyTokenPage()) << c.uri;
    EXPECT_EQ(pages, dlg.pager()->childCount()) << c.uri;
    EXPECT_TRUE(dlg.signingInPage()->timeoutPending()) << c.uri;
  }

  // A good one: the apply-token page with its spinner turning, then (no
  // packages) the settings.
  dlg.handleUri(goodCallback().c_str());
  ASSERT_EQ("applyToken", w.pageId());
  EXPECT_FALSE(dlg.signingInPage()->timeoutPending());
  EXPECT_EQ("T-svr", std::string(dlg.applyTokenPage()->params().at(plat::String("server")).get()));
  EXPECT_TRUE(dlg.applyTokenPage()->spinner()->image()->isVisible());
  w.pageShot("applyToken");
  EXPECT_TRUE(w.showing("settings"));
}

} // namespace
