#pragma once
// mui::MuPopupMenu: a pop-up menu that the program fills and then shows at
// the pointer, at a point of the screen or just below an element. Its
// items' actions go to the callback given at creation. Showing is the
// window flavour's (MuPopupMenuTx).

#include "zudadu/base/fb/Rect.h"
#include "zudadu/uilibs/ui/Menu.h"

#include <memory>

namespace mui {

class MuElement;

class MuPopupMenu {
public:
  // Alignments of popupBelow: which edges of menu and element line up.
  enum Alignment : int { alignLeft = 0, alignCentre = 1, alignRight = 2 };

  // A new menu from the "muPopupMenuFactory" hook (fatal when unset),
  // registered under name by the window flavour; it belongs to no
  // container. actionCallback is borrowed.
  static std::unique_ptr<MuPopupMenu> create(const char* name,
                                             ui::Menu::ActionCallback* actionCallback);

  MuPopupMenu() = default;
  virtual ~MuPopupMenu();
  MuPopupMenu(const MuPopupMenu&) = delete;
  MuPopupMenu& operator=(const MuPopupMenu&) = delete;

  // The menu to fill.
  virtual ui::Menu* menu() = 0;
  // At the pointer's position on the screen.
  virtual void popupAtPointer() = 0;
  // At a point of the screen (kept inside the screen).
  virtual void popupAt(const fb::Point& point) = 0;
  // Below the element, its edges lined up as alignment says.
  virtual void popupBelow(MuElement* element, int alignment) = 0;

  // popupAt at the element's bottom edge: x = the element's absolute x +
  // (element width - menuWidth) * alignment / 2 (truncating), y = its
  // absolute y + its height.
  void popupBelow(MuElement* element, int alignment, int menuWidth);
};

} // namespace mui
