/*
 * Ties each menu item to a widget row. The item registers as the row's input handler, and an
 * activated row comes back through activated() to activate(), which hides the menus and runs the
 * action. The menu is its own item manager, so Menu::insertItem ends in createItem here.
 */
#include "zudadu/uilibs/ui/MenuWvw.h"

#include <vector>

namespace ui {

MenuWvw::Item::Item(MenuWvw* menu, ActionCallback* callback, const char* text, Item* before,
                    bool hasSubmenu)
    : Menu::Item(menu, callback, text),
      menuItem_(menu->widget(), text, before ? &before->menuItem_ : nullptr, hasSubmenu) {
  if (hasSubmenu) {
    // The item's callback also becomes the nested menu's, so inner items without their own fall
    // back to it.
    submenu_ = std::make_unique<MenuWvw>(menuItem_.submenu(), callback);
    submenu_->setParent(menu);
  }
  menuItem_.setInputHandler(this);
}

MenuWvw::Item::~Item() {
  menuItem_.setInputHandler(nullptr);
  submenu_.reset();
}

void MenuWvw::Item::setText(const char* text) {
  Menu::Item::setText(text);
  menuItem_.setText(text);
}

void MenuWvw::Item::setAccelerator(uint32_t keysym) { menuItem_.setAccelerator(keysym); }

void MenuWvw::Item::setEnabled(bool enabled) { menuItem_.setEnabled(enabled); }

bool MenuWvw::Item::isEnabled() const { return menuItem_.isEnabled(); }

void MenuWvw::Item::setChecked(bool checked) { checked_ = checked; }

bool MenuWvw::Item::isChecked() const { return checked_; }

void MenuWvw::Item::activate() {
  // Collected before the first hide(), so the walk up does not depend on the links of a menu
  // already taken down.
  std::vector<wvw::WMenu*> menus;
  for (wvw::WMenu* m = menuItem_.menu(); m; m = m->parentMenu()) menus.push_back(m);
  for (wvw::WMenu* m : menus) m->hide();
  ActionCallback* callback = Menu::callbackFor(this);
  if (callback && isEnabled()) callback->menuAction(this);
}

bool MenuWvw::Item::activated(wvw::Widget* target) {
  if (target != &menuItem_) return false;
  activate();
  return true;
}

MenuWvw::MenuWvw(wvw::WMenu* widget, ActionCallback* callback)
    : Menu(this, callback), widget_(widget) {}

// Done here because the ItemManager base is destroyed before Menu, and removeItem calls the
// manager.
MenuWvw::~MenuWvw() { removeAll(); }

Menu::Item* MenuWvw::createItem(const char* text, const char*, Menu::Item* before,
                                ActionCallback* callback, uint32_t flags) {
  Item* b = nullptr;
  // Items of this list were made by createItem, which makes the cast valid; any other `before`
  // means append.
  if (before && find(before) != end()) b = static_cast<Item*>(before);
  return new Item(this, callback, text, b, (flags & withSubmenu) != 0);
}

} // namespace ui
