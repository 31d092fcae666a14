#pragma once
// wvw::WDiscreteSlider: a one-axis slider with integer steps, tick marks
// at every step and an 11-pixel thumb; the arrow keys of its axis step
// the value. Value, range and dragging are the slider's.

#include "zudadu/uilibs/wvw/WSlider.h"

namespace wvw {

class WDiscreteSlider : public WSlider {
public:
  explicit WDiscreteSlider(bool horizontal, WLayout* parentLayout = nullptr);

  // Where the thumb starts along the axis; 0 with a maximum of 0.
  int thumbOffset() const;

  bool keyEvent(uint32_t keysym, bool down, Widget* target) override;
  bool focusChanged(bool reverse, Widget* target) override;
  bool enabledChanged(Widget* target) override;
  void draw(fb::WritablePixelBuffer& pb) override;
  // (10, 26) horizontal, (26, 10) vertical.
  fb::Size preferredSize() override;
  bool acceptsFocus() override { return isEnabled() && isVisible(); }

private:
  fb::Size drawnThumb_;
};

} // namespace wvw
