/*
 * Joins the ProgressBar element to a WCustom widget through a MuCommonWvw bridge. The widget calls
 * back into draw for its pixels, while the value, rectangles and colour names stay in the base
 * class.
 */
#include "zudadu/libs/muimisc/ProgressBarWvw.h"

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/plat/Colours.h"
#include "zudadu/uilibs/mui/MuCommonWvw.h"

#include <memory>

namespace muimisc {

ProgressBar* ProgressBarWvw::factory(mui::MuContainer* parent, const char* name) {
  return new ProgressBarWvw(parent, name);
}

ProgressBarWvw::ProgressBarWvw(mui::MuContainer* parent, const char* name)
    : ProgressBar(parent, name),
      widget_(this, false) {
  widget_.setInputHandler(this);
  setCommon(std::make_unique<mui::MuCommonWvw>(this, &widget_));
}

ProgressBarWvw::~ProgressBarWvw() {
  // The bridge refers to the widget: it goes first.
  setCommon(nullptr);
  // Detached while this object is still whole; widget_ itself is destroyed only after this body.
  widget_.setInputHandler(nullptr);
}

void ProgressBarWvw::draw(wvw::WCustom*, fb::WritablePixelBuffer& pb) {
  const plat::Colour black;
  // The qualified fb::fillRect paints; the bare fillRect() is the bar's own filled part.
  fb::fillRect(pb, fillRect(), wvw::Widget::pixel(pb, plat::getColor(fillColour(), black)));
  fb::fillRect(pb, trackRect(), wvw::Widget::pixel(pb, plat::getColor(trackColour(), black)));
}

bool ProgressBarWvw::acceptsFocus(wvw::WCustom*) { return false; }

bool ProgressBarWvw::resized(wvw::Widget* target) {
  if (target == &widget_) widget_.repaint();
  return false;
}

} // namespace muimisc
