#pragma once
// wvw::WLabelWidget: a text label and one other widget side by side in a
// row, sharing the width by simple rules: a rule > 0 is a fixed width, 0
// the part's preferred width, < 0 a weight of the width left over (a part
// at its preferred width that would leave a weighted part less than that
// part's own preferred width is narrowed instead). The
// governing part (the label unless childGoverns) comes first. The label is
// owned; a child given to setChild stays its giver's.

#include "zudadu/uilibs/wvw/WLabel.h"
#include "zudadu/uilibs/wvw/WLayout.h"

namespace wvw {

class WLabelWidget : public WLayout {
public:
  WLabelWidget(const char* labelText, int32_t labelWidth, int32_t childWidth);
  ~WLabelWidget() override;

  virtual void setChildGoverns(bool governs);
  // Removes the previous child (not deleted) and appends the new one.
  virtual void setChild(Widget* child);
  virtual void setLabelText(const char* text);
  virtual void setWidths(int32_t labelWidth, int32_t childWidth);
  void setSpacing(int32_t spacing);
  // 0 top, 1 centre, 2 bottom; checked at the next layout.
  void setVerticalAlignment(uint32_t alignment) { verticalAlignment_ = alignment; }

  WLabel& label() { return label_; }
  Widget* child() const { return child_; }

  void setTooltip(const char* text) override;
  bool resized(Widget* target) override;
  bool enabledChanged(Widget* target) override;
  fb::Size preferredSize() override;
  int preferredWidth() override;
  int preferredHeight(int width) override;

protected:
  bool hasLabelText() const { return label_.text() && *label_.text(); }

private:
  // A part's preferred width on one line (the label's with its margins).
  int naturalWidth(Widget* part);
  // The label's and the child's rectangles for a size.
  void computeRects(int w, int h, fb::Rect& labelRect, fb::Rect& childRect);
  void layoutRow();

  WLabel label_;
  Widget* child_ = nullptr;
  bool childGoverns_ = false;
  int32_t labelWidth_;
  int32_t childWidth_;
  int32_t spacing_ = 4;
  uint32_t verticalAlignment_ = 1;
};

} // namespace wvw
