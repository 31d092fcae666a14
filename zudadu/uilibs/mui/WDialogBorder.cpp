/*
 * Keeps the content filling the layout and paints the outline after the children, so that it ends
 * up on top.
 */
#include "zudadu/uilibs/mui/WDialogBorder.h"

#include "zudadu/base/fb/Draw.h"

namespace mui {

WDialogBorder::WDialogBorder(wvw::Widget* content) : WLayout(nullptr, true), content_(content) {
  addChild(content_);
}

// Detaches the content before the base class is destroyed, because the border doesn't own it.
WDialogBorder::~WDialogBorder() { removeChild(content_); }

bool WDialogBorder::resized(wvw::Widget* target) {
  if (target == this) {
    moveChild(content_, fb::Point(0, 0));
    content_->resize(size());
  }
  return WLayout::resized(target);
}

void WDialogBorder::draw(fb::WritablePixelBuffer& pb) {
  WLayout::draw(pb);
  fb::drawRectOutline(pb, fb::Rect(0, 0, width(), height()), pixel(pb, colours().frame),
                      (int)thickness_);
}

} // namespace mui
