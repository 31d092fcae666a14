/*
 * Shows wrapped text in a popup on the root of an anchor widget. Setting text, markup or maximum
 * width measures it again, so the size is known when showAt picks a position. root_ is set while
 * the popup is up, and hide() does nothing without it.
 */
#include "zudadu/uilibs/wvw/WTooltip.h"

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/plat/DString.h"

namespace wvw {

namespace {

plat::Colour helpBackground() { return plat::getColor("helpBg", plat::Colour{}); }

} // namespace

WTooltip::WTooltip(uint32_t maxWidth, plat::Markup::LinkCallback* linkCallback)
    : WLayout(nullptr, true), maxWidth_(maxWidth), colours_(WColours::defaults()),
      text_(linkCallback, nullptr) {
  colours_.background = helpBackground();
  text_.setColours(&colours_);
  text_.setWrap(true);
  addChild(&text_);
}

WTooltip::~WTooltip() { hide(); }

void WTooltip::setText(const char* text) {
  plat::DString escaped;
  // Escaping makes markup characters in plain text appear literally.
  plat::Markup::appendEscaped(escaped, text ? text : "");
  text_.setText(escaped.c_str());
  relayout();
}

void WTooltip::setMarkup(const char* markup) {
  text_.setText(markup);
  relayout();
}

void WTooltip::setMaxWidth(uint32_t maxWidth) {
  maxWidth_ = maxWidth;
  relayout();
}

void WTooltip::relayout() {
  int w = (int)maxWidth_;
  // Wraps at the maximum width first, then shrinks to what the text needs; the tooltip adds 2
  // pixels on each side.
  text_.resize(fb::Size(w, text_.preferredHeight(w)));
  text_.resize(text_.preferredSize());
  moveChild(&text_, fb::Point(2, 2));
  resize(fb::Size(text_.width() + 4, text_.height() + 4));
}

void WTooltip::showAt(const fb::Point& point, Widget* anchor) {
  fb::Point offset;
  WRoot* root = anchor->rootOffset(offset);
  if (!root) return;
  root_ = root;
  fb::Point p = offset.translate(point);
  fb::Rect screen = root->screenRect();
  // Flips to the left of the anchor: at offset 700, x = 710 with width 120 passes a screen width
  // of 800 and becomes 578.
  if (p.x + width() > screen.x2 - screen.x1) p.x = offset.x - width() - 2;
  if (p.y + height() > screen.y2 - screen.y1) p.y = offset.y - height() - 2;
  root->popup(this, true, false, p);
}

void WTooltip::hide() {
  if (!root_) return;
  WRoot* root = root_;
  // Cleared before the call, so a nested hide() returns at once.
  root_ = nullptr;
  root->popup(this, false, false, fb::Point());
}

void WTooltip::draw(fb::WritablePixelBuffer& pb) {
  fb::Rect all(0, 0, width(), height());
  fb::fillRect(pb, all, pixel(pb, helpBackground()));
  WLayout::draw(pb);
  drawBox(pb, all, false);
}

} // namespace wvw
