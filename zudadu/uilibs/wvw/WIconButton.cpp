#include "zudadu/uilibs/wvw/WIconButton.h"

namespace wvw {

WIconButton::WIconButton(const uint8_t* bits, const fb::Size& size, WLayout* parentLayout)
    : WBevelButton(parentLayout), icon_(bits, size) {
  setChild(&icon_);
}

WIconButton::~WIconButton() { setChild(nullptr); }

} // namespace wvw
