#pragma once
// wvw::WScrollbar: a decrement arrow button, a one-axis slider as track
// and thumb, and an increment arrow button; an arrow held down repeats
// its step, faster and faster. Reports the slider's valueChanged (with the
// slider as target) to its parents. Never takes the focus.

#include "zudadu/base/plat/Timer.h"
#include "zudadu/uilibs/wvw/WIconButton.h"
#include "zudadu/uilibs/wvw/WSlider.h"

namespace wvw {

class WScrollbar : public WLayout {
public:
  // step: the distance of one arrow step in value units.
  WScrollbar(bool horizontal, int step, WLayout* parentLayout = nullptr);
  ~WScrollbar() override;

  // On the bar's axis.
  int value() const { return slider_.axisValue(); }
  int maximum() const { return slider_.axisMaximum(); }
  void setValue(int v) { slider_.setAxisValue(v); }
  void setRange(int maximum) { slider_.setAxisRange(maximum); }
  void setPage(int page) { slider_.setAxisPage(page); }
  int step() const { return step_; }

  WSlider& slider() { return slider_; }
  WIconButton& decrement() { return decrement_; }
  WIconButton& increment() { return increment_; }
  // The repeat timer (its period is the current repeat interval).
  const plat::Timer& repeatTimer() const { return repeatTimer_; }

  bool activated(Widget* target) override;
  bool valueChanged(Widget* target) override;
  bool resized(Widget* target) override;
  void draw(fb::WritablePixelBuffer& pb) override;
  bool acceptsFocus() override { return false; }

private:
  class Repeat : public plat::Timer::Callback {
  public:
    explicit Repeat(WScrollbar& bar) : bar_(bar) {}
    bool timerExpired(plat::Timer* timer) override;

  private:
    WScrollbar& bar_;
  };

  void placeParts();

  WSlider slider_;
  int step_;
  WIconButton decrement_;
  WIconButton increment_;
  Repeat repeat_;
  plat::Timer repeatTimer_;
};

} // namespace wvw
