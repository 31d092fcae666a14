/*
 * Fills its whole area with the style's background before the base layout draws the children, and
 * reports that area as opaque and that colour as its fill.
 */
#include "zudadu/uilibs/wvw/WCanvas.h"

#include "zudadu/base/fb/Draw.h"

namespace wvw {

WCanvas::WCanvas(WLayout* parentLayout, bool routesPointer)
    : WLayout(parentLayout, routesPointer) {}

void WCanvas::draw(fb::WritablePixelBuffer& pb) {
  fillBackground(pb, fb::Rect(0, 0, width(), height()), pixel(pb, colours().background));
  WLayout::draw(pb);
}

fb::Rect WCanvas::opaqueRect() const { return fb::Rect(0, 0, width(), height()); }

bool WCanvas::fillsBackground(plat::Colour* colour) const {
  *colour = colours().background;
  return true;
}

} // namespace wvw
