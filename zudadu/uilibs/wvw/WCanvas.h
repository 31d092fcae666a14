#pragma once
// wvw::WCanvas: a layout that paints its style's background behind its
// children (the content of dialog windows).

#include "zudadu/uilibs/wvw/WLayout.h"

namespace wvw {

class WCanvas : public WLayout {
public:
  explicit WCanvas(WLayout* parentLayout = nullptr, bool routesPointer = true);
  void draw(fb::WritablePixelBuffer& pb) override;
  fb::Rect opaqueRect() const override;
  // Its style's background.
  bool fillsBackground(plat::Colour* colour) const override;
};

} // namespace wvw
