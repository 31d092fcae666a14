#include "zudadu/uilibs/mui/MuSliderWvw.h"

#include "zudadu/uilibs/mui/MuCommonWvw.h"

#include <algorithm>
#include <cstdint>

namespace mui {

MuSlider* MuSliderWvw::factory(MuContainer* parent, const char* name, uint32_t style) {
  return new MuSliderWvw(parent, name, style);
}

MuSliderWvw::MuSliderWvw(MuContainer* parent, const char* name, uint32_t style)
    : MuSlider(parent, name, style), widget_(style != inverted) {
  widget_.setInputHandler(this);
  setCommon(std::make_unique<MuCommonWvw>(this, &widget_));
}

MuSliderWvw::~MuSliderWvw() { widget_.setInputHandler(nullptr); }

void MuSliderWvw::setValue(int v) {
  // Clamped to the range first and worked out in 64 bits: any int (an
  // automation "click" passes what it is given) lands on a slider
  // position, the nearest end for one outside the range.
  int64_t lo = minimum_, hi = lo + widget_.axisMaximum();
  int64_t value = std::clamp<int64_t>(v, lo, std::max(lo, hi));
  // The inverted value range + 2 x minimum - value, less the minimum.
  int64_t position = isInverted() ? hi - value : value - lo;
  quiet_ = true;
  widget_.setAxisValue((int)position);
  quiet_ = false;
}

int MuSliderWvw::value() {
  int64_t lo = minimum_, hi = lo + widget_.axisMaximum(), v = lo + widget_.axisValue();
  return (int)(isInverted() ? hi + lo - v : v);
}

void MuSliderWvw::setRange(int minimum, int maximum) {
  minimum_ = minimum;
  quiet_ = true;
  widget_.setAxisRange(maximum - minimum);
  quiet_ = false;
}

int MuSliderWvw::minimum() { return minimum_; }

int MuSliderWvw::maximum() { return minimum_ + widget_.axisMaximum(); }

bool MuSliderWvw::valueChanged(wvw::Widget* target) {
  if (target != &widget_) return false;
  if (!quiet_) notify(this, evChanged);
  return true;
}

} // namespace mui
