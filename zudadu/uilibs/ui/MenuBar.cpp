/*
 * Makes the standard menus on demand and places items in them by slot number rather than by
 * position. A request for an item goes through its section, which first makes the menu when
 * needed, and then to insertAt, which finds the place and adds separators. Standard menus and the
 * About, close and quit items are cached, so asking again gives the same item.
 */
#include "zudadu/uilibs/ui/MenuBar.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/ui/UiStrings.h"

namespace ui {

MenuBar* MenuBar::inst_ = nullptr;

MenuBar::MenuBar() {
  PLAT_ASSERT_TEXT(!inst_, "!inst_");
  inst_ = this;
  initStrings();
}

MenuBar::~MenuBar() {
  if (inst_ == this) inst_ = nullptr;
}

MenuBar::Section& MenuBar::section(int index, Menu::Item* (MenuBar::*menu)()) {
  Section& s = sections_[index];
  // The pointer names a virtual method, so a derived class's override is called. A null item
  // leaves the section without a menu, which insertAt refuses.
  Menu::Item* item = (this->*menu)();
  s.menu = item ? item->submenu() : nullptr;
  return s;
}

MenuBar::Section& MenuBar::fileSection() { return section(0, &MenuBar::fileMenu); }
MenuBar::Section& MenuBar::editSection() { return section(1, &MenuBar::editMenu); }
MenuBar::Section& MenuBar::viewSection() { return section(2, &MenuBar::viewMenu); }
MenuBar::Section& MenuBar::windowSection() { return section(3, &MenuBar::windowMenu); }
MenuBar::Section& MenuBar::helpSection() { return section(4, &MenuBar::helpMenu); }

Menu::Item* MenuBar::standardMenu(Menu::Item*& cache, const char* key) {
  // Appended to the bar, so the order of first requests is the order of the titles.
  if (!cache) cache = addMenu(loc::translate(key, __FILE__, __LINE__), nullptr);
  return cache;
}

Menu::Item* MenuBar::fileMenu() { return standardMenu(file_, "ui_menu_file"); }
Menu::Item* MenuBar::editMenu() { return standardMenu(edit_, "ui_menu_edit"); }
Menu::Item* MenuBar::viewMenu() { return standardMenu(view_, "ui_menu_view"); }
Menu::Item* MenuBar::windowMenu() { return standardMenu(window_, "ui_menu_window"); }
Menu::Item* MenuBar::helpMenu() { return standardMenu(help_, "ui_menu_help"); }

Menu::Item* MenuBar::aboutItem(int slot) {
  if (!about_)
    about_ = insertAt(helpSection(), slot, LOC_TRANSLATE("ui_menu_about"), nullptr, nullptr, 0);
  return about_;
}

Menu::Item* MenuBar::closeItem(int slot, const char* text) {
  if (!close_) close_ = insertAt(fileSection(), slot, text, nullptr, nullptr, 0);
  return close_;
}

Menu::Item* MenuBar::quitItem(int slot, const char* text) {
  if (!quit_) quit_ = insertAt(fileSection(), slot, text, nullptr, nullptr, 0);
  return quit_;
}

Menu::Item* MenuBar::addFileItem(const char* text, int slot, Menu::ActionCallback* callback) {
  return insertAt(fileSection(), slot, text, nullptr, callback, 0);
}

// The first filled slot points at an ordinary item, each later filled slot at the separator that
// opens its group. Adding Quit at slot 2, Open at 0 and Close at 1 gives Open, separator, Close,
// separator, Quit. Slots are plain pointers, so a recorded entry must stay in the menu.
Menu::Item* MenuBar::insertAt(Section& section, int slot, const char* text,
                              const char* secondText, Menu::ActionCallback* callback,
                              uint32_t flags) {
  Menu* m = section.menu;
  PLAT_ASSERT_TEXT(m && slot >= 0, "section.menu && slot >= 0");
  std::vector<Menu::Item*>& slots = section.slots;
  if ((int)slots.size() < slot + 1) slots.resize(slot + 1, nullptr);
  int later = -1;
  for (int i = slot + 1; i < (int)slots.size(); i++) {
    if (slots[i]) {
      later = i;
      break;
    }
  }
  Menu::Item* next = later >= 0 ? slots[later] : nullptr;
  // The group exists: the item goes before the next group's separator, thus at the end of its own
  // group.
  if (slots[slot]) return m->insertItem(text, secondText, next, callback, flags);
  bool earlier = false;
  for (int i = 0; i < slot; i++) earlier |= slots[i] != nullptr;
  if (earlier) {
    slots[slot] = m->insertItem(nullptr, nullptr, next, nullptr, 0);
    return m->insertItem(text, secondText, next, callback, flags);
  }
  Menu::Item* item;
  if (next) {
    // The next group was the first one and had no separator; it gets one now, and its slot must
    // point there.
    Menu::Item* separator = m->insertItem(nullptr, nullptr, next, nullptr, 0);
    slots[later] = separator;
    item = m->insertItem(text, secondText, separator, callback, flags);
  } else {
    item = m->insertItem(text, secondText, nullptr, callback, flags);
  }
  slots[slot] = item;
  return item;
}

} // namespace ui
