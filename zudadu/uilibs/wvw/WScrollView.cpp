/*
 * Keeps a viewport and two scroll bars as its own children and puts the borrowed content inside
 * the viewport. relayout decides which bars are needed, sizes the parts and gives the bars their
 * ranges; placeContent then moves the content to minus the bar values. Slider changes, wheel steps
 * and ensureVisible lead to placeContent, while a new size of the view or its content goes through
 * relayout.
 */
#include "zudadu/uilibs/wvw/WScrollView.h"

#include "zudadu/uilibs/wvw/WLabel.h"

#include <algorithm>

namespace wvw {

namespace {
constexpr int barThickness = 16;
constexpr int wheelSteps = 3;
}

WScrollView::WScrollView(int step, WLayout* parentLayout)
    : WLayout(parentLayout, true), viewport_(nullptr, true), hbar_(true, step),
      vbar_(false, step) {
  hbar_.resize(fb::Size(barThickness, barThickness));
  vbar_.resize(fb::Size(barThickness, barThickness));
  hbar_.setVisible(false);
  vbar_.setVisible(false);
  addChild(&viewport_);
  addChild(&hbar_);
  addChild(&vbar_);
}

WScrollView::~WScrollView() {
  // The content is borrowed and may outlive the view, so it must not keep the viewport as its
  // parent.
  if (content_) viewport_.removeChild(content_);
  removeChild(&vbar_);
  removeChild(&hbar_);
  removeChild(&viewport_);
}

void WScrollView::setContent(Widget* content) {
  if (content_) viewport_.removeChild(content_);
  content_ = content;
  if (content_) viewport_.addChild(content_);
  relayout();
}

void WScrollView::relayout() {
  if (!content_) return;
  int cw = content_->width(), ch = content_->height(), w = width(), h = height();
  // A bar takes room from the other axis, so the first guess is corrected once. In a 100 x 100
  // view, content of 90 x 120 needs the vertical bar; that leaves 84 of width, so the horizontal
  // bar appears too.
  bool showH = cw > w, showV = ch > h;
  showH = cw > w - (showV ? vbar_.width() : 0);
  showV = ch > h - (showH ? hbar_.height() : 0);
  int vbw = showV ? vbar_.width() : 0, hbh = showH ? hbar_.height() : 0;
  hbar_.setVisible(showH);
  vbar_.setVisible(showV);
  if (showH) setChildRect(&hbar_, fb::Rect(0, h - hbar_.height(), w - vbw, h));
  if (showV) setChildRect(&vbar_, fb::Rect(w - vbar_.width(), 0, w, h - hbh));
  int ring = ring_ ? ringWidth : 0;
  int vw = std::max(0, w - vbw - 2 * ring), vh = std::max(0, h - hbh - 2 * ring);
  moveChild(&viewport_, fb::Point(ring, ring));
  viewport_.resize(fb::Size(vw, vh));
  // The slider turns a negative range, from content smaller than the viewport, into 0 and pulls
  // its value back into the new range.
  vbar_.setRange(ch - vh);
  vbar_.setPage(vh);
  hbar_.setRange(cw - vw);
  hbar_.setPage(vw);
  placeContent();
}

void WScrollView::setFocusRing(bool ring) {
  if (ring == ring_) return;
  ring_ = ring;
  relayout();
  repaint();
}

bool WScrollView::focusChanged(bool reverse, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (ring_ && target && target == content_) repaint();
  // The repaint may end in the view's destruction; after that no member may be touched.
  if (self.expired()) return true;
  // A widget inside the content that takes the focus is scrolled into
  // view (the content itself shows its focus round the viewport).
  if (target && target != content_ && target->hasFocus() && target->parent() &&
      holds(target))
    target->parent()->ensureVisible(target, fb::Rect(0, 0, target->width(), target->height()));
  return WLayout::focusChanged(reverse, target);
}

bool WScrollView::holds(const Widget* w) const {
  while (w) {
    // True for the content itself as well, which is why focusChanged rules it out separately.
    if (w->parent() == &viewport_) return true;
    w = dynamic_cast<const Widget*>(w->parent());
  }
  return false;
}

void WScrollView::draw(fb::WritablePixelBuffer& pb) {
  WLayout::draw(pb);
  auto* text = dynamic_cast<WLabel*>(content_);
  if (!ring_ || !text || !text->isSelectable() || !text->isEnabled() || !text->hasFocus()) return;
  // One pixel clear of the viewport, inside the ring.
  drawFocusFrame(pb, grow(childRect(&viewport_), ringWidth - 1));
}

void WScrollView::placeContent() {
  if (content_) viewport_.moveChild(content_, fb::Point(-hbar_.value(), -vbar_.value()));
}

void WScrollView::setParent(WParent* parent, WInputHandler* parentHandler,
                            WMouseInputHandler* parentMouseHandler) {
  WLayout::setParent(parent, parentHandler, parentMouseHandler);
  relayout();
}

bool WScrollView::valueChanged(Widget* target) {
  if (target == &hbar_.slider() || target == &vbar_.slider()) placeContent();
  return WLayout::valueChanged(target);
}

bool WScrollView::resized(Widget* target) {
  // The viewport and the bars get their sizes from relayout, so their own reports must not start
  // it again.
  if (target == this || (target && target == content_)) relayout();
  return WLayout::resized(target);
}

bool WScrollView::buttonDown(uint8_t button, Widget* target) {
  if (button == 3 || button == 4) {
    vbar_.setValue(vbar_.value() + (button == 3 ? -1 : 1) * wheelSteps * vbar_.step());
    placeContent();
    return true;
  }
  return WLayout::buttonDown(button, target);
}

void WScrollView::ensureVisible(Widget* child, const fb::Rect& r) {
  if (child != &viewport_) {
    WLayout::ensureVisible(child, r);
    return;
  }
  int vw = viewport_.width(), vh = viewport_.height();
  // The rectangle is in viewport coordinates; adding the bar value gives content coordinates.
  if (r.x1 >= 0 && r.y1 >= 0 && r.x2 <= vw && r.y2 <= vh) return;
  int sx = hbar_.value(), sy = vbar_.value();
  // Scrolls no further than needed. With a viewport 100 wide at value 50, a rectangle from 120 to
  // 140 gives 90, just showing its right edge. One wider than the viewport is aligned at its left
  // edge.
  hbar_.setValue(std::min(sx + r.x1, std::max(sx + r.x2 - vw, sx)));
  vbar_.setValue(std::min(sy + r.y1, std::max(sy + r.y2 - vh, sy)));
  placeContent();
}

} // namespace wvw
