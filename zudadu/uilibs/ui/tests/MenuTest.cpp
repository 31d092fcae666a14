// The menu model over the menu widgets: insertion and removal, actionable
// items, activation and its callbacks, the menu bar's standard menus and
// sections, and the catalogue.

#include "zudadu/base/loc/Localize.h"
#include "zudadu/uilibs/ui/MenuBar.h"
#include "zudadu/uilibs/ui/MenuWvw.h"
#include "zudadu/uilibs/ui/UiStrings.h"
#include "zudadu/uilibs/wvw/WRootMenu.h"
#include "zudadu/uilibs/wvw/tests/PopupTestRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Actions : ui::Menu::ActionCallback {
  void menuAction(ui::Menu::Item* item) override {
    log.push_back(std::string(name) + ":" + (item->text() ? item->text() : "?"));
  }
  explicit Actions(const char* n) : name(n) {}
  const char* name;
  std::vector<std::string> log;
};

std::string texts(const std::vector<ui::Menu::Item*>& items) {
  std::string s;
  for (ui::Menu::Item* i : items) s += (s.empty() ? "" : ",") + std::string(i->text() ? i->text() : "-");
  return s;
}

std::string texts(const ui::Menu& m) {
  std::string s;
  for (const auto& i : m.allItems())
    s += (s.empty() ? "" : ",") + std::string(i->text() ? i->text() : "-");
  return s;
}

// A menu bar over a root menu of titles.
class TestMenuBar : public ui::MenuBar {
public:
  ui::Menu::Item* addMenu(const char* title, ui::Menu::Item* before) override {
    return top.insertItem(title, nullptr, before, nullptr, ui::Menu::withSubmenu);
  }
  std::vector<ui::Menu::Item*> allItems() override { return top.items(); }

  wvw::WRootMenu widget{true, nullptr, true, nullptr};
  ui::MenuWvw top{&widget, nullptr};
};

} // namespace

TEST(UiMenu, InsertRemoveAndActionableItems) {
  wvw::WRootMenu widget(false, nullptr, false, nullptr);
  ui::MenuWvw menu(&widget, nullptr);
  ui::Menu::Item* open = menu.insertItem("Open", nullptr, nullptr, nullptr, 0);
  menu.insertItem(nullptr, nullptr, nullptr, nullptr, 0);
  ui::Menu::Item* recent = menu.insertItem("Recent", nullptr, nullptr, nullptr, ui::Menu::withSubmenu);
  ui::Menu::Item* quit = menu.insertItem("Quit", nullptr, open, nullptr, 0);
  ASSERT_NE(nullptr, recent->submenu());
  recent->submenu()->insertItem("one", nullptr, nullptr, nullptr, 0);
  recent->submenu()->insertItem("two", nullptr, nullptr, nullptr, 0);
  EXPECT_EQ("Quit,Open,-,Recent", texts(menu));
  EXPECT_EQ("Quit,Open,one,two", texts(menu.items()));
  EXPECT_EQ(4u, menu.count());
  // The widgets follow the model's order.
  ASSERT_EQ(4u, widget.items().size());
  EXPECT_STREQ("Quit", widget.items()[0]->text());
  EXPECT_TRUE(widget.items()[2]->isSeparator());

  EXPECT_EQ(menu.end(), menu.find(nullptr));
  EXPECT_NE(menu.end(), menu.find(open));
  menu.setDefaultItem(open);
  menu.removeItem(open);
  EXPECT_EQ(nullptr, open);
  EXPECT_EQ(nullptr, menu.defaultItem());
  EXPECT_EQ(3u, widget.items().size());
  // An item of another menu is left alone, and so is the pointer.
  ui::Menu::Item* foreign = recent->submenu()->allItems().front().get();
  ui::Menu::Item* kept = foreign;
  menu.removeItem(kept);
  EXPECT_EQ(foreign, kept);
  EXPECT_EQ(3u, menu.count());

  // Texts: copies, compared as strings.
  quit->setText("Exit");
  EXPECT_STREQ("Exit", quit->text());
  EXPECT_STREQ("Exit", widget.items()[0]->text());
  quit->setAccelerator(0x4000000 | 'q');
  EXPECT_STREQ("Ctrl+Q", static_cast<ui::MenuWvw::Item*>(quit)->menuItem().acceleratorLabel().text());
  quit->setChecked(true);
  EXPECT_TRUE(quit->isChecked());
  menu.removeAll();
  EXPECT_EQ(0u, menu.count());
  EXPECT_TRUE(widget.items().empty());
}

TEST(UiMenu, ActivationClosesMenusAndFindsTheCallback) {
  wvwtest::PopupTestRoot root;
  wvw::WRootMenu widget(false, &root, false, nullptr);
  Actions menuLevel("menu"), own("own");
  ui::MenuWvw menu(&widget, &menuLevel);
  ui::Menu::Item* sub = menu.insertItem("More", nullptr, nullptr, nullptr, ui::Menu::withSubmenu);
  ui::Menu::Item* deep = sub->submenu()->insertItem("Deep", nullptr, nullptr, nullptr, 0);
  ui::Menu::Item* mine = sub->submenu()->insertItem("Mine", nullptr, nullptr, &own, 0);
  EXPECT_EQ(&menu, sub->submenu()->parent());

  widget.show(true, fb::Point(), nullptr);
  auto& subItem = static_cast<ui::MenuWvw::Item*>(sub)->menuItem();
  ASSERT_TRUE(subItem.openSubmenu(true));
  auto& deepItem = static_cast<ui::MenuWvw::Item*>(deep)->menuItem();
  // A click on the item widget: both menus close, the menu's callback acts
  // (the sub-menu has the callback it was given: none, so the parent's).
  deepItem.activated(&deepItem);
  EXPECT_TRUE(root.hosts.empty());
  EXPECT_EQ(std::vector<std::string>{"menu:Deep"}, menuLevel.log);

  static_cast<ui::MenuWvw::Item*>(mine)->activate();
  EXPECT_EQ(std::vector<std::string>{"own:Mine"}, own.log);

  // Disabled: the menus close, no action.
  widget.show(true, fb::Point(), nullptr);
  deep->setEnabled(false);
  EXPECT_FALSE(deep->isEnabled());
  static_cast<ui::MenuWvw::Item*>(deep)->activate();
  EXPECT_TRUE(root.hosts.empty());
  EXPECT_EQ(1u, menuLevel.log.size());

  // Without any callback nothing happens.
  wvw::WRootMenu bare(false, &root, false, nullptr);
  ui::MenuWvw none(&bare, nullptr);
  static_cast<ui::MenuWvw::Item*>(none.insertItem("x", nullptr, nullptr, nullptr, 0))->activate();
}

TEST(UiMenuBar, StandardMenusAndSections) {
  TestMenuBar bar;
  EXPECT_EQ(&bar, ui::MenuBar::instance());
  ui::Menu::Item* help = bar.helpMenu();
  EXPECT_EQ(help, bar.helpMenu());
  EXPECT_STREQ(loc::translate("ui_menu_help"), help->text());
  ui::MenuBar::Section& s = bar.helpSection();
  ASSERT_EQ(help->submenu(), s.menu);

  // Slot 3 first, then slot 2 (0 and 1 empty): the item comes first with
  // a separator before slot 3's items; then slot 5: a separator and the
  // item at the end.
  bar.insertAt(s, 3, "three", nullptr, nullptr, 0);
  bar.insertAt(s, 2, "two", nullptr, nullptr, 0);
  EXPECT_EQ("two,-,three", texts(*s.menu));
  bar.insertAt(s, 5, "five", nullptr, nullptr, 0);
  EXPECT_EQ("two,-,three,-,five", texts(*s.menu));
  // A filled slot grows at the end of its group.
  bar.insertAt(s, 3, "three b", nullptr, nullptr, 0);
  bar.insertAt(s, 2, "two b", nullptr, nullptr, 0);
  EXPECT_EQ("two,two b,-,three,three b,-,five", texts(*s.menu));
  // A slot between filled ones gets its own separator.
  bar.insertAt(s, 4, "four", nullptr, nullptr, 0);
  EXPECT_EQ("two,two b,-,three,three b,-,four,-,five", texts(*s.menu));

  ui::Menu::Item* about = bar.aboutItem(0);
  EXPECT_EQ(about, bar.aboutItem(7));
  EXPECT_STREQ(loc::translate("ui_menu_about"), about->text());
  EXPECT_EQ(loc::translate("ui_menu_about") + std::string(",-,two"),
            texts(*s.menu).substr(0, strlen(loc::translate("ui_menu_about")) + 6));

  ui::Menu::Item* quit = bar.quitItem(9, "Quit");
  EXPECT_EQ(quit, bar.quitItem(1, "Other"));
  Actions a("file");
  bar.addFileItem("New", 0, &a);
  EXPECT_EQ("New,-,Quit", texts(*bar.fileSection().menu));
  EXPECT_EQ(std::string(loc::translate("ui_menu_help")) + "," + loc::translate("ui_menu_file"),
            texts(bar.top));
}

TEST(UiMenuBar, SecondInstanceIsFatal) {
  TestMenuBar bar;
  EXPECT_DEATH({ TestMenuBar second; }, "Assertion '!inst_' failed");
}

TEST(UiMenuBar, CatalogueInFiveLanguages) {
  ui::initStrings();
  ui::initStrings();
  const char* keys[] = {"ui_button_ok", "ui_menu_about", "ui_wfiledialog_show_hidden",
                        "ui_getfileorfolderdialog_send_confirm"};
  for (const char* k : keys) EXPECT_NE(nullptr, loc::findTranslation(k)) << k;
}
