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
#include "zudadu/uilibs/mui/MuInfoFrame.h"
#include "zudadu/uilibs/mui/MuText.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

} // namespace
