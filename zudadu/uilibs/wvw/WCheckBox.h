#pragma once
// wvw::WCheckBox: a square or round check box with the states off, on and
// indeterminate. A click or Space toggles it (indeterminate turns on),
// reporting valueChanged before activated. Styles: "WCheck_check" (a tick
// in a square), "WCheck_dot" (a dot in a circle), or any other name for
// the images "off-<name>", "on-<name>" and "ind-<name>" (drawn at half
// strength while disabled). With the keyboard focus the built-in box gets an
// outline in the frame colour, a picture a dark double outline round its edge.

#include "zudadu/base/zududi/NamedImagePixelBuffer.h"
#include "zudadu/uilibs/wvw/WButton.h"

namespace wvw {

class WCheckBox : public WButton {
public:
  enum State : int { off = 0, on = 1, indeterminate = 2 };

  WCheckBox(const char* style, int state, WLayout* parentLayout = nullptr);

  // Setters do nothing (and notify nothing) when the state is unchanged.
  void setChecked(bool checked);
  void setIndeterminate();
  int state() const { return state_; }

  bool activated(Widget* target) override;
  bool focusChanged(bool reverse, Widget* target) override;
  void draw(fb::WritablePixelBuffer& pb) override;
  // 16 x 16, or the size of the off image.
  fb::Size preferredSize() override { return size_; }

private:
  void setState(int state);

  int state_;
  const uint8_t* mark_ = nullptr;
  bool round_ = false;
  zududi::NamedImageRef offImage_, onImage_, indImage_;
  fb::Size size_{16, 16};
};

} // namespace wvw
