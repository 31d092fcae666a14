#pragma once
// ui::Menu: a toolkit-independent menu - an ordered list of items whose
// concrete class comes from an ItemManager. Activating an item calls an
// ActionCallback: the item's own, else its menu's, else that of a menu
// above it. A menu owns its items. Main thread only.

#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace ui {

class Menu {
public:
  class Item;

  class ActionCallback {
  public:
    virtual ~ActionCallback();
    virtual void menuAction(Item* item) = 0;
  };

  class Item {
  public:
    Item(Menu* menu, ActionCallback* callback, const char* text);
    virtual ~Item();
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    // Store a copy when the text differs (null equals null).
    virtual void setText(const char* text);
    // A keysym with modifier bits; no effect here.
    virtual void setAccelerator(uint32_t keysym);
    virtual void setSecondText(const char* text);
    virtual void setEnabled(bool enabled);
    virtual bool isEnabled() const;
    // Both texts null.
    virtual bool isSeparator() const;
    virtual void setChecked(bool checked);
    virtual bool isChecked() const;
    virtual Menu* submenu() const;

    const char* text() const { return text_.get(); }
    const char* secondText() const { return secondText_.get(); }
    Menu* menu() const { return menu_; }
    ActionCallback* callback() const { return callback_; }

  protected:
    Menu* menu_;
    ActionCallback* callback_;
    plat::String text_;
    plat::String secondText_;
  };

  // Flag of insertItem: the item gets a sub-menu.
  static constexpr uint32_t withSubmenu = 4;

  class ItemManager {
  public:
    virtual ~ItemManager();
    virtual Item* createItem(const char* text, const char* secondText, Item* before,
                             ActionCallback* callback, uint32_t flags) = 0;
    virtual void destroyItem(Item* item);
    virtual void changed();
    virtual void notify();
  };

  Menu(ItemManager* manager, ActionCallback* callback);
  virtual ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  // Before `before` (at the end when null or not in the menu).
  Item* insertItem(const char* text, const char* secondText, Item* before,
                   ActionCallback* callback, uint32_t flags);
  // Clears the caller's pointer when the item was in the menu.
  void removeItem(Item*& item);
  void removeAll();
  // The actionable items: sub-menus expanded, separators left out.
  std::vector<Item*> items() const;
  // The list position holding the item (end() when absent).
  std::list<std::unique_ptr<Item>>::const_iterator find(const Item* item) const;
  std::list<std::unique_ptr<Item>>::const_iterator end() const { return items_.end(); }
  const std::list<std::unique_ptr<Item>>& allItems() const { return items_; }
  size_t count() const { return count_; }

  ActionCallback* callback() const { return callback_; }
  void setCallback(ActionCallback* callback) { callback_ = callback; }
  Menu* parent() const { return parent_; }
  void setParent(Menu* parent) { parent_ = parent; }
  Item* defaultItem() const { return defaultItem_; }
  void setDefaultItem(Item* item) { defaultItem_ = item; }
  // The action callback for an item: its own, its menu's, then upwards.
  static ActionCallback* callbackFor(const Item* item);

protected:
  ItemManager* manager_;
  ActionCallback* callback_;
  Menu* parent_ = nullptr;
  std::list<std::unique_ptr<Item>> items_;
  size_t count_ = 0;
  Item* defaultItem_ = nullptr;
};

} // namespace ui
