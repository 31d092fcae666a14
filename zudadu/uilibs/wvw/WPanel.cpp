/*
 * Draws a two-tone frame round a content layout, with the caption straddling the top edge. The
 * caption's height, measured in the constructor, sets the frame's top and, with inset_, where the
 * content starts.
 */
#include "zudadu/uilibs/wvw/WPanel.h"

#include "zudadu/base/fb/Draw.h"

#include <algorithm>

namespace wvw {

WPanel::WPanel(const char* title, WLayout* parentLayout)
    : WLayout(parentLayout, true), content_(nullptr, true), caption_(title, 0) {
  caption_.resize(caption_.preferredSize());
  // A caption 16 high puts the frame's top line at y = 8, level with the middle of the text.
  frameTop_ = caption_.height() / 2;
  addChild(&caption_);
  addChild(&content_);
}

WPanel::~WPanel() {
  removeChild(&content_);
  removeChild(&caption_);
}

void WPanel::setEnabled(bool enabled) {
  caption_.Widget::setEnabled(enabled);
  WLayout::setEnabled(enabled);
}

bool WPanel::resized(Widget* target) {
  if (target == this) {
    moveChild(&caption_, fb::Point(10, 0));
    content_.resize(fb::Size(width(), content_.preferredSize().height));
    moveChild(&content_, fb::Point(inset_, inset_ + caption_.height()));
  }
  return WLayout::resized(target);
}

void WPanel::draw(fb::WritablePixelBuffer& pb) {
  const WColours& c = colours();
  fb::Rect r(0, frameTop_, width(), height());
  fb::drawRoundRect(pb, grow(r, -1), 2, pixel(pb, c.bevelLight));
  fb::drawRoundRect(pb, r, 3, pixel(pb, c.bevelDark));
  // The base draws last, so the caption lands over the frame line.
  WLayout::draw(pb);
}

// A caption of 60 x 16 and content of 100 x 40 give 112 x 68 with the inset of 6.
fb::Size WPanel::preferredSize() {
  fb::Size content = content_.preferredSize();
  return fb::Size(std::max(caption_.width(), content.width) + 2 * inset_,
                  2 * inset_ + content.height + caption_.height());
}

} // namespace wvw
