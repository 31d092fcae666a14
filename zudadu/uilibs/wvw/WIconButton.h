#pragma once
// wvw::WIconButton: a bevel button showing a one-bit icon.

#include "zudadu/uilibs/wvw/WBevelButton.h"
#include "zudadu/uilibs/wvw/WIcon.h"

namespace wvw {

class WIconButton : public WBevelButton {
public:
  WIconButton(const uint8_t* bits, const fb::Size& size, WLayout* parentLayout = nullptr);
  ~WIconButton() override;

  WIcon& icon() { return icon_; }

private:
  WIcon icon_;
};

} // namespace wvw
