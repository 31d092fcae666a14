#pragma once
// wvw::WRootMenu: the menu that opens itself as a pop-up window through
// the screen's root (WRoot), kept inside the root's screen rectangle and
// wrapped into columns no higher than the screen.

#include "zudadu/uilibs/wvw/WMenu.h"

namespace wvw {

class WRootMenu : public WMenu {
public:
  WRootMenu(bool checkColumn, WRoot* root, bool showMnemonics, WMenu* parentMenu);
  ~WRootMenu() override;

  // Fatal "root" when showing with neither an anchor nor a stored root.
  void show(bool show, const fb::Point& point, Widget* anchor) override;
  WMenu* createSubmenu() override;
  // Open: sitting in the root's pop-up window.
  bool isOpen() const { return parent() != nullptr; }

private:
  WRoot* root_;
};

} // namespace wvw
