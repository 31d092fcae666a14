#pragma once
// wvw::WSlider: the one-axis slider - a WSlider2D with only its
// horizontal or its vertical axis in use (the other keeps maximum 0).

#include "zudadu/uilibs/wvw/WSlider2D.h"

namespace wvw {

class WSlider : public WSlider2D {
public:
  explicit WSlider(bool horizontal, WLayout* parentLayout = nullptr);

  bool isHorizontal() const { return horizontal_; }
  // The value, maximum and page on the slider's axis.
  int axisValue() const { return horizontal_ ? value_.x : value_.y; }
  int axisMaximum() const { return horizontal_ ? maximum_.x : maximum_.y; }
  int axisPage() const { return horizontal_ ? page_.x : page_.y; }
  void setAxisValue(int v) { horizontal_ ? setValue(v, 0) : setValue(0, v); }
  void setAxisRange(int maximum) { horizontal_ ? setRange(maximum, 0) : setRange(0, maximum); }
  void setAxisPage(int page) { horizontal_ ? setPage(page, 1) : setPage(1, page); }

protected:
  bool horizontal_;
};

} // namespace wvw
