#pragma once
// ui::MenuWvw: a ui::Menu realised with the menu widgets: its items are
// wvw::WMenuItem rows of a wvw::WMenu (not owned), an item with a sub-menu
// holds a nested MenuWvw over the sub-menu widget. Activating an item
// takes its menus down and calls the action callback when the item is
// enabled. Owns its items and their nested menus.

#include "zudadu/uilibs/ui/Menu.h"
#include "zudadu/uilibs/wvw/WMenu.h"
#include "zudadu/uilibs/wvw/WMenuItem.h"

#include <memory>

namespace ui {

class MenuWvw : public Menu, public Menu::ItemManager {
public:
  class Item : public Menu::Item, public wvw::WInputHandler {
  public:
    Item(MenuWvw* menu, ActionCallback* callback, const char* text, Item* before,
         bool hasSubmenu);
    ~Item() override;

    void setText(const char* text) override;
    void setAccelerator(uint32_t keysym) override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override;
    void setChecked(bool checked) override;
    bool isChecked() const override;
    Menu* submenu() const override { return submenu_.get(); }

    // Takes the menus down, then the action (enabled items only).
    void activate();
    wvw::WMenuItem& menuItem() { return menuItem_; }

    bool activated(wvw::Widget* target) override;

  private:
    wvw::WMenuItem menuItem_;
    bool checked_ = false;
    std::unique_ptr<MenuWvw> submenu_;
  };

  MenuWvw(wvw::WMenu* widget, ActionCallback* callback);
  ~MenuWvw() override;

  wvw::WMenu* widget() const { return widget_; }

  // The second text is not taken at creation.
  Menu::Item* createItem(const char* text, const char* secondText, Menu::Item* before,
                         ActionCallback* callback, uint32_t flags) override;

private:
  wvw::WMenu* widget_;
};

} // namespace ui
