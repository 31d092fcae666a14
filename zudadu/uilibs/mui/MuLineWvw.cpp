/*
 * Draws separator lines through one of two small widgets chosen when the element is built. The
 * widgets keep a pointer to their element and read thickness, orientation and colour from it
 * whenever asked, so a change needs no copying, just a repaint.
 */
#include "zudadu/uilibs/mui/MuLineWvw.h"

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/plat/Colours.h"
#include "zudadu/uilibs/mui/MuCommonWvw.h"

namespace mui {

// The 0 along the line leaves its length to the layout: a horizontal line of thickness 2 asks for
// (0, 2).
fb::Size WLine::preferredSize() {
  int t = owner_->thickness();
  return owner_->isHorizontal() ? fb::Size(0, t) : fb::Size(t, 0);
}

void WLineEtched::draw(fb::WritablePixelBuffer& pb) {
  const wvw::WColours& c = colours();
  if (owner_->isHorizontal()) {
    fb::fillRect(pb, fb::Rect(0, 0, width(), 1), pixel(pb, c.bevelDark));
    // The rectangle is given by its edges, so this covers the single pixel row at y = 1.
    fb::fillRect(pb, fb::Rect(0, 1, width(), 2), pixel(pb, c.bevelLight));
  } else {
    fb::fillRect(pb, fb::Rect(0, 0, 1, height()), pixel(pb, c.bevelDark));
    fb::fillRect(pb, fb::Rect(1, 0, 2, height()), pixel(pb, c.bevelLight));
  }
}

void WLineColor::draw(fb::WritablePixelBuffer& pb) {
  plat::Colour c = plat::getColorFallback(owner_->effectiveStyle().color.get(), "contentText");
  fb::fillRect(pb, fb::Rect(0, 0, width(), height()), pixel(pb, c));
}

MuLine* MuLineWvw::factory(MuContainer* parent, const char* name, bool horizontal,
                           uint32_t style, int thickness) {
  return new MuLineWvw(parent, name, horizontal, style, thickness);
}

MuLineWvw::MuLineWvw(MuContainer* parent, const char* name, bool horizontal, uint32_t style,
                     int thickness)
    : MuLine(parent, name, horizontal, style, thickness) {
  if (style == etched)
    widget_ = std::make_unique<WLineEtched>(this);
  else
    widget_ = std::make_unique<WLineColor>(this);
  // Must follow the choice above, because the common part is handed the raw widget pointer.
  setCommon(std::make_unique<MuCommonWvw>(this, widget_.get()));
}

MuLineWvw::~MuLineWvw() = default;

void MuLineWvw::styleChanged() {
  MuLine::styleChanged();
  // The colour is looked up while drawing, so repainting is enough to show a new style.
  // setThickness also ends up here.
  widget_->repaint();
}

} // namespace mui
