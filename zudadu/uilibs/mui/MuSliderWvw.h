#pragma once
// mui::MuSliderWvw: the slider element drawn with the widget library. The
// widget's position runs from 0 to maximum - minimum; the flavour keeps the
// minimum. An inverted slider (kind 1) stands upright and reports its
// largest value at the top. Moving the thumb notifies evChanged; setting
// the value from the program does not.

#include "zudadu/uilibs/mui/MuSlider.h"
#include "zudadu/uilibs/wvw/WInputHandler.h"
#include "zudadu/uilibs/wvw/WSlider.h"

namespace mui {

class MuSliderWvw : public MuSlider, public wvw::WInputHandler {
public:
  // The factory hook's function (muSliderFactory): a new slider, not yet
  // added to parent.
  static MuSlider* factory(MuContainer* parent, const char* name, uint32_t style);

  MuSliderWvw(MuContainer* parent, const char* name, uint32_t style);
  ~MuSliderWvw() override;

  // Clamped to the range by the widget.
  void setValue(int value) override;
  int value() override;
  void setRange(int minimum, int maximum) override;
  int minimum() override;
  int maximum() override;

  // ---- wvw::WInputHandler: the thumb moved.
  bool valueChanged(wvw::Widget* target) override;

  wvw::WSlider& widget() { return widget_; }

private:
  bool isInverted() const { return sliderStyle() == inverted; }

  wvw::WSlider widget_;
  int32_t minimum_ = 0;
  bool quiet_ = false;
};

} // namespace mui
