// The settings page in this process on X: its initial state, the
// authentication choice, the pass phrase check and what "launch" sends to
// the helper, whose end is a socket the test reads and answers.

#include <gtest/gtest.h>

#include "libs/qnSetup/tests/WizardXFixture.h"

#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/PkgSvr.h"
#include "libs/qnSetup/SettingsPage.h"
#include "libs/smisc/tests/FakeCtrlServer.h"
#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/zududi/ConfigFile.h"
#include "zudadu/libs/muimisc/ClearTextPassword.h"
#include "zudadu/libs/svr/SEncryption.h"
#include "zudadu/uilibs/mui/MuCheck.h"
#include "zudadu/uilibs/mui/MuEdit.h"
#include "zudadu/uilibs/mui/MuFrame.h"
#include "zudadu/uilibs/mui/MuImage.h"
#include "zudadu/uilibs/mui/MuInfoFrame.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuSpinner.h"
#include "zudadu/uilibs/mui/MuText.h"

#include <X11/keysym.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using wizardx::WizardX;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The wizard on the settings page, its helper client connected to a
// socket whose other end the test holds.
class SettingsX : public ::testing::Test {
protected:
  void open(const std::set<std::string>& features) {
    qnSetup::PkgSvr::serverCapsFeatures.clear();
    for (const std::string& f : features)
      qnSetup::PkgSvr::serverCapsFeatures.insert(plat::String(f.c_str()));
    dlg = &w.start();
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
    dlg->helper()->launched(os::IoHolder(new io::FdIo(sv[0], true)));
    peer = sv[1];
    dlg->tokensApplied(plat::Exception());
    ASSERT_TRUE(w.showing("settings"));
    page = dlg->settingsPage();
  }
  void TearDown() override {
    qnSetup::PkgSvr::serverCapsFeatures.clear();
    if (peer >= 0) close(peer);
  }

  // The next "SvrSettings" the helper's end got, as its pairs; false when
  // none came within limitMs (the loop runs meanwhile).
  bool sent(Pairs& out, int limitMs = 3000) {
    ctrltest::Received m;
    for (;;) {
      if (!wizardx::runUntil([&] {
            pollfd p{peer, POLLIN, 0};
            return poll(&p, 1, 0) == 1;
          }, limitMs))
        return false;
      if (!ctrltest::readMessage(peer, m)) return false;
      if (m.name == "SvrSettings") break;
    }
    rdr::MemInStream in(m.body.data(), (int)m.body.size());
    int n = in.readU16();
    out.clear();
    for (int i = 0; i < n; i++) {
      std::string name = in.readString(1000).c_str();
      std::string value = in.readString(1000).c_str();
      out.emplace_back(name, value);
    }
    return true;
  }
  // The helper's answer: empty is success.
  void answer(const std::string& error) {
    ctrltest::Bytes body{(uint8_t)error.size()};
    body.insert(body.end(), error.begin(), error.end());
    body.push_back(0);
    ctrltest::writeAll(peer, ctrltest::frame("SvrSettingsResult", body));
  }

  bool enabled(mui::MuElement* e) { return (e->disabled() & mui::MuElement::disabledByUser) == 0; }
  std::string password() { return page->password()->shownEdit()->text(); }
  std::string viewerFile() {
    return filetest::readFile(zududi::configPath("quzviewer").get());
  }
  // The page's controls: none may take input while the launch is under
  // way.
  std::vector<mui::MuElement*> controls() {
    auto* pwd = page->password();
    return {page->zizAuth(),    page->sysAuth(),       pwd->clearEdit(),
            pwd->hiddenEdit(),  pwd->eyeButton(),      page->sysAuthText(),
            page->analytics(),  page->updates(),       page->launchButton()->button()};
  }
  // The choices as the page shows them.
  std::string shown() {
    return std::string(page->zizAuth()->isChecked() ? "zizAuth" : "") +
           (page->sysAuth()->isChecked() ? "sysAuth" : "") +
           (page->analytics()->isChecked() ? " analytics" : "") +
           (page->updates()->isChecked() ? " updates" : "") + " pwd=" + password();
  }
  // A key pressed and released at the wizard's window, handled and
  // painted.
  void key(KeySym sym) {
    unsigned code = XKeysymToKeycode(xtest::client(), sym);
    xtest::fakeKey(code, true);
    xtest::fakeKey(code, false);
    muxtest::drawPending(w.dialog());
    wizardx::turn();
  }
  // A click of the user's in the middle of the element.
  void click(mui::MuElement* e) {
    muxtest::drawPending(w.dialog());
    muxtest::clickMiddle(*dynamic_cast<mui::MuDialogTx*>(w.dialog()), e);
    wizardx::turn();
  }

  WizardX w;
  qnSetup::SetupDlg* dlg = nullptr;
  qnSetup::SettingsPage* page = nullptr;
  int peer = -1;
};

TEST_F(SettingsX, StartsWithAPassPhraseAndWithoutSystemAuthentication) {
  open({});
  EXPECT_TRUE(page->zizAuth()->isChecked());
  EXPECT_FALSE(page->sysAuth()->isChecked());
  EXPECT_FALSE(enabled(page->sysAuth()));
  EXPECT_TRUE(page->analytics()->isChecked());
  EXPECT_TRUE(page->updates()->isChecked());
  EXPECT_TRUE(page->password()->isClearText());
  EXPECT_TRUE(std::regex_match(password(), std::regex("[A-Za-z]+(-[A-Za-z]+){3}"))) << password();
  EXPECT_NE(nullptr, w.find("settings.zizAuth"));
  EXPECT_NE(nullptr, w.find("settings.pwd.clear"));
  std::string desc = page->sysAuthText()->markup();
  EXPECT_NE(std::string::npos, desc.find("disabledText")) << desc;
  EXPECT_NE(std::string::npos,
            std::string(plat::Markup::Stripper(desc.c_str()).c_str())
              .find("Use the username and password of a UNIX account on this computer"))
    << desc;
  EXPECT_FALSE(page->info()->frame()->isShown());
  w.pageShot("settings");

  // Defaults as they are: the pass phrase's stored form, the three others.
  std::string phrase = password();
  ASSERT_TRUE(w.press("settings.launch"));
  Pairs p;
  ASSERT_TRUE(sent(p));
  ASSERT_EQ(4u, p.size());
  EXPECT_EQ((std::vector<std::string>{"Authentication", "EnableAnalytics", "EnableAutoUpdateChecks",
                                      "Password"}),
            (std::vector<std::string>{p[0].first, p[1].first, p[2].first, p[3].first}));
  EXPECT_EQ("ZizAuth", p[0].second);
  EXPECT_EQ("1", p[1].second);
  EXPECT_EQ("1", p[2].second);
  std::vector<unsigned char> stored(p[3].second.size() / 2);
  ASSERT_TRUE(plat::hexDecode(p[3].second.c_str(), (int)stored.size(), stored.data()));
  EXPECT_EQ('P', stored[0]);
  EXPECT_TRUE(svr::SEncryption::checkPassword(phrase.c_str(), (int)stored.size(), stored.data(),
                                              nullptr));
  // Written on the disk worker.
  EXPECT_TRUE(w.runUntil([&] { return viewerFile().find("EnableAnalytics=1") != std::string::npos; }))
    << viewerFile();
  // One request at a time (a second would be fatal in the helper client):
  // "launch" waits for the answer.
  EXPECT_FALSE(page->launchButton()->enabled());
  EXPECT_FALSE(w.press("settings.launch"));
  EXPECT_FALSE(w.exited());
  answer("");
  EXPECT_TRUE(wizardx::runUntil([&] { return w.exited(); }));
  EXPECT_TRUE(w.boxes().empty());
}

TEST_F(SettingsX, ShortPassPhraseIsRefusedThenSixCharactersGo) {
  open({});
  auto* edit = page->password()->shownEdit();
  edit->setText("abcde");
  ASSERT_TRUE(w.press("settings.launch"));
  EXPECT_TRUE(page->info()->frame()->isShown());
  EXPECT_EQ("The password must have a minimum of 6 characters.",
            std::string(plat::Markup::Stripper(page->info()->text()->markup()).c_str()));
  w.pageShot("settings_short");
  Pairs p;
  EXPECT_FALSE(sent(p, 500)) << "sent with a short pass phrase";
  EXPECT_TRUE(page->launchButton()->enabled());

  edit->setText("abcdef");
  ASSERT_TRUE(w.press("settings.launch"));
  ASSERT_TRUE(sent(p));
  ASSERT_EQ(4u, p.size());
  std::vector<unsigned char> stored(p[3].second.size() / 2);
  ASSERT_TRUE(plat::hexDecode(p[3].second.c_str(), (int)stored.size(), stored.data()));
  EXPECT_TRUE(
    svr::SEncryption::checkPassword("abcdef", (int)stored.size(), stored.data(), nullptr));
}

TEST_F(SettingsX, SystemAuthenticationSendsThreePairs) {
  open({"SYSTEM_AUTH"});
  EXPECT_TRUE(enabled(page->sysAuth()));
  EXPECT_TRUE(page->zizAuth()->isChecked());

  ASSERT_TRUE(w.press("settings.sysAuth", "1"));
  EXPECT_TRUE(page->sysAuth()->isChecked());
  EXPECT_FALSE(page->zizAuth()->isChecked());
  EXPECT_FALSE(enabled(page->password()->shownEdit()));
  EXPECT_EQ(std::string::npos, std::string(page->sysAuthText()->markup()).find("disabledText"));
  w.pageShot("settings_sysauth");

  // Back and forth: the field and the greying follow.
  ASSERT_TRUE(w.press("settings.zizAuth", "1"));
  EXPECT_TRUE(enabled(page->password()->shownEdit()));
  EXPECT_NE(std::string::npos, std::string(page->sysAuthText()->markup()).find("disabledText"));
  ASSERT_TRUE(w.press("settings.sysAuth", "1"));

  // With a too short pass phrase, which does not matter here.
  page->password()->shownEdit()->setText("x");
  ASSERT_TRUE(w.press("settings.analytics", "0"));
  ASSERT_TRUE(w.press("settings.launch"));
  Pairs p;
  ASSERT_TRUE(sent(p));
  EXPECT_EQ((Pairs{{"Authentication", "SystemAuth"},
                   {"EnableAnalytics", "0"},
                   {"EnableAutoUpdateChecks", "1"}}),
            p);
  // Written on the disk worker.
  EXPECT_TRUE(w.runUntil([&] { return viewerFile().find("EnableAnalytics=0") != std::string::npos; }))
    << viewerFile();
}

TEST_F(SettingsX, HelperErrorIsShownThenTheWizardLaunches) {
  open({});
  ASSERT_TRUE(w.press("settings.launch"));
  Pairs p;
  ASSERT_TRUE(sent(p));
  answer("Unable to write settings");
  EXPECT_TRUE(wizardx::runUntil([&] { return w.exited(); }));
  ASSERT_EQ(1u, w.boxes().size());
  EXPECT_NE(std::string::npos, w.boxes()[0].message.find("Unable to write settings"))
    << w.boxes()[0].message;
  EXPECT_TRUE(w.hasLog("SetupDlg", "Launching"));
}

// From "launch" until the helper's answer (held here) the page takes no
// input: every control is off, the focus is on none of them, and the
// user's Tabs, Spaces, typing and clicks change nothing; the page shows
// the launch under way. What goes out is what the page shows, before and
// after.
TEST_F(SettingsX, NothingOnThePageTakesInputWhileTheLaunchIsUnderWay) {
  open({"SYSTEM_AUTH"});
  EXPECT_FALSE(page->launchingRow()->isShown());
  ASSERT_TRUE(w.press("settings.analytics", "0"));
  std::string before = shown();
  ASSERT_TRUE(w.press("settings.launch"));
  Pairs p;
  ASSERT_TRUE(sent(p));
  EXPECT_EQ("0", p[1].second);
  EXPECT_TRUE(page->launching());
  for (mui::MuElement* e : controls())
    EXPECT_NE(0u, e->disabled()) << e->path().get() << " takes input while launching";
  EXPECT_TRUE(page->launchingRow()->isVisible());
  EXPECT_TRUE(page->spinner()->image()->isShown());
  EXPECT_EQ("Launching...",
            std::string(plat::Markup::Stripper(w.get<mui::MuText>("settings.launching.text")
                                                 ->markup()).c_str()));
  w.pageShot("settings-launching");

  // The keyboard: the focus is on none of the controls, however often Tab
  // and Space are pressed; typing goes nowhere.
  XSetInputFocus(txtest::dpy(), w.window(), RevertToParent, CurrentTime);
  XSync(txtest::dpy(), False);
  auto focusOnAControl = [&]() -> std::string {
    mui::MuElement* f = w.dialog()->focusedElement();
    for (mui::MuElement* e : controls())
      for (mui::MuElement* i = f; i; i = i->parent())
        if (i == e) return e->path().get();
    return "";
  };
  EXPECT_EQ("", focusOnAControl());
  for (int i = 0; i < 12; i++) {
    key(XK_Tab);
    EXPECT_EQ("", focusOnAControl()) << "after " << i + 1 << " Tabs";
    key(XK_space);
    key(XK_x);
  }
  key(XK_Return);
  // The mouse: the boxes, their captions, the pass phrase and its eye.
  click(page->analytics());
  click(page->updates());
  click(page->sysAuth());
  click(page->password()->shownEdit());
  key(XK_z);
  click(page->password()->eyeButton());
  EXPECT_EQ(before, shown());
  EXPECT_TRUE(page->password()->isClearText());
  EXPECT_FALSE(sent(p, 200)) << "sent twice";

  // The answer: what was shown at the launch is what the viewer's file
  // holds.
  EXPECT_TRUE(w.runUntil([&] { return viewerFile().find("EnableAnalytics=0") != std::string::npos; }))
    << viewerFile();
  answer("");
  EXPECT_TRUE(wizardx::runUntil([&] { return w.exited(); }));
  EXPECT_EQ(before, shown());
}

// The viewer's settings cannot be written: the error page, as without the
// wait; a settings page shown again later starts live.
TEST_F(SettingsX, FailedSaveShowsTheErrorPageAndTheNextSettingsPageIsLive) {
  open({"SYSTEM_AUTH"});
  // A folder where the file should be.
  std::string file = zududi::configPath("quzviewer").get();
  std::filesystem::remove(file);
  std::filesystem::create_directories(file + "/x");
  ASSERT_TRUE(w.press("settings.launch"));
  for (mui::MuElement* e : controls())
    EXPECT_NE(0u, e->disabled()) << e->path().get() << " takes input while launching";
  ASSERT_TRUE(w.showing("error"));
  std::filesystem::remove_all(file);

  dlg->tokensApplied(plat::Exception());
  ASSERT_TRUE(w.showing("settings"));
  page = dlg->settingsPage();
  EXPECT_FALSE(page->launching());
  EXPECT_FALSE(page->launchingRow()->isShown());
  for (mui::MuElement* e : controls())
    EXPECT_EQ(0u, e->disabled()) << e->path().get() << " is off on a new page";
  EXPECT_EQ(page->launchButton()->button(), w.dialog()->focusedElement());
  ASSERT_TRUE(w.press("settings.analytics", "0"));
  EXPECT_FALSE(page->analytics()->isChecked());
}

// The page while the launch is under way in every language: the row under
// "launch" inside the column, photographed (settings-launching-<lang>).
TEST_F(SettingsX, LaunchingInEveryLanguage) {
  for (const char* lang : {"en", "de", "es", "fr", "pt"}) {
    SCOPED_TRACE(lang);
    ASSERT_TRUE(plat::Configuration::global()->set("Locale", lang, 30));
    open({});
    ASSERT_TRUE(w.press("settings.launch"));
    Pairs p;
    ASSERT_TRUE(sent(p));
    muxtest::drawPending(w.dialog());
    mui::MuElement* row = page->launchingRow();
    mui::MuElement* text = w.find("settings.launching.text");
    ASSERT_TRUE(row->isVisible());
    fb::Rect rowRect = muxtest::windowRect(*w.dialog(), row);
    fb::Rect column = muxtest::windowRect(*w.dialog(), row->parent());
    fb::Rect window(0, 0, w.dialog()->size().width, w.dialog()->size().height);
    auto inside = [](const fb::Rect& r, const fb::Rect& in) {
      return r.x1 >= in.x1 && r.y1 >= in.y1 && r.x2 <= in.x2 && r.y2 <= in.y2;
    };
    EXPECT_TRUE(inside(rowRect, column))
      << wizardx::rectText(rowRect) << " in " << wizardx::rectText(column);
    EXPECT_TRUE(inside(rowRect, window)) << wizardx::rectText(rowRect);
    EXPECT_GE(text->size().width, text->cachedPreferredWidth(-1));
    EXPECT_GE(text->size().height, text->cachedPreferredHeight(text->size().width));
    w.pageShot(std::string("settings-launching") + wizardx::shotSuffix(lang));
    w.finish();
    close(peer);
    peer = -1;
  }
}

} // namespace
