/*
 * Makes pop-up menus through the installed factory and works out where a menu of known width goes
 * below an element.
 */
#include "zudadu/uilibs/mui/MuPopupMenu.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuElement.h"
#include "zudadu/uilibs/mui/MuFactories.h"

namespace mui {

std::unique_ptr<MuPopupMenu> MuPopupMenu::create(const char* name,
                                                 ui::Menu::ActionCallback* actionCallback) {
  PLAT_ASSERT_TEXT(muPopupMenuFactory, "muPopupMenuFactory");
  return std::unique_ptr<MuPopupMenu>(muPopupMenuFactory(name, actionCallback));
}

MuPopupMenu::~MuPopupMenu() = default;

void MuPopupMenu::popupBelow(MuElement* element, int alignment, int menuWidth) {
  PLAT_ASSERT(element);
  fb::Point at = element->absolutePosition();
  fb::Size size = element->size();
  // For an element at x 100, 80 wide, and a menu 120 wide, alignRight gives 100 + (-40 * 2 / 2) =
  // 60, so both right edges are at 180; alignCentre gives 80.
  popupAt(fb::Point(at.x + (size.width - menuWidth) * alignment / 2, at.y + size.height));
}

} // namespace mui
