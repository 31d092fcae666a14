#pragma once
// mui::MuLine: a separator line running left to right or top to bottom.
// Style 0 is a line filled with the style's text colour; any other style
// is etched (two pixels thick, whatever thickness is asked for). Its
// length is the layout's business: along the line it wants what its
// widget wants.

#include "zudadu/uilibs/mui/MuElement.h"

#include <cstdint>

namespace mui {

class MuLine : public MuElement {
public:
  enum Style : uint32_t { color = 0, etched = 1 };

  // Fatal "muLineFactory" when the hook is not installed; the new line is
  // added to parent.
  static MuLine* create(MuContainer* parent, const char* name, bool horizontal, uint32_t style,
                        int thickness);

  MuLine(MuContainer* parent, const char* name, bool horizontal, uint32_t style, int thickness);

  // Stores the thickness (2 for an etched line), then re-applies the style.
  virtual void setThickness(int thickness);

  // Across the line the thickness; along it the widget's own wish.
  int preferredWidth(int height) override;
  int preferredHeight(int width) override;
  const char* typeName() override;
  // The element lines, then "element Line" and the orientation and kind.
  plat::DString stateDump() override;

  uint32_t lineStyle() const { return style_; }
  bool isHorizontal() const { return horizontal_; }
  int thickness() const { return thickness_; }

private:
  uint32_t style_;
  bool horizontal_;
  int32_t thickness_;
};

} // namespace mui
