/*
 * Works out how large a scroll area wants to be and, for a given area, which bars it needs and
 * what size its child gets. The preferred size and fit() both ask the child for its cached
 * preferred extents. The bar, frame and position methods answer zero here or do nothing, so a
 * flavour's overrides supply the numbers that the shared arithmetic uses.
 */
#include "zudadu/uilibs/mui/MuScroll.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuFactories.h"

#include <algorithm>
#include <cstdint>

namespace mui {

namespace {

// An extent that never limits a child along a scrolled axis.
constexpr int unlimited = 0x3FFFFFFF;

} // namespace

MuScroll* MuScroll::create(MuContainer* parent, const char* name, uint32_t style) {
  PLAT_ASSERT_TEXT(muScrollFactory, "muScrollFactory");
  PLAT_ASSERT(parent);
  // The hook returns an element that is not yet in parent. Ownership passes to parent on the next
  // line, and the caller gets a plain pointer.
  MuScroll* scroll = muScrollFactory(parent, name, style);
  parent->addChild(std::unique_ptr<MuElement>(scroll));
  return scroll;
}

MuScroll::MuScroll(MuContainer* parent, const char* name, uint32_t style)
    : MuContainerSingle(parent, name), style_(style) {}

fb::Point MuScroll::scrollPosition() { return fb::Point(0, 0); }

void MuScroll::scrollTo(const fb::Point&) {}

void MuScroll::setMaximumSize(const fb::Size& size) {
  // An unchanged limit returns early and does not report a new preferred size.
  if (size.width == maxWidth_ && size.height == maxHeight_) return;
  maxWidth_ = size.width;
  maxHeight_ = size.height;
  preferredSizeChanged();
}

fb::Size MuScroll::frameInsets() { return fb::Size(0, 0); }

int MuScroll::horizontalBarHeight() { return 0; }

int MuScroll::verticalBarWidth() { return 0; }

fb::Size MuScroll::scrollbarSpace() {
  fb::Size insets(0, 0);
  if (style_ & framed) {
    fb::Size f = frameInsets();
    // The mask clears the sign bit, so neither inset is negative when it is doubled.
    insets = fb::Size(f.width & 0x7FFFFFFF, f.height & 0x7FFFFFFF);
  }
  // With insets of 2, a 16-pixel bar and the style framed | vertical, this gives 2 * 2 + 16 = 20
  // across and 4 down.
  return fb::Size(2 * insets.width + ((style_ & vertical) ? verticalBarWidth() : 0),
                  2 * insets.height + ((style_ & horizontal) ? horizontalBarHeight() : 0));
}

int MuScroll::preferredWidth(int height) {
  fb::Size space = scrollbarSpace();
  // Summed in 64 bits, so a very large child extent plus the space cannot overflow before the
  // maximum cuts it down.
  int64_t w = space.width;
  if (MuElement* c = child()) {
    // When the area scrolls vertically, its height must not influence the width the child asks
    // for.
    int h = (style_ & vertical) ? unlimited : height;
    w += c->cachedPreferredWidth(h - space.height);
  }
  return (int)std::min(w, (int64_t)maxWidth_);
}

int MuScroll::preferredHeight(int width) {
  fb::Size space = scrollbarSpace();
  int64_t h = space.height;
  if (MuElement* c = child()) {
    int w = (style_ & horizontal) ? unlimited : width;
    h += c->cachedPreferredHeight(w - space.width);
  }
  return (int)std::min(h, (int64_t)maxHeight_);
}

const char* MuScroll::typeName() { return "scroll"; }

plat::DString MuScroll::stateDump() {
  plat::DString out = MuContainerSingle::stateDump();
  out.format("element Scroll\nstyle %d\n", (int)style_);
  return out;
}

MuScroll::Fit MuScroll::fit(const fb::Size& available) {
  Fit f;
  fb::Size a = available;
  f.content = a;
  MuElement* c = child();
  if (!c) return f;
  // Both checks compare the child with a, the room still in view, which shrinks as bars are added.
  // Once an axis has its bar, the content on that axis may be larger than a.
  auto checkVertical = [&] {
    if (!(style_ & vertical) || f.needVertical) return;
    if (a.height >= c->cachedPreferredHeight(f.content.width)) return;
    f.needVertical = true;
    a.width -= verticalBarWidth();
    if (!f.needHorizontal) f.content.width = a.width;
    f.content.height = std::max(f.content.height, c->cachedPreferredHeight(f.content.width));
  };
  auto checkHorizontal = [&] {
    if (!(style_ & horizontal) || f.needHorizontal) return;
    if (a.width >= c->cachedPreferredWidth(f.content.height)) return;
    f.needHorizontal = true;
    a.height -= horizontalBarHeight();
    if (!f.needVertical) f.content.height = a.height;
    f.content.width = std::max(f.content.width, c->cachedPreferredWidth(f.content.height));
  };
  checkVertical();
  checkHorizontal();
  // A horizontal bar takes height and can make a child overflow that fitted before. With 16-pixel
  // bars, a 100 x 100 area and a child wanting 110 x 95, the first vertical check passes, the
  // horizontal bar leaves 84 of height, and this check adds the vertical bar. The content becomes
  // 110 x 95.
  checkVertical();
  return f;
}

} // namespace mui
