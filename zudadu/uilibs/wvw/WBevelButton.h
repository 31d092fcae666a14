#pragma once
// wvw::WBevelButton: a button with a drawn face - a vertical gradient in a
// rounded double frame, a focus frame - and one child widget placed 3
// pixels inside. The child is borrowed unless a subclass embeds it.

#include "zudadu/uilibs/wvw/WButton.h"

namespace wvw {

class WBevelButton : public WButton {
public:
  explicit WBevelButton(WLayout* parentLayout = nullptr);

  // Replaces the child (the old one is removed, not deleted).
  virtual void setChild(Widget* child);
  Widget* child() const { return child_; }

  bool focusChanged(bool reverse, Widget* target) override;
  bool valueChanged(Widget* target) override;
  bool resized(Widget* target) override;
  void draw(fb::WritablePixelBuffer& pb) override;
  // The face inside the bevel.
  fb::Rect opaqueRect() const override;
  // The child's preferred size + 6 each way; 6 x 6 without a child.
  fb::Size preferredSize() override;

private:
  fb::Rect childArea() const { return fb::Rect(3, 3, width() - 3, height() - 3); }

  Widget* child_ = nullptr;
};

} // namespace wvw
