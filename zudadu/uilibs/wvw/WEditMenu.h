#pragma once
// wvw::WEditMenu: the right-click menu of edit fields and selectable
// labels, which reports the chosen command to its owner through
// WEditMenu::Callback. The commands are also the bits of the menu's mask.

#include <cstdint>

namespace wvw {

class WEditMenu {
public:
  enum Command : uint32_t { copyCommand = 1, pasteCommand = 2, selectAllCommand = 4 };

  class Callback {
  public:
    virtual void editMenuCommand(uint32_t command) = 0;
    virtual ~Callback();
  };
};

} // namespace wvw
