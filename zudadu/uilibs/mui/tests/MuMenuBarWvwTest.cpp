// The menu bar element off-screen: it is the dialog's panel and the
// process's menu bar, its titles follow the order of the first requests,
// the items of all its menus are listed in the order the menus were made,
// actions reach the bar's callback, and there is only one.

#include "zudadu/uilibs/mui/MuMenuBarWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/ui/MenuBar.h"
#include "zudadu/uilibs/ui/MenuWvw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mui::MuMenuBarWvw;
using mutest::TestDialog;

struct Actions : ui::Menu::ActionCallback {
  void menuAction(ui::Menu::Item* item) override { log.push_back(item->text()); }
  std::vector<std::string> log;
};

std::string texts(const std::vector<ui::Menu::Item*>& items) {
  std::string s;
  for (ui::Menu::Item* i : items) s += (s.empty() ? "" : ",") + std::string(i->text());
  return s;
}

// The titles in the bar, left to right (mnemonic marks taken out).
std::string titles(MuMenuBarWvw* bar) {
  std::string s;
  for (wvw::WMenuBar::Menu* m : bar->widget().menus())
    s += (s.empty() ? "" : ",") + std::string(m->title().text());
  return s;
}

} // namespace

TEST(MuMenuBarWvw, IsTheDialogsPanelAndTheProcesssMenuBar) {
  {
    TestDialog dlg("dlg");
    Actions actions;
    MuMenuBarWvw* bar = MuMenuBarWvw::create(&dlg, &actions);
    EXPECT_EQ(bar, ui::MenuBar::instance());
    ASSERT_EQ(1, dlg.childCount());
    EXPECT_EQ(bar, dlg.childAt(0));
    EXPECT_EQ(&dlg, bar->parent());
    EXPECT_STREQ("menubar", bar->name());
    EXPECT_EQ(nullptr, bar->label());
    EXPECT_STREQ("element", bar->typeName());
    EXPECT_EQ(bar, dlg.findElement("menubar"));

    // Its height is the widget's, and a new title is asked for again.
    bar->fileMenu();
    int height = bar->cachedPreferredHeight(400);
    EXPECT_GT(height, 0);
    EXPECT_EQ(bar->widget().preferredSize().height, height);
    int width = bar->cachedPreferredWidth(height);
    bar->helpMenu();
    EXPECT_GT(bar->cachedPreferredWidth(height), width);
  }
  // The dialog deleted it with its panels: no menu bar is left.
  EXPECT_EQ(nullptr, ui::MenuBar::instance());
}

TEST(MuMenuBarWvw, TitlesInTheOrderFirstAskedForAndItemsInTheOrderMade) {
  TestDialog dlg("dlg");
  Actions actions;
  MuMenuBarWvw* bar = MuMenuBarWvw::create(&dlg, &actions);

  // An empty File menu and a Help menu holding About: just About.
  ui::Menu::Item* help = bar->helpMenu();
  ui::Menu::Item* file = bar->fileMenu();
  ui::Menu::Item* about = bar->aboutItem(0);
  EXPECT_EQ(help, bar->helpMenu());
  EXPECT_EQ("Help,File", titles(bar));
  EXPECT_EQ(nullptr, help->text());
  EXPECT_EQ(nullptr, help->secondText());
  EXPECT_EQ(0u, file->submenu()->count());
  std::vector<ui::Menu::Item*> items = bar->allItems();
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ(about, items[0]);
  EXPECT_STREQ("&About...", about->text());

  // Separators are left out, sub-menus expanded; a menu placed before an
  // older one shows there, but its items still come after the older
  // menus' ones.
  bar->addFileItem("Open", 0, nullptr);
  bar->quitItem(2, "Quit");
  ui::Menu::Item* recent =
      bar->insertAt(bar->fileSection(), 1, "Recent", nullptr, nullptr, ui::Menu::withSubmenu);
  recent->submenu()->insertItem("a.txt", nullptr, nullptr, nullptr, 0);
  ui::Menu::Item* tools = bar->addMenu("&Tools", file);
  tools->submenu()->insertItem("Options", nullptr, nullptr, nullptr, 0);
  EXPECT_EQ("Help,Tools,File", titles(bar));
  EXPECT_EQ(5u, file->submenu()->count());  // two separators among them
  EXPECT_EQ("&About...,Open,a.txt,Quit,Options", texts(bar->allItems()));

  // A before that is no menu of the bar puts the title at the end.
  bar->addMenu("&Extra", about);
  EXPECT_EQ("Help,Tools,File,Extra", titles(bar));
}

TEST(MuMenuBarWvw, ActionsReachTheBarsCallback) {
  TestDialog dlg("dlg");
  Actions actions;
  MuMenuBarWvw* bar = MuMenuBarWvw::create(&dlg, &actions);
  auto* about = static_cast<ui::MenuWvw::Item*>(bar->aboutItem(0));
  auto* open = static_cast<ui::MenuWvw::Item*>(bar->addFileItem("Open", 0, nullptr));
  about->activate();
  open->activate();
  open->setEnabled(false);
  open->activate();
  EXPECT_EQ((std::vector<std::string>{"&About...", "Open"}), actions.log);
}

TEST(MuMenuBarWvwDeathTest, OneMenuBarPerProcess) {
  TestDialog dlg("dlg");
  MuMenuBarWvw::create(&dlg, nullptr);
  TestDialog other("other");
  EXPECT_DEATH(MuMenuBarWvw::create(&other, nullptr), "Assertion '!inst_' failed");
}
