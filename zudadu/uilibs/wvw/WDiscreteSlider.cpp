#include "zudadu/uilibs/wvw/WDiscreteSlider.h"

#include "zudadu/base/fb/Draw.h"

#include <algorithm>

namespace wvw {

namespace {
constexpr int thumbLength = 11;
}

WDiscreteSlider::WDiscreteSlider(bool horizontal, WLayout* parentLayout)
    : WSlider(horizontal, parentLayout) {
  setAxisRange(1);
}

fb::Size WDiscreteSlider::preferredSize() {
  return horizontal_ ? fb::Size(10, 26) : fb::Size(26, 10);
}

int WDiscreteSlider::thumbOffset() const {
  int length = horizontal_ ? width() : height();
  int maximum = axisMaximum();
  // A range of one value (maximum 0) keeps the thumb at the start.
  if (maximum <= 0) return 0;
  return divRound((int64_t)(length - thumbLength) * axisValue(), maximum);
}

bool WDiscreteSlider::keyEvent(uint32_t keysym, bool down, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (routeKeyEvent(keysym, down, target) || self.expired()) return true;
  if (target == this && down) {
    int step = 0;
    if (horizontal_ && keysym == keys::left) step = -1;
    if (horizontal_ && keysym == keys::right) step = 1;
    if (!horizontal_ && keysym == keys::up) step = -1;
    if (!horizontal_ && keysym == keys::down) step = 1;
    if (step) {
      setAxisValue(axisValue() + step);
      return true;
    }
  }
  return defaultKeyEvent(keysym, down, target);
}

bool WDiscreteSlider::focusChanged(bool reverse, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this) repaint();
  if (self.expired()) return true;
  return WSlider::focusChanged(reverse, target);
}

bool WDiscreteSlider::enabledChanged(Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this) repaint();
  if (self.expired()) return true;
  return WSlider::enabledChanged(target);
}

void WDiscreteSlider::draw(fb::WritablePixelBuffer& pb) {
  const WColours& c = colours();
  int length = horizontal_ ? width() : height();
  int across = horizontal_ ? height() : width();
  int t = std::min(across, 20);
  // Rectangles are built along (a) and across (b) the axis.
  auto rect = [&](int a1, int b1, int a2, int b2) {
    return horizontal_ ? fb::Rect(a1, b1, a2, b2) : fb::Rect(b1, a1, b2, a2);
  };
  int trackAt = (t - 6) / 2;
  fb::Rect track = rect(0, trackAt, length, trackAt + 6);
  if (isEnabled()) fb::fillRect(pb, grow(track, -1), pixel(pb, c.contentBg));
  drawBevel(pb, track, true, false);

  uint32_t tick = pixel(pb, c.bevelDark);
  int maximum = axisMaximum();
  for (int step = 0; step <= std::max(maximum, 0); step++) {
    int pos = maximum > 0 ? divRound((int64_t)(length - thumbLength) * step, maximum) : 0;
    int middle = pos + thumbLength / 2;
    fb::fillRect(pb, rect(middle, t + 2, middle + 1, t + 8), tick);
  }

  int at = thumbOffset();
  fb::Rect thumb = rect(at, 0, at + thumbLength, t);
  drawnThumb_ = fb::Size(thumb.width(), thumb.height());
  const uint32_t g184[3] = {184, 184, 184}, g216[3] = {216, 216, 216}, g238[3] = {238, 238, 238};
  if (!isEnabled())
    fb::fillRectGradient(pb, thumb, g216, g216);
  else if (dragging_)
    fb::fillRectGradient(pb, thumb, g184, g216);
  else
    fb::fillRectGradient(pb, thumb, g238, g184);
  drawBevel(pb, thumb, !dragging_, false);
  if (hasFocus()) fb::drawRoundRect(pb, grow(thumb, 1), 3, pixel(pb, c.frame));
}

} // namespace wvw
