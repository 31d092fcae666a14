#pragma once
// wvw::WBgLayout: a layout that paints a plain background behind its
// children and, on request, a line along its top edge, a line along its
// bottom edge and a two-pixel sunken border around the whole area. Places
// nothing itself: its owner positions the children (inside borderSize()
// from each edge when the border is on). Children are borrowed.

#include "zudadu/base/plat/Colours.h"
#include "zudadu/uilibs/wvw/WLayout.h"

namespace wvw {

class WBgLayout : public WLayout {
public:
  explicit WBgLayout(WLayout* parentLayout = nullptr, bool routesPointer = true);
  ~WBgLayout() override;

  // Each setter repaints, and does nothing when the value is unchanged.
  void setBorder(bool border);
  // A line in bevelDark along the top row.
  void setTopLine(bool line);
  // A line in the frame colour along the bottom row.
  void setBottomLine(bool line);
  void setHasBackground(bool has);
  void setBackground(const plat::Colour& colour);

  bool border() const { return border_; }
  bool topLine() const { return topLine_; }
  bool bottomLine() const { return bottomLine_; }
  bool hasBackground() const { return hasBackground_; }
  const plat::Colour& background() const { return background_; }
  // The room the border takes at each edge: (2, 2) with the border, else
  // (0, 0).
  fb::Size borderSize() const { return border_ ? fb::Size(2, 2) : fb::Size(0, 0); }

  // Background (inside the border), children, top line, bottom line,
  // then the border: bevelDark outside, bevelLight one pixel in.
  void draw(fb::WritablePixelBuffer& pb) override;
  // Its background colour while it has one.
  bool fillsBackground(plat::Colour* colour) const override;

private:
  bool border_ = false;
  bool topLine_ = false;
  bool bottomLine_ = false;
  bool hasBackground_ = false;
  plat::Colour background_;
};

} // namespace wvw
