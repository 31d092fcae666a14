#pragma once
// muimisc::ProgressBarWvw: the progress bar drawn by the element itself on
// a wvw::WCustom: the filled part in the fill colour, then the track in
// the track colour (colour names as plat::getColor reads them; an unknown
// one draws black). The widget never takes the focus and ignores keys and
// the pointer; a resize repaints it whole.

#include "zudadu/libs/muimisc/ProgressBar.h"
#include "zudadu/uilibs/wvw/WCustom.h"
#include "zudadu/uilibs/wvw/WInputHandler.h"

namespace muimisc {

class ProgressBarWvw : public ProgressBar,
                       public wvw::WCustom::Callback,
                       public wvw::WInputHandler {
public:
  // The factory hook's function (progressBarFactory): a new bar, not yet
  // added to parent.
  static ProgressBar* factory(mui::MuContainer* parent, const char* name);

  // The widget's drag host is the window of the dialog the parent lives
  // in, when that dialog has one.
  ProgressBarWvw(mui::MuContainer* parent, const char* name);
  ~ProgressBarWvw() override;

  // ---- wvw::WCustom::Callback.
  void draw(wvw::WCustom* widget, fb::WritablePixelBuffer& pb) override;
  bool acceptsFocus(wvw::WCustom* widget) override;

  // ---- wvw::WInputHandler (of the own widget): a resize repaints the
  // bar; everything else is passed on.
  bool resized(wvw::Widget* target) override;

  wvw::WCustom& widget() { return widget_; }

private:
  wvw::WCustom widget_;
};

} // namespace muimisc
