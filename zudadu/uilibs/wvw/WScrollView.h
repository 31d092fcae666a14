#pragma once
// wvw::WScrollView: shows one content widget (borrowed) through a
// viewport, with a horizontal and a vertical scroll bar only when the
// content does not fit. The wheel scrolls vertically by three steps; a
// rectangle a widget inside asks to see (ensureVisible) is scrolled into
// view, as is a widget inside the content that takes the keyboard
// focus. With a focus ring the viewport keeps ringWidth pixels free round
// it, where a dotted focus frame goes while a selectable text shown as the
// content has the keyboard focus (round the part of it in view).

#include "zudadu/uilibs/wvw/WScrollbar.h"

namespace wvw {

class WScrollView : public WLayout {
public:
  explicit WScrollView(int step, WLayout* parentLayout = nullptr);
  ~WScrollView() override;

  // Replaces the content (the old one is removed, not deleted) and lays out.
  void setContent(Widget* content);
  Widget* content() const { return content_; }
  WLayout& viewport() { return viewport_; }
  WScrollbar& horizontalBar() { return hbar_; }
  WScrollbar& verticalBar() { return vbar_; }
  // Places the bars, the viewport and the content for the current sizes.
  void relayout();
  static constexpr int ringWidth = 3;
  void setFocusRing(bool ring);
  // Whether the view draws the focus of w, its content, round the viewport.
  bool framesFocusOf(const Widget* w) const { return ring_ && w && w == content_; }

  void setParent(WParent* parent, WInputHandler* parentHandler,
                 WMouseInputHandler* parentMouseHandler) override;
  bool valueChanged(Widget* target) override;
  bool resized(Widget* target) override;
  bool buttonDown(uint8_t button, Widget* target) override;
  void ensureVisible(Widget* child, const fb::Rect& rect) override;
  bool focusChanged(bool reverse, Widget* target) override;
  void draw(fb::WritablePixelBuffer& pb) override;

private:
  void placeContent();
  // Whether w lies inside the viewport (the content or below it).
  bool holds(const Widget* w) const;
  bool ring_ = false;

  Widget* content_ = nullptr;
  WLayout viewport_;
  WScrollbar hbar_;
  WScrollbar vbar_;
};

} // namespace wvw
