#pragma once
// mui::MuPopupMenuTx: the pop-up menu on X. Its items are a ui::MenuWvw
// shown by a wvw::WRootMenu (with a check column, mnemonics not shown) in
// a pop-up window of the screen's root, which takes the pointer and
// keyboard grab while open and closes on a click outside it.
//
// Every menu is entered by name in a process-wide registry (so that the
// automation server can find it): creating a menu under a name that is
// there already replaces the entry, and destroying a menu removes the
// entry of its name, whichever menu that entry names. Null is a name too
// (sorting before every other).
//
// Main thread only; needs the open display.

#include "zudadu/uilibs/tx/TXWRoot.h"  // first: see TXWParent.h

#include "zudadu/base/plat/String.h"
#include "zudadu/uilibs/mui/MuPopupMenu.h"
#include "zudadu/uilibs/ui/MenuWvw.h"
#include "zudadu/uilibs/wvw/WRootMenu.h"

#include <vector>

namespace mui {

class MuPopupMenuTx : public MuPopupMenu {
public:
  // The "muPopupMenuFactory" hook of the window flavour.
  static MuPopupMenu* factory(const char* name, ui::Menu::ActionCallback* actionCallback);

  // Registers the menu under (a copy of) name.
  MuPopupMenuTx(const char* name, ui::Menu::ActionCallback* actionCallback);
  // Removes the name from the registry; an open menu closes.
  ~MuPopupMenuTx() override;

  ui::Menu* menu() override { return &menu_; }
  void popupAtPointer() override;
  void popupAt(const fb::Point& point) override;
  // With the menu's current width.
  void popupBelow(MuElement* element, int alignment) override;
  using MuPopupMenu::popupBelow;

  const char* name() const { return name_.get(); }
  wvw::WRootMenu& rootMenu() { return rootMenu_; }

  // The registered menu of that name; null when there is none.
  static ui::Menu* findMenu(const char* name);
  // The registered names in order (a null name first).
  static std::vector<plat::String> menuNames();

private:
  wvw::WRootMenu rootMenu_;
  ui::MenuWvw menu_;
  plat::String name_;
};

} // namespace mui
