#pragma once
// mui::MuFrameWvw: the frame element drawn with the widget library. A
// "Titled" frame is a wvw::WPanel (an etched rounded frame with its title
// set into the top edge); every other kind is a wvw::WBgLayout painting
// the background of the element's style ((216, 216, 216) when it names
// none) with the kind's lines: a border around a "Bordered" frame, a line
// along the top of a "Footer" and along the bottom of a "Header". The
// child's widget sits in the frame's widget, inset by the border (2 pixels
// for "Titled" and "Bordered"), the margins and, for a "Titled" frame with
// a title, a header of 10 pixels at the top.

#include "zudadu/uilibs/mui/MuFrame.h"
#include "zudadu/uilibs/wvw/WBgLayout.h"
#include "zudadu/uilibs/wvw/WInputHandler.h"
#include "zudadu/uilibs/wvw/WPanel.h"

#include <memory>

namespace mui {

class MuFrameWvw : public MuFrame, public wvw::WInputHandler {
public:
  // The factory hook's function (muFrameFactory): a new frame, not yet
  // added to parent.
  static MuFrame* factory(MuContainer* parent, const char* name, const char* title,
                          uint32_t type);

  MuFrameWvw(MuContainer* parent, const char* name, const char* title, uint32_t type);
  ~MuFrameWvw() override;

  // The child's widget goes into the frame's widget (the replaced one's
  // out first); then the child is arranged.
  void addChild(std::unique_ptr<MuElement> child) override;
  // The child's widget leaves the frame's widget first.
  void removeChild(MuElement* child) override;
  void deleteChildren() override;
  // The margins, then the child arranged again.
  void setMargin(int horizontal, int vertical) override;
  // Border, margins and header around the child's preferred size.
  int preferredWidth(int height) override;
  int preferredHeight(int width) override;
  // The child fills the inside.
  void layoutChildren() override;
  // The widget's size, then one arrangement of the child.
  void resize(const fb::Size& size) override;
  void updateLayout() override;
  // The children's, then (not for "Titled") the background from the
  // effective style, and a repaint.
  void styleChanged() override;

  // ---- wvw::WInputHandler: the own widget resized from outside arranges
  // the child; never handled.
  bool resized(wvw::Widget* target) override;

  wvw::WLayout& widget() { return *widget_; }
  // The background layout; null for a "Titled" frame.
  wvw::WBgLayout* bgLayout() { return bg_; }
  // The panel of a "Titled" frame, else null.
  wvw::WPanel* panel() { return panel_; }
  int headerHeight() const { return headerHeight_; }

private:
  // The border width: 2 for "Titled" and "Bordered", else 0.
  int border() const;
  // The style's background colour, or (216, 216, 216).
  void applyBackground();

  std::unique_ptr<wvw::WLayout> widget_;
  wvw::WBgLayout* bg_ = nullptr;
  wvw::WPanel* panel_ = nullptr;
  int headerHeight_ = 0;
  // Inside resize, which arranges once the widget has its size.
  bool resizing_ = false;
};

} // namespace mui
