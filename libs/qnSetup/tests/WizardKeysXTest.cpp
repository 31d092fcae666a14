// The wizard driven by the keyboard alone, in this process on X: every
// page, when shown, gives the focus to its default control, so that Tab
// and Shift+Tab walk the page and Return and Space activate; the plain
// link-like buttons take the focus too. And the launching buttons: a
// second activation (a real double click, or the automation server's
// second "click") launches nothing more.

#include <gtest/gtest.h>

#include "libs/qnSetup/tests/WizardXFixture.h"

#include "libs/hosted/VendorConfig.h"
#include "libs/qnSetup/ChoosePkgPage.h"
#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/SettingsPage.h"
#include "libs/qnSetup/SignInChoosePage.h"
#include "libs/qnSetup/SigningInPage.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuCheck.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuDialogTx.h"

#include <string>
#include <vector>

namespace {

using wizardx::NoNetwork;
using wizardx::PortalScope;

using wizardx::WizardX;

class KeysX : public ::testing::Test {
protected:
  void SetUp() override {
    dlg = &w.start();
    XSetInputFocus(txtest::dpy(), w.window(), RevertToParent, CurrentTime);
    XSync(txtest::dpy(), False);
  }
  // The element at path has the keyboard focus (waits for it).
  ::testing::AssertionResult focused(const char* path) {
    mui::MuElement* e = w.find(path);
    if (!e) return ::testing::AssertionFailure() << "no element " << path;
    if (w.runUntil([&] { return e->hasFocus(); }, 5000)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " has not got the focus; " << focusedPath();
  }
  // The path of the element that has the focus, for failure messages.
  std::string focusedPath() {
    std::string out = "focused:";
    std::vector<mui::MuElement*> todo{w.dialog()};
    while (!todo.empty()) {
      mui::MuElement* e = todo.back();
      todo.pop_back();
      if (e != w.dialog() && e->hasFocus()) {
        plat::String p = e->path();
        out += std::string(" ") + (p.get() && *p.get() ? p.get() : "(unnamed)") + "/" + e->typeName();
      }
      if (auto* c = dynamic_cast<mui::MuContainer*>(e))
        for (int i = 0; i < c->childCount(); i++)
          if (c->childAt(i)) todo.push_back(c->childAt(i));
    }
    return out;
  }
  // Keys as xdotool names them, typed at the focused window.
  void keys(const std::string& names) {
    EXPECT_EQ(0, xtest::run("xdotool key --delay 40 " + names)) << names;
  }
  int count(const char* text) {
    int n = 0;
    for (auto& l : w.logged("SetupDlg")) n += l.text == text;
    return n;
  }
  // A real double click in the middle of the element.
  void doubleClick(const char* path) {
    mui::MuElement* e = w.find(path);
    ASSERT_NE(nullptr, e) << path;
    muxtest::drawPending(w.dialog());
    fb::Point origin = muxtest::rootPos(w.window());
    fb::Rect r = muxtest::windowRect(*w.dialog(), e);
    int x = origin.x + (r.x1 + r.x2) / 2, y = origin.y + (r.y1 + r.y2) / 2;
    EXPECT_EQ(0, xtest::run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                            " click --repeat 2 --delay 60 1"));
  }

  NoNetwork offline;
  PortalScope portal;
  WizardX w;
  qnSetup::SetupDlg* dlg = nullptr;
};

TEST_F(KeysX, EveryPageTakesTheFocusAndKeysWalkIt) {
  // The first page as the wizard starts: "install" has the focus; Tab
  // walks "choosePkg", the language choice, the notice's two links and
  // comes back.
  ASSERT_TRUE(focused("initial.install"));
  keys("Tab Tab");
  ASSERT_TRUE(focused("initial.langs"));
  keys("Tab Tab Tab");
  ASSERT_TRUE(focused("initial.install"));
  keys("Tab");
  ASSERT_TRUE(focused("initial.choosePkg"));
  w.pageShot("keys-initial");
  keys("Return");
  ASSERT_TRUE(w.showing("choosePkg"));
  ASSERT_TRUE(focused("choosePkg.install"));
  w.pageShot("keys-choosePkg");
  // Shift+Tab: "back"; Return goes back, where "install" has the focus.
  keys("shift+Tab");
  ASSERT_TRUE(focused("choosePkg.back"));
  keys("Return");
  ASSERT_TRUE(w.showing("initial"));
  ASSERT_TRUE(focused("initial.install"));
  keys("Tab space");
  ASSERT_TRUE(w.showing("choosePkg"));
  ASSERT_TRUE(focused("choosePkg.install"));
  keys("space");
  ASSERT_TRUE(w.showing("download"));
  EXPECT_EQ(2u, dlg->packages().size());
  ASSERT_TRUE(focused("download.cancel"));
  w.pageShot("keys-download");
  keys("Return");
  ASSERT_TRUE(w.showing("error"));
  ASSERT_TRUE(focused("error.retry"));
  w.pageShot("keys-error");
  keys("space");
  ASSERT_TRUE(w.showing("initial"));
  ASSERT_TRUE(focused("initial.install"));

  // The sign-in choice: the two buttons, then the link-like "noSignIn".
  dlg->signInEnded(false);
  ASSERT_TRUE(w.showing("signInChoose"));
  ASSERT_TRUE(focused("signInChoose.trial.btn"));
  EXPECT_EQ(mui::MuButton::Hyperlink, w.get<mui::MuButton>("signInChoose.noSignIn")->type());
  w.pageShot("keys-signInChoose");
  // The next block's tag is a selectable text: it is on the way.
  keys("Tab");
  ASSERT_TRUE(focused("signInChoose.signIn.tag"));
  keys("Tab");
  ASSERT_TRUE(focused("signInChoose.signIn.btn"));
  keys("Tab");
  ASSERT_TRUE(focused("signInChoose.noSignIn"));
  w.pageShot("keys-signInChoose-noSignIn");
  keys("shift+Tab");
  ASSERT_TRUE(focused("signInChoose.signIn.btn"));
  keys("Return");
  ASSERT_TRUE(w.showing("signingIn"));
  ASSERT_TRUE(focused("signingIn.goback"));
  EXPECT_EQ(mui::MuButton::Hyperlink, w.get<mui::MuButton>("signingIn.goback")->type());
  w.pageShot("keys-signingIn");
  keys("Return");
  ASSERT_TRUE(w.showing("signInChoose"));
  ASSERT_TRUE(focused("signInChoose.trial.btn"));

  // The settings: "launch" first; Shift+Tab reaches the update check.
  dlg->tokensApplied(plat::Exception());
  ASSERT_TRUE(w.showing("settings"));
  ASSERT_TRUE(focused("settings.launch"));
  w.pageShot("keys-settings");
  qnSetup::SettingsPage* settings = dlg->settingsPage();
  keys("shift+Tab");
  ASSERT_TRUE(w.runUntil([&] { return !settings->launchButton()->button()->hasFocus(); }));
  keys("space");
  ASSERT_TRUE(w.runUntil([&] { return !settings->updates()->isChecked(); }))
    << "Space on the update check";
  EXPECT_TRUE(settings->analytics()->isChecked());

  // The last page: Return launches, once.
  dlg->installDone(nullptr, nullptr);
  ASSERT_TRUE(w.showing("simpleLaunch"));
  ASSERT_TRUE(focused("simpleLaunch.launch"));
  w.pageShot("keys-simpleLaunch");
  keys("Return Return space");
  ASSERT_TRUE(w.runUntil([&] { return w.exited(); }));
  EXPECT_EQ(1, count("Launching"));
}

// A real double click on "launch", and on "noSignIn": one launch, and the
// loop ends as after one.
TEST_F(KeysX, DoubleClickLaunchesOnce) {
  dlg->installDone(nullptr, nullptr);
  ASSERT_TRUE(w.showing("simpleLaunch"));
  doubleClick("simpleLaunch.launch");
  ASSERT_TRUE(w.runUntil([&] { return w.exited(); }));
  EXPECT_EQ(1, count("Launching"));
  EXPECT_FALSE(w.find("simpleLaunch.launch")->automationAction("click", nullptr));
  EXPECT_EQ(1, count("Launching"));
}

TEST_F(KeysX, DoubleClickOnNoSignInLaunchesOnce) {
  dlg->signInEnded(false);
  ASSERT_TRUE(w.showing("signInChoose"));
  doubleClick("signInChoose.noSignIn");
  ASSERT_TRUE(w.runUntil([&] { return w.exited(); }));
  EXPECT_EQ(1, count("Launching"));
  // Nothing of the page starts anything more while the wizard exits.
  for (const char* path : {"signInChoose.noSignIn", "signInChoose.trial.btn",
                           "signInChoose.signIn.btn"})
    EXPECT_FALSE(w.find(path)->automationAction("click", nullptr)) << path;
  EXPECT_EQ(1, count("Launching"));
  EXPECT_EQ("signInChoose", w.pageId());
}

} // namespace
