#pragma once
// ui::MenuBar: the process's single menu bar with the standard menus
// (File, Edit, View, Window, Help) made on first request, and sections
// that keep groups of items at fixed slots, separated from their
// neighbours. A second instance is fatal ("!inst_"). The toolkit flavour
// supplies addMenu and allItems.

#include "zudadu/uilibs/ui/Menu.h"

#include <vector>

namespace ui {

class MenuBar {
public:
  // One per standard menu: its menu (filled on request) and its slots,
  // each the first entry of its group of items (null: a reserved slot).
  struct Section {
    Menu* menu = nullptr;
    std::vector<Menu::Item*> slots;
  };

  MenuBar();
  virtual ~MenuBar();
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  virtual Section& fileSection();
  virtual Section& editSection();
  virtual Section& viewSection();
  virtual Section& windowSection();
  virtual Section& helpSection();
  virtual Menu::Item* fileMenu();
  virtual Menu::Item* editMenu();
  virtual Menu::Item* viewMenu();
  virtual Menu::Item* windowMenu();
  virtual Menu::Item* helpMenu();
  // "About..." at the slot of the Help section; made once.
  virtual Menu::Item* aboutItem(int slot);
  // Two File-section items made once each at the caller's slot and text.
  virtual Menu::Item* closeItem(int slot, const char* text);
  virtual Menu::Item* quitItem(int slot, const char* text);
  // A new File-section item on every call.
  virtual Menu::Item* addFileItem(const char* text, int slot, Menu::ActionCallback* callback);
  // A title with a sub-menu, before the given one (null: at the end).
  virtual Menu::Item* addMenu(const char* title, Menu::Item* before) = 0;
  virtual std::vector<Menu::Item*> allItems() = 0;

  Menu::Item* insertAt(Section& section, int slot, const char* text, const char* secondText,
                       Menu::ActionCallback* callback, uint32_t flags);

  static MenuBar* instance() { return inst_; }

private:
  Section& section(int index, Menu::Item* (MenuBar::*menu)());
  Menu::Item* standardMenu(Menu::Item*& cache, const char* key);

  static MenuBar* inst_;
  Menu::Item* file_ = nullptr;
  Menu::Item* edit_ = nullptr;
  Menu::Item* view_ = nullptr;
  Menu::Item* window_ = nullptr;
  Menu::Item* help_ = nullptr;
  Menu::Item* about_ = nullptr;
  Menu::Item* close_ = nullptr;
  Menu::Item* quit_ = nullptr;
  Section sections_[5];
};

} // namespace ui
