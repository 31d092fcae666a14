/*
 * Insets the content by the margin and draws a two-line rounded frame round it. The tab sheets
 * pass in the tab's place through setTabPlace, and draw uses it to break the top edge so that tab
 * and page look like one surface.
 */
#include "zudadu/uilibs/wvw/WSheet.h"

#include "zudadu/base/fb/Draw.h"

namespace wvw {

WSheet::WSheet(Widget* content, WLayout* parentLayout)
    : WLayout(parentLayout, true), content_(content) {
  if (content_) addChild(content_);
}

WSheet::~WSheet() {
  if (content_) removeChild(content_);
}

void WSheet::setTabPlace(const fb::Rect& tabRect, int stripOffset) {
  // Unchanged places return early, so repeated layouts of the tab sheets cause no repaint.
  if (tabRect == tabRect_ && stripOffset == stripOffset_) return;
  tabRect_ = tabRect;
  stripOffset_ = stripOffset;
  repaint();
}

bool WSheet::resized(Widget* target) {
  if (target == this && content_)
    setChildRect(content_, fb::Rect(margin_, margin_, width() - margin_, height() - margin_));
  return WLayout::resized(target);
}

void WSheet::draw(fb::WritablePixelBuffer& pb) {
  WLayout::draw(pb);
  const WColours& c = colours();
  const int w = width(), h = height();
  uint32_t light = pixel(pb, c.bevelLight), dark = pixel(pb, c.bevelDark);
  fb::drawRoundRect(pb, fb::Rect(1, 1, w - 1, h - 1), 2, light);
  fb::drawRoundRect(pb, fb::Rect(0, 0, w, h), 3, dark);
  // Open the top edge under the tab and join the tab's sides to the frame.
  int x1 = stripOffset_ + tabRect_.x1, x2 = stripOffset_ + tabRect_.x2 - 2;
  fb::fillRect(pb, fb::Rect(x1 + 2, 0, x2, 2), pixel(pb, c.background));
  if (stripOffset_ == 0) fb::drawLine(pb, fb::Point(0, 0), fb::Point(0, 2), dark);
  fb::drawLine(pb, fb::Point(x1, 0), fb::Point(x1, 1), dark);
  fb::drawLine(pb, fb::Point(x1 + 1, 0), fb::Point(x1 + 1, 2), light);
  fb::drawLine(pb, fb::Point(x2 + 1, 0), fb::Point(x2 + 1, 1), dark);
  fb::drawLine(pb, fb::Point(x2, 0), fb::Point(x2, 2), light);
}

fb::Size WSheet::preferredSize() {
  fb::Size s = content_ ? content_->preferredSize() : fb::Size(0, 0);
  return fb::Size(s.width + 2 * margin_, s.height + 2 * margin_);
}

} // namespace wvw
