/*
 * Draws a tab as a gradient, then its label, then a two-line outline, in place of the button's own
 * bevel. The selected state changes the shade, the outline's height and whether the tab can take
 * the focus. WTabSheets sets that state in its layout.
 */
#include "zudadu/uilibs/wvw/WTab.h"

#include "zudadu/base/fb/Draw.h"

namespace wvw {

WTab::WTab(const char* title, WLayout* parentLayout) : WBevelButton(parentLayout), label_(title, 1) {
  label_.setMargin(0);
  label_.setTransparent(true);
  label_.setAlignment(1, 1);
  setChild(&label_);
}

// The label is a member, so it is detached before it is destroyed.
WTab::~WTab() { setChild(nullptr); }

void WTab::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  repaint();
}

bool WTab::resized(Widget* target) {
  if (target == this) setChildRect(&label_, fb::Rect(3, 3, width() - 3, height() - 4));
  return WButton::resized(target);
}

void WTab::draw(fb::WritablePixelBuffer& pb) {
  const WColours& c = colours();
  const int w = width(), h = height();
  uint32_t grey = pressed_ || selected_ ? 238 : 184;
  uint32_t top[3] = {grey, grey, grey};
  // The gradient ends in the background colour, which the sheet also uses for the opening under
  // the tab.
  uint32_t bottom[3] = {c.background.r, c.background.g, c.background.b};
  fb::fillRectGradient(pb, fb::Rect(2, 2, w - 2, h - 5), top, bottom);
  WLayout::draw(pb);
  // An unselected tab has its outline one pixel lower.
  int d = selected_ ? 0 : 1;
  fb::drawRoundRect(pb, fb::Rect(1, 1 + d, w - 1, h - 1 + d), 2, pixel(pb, c.bevelLight));
  // The focus shows only as a different outer outline colour.
  const plat::Colour& outer = hasFocus() && !selected_ ? c.frame : c.bevelDark;
  fb::drawRoundRect(pb, fb::Rect(0, d, w, h + d), 3, pixel(pb, outer));
}

// Matches the rectangle draw fills with the gradient; change both together.
fb::Rect WTab::opaqueRect() const { return fb::Rect(2, 2, width() - 2, height() - 5); }

fb::Size WTab::preferredSize() {
  fb::Size s = label_.preferredSize();
  return fb::Size(s.width + 6, s.height + 10);
}

bool WTab::acceptsFocus() { return isEnabled() && isVisible() && !selected_; }

} // namespace wvw
