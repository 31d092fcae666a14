#pragma once
// mui::MuLayoutWvw: the layout element drawn with the widget library. Its
// widget is a wvw::WLayout (routing the pointer to the children) holding
// the children's widgets; the placement is the element's own, carried to
// the widgets by moving and resizing them.

#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/wvw/WInputHandler.h"
#include "zudadu/uilibs/wvw/WLayout.h"

namespace mui {

class MuLayoutWvw : public MuLayout, public wvw::WInputHandler {
public:
  // The factory hook's function (muLayoutFactory): a new layout, not yet
  // added to parent.
  static MuLayout* factory(MuContainer* parent, const char* name, uint32_t direction);

  MuLayoutWvw(MuContainer* parent, const char* name, uint32_t direction);
  ~MuLayoutWvw() override;

  // The element's addChild, then the child's widget (when it has one) at
  // the end of the layout widget; then the children are laid out.
  void addChild(std::unique_ptr<MuElement> child) override;
  // The child's widget leaves the layout widget first.
  void removeChild(MuElement* child) override;
  // The widget's size, then one arrangement of the children.
  void resize(const fb::Size& size) override;
  // Lays the children out and repaints.
  void updateLayout() override;

  // ---- wvw::WInputHandler: the own widget resized from outside lays the
  // children out; never handled.
  bool resized(wvw::Widget* target) override;

  wvw::WLayout& widget() { return widget_; }

private:
  wvw::WLayout widget_{nullptr, true};
  // Inside resize, which arranges once the widget has its size.
  bool resizing_ = false;
};

} // namespace mui
