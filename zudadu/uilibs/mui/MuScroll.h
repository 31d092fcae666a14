#pragma once
// mui::MuScroll: a single-child container that scrolls its child when
// the child does not fit: vertically, horizontally or both (style bits),
// optionally inside a frame. Its preferred size is the child's plus the
// room of the frame and of the bars it may show, limited to a maximum
// size. The widget flavour supplies the bars, the frame and the scrolling.

#include "zudadu/uilibs/mui/MuContainerSingle.h"

#include <cstdint>

namespace mui {

class MuScroll : public MuContainerSingle {
public:
  enum Style : uint32_t { vertical = 1, horizontal = 2, framed = 4 };

  // What fit() decides: the bars needed and the size to give the child.
  struct Fit {
    bool needHorizontal = false;
    bool needVertical = false;
    fb::Size content;
  };

  // Fatal "muScrollFactory" when the hook is not installed; the new
  // scroll area is added to parent.
  static MuScroll* create(MuContainer* parent, const char* name, uint32_t style);

  MuScroll(MuContainer* parent, const char* name, uint32_t style);

  // ---- Scroll slots.
  // The scrolled offset; (0, 0) here.
  virtual fb::Point scrollPosition();
  // Nothing here.
  virtual void scrollTo(const fb::Point& position);
  // The largest preferred size the area reports (both 0x7FFFFFFF at start).
  virtual void setMaximumSize(const fb::Size& size);
  // The frame's thickness at each edge; (0, 0) here.
  virtual fb::Size frameInsets();
  virtual int horizontalBarHeight();
  virtual int verticalBarWidth();
  // Twice the insets (with the framed bit) plus the breadth of each bar
  // the style allows.
  virtual fb::Size scrollbarSpace();

  // ---- Element operations.
  int preferredWidth(int height) override;
  int preferredHeight(int width) override;
  const char* typeName() override;
  // The element lines, then "element Scroll" and the style.
  plat::DString stateDump() override;

  // The bars and child size for an area of the given size: vertical
  // check, horizontal check, vertical check again.
  Fit fit(const fb::Size& available);

  uint32_t scrollStyle() const { return style_; }
  fb::Size maximumSize() const { return fb::Size(maxWidth_, maxHeight_); }

private:
  uint32_t style_;
  int32_t maxWidth_ = 0x7FFFFFFF;
  int32_t maxHeight_ = 0x7FFFFFFF;
};

} // namespace mui
