#pragma once
// wvw::WTooltip: a small pop-up showing a wrapped rich text on the help
// background with a thin frame, placed next to a point of an anchor widget
// and kept on the screen. Its user decides when to show it; it opens and
// closes itself through the anchor's root. Main thread only.

#include "zudadu/uilibs/wvw/WLayout.h"
#include "zudadu/uilibs/wvw/WRichText.h"

namespace wvw {

class WTooltip : public WLayout {
public:
  WTooltip(uint32_t maxWidth, plat::Markup::LinkCallback* linkCallback);
  // Takes the tooltip down when it is shown.
  ~WTooltip() override;

  // Plain text, shown literally.
  void setText(const char* text);
  void setMarkup(const char* markup);
  void setMaxWidth(uint32_t maxWidth);
  // Sizes the text for the maximum width, then the tooltip around it.
  virtual void relayout();
  // Shows the tooltip at a point of the anchor (its coordinates), moved to
  // the other side of the anchor's origin where it would leave the screen.
  void showAt(const fb::Point& point, Widget* anchor);
  void hide();

  WRichText& textWidget() { return text_; }
  void draw(fb::WritablePixelBuffer& pb) override;

private:
  uint32_t maxWidth_;
  WColours colours_;
  WRichText text_;
  WRoot* root_ = nullptr;
};

} // namespace wvw
