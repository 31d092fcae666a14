#pragma once
// mui::MuFrame: a single-child container drawn with a frame of one of five
// kinds around its child, with a margin. The drawing is the widget
// flavour's.

#include "zudadu/uilibs/mui/MuContainerSingle.h"

#include <cstdint>

namespace mui {

class MuFrame : public MuContainerSingle {
public:
  enum Type : uint32_t { Plain = 0, Titled = 1, Header = 2, Footer = 3, Bordered = 4 };

  // Fatal "muFrameFactory" when the hook is not installed; the new frame
  // is added to parent. Footer holds a dialog's button bar ("buttons").
  static MuFrame* create(MuContainer* parent, const char* name, const char* title, uint32_t type);

  // title: the caption of a Titled frame; the other kinds ignore it.
  // Margins start at the toolkit's metric 3.
  MuFrame(MuContainer* parent, const char* name, const char* title, uint32_t type);

  // Nothing when unchanged; the margins feed the preferred size.
  virtual void setMargin(int horizontal, int vertical);

  const char* typeName() override;
  // The element lines, then "element Frame", "type" and "margin".
  plat::DString stateDump() override;

  uint32_t type() const { return type_; }
  int marginX() const { return marginX_; }
  int marginY() const { return marginY_; }

private:
  uint32_t type_;
  int32_t marginX_, marginY_;
};

} // namespace mui
