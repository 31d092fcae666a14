#pragma once
// mui::MuSplitterWvw: the splitter element drawn with the widget library.
// Its widget is a custom layout holding the panes' widgets; it paints the
// gaps between the panes ("disabledText", or with thinDividers 2 a
// "contentBg" gap with one "disabledText" line down its middle) and takes
// the pointer in the gaps for the element's divider drags.

#include "zudadu/uilibs/mui/MuSplitter.h"
#include "zudadu/uilibs/wvw/WCustom.h"
#include "zudadu/uilibs/wvw/WInputHandler.h"

namespace mui {

class MuSplitterWvw : public MuSplitter,
                      public wvw::WInputHandler,
                      public wvw::WCustom::Callback {
public:
  // The factory hook's function (muSplitterFactory): a new splitter, not
  // yet added to parent.
  static MuSplitter* factory(MuContainer* parent, const char* name, bool vertical,
                             uint32_t thinDividers, bool keepSizes);

  MuSplitterWvw(MuContainer* parent, const char* name, bool vertical, uint32_t thinDividers,
                bool keepSizes);
  ~MuSplitterWvw() override;

  // The child's widget (when it has one) goes into the custom layout
  // first, then the element's operation.
  void addChild(std::unique_ptr<MuElement> child) override;
  // The child's widget leaves the custom layout first.
  void removeChild(MuElement* child) override;
  void deleteChildren() override;
  // The widget's size, then one arrangement.
  void resize(const fb::Size& size) override;
  // The layout widget keeps the pointer while the button is held: nothing
  // more to do on screen.
  void dragStarted(int size) override;
  void dragEnded() override;

  // ---- wvw::WCustom::Callback: the gaps, then the panes.
  void draw(wvw::WCustom* widget, fb::WritablePixelBuffer& pb) override;
  // ---- wvw::WInputHandler: the own widget resized from outside arranges
  // the panes; never handled.
  bool resized(wvw::Widget* target) override;

  wvw::WCustom& widget() { return widget_; }

private:
  wvw::WCustom widget_;
  bool resizing_ = false;
};

} // namespace mui
