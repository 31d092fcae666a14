#pragma once
// wvw::WIcon: a one-bit icon (rows of ceil(width / 8) bytes, most
// significant bit leftmost; borrowed) drawn centred in the text colour.

#include "zudadu/uilibs/wvw/Widget.h"

namespace wvw {

class WIcon : public Widget {
public:
  WIcon(const uint8_t* bits, const fb::Size& size, WLayout* parentLayout = nullptr);

  bool enabledChanged(Widget* target) override;
  void draw(fb::WritablePixelBuffer& pb) override;
  fb::Size preferredSize() override { return size_; }
  bool acceptsFocus() override { return false; }

private:
  const uint8_t* bits_;
  fb::Size size_;
};

} // namespace wvw
