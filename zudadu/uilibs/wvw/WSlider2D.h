#pragma once
// wvw::WSlider2D: a thumb moving over a track in two dimensions. Each axis
// has a value between 0 and its maximum and a page that sets the thumb's
// length. The thumb is dragged with the first button; a click beside it
// moves one page. Reports valueChanged; draws only the thumb (the owner
// paints the track).

#include "zudadu/uilibs/wvw/Widget.h"

namespace wvw {

class WSlider2D : public Widget {
public:
  explicit WSlider2D(WLayout* parentLayout = nullptr);

  // Clamped to 0..maximum; valueChanged only on a change.
  void setValue(int x, int y);
  // At least 1 on each axis.
  void setPage(int x, int y);
  // At least 0 on each axis; re-clamps the value.
  void setRange(int maxX, int maxY);

  const fb::Point& value() const { return value_; }
  const fb::Point& maximum() const { return maximum_; }
  const fb::Point& page() const { return page_; }
  const fb::Size& thumbSize() const { return thumbSize_; }
  fb::Rect thumbRect() const;
  bool isDragging() const { return dragging_; }

  bool valueChanged(Widget* target) override;
  bool resized(Widget* target) override;
  void draw(fb::WritablePixelBuffer& pb) override;
  fb::Size preferredSize() override { return fb::Size(1, 1); }
  bool acceptsFocus() override { return false; }
  bool mouseMove(const fb::Point& position, Widget* target) override;
  bool buttonDown(uint8_t button, Widget* target) override;
  bool buttonUp(uint8_t button, Widget* target) override;

  // a / b rounded to the nearest integer, halves away from zero.
  static int divRound(int64_t a, int64_t b);

protected:
  void updateThumb();

  fb::Point maximum_;
  fb::Point value_;
  fb::Point page_{1, 1};
  fb::Size thumbSize_{8, 8};
  fb::Point dragOffset_;
  bool dragging_ = false;
};

} // namespace wvw
