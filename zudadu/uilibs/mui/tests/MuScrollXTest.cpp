// Scroll areas on X: a tall child in a framed area gets a vertical bar,
// and the bar's arrow scrolls it.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuScrollWvw.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"

namespace {

using mui::MuLayout;
using mui::MuScroll;
using mutest::addTo;
using mutest::BoxElement;
using muxtest::allPixels;
using muxtest::noPixel;

TEST(MuScrollX, TallChildGetsABarInsideTheFrame) {
  muxtest::MuXFixture fx(fb::Size(200, 120), MuLayout::Vertical);
  mui::muScrollFactory = mui::MuScrollWvw::factory;
  auto* scroll = static_cast<mui::MuScrollWvw*>(
      MuScroll::create(&fx.root(), "scroll", MuScroll::vertical | MuScroll::framed));
  fx.root().setChildLayout(scroll, MuLayout::Stretch, 1);
  auto* child = addTo<BoxElement>(scroll, "tall", plat::Colour{255, 0, 0}, fb::Size(50, 400));
  ASSERT_TRUE(fx.show());
  xtest::Screenshot shot = fx.shot();
  ASSERT_EQ(fb::Size(200, 120), scroll->size());
  // The view sits two pixels in from every edge, inside the sunken
  // border; the child takes its width less the 16-pixel bar.
  EXPECT_EQ(fb::Point(2, 2), scroll->widget().childPosition(&scroll->scrollView()));
  EXPECT_EQ(fb::Size(196 - 16, 400), child->size());
  wvw::WScrollbar& bar = scroll->scrollView().verticalBar();
  EXPECT_TRUE(bar.isVisible());
  EXPECT_EQ(fb::Size(16, 116), bar.size());
  const xtest::Rgb dark{165, 165, 165}, light{238, 238, 238}, red{255, 0, 0};
  EXPECT_TRUE(allPixels(shot, fb::Rect(0, 0, 200, 1), dark));
  EXPECT_TRUE(allPixels(shot, fb::Rect(0, 119, 200, 120), dark));
  EXPECT_TRUE(allPixels(shot, fb::Rect(1, 1, 199, 2), light));
  EXPECT_TRUE(allPixels(shot, fb::Rect(1, 1, 2, 119), light));
  // The child shows inside the view less the 3-pixel focus ring a framed
  // scroll area keeps round it.
  EXPECT_TRUE(allPixels(shot, fb::Rect(5, 5, 179, 115), red));
  EXPECT_TRUE(noPixel(shot, fb::Rect(2, 2, 182, 5), red));
  EXPECT_TRUE(noPixel(shot, fb::Rect(182, 2, 198, 118), red));

  // The bar's lower arrow scrolls by one step of 15 pixels.
  fx.click(fb::Point(190, 110));
  EXPECT_TRUE(fx.runUntil([&] { return scroll->scrollPosition() == fb::Point(0, 15); }));
  EXPECT_EQ(fb::Point(0, -15), child->position());
}

} // namespace
