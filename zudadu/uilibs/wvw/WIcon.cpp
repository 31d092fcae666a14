#include "zudadu/uilibs/wvw/WIcon.h"

#include "zudadu/base/fb/Draw.h"

namespace wvw {

WIcon::WIcon(const uint8_t* bits, const fb::Size& size, WLayout* parentLayout)
    : Widget(parentLayout), bits_(bits), size_(size) {}

bool WIcon::enabledChanged(Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this) repaint();
  if (self.expired()) return true;
  return Widget::enabledChanged(target);
}

void WIcon::draw(fb::WritablePixelBuffer& pb) {
  if (!bits_) return;
  const WColours& c = colours();
  int x = (width() - size_.width) / 2, y = (height() - size_.height) / 2;
  fb::maskRect(pb, fb::Rect(x, y, x + size_.width, y + size_.height),
               pixel(pb, isEnabled() ? c.text : c.disabledText), bits_);
}

} // namespace wvw
