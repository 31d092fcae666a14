#pragma once
// mui::MuScrollWvw: the scroll element drawn with the widget library. Its
// widget is a background layout (with a sunken two-pixel border when the
// element is framed) holding a scroll view whose content is the child's
// widget. The element's fitting decides the child's size; the scroll view
// shows a 16-pixel bar on each axis the child overflows.

#include "zudadu/uilibs/mui/MuScroll.h"
#include "zudadu/uilibs/wvw/WBgLayout.h"
#include "zudadu/uilibs/wvw/WInputHandler.h"
#include "zudadu/uilibs/wvw/WScrollView.h"

namespace mui {

class MuScrollWvw : public MuScroll, public wvw::WInputHandler {
public:
  // The factory hook's function (muScrollFactory): a new scroll area, not
  // yet added to parent.
  static MuScroll* factory(MuContainer* parent, const char* name, uint32_t style);

  MuScrollWvw(MuContainer* parent, const char* name, uint32_t style);
  ~MuScrollWvw() override;

  // The held child's widget leaves the scroll view first; the new child's
  // becomes its content; then the child is sized.
  void addChild(std::unique_ptr<MuElement> child) override;
  void removeChild(MuElement* child) override;
  void deleteChildren() override;
  // The scroll view fills the area inside the border; the child gets the
  // size the fitting gives for it.
  void layoutChildren() override;
  // The widget's size, then one arrangement.
  void resize(const fb::Size& size) override;
  // The background becomes the style's background colour by name
  // ((216, 216, 216) when none or unknown); repaints.
  void styleChanged() override;

  // ---- Scroll slots: the bars' values; the border; 16-pixel bars.
  fb::Point scrollPosition() override;
  void scrollTo(const fb::Point& position) override;
  fb::Size frameInsets() override;
  int horizontalBarHeight() override;
  int verticalBarWidth() override;

  // ---- wvw::WInputHandler: the own widget resized from outside arranges
  // again; never handled.
  bool resized(wvw::Widget* target) override;

  wvw::WBgLayout& widget() { return widget_; }
  wvw::WScrollView& scrollView() { return view_; }

private:
  wvw::WBgLayout widget_{nullptr, true};
  wvw::WScrollView view_;
  bool resizing_ = false;
};

} // namespace mui
