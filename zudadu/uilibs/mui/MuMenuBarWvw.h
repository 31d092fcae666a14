#pragma once
// mui::MuMenuBarWvw: a dialog's menu bar. It is an element of the dialog
// (named "menubar") and the process's single ui::MenuBar, and shows its
// top-level menus as the titles of a wvw::WMenuBar; each title's drop-down
// holds the items of a ui::MenuWvw, whose actions go to the callback given
// at creation. Reports nothing itself.
//
// Made by the dialog window on its first menuBar() call; the dialog owns
// it from construction on and deletes it with its panels. A second menu
// bar in the process is fatal ("!inst_"). Main thread only.

#include "zudadu/uilibs/mui/MuElement.h"
#include "zudadu/uilibs/ui/MenuBar.h"
#include "zudadu/uilibs/ui/MenuWvw.h"
#include "zudadu/uilibs/wvw/WMenuBar.h"

#include <memory>
#include <vector>

namespace mui {

class MuDialog;

// One top-level menu of the bar: an item without texts whose sub-menu is
// the title's drop-down.
class MuMenuBarWvwItem : public ui::Menu::Item {
public:
  // The sub-menu's items are made in menuWidget's drop-down and act
  // through callback.
  MuMenuBarWvwItem(wvw::WMenuBar::Menu* menuWidget, ui::Menu::ActionCallback* callback);
  ~MuMenuBarWvwItem() override;

  ui::Menu* submenu() const override;
  // The title in the bar (owned by the bar's widget).
  wvw::WMenuBar::Menu* menuWidget() const { return menuWidget_; }

private:
  wvw::WMenuBar::Menu* menuWidget_;
  // Mutable through submenu(): callers fill the menu they are given.
  mutable ui::MenuWvw submenu_;
};

class MuMenuBarWvw : public MuElement, public ui::MenuBar {
public:
  // A new menu bar, added to the dialog (which owns it from then on) and
  // returned. callback (borrowed, may be null) receives every menu's
  // actions.
  static MuMenuBarWvw* create(MuDialog* dialog, ui::Menu::ActionCallback* callback);

  // Deletes the menus, newest first, before the widget that shows them.
  ~MuMenuBarWvw() override;

  // A title before the one of before (at the end when before is null or
  // no menu of this bar); the new menu is returned.
  ui::Menu::Item* addMenu(const char* title, ui::Menu::Item* before) override;
  // The actionable items of every menu, menus in the order they were made
  // (sub-menus expanded, separators left out).
  std::vector<ui::Menu::Item*> allItems() override;

  wvw::WMenuBar& widget() { return widget_; }
  // The menus in the order they were made.
  const std::vector<std::unique_ptr<MuMenuBarWvwItem>>& menus() const { return menus_; }

private:
  // Adds itself to the dialog last: only create makes one.
  MuMenuBarWvw(MuDialog* dialog, ui::Menu::ActionCallback* callback);

  wvw::WMenuBar widget_;
  ui::Menu::ActionCallback* callback_;
  std::vector<std::unique_ptr<MuMenuBarWvwItem>> menus_;
};

} // namespace mui
