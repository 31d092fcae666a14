#pragma once
// wvw::WTab: one tab of a WTabSheets strip - a bevel button with a
// centred text label and a selected state. The selected tab is drawn one
// pixel higher and opens into its sheet; it does not take the focus.
// Reports what a button reports (activated on a click, Space or Return).

#include "zudadu/uilibs/wvw/WBevelButton.h"
#include "zudadu/uilibs/wvw/WLabel.h"

namespace wvw {

class WTab : public WBevelButton {
public:
  explicit WTab(const char* title, WLayout* parentLayout = nullptr);
  ~WTab() override;

  // Repaints when it changes.
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  WLabel& label() { return label_; }

  bool resized(Widget* target) override;
  void draw(fb::WritablePixelBuffer& pb) override;
  fb::Rect opaqueRect() const override;
  // The label's preferred size + (6, 10).
  fb::Size preferredSize() override;
  // Only when enabled, visible and not selected.
  bool acceptsFocus() override;

private:
  WLabel label_;
  bool selected_ = false;
};

} // namespace wvw
