/*
 * Builds a two-level menu in memory: a top menu of titles, each with a submenu of its own. One
 * item manager serves both levels, and its menu pointer says which menu the next TestItem is
 * created for. So addMenu and add first point the manager at the right menu and only then insert;
 * an insertion that skips this step would tie the item to whichever menu was used last.
 */
#pragma once
// A menu bar for tests: its titles each hold plain items that keep their own
// enabled and checked state.
#include "zudadu/uilibs/ui/Menu.h"
#include "zudadu/uilibs/ui/MenuBar.h"

#include <memory>
#include <vector>

namespace mutest {

class TestItem : public ui::Menu::Item {
public:
  using Item::Item;
  void setEnabled(bool e) override { enabled = e; }
  bool isEnabled() const override { return enabled; }
  void setChecked(bool c) override { checked = c; }
  bool isChecked() const override { return checked; }
  ui::Menu* submenu() const override { return sub.get(); }
  bool enabled = true, checked = false;
  std::unique_ptr<ui::Menu> sub;
};

class TestItems : public ui::Menu::ItemManager {
public:
  ui::Menu::Item* createItem(const char* text, const char* second, ui::Menu::Item*,
                             ui::Menu::ActionCallback* cb, uint32_t flags) override {
    auto* item = new TestItem(menu, cb, text);
    if (second) item->setSecondText(second);
    if (flags & ui::Menu::withSubmenu) {
      // The submenu shares this manager, so menu must be pointed at the submenu before items are
      // inserted there.
      item->sub = std::make_unique<ui::Menu>(this, nullptr);
      item->sub->setParent(menu);
    }
    return item;
  }
  ui::Menu* menu = nullptr;
};

class TestMenuBar : public ui::MenuBar {
public:
  TestMenuBar() : top(&items, nullptr) { items.menu = &top; }
  ui::Menu::Item* addMenu(const char* title, ui::Menu::Item* before) override {
    items.menu = &top;
    return top.insertItem(title, nullptr, before, nullptr, ui::Menu::withSubmenu);
  }
  std::vector<ui::Menu::Item*> allItems() override {
    std::vector<ui::Menu::Item*> all;
    for (const auto& title : top.allItems()) {
      auto list = title->submenu()->items();
      all.insert(all.end(), list.begin(), list.end());
    }
    return all;
  }
  // An item in the titled menu.
  TestItem* add(ui::Menu::Item* title, const char* text, ui::Menu::ActionCallback* cb) {
    items.menu = title->submenu();
    return static_cast<TestItem*>(title->submenu()->insertItem(text, nullptr, nullptr, cb, 0));
  }
  // Declared before top, so it is constructed before and destroyed after the menu that holds its
  // address.
  TestItems items;
  ui::Menu top;
};

} // namespace mutest
