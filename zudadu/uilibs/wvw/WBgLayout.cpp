/*
 * Paints an optional flat background beneath the children and optional edge lines and a border
 * over them, each from a stored flag whose setter repaints only on a real change.
 */
#include "zudadu/uilibs/wvw/WBgLayout.h"

#include "zudadu/base/fb/Draw.h"

namespace wvw {

namespace {

void change(Widget& w, bool& field, bool value) {
  if (field == value) return;
  field = value;
  w.repaint();
}

} // namespace

WBgLayout::WBgLayout(WLayout* parentLayout, bool routesPointer)
    : WLayout(parentLayout, routesPointer) {}

WBgLayout::~WBgLayout() = default;

void WBgLayout::setBorder(bool border) { change(*this, border_, border); }

void WBgLayout::setTopLine(bool line) { change(*this, topLine_, line); }

void WBgLayout::setBottomLine(bool line) { change(*this, bottomLine_, line); }

void WBgLayout::setHasBackground(bool has) { change(*this, hasBackground_, has); }

void WBgLayout::setBackground(const plat::Colour& colour) {
  if (background_ == colour) return;
  background_ = colour;
  // While the background is off, the new colour is stored without a repaint, since draw() would
  // not use it.
  if (hasBackground_) repaint();
}

bool WBgLayout::fillsBackground(plat::Colour* colour) const {
  if (!hasBackground_) return false;
  *colour = background_;
  return true;
}

void WBgLayout::draw(fb::WritablePixelBuffer& pb) {
  const WColours& c = colours();
  fb::Rect all(0, 0, width(), height());
  // The fill leaves out the two rings the border paints: a 100 by 40 widget fills from (2, 2) to
  // (98, 38).
  if (hasBackground_) fb::fillRect(pb, border_ ? grow(all, -2) : all, pixel(pb, background_));
  WLayout::draw(pb);
  if (topLine_) fb::fillRect(pb, fb::Rect(0, 0, width(), 1), pixel(pb, c.bevelDark));
  if (bottomLine_)
    fb::fillRect(pb, fb::Rect(0, height() - 1, width(), height()), pixel(pb, c.frame));
  // Drawn last, so the outer ring covers the top and bottom lines when they are on too.
  if (border_) {
    fb::drawRectOutline(pb, all, pixel(pb, c.bevelDark), 1);
    fb::drawRectOutline(pb, grow(all, -1), pixel(pb, c.bevelLight), 1);
  }
}

} // namespace wvw
