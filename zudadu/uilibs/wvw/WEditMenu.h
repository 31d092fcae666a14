#pragma once
// wvw::WEditMenu: the right-click menu of edit fields and selectable
// labels, which reports the chosen command to its owner through
// WEditMenu::Callback. The commands are also the bits of the menu's mask.
// Owns its pop-up menu and items; hides itself after any choice.

#include "zudadu/base/fb/Rect.h"
#include "zudadu/uilibs/wvw/WInputHandler.h"

#include <cstdint>
#include <memory>

namespace wvw {

class WMenuItem;
class WRootMenu;

class WEditMenu : public WInputHandler {
public:
  enum Command : uint32_t { copyCommand = 1, pasteCommand = 2, selectAllCommand = 4 };

  class Callback {
  public:
    virtual void editMenuCommand(uint32_t command) = 0;
    virtual ~Callback();
  };

  WEditMenu(Callback* callback, uint32_t mask);
  ~WEditMenu() override;

  // At point of the widget, or hides the menu.
  void show(bool show, const fb::Point& point, Widget* widget);
  WRootMenu& menu() { return *menu_; }
  WMenuItem* copyItem() const { return copyItem_.get(); }
  WMenuItem* pasteItem() const { return pasteItem_.get(); }
  WMenuItem* selectAllItem() const { return selectAllItem_.get(); }

  // Reports the item's command, hides the menu; true when that took an
  // open menu (and the pop-up window around it) down.
  bool activated(Widget* target) override;

private:
  Callback* callback_;
  std::unique_ptr<WRootMenu> menu_;
  std::unique_ptr<WMenuItem> copyItem_, pasteItem_, selectAllItem_;
};

} // namespace wvw
