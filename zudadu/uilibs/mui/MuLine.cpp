/*
 * Holds the orientation, style and thickness of a separator line and answers size questions from
 * them. The thickness goes through one rule both at construction and on later changes, so
 * thickness_ always holds the effective value.
 */
#include "zudadu/uilibs/mui/MuLine.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuFactories.h"

namespace mui {

namespace {

// Asking for 5 gives 5 with style color, but 2 with any other style.
int thicknessFor(uint32_t style, int asked) { return style == MuLine::color ? asked : 2; }

} // namespace

MuLine* MuLine::create(MuContainer* parent, const char* name, bool horizontal, uint32_t style,
                       int thickness) {
  PLAT_ASSERT_TEXT(muLineFactory, "muLineFactory");
  PLAT_ASSERT(parent);
  MuLine* line = muLineFactory(parent, name, horizontal, style, thickness);
  // The parent takes ownership here, so the returned pointer is borrowed.
  parent->addChild(std::unique_ptr<MuElement>(line));
  return line;
}

MuLine::MuLine(MuContainer* parent, const char* name, bool horizontal, uint32_t style,
               int thickness)
    : MuElement(parent, name, nullptr),
      style_(style),
      horizontal_(horizontal),
      thickness_(thicknessFor(style, thickness)) {}

void MuLine::setThickness(int thickness) {
  // Adjusted before the comparison: an etched line asked for 5 stays at 2 and reports no size
  // change. styleChanged still runs either way.
  thickness = thicknessFor(style_, thickness);
  if (thickness != thickness_) {
    thickness_ = thickness;
    preferredSizeChanged();
  }
  styleChanged();
}

int MuLine::preferredWidth(int height) {
  return horizontal_ ? MuElement::preferredWidth(height) : thickness_;
}

int MuLine::preferredHeight(int width) {
  return horizontal_ ? thickness_ : MuElement::preferredHeight(width);
}

const char* MuLine::typeName() { return "line"; }

plat::DString MuLine::stateDump() {
  plat::DString out = MuElement::stateDump();
  out.format("element Line\ntype %s type %s\n", horizontal_ ? "horizontal" : "vertical",
             style_ == color ? "color" : "etched");
  return out;
}

} // namespace mui
