/*
 * Puts a slider between two square arrow buttons and turns arrow activity into slider values. An
 * activated arrow moves the value one step, and the timer goes on stepping while an arrow stays
 * pressed. The value itself lives in the slider, which clamps it and reports the change.
 */
#include "zudadu/uilibs/wvw/WScrollbar.h"

#include "zudadu/base/fb/Draw.h"

namespace wvw {

namespace {

const uint8_t leftBits[8] = {0x04, 0x0C, 0x1C, 0x3C, 0x3C, 0x1C, 0x0C, 0x04};
const uint8_t rightBits[8] = {0x20, 0x30, 0x38, 0x3C, 0x3C, 0x38, 0x30, 0x20};
const uint8_t upBits[8] = {0x00, 0x00, 0x18, 0x3C, 0x7E, 0xFF, 0x00, 0x00};
const uint8_t downBits[8] = {0x00, 0x00, 0xFF, 0x7E, 0x3C, 0x18, 0x00, 0x00};

constexpr int firstRepeatMs = 300;
constexpr int fastestRepeatMs = 100;

} // namespace

WScrollbar::WScrollbar(bool horizontal, int step, WLayout* parentLayout)
    : WLayout(parentLayout, true), slider_(horizontal), step_(step),
      decrement_(horizontal ? leftBits : upBits, fb::Size(8, 8)),
      increment_(horizontal ? rightBits : downBits, fb::Size(8, 8)), repeat_(*this),
      repeatTimer_(&repeat_) {
  addChild(&decrement_);
  addChild(&slider_);
  addChild(&increment_);
}

WScrollbar::~WScrollbar() {
  // Cancelled first, since the timer's callback uses the buttons and the slider.
  repeatTimer_.cancel();
  removeChild(&increment_);
  removeChild(&slider_);
  removeChild(&decrement_);
}

void WScrollbar::placeParts() {
  // The bar's thickness is the side of both buttons: a vertical bar of 16 x 100 has its slider
  // from 16 to 84.
  int s = slider_.isHorizontal() ? height() : width();
  setChildRect(&decrement_, fb::Rect(0, 0, s, s));
  if (slider_.isHorizontal())
    setChildRect(&slider_, fb::Rect(s, 0, width() - s, s));
  else
    setChildRect(&slider_, fb::Rect(0, s, s, height() - s));
  setChildRect(&increment_, fb::Rect(width() - s, height() - s, width(), height()));
}

bool WScrollbar::resized(Widget* target) {
  if (target == this) placeParts();
  return WLayout::resized(target);
}

bool WScrollbar::activated(Widget* target) {
  if (target == &increment_) {
    setValue(value() + step_);
    return true;
  }
  if (target == &decrement_) {
    setValue(value() - step_);
    return true;
  }
  return WLayout::activated(target);
}

bool WScrollbar::valueChanged(Widget* target) {
  if (target == &increment_ || target == &decrement_) {
    // Started without looking at the button's state; timerExpired checks that an arrow is still
    // pressed. The report stops here, so parents hear only of the slider.
    repeatTimer_.start(firstRepeatMs);
    return true;
  }
  return WLayout::valueChanged(target);
}

bool WScrollbar::Repeat::timerExpired(plat::Timer* timer) {
  bool up = bar_.increment_.isPressed(), down = bar_.decrement_.isPressed();
  if (!up && !down) return false;
  // With both arrows pressed the steps cancel out.
  int v = bar_.value() + (up ? bar_.step_ : 0) - (down ? bar_.step_ : 0);
  int current = timer->period();
  // Each interval is four fifths of the last, down to the fastest: 300, 240, 192, 153, 122, then
  // 100 ms.
  int next = 4 * current >= 500 ? current * 4 / 5 : fastestRepeatMs;
  // Restarted before the step: the step may lead to the bar's destruction.
  timer->start(next);
  bar_.setValue(v);
  return false;
}

void WScrollbar::draw(fb::WritablePixelBuffer& pb) {
  // This grey is the visible track, as the slider paints only its thumb.
  fillBackground(pb, fb::Rect(0, 0, width(), height()),
                 pixel(pb, fixedColour(FixedColour::midGrey)));
  WLayout::draw(pb);
}

} // namespace wvw
