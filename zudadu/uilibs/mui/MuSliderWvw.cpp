#include "zudadu/uilibs/mui/MuSliderWvw.h"

#include "zudadu/uilibs/mui/MuCommonWvw.h"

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
  if (isInverted()) v = widget_.axisMaximum() + 2 * minimum_ - v;
  quiet_ = true;
  widget_.setAxisValue(v - minimum_);
  quiet_ = false;
}

int MuSliderWvw::value() {
  int v = minimum_ + widget_.axisValue();
  return isInverted() ? widget_.axisMaximum() + 2 * minimum_ - v : v;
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
