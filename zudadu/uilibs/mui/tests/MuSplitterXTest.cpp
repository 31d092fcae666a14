// Splitters on X: the gaps of thick and light dividers, and a divider
// dragged with the real pointer.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuSplitterWvw.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"

#include <string>

namespace {

using mui::MuLayout;
using mui::MuSplitter;
using mutest::addTo;
using mutest::BoxElement;
using muxtest::allPixels;

const plat::Colour red{255, 0, 0}, blue{0, 0, 255};

xtest::Rgb rgb(const plat::Colour& c) {
  return xtest::Rgb{(uint8_t)c.r, (uint8_t)c.g, (uint8_t)c.b};
}

// A splitter of two boxes, the first 50 wide, stretching in the column.
MuSplitter* twoPanes(MuLayout& column, const char* name, uint32_t thin) {
  MuSplitter* s = MuSplitter::create(&column, name, false, thin, false);
  column.setChildLayout(s, MuLayout::Stretch, 1);
  addTo<BoxElement>(s, "a", red, fb::Size(50, 10));
  addTo<BoxElement>(s, "b", blue, fb::Size(30, 10));
  return s;
}

TEST(MuSplitterX, GapsShowTheDividerKind) {
  muxtest::MuXFixture fx(fb::Size(200, 110), MuLayout::Vertical);
  mui::muSplitterFactory = mui::MuSplitterWvw::factory;
  MuLayout& column = fx.root();
  column.setSpacing(10);
  MuSplitter* thick = twoPanes(column, "thick", 0);
  MuSplitter* light = twoPanes(column, "light", 2);
  ASSERT_TRUE(fx.show());
  xtest::Screenshot shot = fx.shot();
  fb::Point t = fx.windowPos(thick), l = fx.windowPos(light);
  ASSERT_EQ(50, thick->size().height);
  ASSERT_EQ(50, light->size().height);
  const plat::Colour black{0, 0, 0};
  const xtest::Rgb gap = rgb(plat::getColor("disabledText", black));
  const xtest::Rgb bg = rgb(plat::getColor("contentBg", black));
  EXPECT_TRUE(gap == (xtest::Rgb{128, 128, 128}));
  // Thick: five columns of "disabledText" between the panes, top to
  // bottom.
  EXPECT_TRUE(allPixels(shot, fb::Rect(t.x, t.y, t.x + 50, t.y + 50), rgb(red)));
  EXPECT_TRUE(allPixels(shot, fb::Rect(t.x + 50, t.y, t.x + 55, t.y + 50), gap));
  EXPECT_TRUE(allPixels(shot, fb::Rect(t.x + 55, t.y, t.x + 200, t.y + 50), rgb(blue)));
  // Light: three columns, "contentBg" on both sides of one middle line.
  EXPECT_TRUE(allPixels(shot, fb::Rect(l.x + 50, l.y, l.x + 51, l.y + 50), bg));
  EXPECT_TRUE(allPixels(shot, fb::Rect(l.x + 51, l.y, l.x + 52, l.y + 50), gap));
  EXPECT_TRUE(allPixels(shot, fb::Rect(l.x + 52, l.y, l.x + 53, l.y + 50), bg));
  EXPECT_TRUE(allPixels(shot, fb::Rect(l.x + 53, l.y, l.x + 200, l.y + 50), rgb(blue)));
}

TEST(MuSplitterX, DraggingADividerWithThePointer) {
  muxtest::MuXFixture fx(fb::Size(200, 60), MuLayout::Vertical);
  mui::muSplitterFactory = mui::MuSplitterWvw::factory;
  MuSplitter* s = twoPanes(fx.root(), "split", 0);
  ASSERT_TRUE(fx.show());
  int changes = 0;
  struct Counter : mui::MuObserver {
    explicit Counter(int* n) : n(n) {}
    void changed(mui::MuElement*) override { ++*n; }
    int* n;
  } counter(&changes);
  s->attachObserver(&counter, true);
  fb::Point at = fx.windowPos(s);
  int x0 = muxtest::MuXFixture::windowX + at.x, y = muxtest::MuXFixture::windowY + at.y + 30;
  // Each step is waited for: the host window folds a motion into a later
  // one even across a button event.
  xtest::fakeMotion(x0 + 52, y);
  ASSERT_TRUE(fx.runUntil([&] { return s->hoverDivider() == 0; }));
  xtest::fakeButton(1, true);
  ASSERT_TRUE(fx.runUntil([&] { return s->isDragging(); }));
  xtest::fakeMotion(x0 + 120, y);
  EXPECT_TRUE(fx.runUntil([&] { return s->paneSize(0) == 118; }));
  // Past the left edge the pane stops at its minimum.
  xtest::fakeMotion(x0 - 10, y);
  EXPECT_TRUE(fx.runUntil([&] { return s->paneSize(0) == 50; }));
  xtest::fakeButton(1, false);
  EXPECT_TRUE(fx.runUntil([&] { return !s->isDragging(); }));
  EXPECT_EQ(2, changes);
  xtest::Screenshot shot = fx.shot();
  EXPECT_TRUE(allPixels(shot, fb::Rect(at.x + 50, at.y, at.x + 55, at.y + 60),
                        rgb(plat::getColor("disabledText", plat::Colour{0, 0, 0}))));
  s->attachObserver(&counter, false);
}

} // namespace
