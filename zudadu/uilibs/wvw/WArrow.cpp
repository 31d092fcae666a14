/*
 * Draws a triangle as a stack of parallel lines, each shorter than the one before, and repaints
 * when the inset or its own enabled state changes.
 */
#include "zudadu/uilibs/wvw/WArrow.h"

#include "zudadu/base/fb/Draw.h"

#include <algorithm>

namespace wvw {

WArrow::WArrow(int direction, WLayout* parentLayout)
    : Widget(parentLayout), direction_(direction) {}

void WArrow::setInset(int inset) {
  if (inset == inset_) return;
  inset_ = inset;
  repaint();
}

bool WArrow::enabledChanged(Widget* target) {
  // Taken before repaint() so that, if this widget is gone afterwards, the base class is not
  // called on it.
  std::weak_ptr<int> self = lifeToken();
  if (target == this) repaint();
  if (self.expired()) return true;
  return Widget::enabledChanged(target);
}

void WArrow::draw(fb::WritablePixelBuffer& pb) {
  int side = std::min(width(), height());
  int s = side - 2 * inset_;
  // An inset that uses up the whole square leaves nothing to draw.
  if (s <= 0) return;
  int x1 = (width() - side) / 2 + inset_, y1 = (height() - side) / 2 + inset_;
  int x2 = x1 + s, y2 = y1 + s;
  int q = s / 4;
  const WColours& c = colours();
  uint32_t ink = pixel(pb, isEnabled() ? c.text : c.disabledText);
  // Each step moves one pixel towards the tip and trims one from both ends. At 20 x 20 with inset
  // 2, s is 16 and q is 4, so a right arrow runs from x 6 to x 13.
  for (int i = 0; i < (s + 1) / 2; i++) {
    switch (direction_) {
    case right:
      fb::drawLine(pb, fb::Point(x1 + q + i, y1 + i), fb::Point(x1 + q + i, y2 - i), ink);
      break;
    case left:
      fb::drawLine(pb, fb::Point(x2 - q - i, y1 + i), fb::Point(x2 - q - i, y2 - i), ink);
      break;
    case down:
      fb::drawLine(pb, fb::Point(x1 + i, y1 + q + i), fb::Point(x2 - i, y1 + q + i), ink);
      break;
    case up:
      fb::drawLine(pb, fb::Point(x1 + i, y2 - q - i), fb::Point(x2 - i, y2 - q - i), ink);
      break;
    default:
      break;
    }
  }
}

} // namespace wvw
