/*
 * Paints a button face that follows the enabled, pressed and focus states, and keeps one optional
 * child inside it. Focus and value changes aimed at the button itself repaint it before going on
 * to WButton, and a resize places the child again.
 */
#include "zudadu/uilibs/wvw/WBevelButton.h"

#include "zudadu/base/fb/Draw.h"

namespace wvw {

namespace {

void channels(const plat::Colour& c, uint32_t out[3]) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
}

} // namespace

WBevelButton::WBevelButton(WLayout* parentLayout) : WButton(parentLayout) {}

void WBevelButton::setChild(Widget* child) {
  // The old child leaves the layout before the pointer is overwritten; null just empties the
  // button.
  if (child_) removeChild(child_);
  child_ = child;
  if (child_) addChildAt(child_, childArea());
}

bool WBevelButton::focusChanged(bool reverse, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this) repaint();
  if (self.expired()) return true;
  return WButton::focusChanged(reverse, target);
}

bool WBevelButton::valueChanged(Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this) repaint();
  if (self.expired()) return true;
  return WButton::valueChanged(target);
}

bool WBevelButton::resized(Widget* target) {
  if (target == this && child_) setChildRect(child_, childArea());
  return WButton::resized(target);
}

void WBevelButton::draw(fb::WritablePixelBuffer& pb) {
  const WColours& c = colours();
  uint32_t top[3], bottom[3];
  if (!isEnabled()) {
    // Equal ends make a disabled face flat.
    channels(c.bevelLight, top);
    channels(c.bevelLight, bottom);
  } else if (pressed_) {
    channels(c.faceShadow, top);
    channels(c.facePressed, bottom);
  } else {
    channels(c.bevelLight, top);
    channels(c.faceShadow, bottom);
  }
  fb::fillRectGradient(pb, fb::Rect(2, 2, width() - 2, height() - 2), top, bottom);
  // Runs after the gradient, which would otherwise cover what it paints; the bevel and focus frame
  // go on last.
  WLayout::draw(pb);
  fb::Rect all(0, 0, width(), height());
  drawBevel(pb, all, !pressed_, false);
  if (hasFocus()) drawBox(pb, all, true);
}

fb::Rect WBevelButton::opaqueRect() const { return fb::Rect(2, 2, width() - 2, height() - 2); }

fb::Size WBevelButton::preferredSize() {
  if (!child_) return fb::Size(6, 6);
  fb::Size s = child_->preferredSize();
  // Matches the 3 pixels childArea() takes from each side: a 20 x 10 child asks for 26 x 16 and
  // gets 20 x 10 back.
  return fb::Size(s.width + 6, s.height + 6);
}

} // namespace wvw
