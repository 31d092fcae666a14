#pragma once
// mui::WDialogBorder: the frame of a framed dialog window. It holds the
// dialog's content canvas as its only child at (0, 0), always at its own
// full size, and draws an outline `thickness` pixels wide in the style's
// frame colour over the content's outermost pixels. The canvas is not
// owned. Main thread only.

#include "zudadu/uilibs/wvw/WLayout.h"

#include <cstdint>

namespace mui {

class WDialogBorder : public wvw::WLayout {
public:
  // A layout that routes the pointer, with content as its child.
  explicit WDialogBorder(wvw::Widget* content);
  ~WDialogBorder() override;

  // Own size changes carry the content along, then the usual routing.
  bool resized(wvw::Widget* target) override;
  // The children, then the outline.
  void draw(fb::WritablePixelBuffer& pb) override;

  wvw::Widget* content() const { return content_; }
  uint32_t thickness() const { return thickness_; }

private:
  wvw::Widget* content_;
  uint32_t thickness_ = 1;
};

} // namespace mui
