#include "zudadu/uilibs/wvw/WCanvas.h"

#include "zudadu/base/fb/Draw.h"

namespace wvw {

WCanvas::WCanvas(WLayout* parentLayout, bool routesPointer)
    : WLayout(parentLayout, routesPointer) {}

void WCanvas::draw(fb::WritablePixelBuffer& pb) {
  fb::fillRect(pb, fb::Rect(0, 0, width(), height()), pixel(pb, colours().background));
  WLayout::draw(pb);
}

} // namespace wvw
