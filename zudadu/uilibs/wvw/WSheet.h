#pragma once
// wvw::WSheet: one page of a WTabSheets - a framed page holding the
// owner's content widget (borrowed) inside a margin, its top edge opened
// under its tab. Reports nothing of its own.

#include "zudadu/uilibs/wvw/WLayout.h"

namespace wvw {

class WSheet : public WLayout {
public:
  explicit WSheet(Widget* content, WLayout* parentLayout = nullptr);
  ~WSheet() override;

  Widget* content() const { return content_; }
  // The tab's rectangle in the strip and the strip's scroll offset, kept
  // by the tab sheets for drawing the opening.
  void setTabPlace(const fb::Rect& tabRect, int stripOffset);
  const fb::Rect& tabRect() const { return tabRect_; }
  int stripOffset() const { return stripOffset_; }
  // Used at the next layout of the sheet.
  void setMargin(int margin) { margin_ = margin; }
  int margin() const { return margin_; }

  bool resized(Widget* target) override;
  void draw(fb::WritablePixelBuffer& pb) override;
  // The content's preferred size + 2 x margin.
  fb::Size preferredSize() override;

private:
  Widget* content_;
  fb::Rect tabRect_;
  int32_t stripOffset_ = 0;
  int32_t margin_ = 10;
};

} // namespace wvw
