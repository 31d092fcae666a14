/*
 * Converts between values and thumb pixels on two independent axes. Range, page and widget size
 * set the thumb's length through updateThumb, and the value sets its position in thumbRect.
 * Presses and drags work back from the pointer to a value and pass it to setValue, which clamps it
 * and reports a real change through valueChanged. Reports and repaints may destroy the slider, so
 * lifeToken is checked before members are used again.
 */
#include "zudadu/uilibs/wvw/WSlider2D.h"

#include "zudadu/base/fb/Draw.h"

#include <algorithm>

namespace wvw {

namespace {

int thumbLength(int length, int page, int maximum) {
  // The thumb's share of the track is page / (page + maximum): track 100, page 50 and maximum 150
  // give 25. Page is at least 1 and maximum at least 0, so the divisor is positive.
  int t = WSlider2D::divRound((int64_t)length * page, (int64_t)page + maximum);
  return std::max(8, std::min(length, t));
}

int thumbPos(int length, int thumb, int value, int maximum) {
  if (maximum == 0) return 0;
  // The thumb travels length - thumb pixels: track 100, thumb 25, value 60 of 150 gives 75 * 60 /
  // 150 = 30.
  return WSlider2D::divRound((int64_t)(length - thumb) * value, maximum);
}

// The inverse of thumbPos: a thumb edge dragged to 30 in that example gives 60 again. Results
// outside the range are left to setValue to clamp.
int dragValue(int p, int offset, int length, int thumb, int maximum) {
  if (length == thumb) return 0;
  return WSlider2D::divRound((int64_t)(p - offset) * maximum, length - thumb);
}

} // namespace

int WSlider2D::divRound(int64_t a, int64_t b) {
  if (b == 0) return 0;
  if (b < 0) {
    a = -a;
    b = -b;
  }
  // Half the divisor is added to the magnitude, so 7 / 2 gives 4 and -7 / 2 gives -4.
  int64_t q = a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
  return (int)std::clamp<int64_t>(q, INT32_MIN, INT32_MAX);
}

WSlider2D::WSlider2D(WLayout* parentLayout) : Widget(parentLayout) {}

fb::Rect WSlider2D::thumbRect() const {
  int x = thumbPos(width(), thumbSize_.width, value_.x, maximum_.x);
  int y = thumbPos(height(), thumbSize_.height, value_.y, maximum_.y);
  return fb::Rect(x, y, x + thumbSize_.width, y + thumbSize_.height);
}

void WSlider2D::updateThumb() {
  thumbSize_ = fb::Size(thumbLength(width(), page_.x, maximum_.x),
                        thumbLength(height(), page_.y, maximum_.y));
}

void WSlider2D::setValue(int x, int y) {
  x = std::clamp(x, 0, maximum_.x);
  y = std::clamp(y, 0, maximum_.y);
  if (x == value_.x && y == value_.y) return;
  value_ = fb::Point(x, y);
  // Nothing may follow this call, as a listener may delete the slider.
  valueChanged(this);
}

void WSlider2D::setPage(int x, int y) {
  page_ = fb::Point(std::max(x, 1), std::max(y, 1));
  updateThumb();
  repaint();
}

void WSlider2D::setRange(int maxX, int maxY) {
  maximum_ = fb::Point(std::max(maxX, 0), std::max(maxY, 0));
  std::weak_ptr<int> self = lifeToken();
  setPage(page_.x, page_.y);
  // The old value may lie above the new maximum; setValue clamps it and reports only if it moved.
  if (!self.expired()) setValue(value_.x, value_.y);
}

bool WSlider2D::valueChanged(Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this) repaint();
  if (self.expired()) return true;
  return Widget::valueChanged(target);
}

bool WSlider2D::resized(Widget* target) {
  if (target == this) updateThumb();
  return Widget::resized(target);
}

void WSlider2D::draw(fb::WritablePixelBuffer& pb) {
  fb::Rect t = thumbRect();
  const uint32_t grey238[3] = {238, 238, 238}, grey184[3] = {184, 184, 184},
                 grey216[3] = {216, 216, 216};
  // Shrunk by two pixels to leave room for the bevel.
  fb::fillRectGradient(pb, grow(t, -2), dragging_ ? grey184 : grey238,
                       dragging_ ? grey216 : grey184);
  drawBevel(pb, t, dragging_, false);
}

bool WSlider2D::buttonDown(uint8_t button, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this && button == 0) {
    fb::Rect t = thumbRect();
    const fb::Point& p = pointer();
    if (t.contains(p)) {
      // Remembers where the thumb was grabbed, so that it does not jump to the pointer on the
      // first move.
      dragOffset_ = fb::Point(p.x - t.x1, p.y - t.y1);
      dragging_ = true;
      repaint();
    } else {
      // Each axis is judged alone: beside the thumb it moves a page, within the thumb's span it
      // stays. A click diagonally off the thumb moves both.
      int x = value_.x + (p.x >= t.x2 ? page_.x : p.x < t.x1 ? -page_.x : 0);
      int y = value_.y + (p.y >= t.y2 ? page_.y : p.y < t.y1 ? -page_.y : 0);
      setValue(x, y);
    }
    if (self.expired()) return true;
  }
  return Widget::buttonDown(button, target);
}

bool WSlider2D::mouseMove(const fb::Point& position, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this && dragging_) {
    const fb::Point& p = pointer();
    setValue(dragValue(p.x, dragOffset_.x, width(), thumbSize_.width, maximum_.x),
             dragValue(p.y, dragOffset_.y, height(), thumbSize_.height, maximum_.y));
    if (self.expired()) return true;
  }
  return Widget::mouseMove(position, target);
}

bool WSlider2D::buttonUp(uint8_t button, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this && button == 0 && dragging_) {
    dragging_ = false;
    repaint();
    if (self.expired()) return true;
  }
  return Widget::buttonUp(button, target);
}

} // namespace wvw
