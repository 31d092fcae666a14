#pragma once
// mui::MuLineWvw: the line element drawn with the widget library. An
// etched line (kind 1) is a dark pixel line above (or left of) a light
// one; every other kind fills its whole area with the style's text colour.

#include "zudadu/uilibs/mui/MuLine.h"
#include "zudadu/uilibs/wvw/Widget.h"

#include <memory>

namespace mui {

// The widget of a line: as thick as its element says, as long as the
// layout makes it; never takes the focus.
class WLine : public wvw::Widget {
public:
  explicit WLine(MuLine* owner) : owner_(owner) {}
  // (0, thickness) across, (thickness, 0) down.
  fb::Size preferredSize() override;
  bool acceptsFocus() override { return false; }

protected:
  MuLine* owner_;
};

// bevelDark then bevelLight, one pixel each.
class WLineEtched : public WLine {
public:
  using WLine::WLine;
  void draw(fb::WritablePixelBuffer& pb) override;
};

// The system colour named by the owner's text colour ("contentText" when
// none or unknown) over the whole widget.
class WLineColor : public WLine {
public:
  using WLine::WLine;
  void draw(fb::WritablePixelBuffer& pb) override;
};

class MuLineWvw : public MuLine {
public:
  // The factory hook's function (muLineFactory): a new line, not yet
  // added to parent.
  static MuLine* factory(MuContainer* parent, const char* name, bool horizontal, uint32_t style,
                         int thickness);

  MuLineWvw(MuContainer* parent, const char* name, bool horizontal, uint32_t style,
            int thickness);
  ~MuLineWvw() override;

  // The element's, then a repaint.
  void styleChanged() override;

  WLine& widget() { return *widget_; }

private:
  std::unique_ptr<WLine> widget_;
};

} // namespace mui
