/*
 * Keeps a dialog's menu bar as two matching sets: the titles inside the bar's widget, and one item
 * per title that wraps the title's drop-down as a ui::Menu. addMenu makes the title first and then
 * the item, because the item builds its sub-menu in that title's drop-down. The items hold plain
 * pointers into the widget, so the widget has to outlive them.
 */
#include "zudadu/uilibs/mui/MuMenuBarWvw.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/MuDialog.h"

#include <algorithm>

namespace mui {

MuMenuBarWvwItem::MuMenuBarWvwItem(wvw::WMenuBar::Menu* menuWidget,
                                   ui::Menu::ActionCallback* callback)
    : ui::Menu::Item(nullptr, nullptr, nullptr),
      menuWidget_(menuWidget),
      submenu_(&menuWidget->dropDown(), callback) {}

MuMenuBarWvwItem::~MuMenuBarWvwItem() = default;

ui::Menu* MuMenuBarWvwItem::submenu() const { return &submenu_; }

MuMenuBarWvw* MuMenuBarWvw::create(MuDialog* dialog, ui::Menu::ActionCallback* callback) {
  PLAT_ASSERT(dialog);
  return new MuMenuBarWvw(dialog, callback);
}

MuMenuBarWvw::MuMenuBarWvw(MuDialog* dialog, ui::Menu::ActionCallback* callback)
    : MuElement(dialog, "menubar", nullptr), callback_(callback) {
  setCommon(std::make_unique<MuCommonWvw>(this, &widget_));
  dialog->addChild(std::unique_ptr<MuElement>(this));
}

// Pops one by one because a vector does not promise the order in which it destroys its elements.
MuMenuBarWvw::~MuMenuBarWvw() {
  while (!menus_.empty()) menus_.pop_back();
}

ui::Menu::Item* MuMenuBarWvw::addMenu(const char* title, ui::Menu::Item* before) {
  auto at = std::find_if(menus_.begin(), menus_.end(),
                         [before](const auto& m) { return before && m.get() == before; });
  wvw::WMenuBar::Menu* beforeWidget = at != menus_.end() ? (*at)->menuWidget() : nullptr;
  wvw::WMenuBar::Menu* menuWidget = widget_.addMenu(title, beforeWidget);
  // Appended wherever the title went, so menus_ can differ from the bar: A, then B before A, shows
  // B A but is stored A B.
  menus_.push_back(std::make_unique<MuMenuBarWvwItem>(menuWidget, callback_));
  preferredSizeChanged();
  return menus_.back().get();
}

std::vector<ui::Menu::Item*> MuMenuBarWvw::allItems() {
  std::vector<ui::Menu::Item*> all;
  for (const auto& m : menus_) {
    std::vector<ui::Menu::Item*> items = m->submenu()->items();
    all.insert(all.end(), items.begin(), items.end());
  }
  return all;
}

} // namespace mui
