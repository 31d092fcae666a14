/*
 * Shifts the asked point from the anchor's coordinates into the root's, fits the laid-out menu to
 * the screen and has the root pop it up or take it down.
 */
#include "zudadu/uilibs/wvw/WRootMenu.h"

#include "zudadu/base/plat/Exception.h"

#include <algorithm>

namespace wvw {

WRootMenu::WRootMenu(bool checkColumn, WRoot* root, bool showMnemonics, WMenu* parentMenu)
    : WMenu(checkColumn, showMnemonics, parentMenu), root_(root) {}

WRootMenu::~WRootMenu() { hide(); }

void WRootMenu::show(bool show, const fb::Point& point, Widget* anchor) {
  if (!show) {
    if (root_) root_->popup(this, false, false, fb::Point());
    return;
  }
  fb::Point offset;
  if (anchor) root_ = anchor->rootOffset(offset);
  PLAT_ASSERT_TEXT(root_, "root");
  fb::Point at = offset.translate(point);
  fb::Rect screen = root_->screenRect();
  // Set ahead of layoutItems, because the column limit decides the width and height used below.
  setMaxColumnHeight(screen.y2 - screen.y1);
  layoutItems();
  // The left edge wins: on a screen from 0 to 800, a menu 200 wide asked for at 700 opens at 600,
  // one 900 wide at 0.
  int x = std::max(std::min(screen.x2 - width(), at.x), screen.x1);
  int y = std::max(std::min(screen.y2 - height(), at.y), screen.y1);
  root_->popup(this, true, true, fb::Point(x, y));
}

// The submenu starts without a root; show takes it from the anchor.
WMenu* WRootMenu::createSubmenu() { return new WRootMenu(checkColumn(), nullptr, showMnemonics(), this); }

} // namespace wvw
