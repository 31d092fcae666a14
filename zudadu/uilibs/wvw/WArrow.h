#pragma once
// wvw::WArrow: a filled triangle pointing left, right, up or down, drawn
// in the largest centred square shrunk by the inset.

#include "zudadu/uilibs/wvw/Widget.h"

namespace wvw {

class WArrow : public Widget {
public:
  enum Direction : int { left = 0, right = 1, up = 2, down = 3 };

  explicit WArrow(int direction, WLayout* parentLayout = nullptr);

  // Pixels left free on each side of the square; 2 by default.
  virtual void setInset(int inset);
  int direction() const { return direction_; }

  bool enabledChanged(Widget* target) override;
  void draw(fb::WritablePixelBuffer& pb) override;
  fb::Size preferredSize() override { return fb::Size(4, 4); }
  bool acceptsFocus() override { return false; }

private:
  int direction_;
  int inset_ = 2;
};

} // namespace wvw
