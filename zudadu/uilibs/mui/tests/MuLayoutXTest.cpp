// The layout's widget flavour on X: the children's widgets land where the
// element placed them, and a child shown later moves its neighbours on
// screen.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"

namespace {

using mui::MuLayout;
using muxtest::allPixels;
using muxtest::noPixel;
using mutest::addTo;
using mutest::BoxElement;

const xtest::Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, yellow{255, 255, 0};

TEST(MuLayoutX, RowOfFixedAndStretchingChildrenOnScreen) {
  // Root (vertical, 300 x 120, spacing 10) > row (horizontal, 40 high):
  // fixed 50 red, weight 1 green, weight 2 blue; below it a column with a
  // yellow box centred across.
  muxtest::MuXFixture f(fb::Size(300, 120));
  f.root().setSpacing(10);
  MuLayout* row = MuLayout::create(&f.root(), "row", MuLayout::Horizontal);
  row->setSpacing(10);
  f.root().setChildLayout(row, MuLayout::Fixed, 40);
  BoxElement* r = addTo<BoxElement>(row, "r", plat::Colour{255, 0, 0});
  row->setChildLayout(r, MuLayout::Fixed, 50);
  BoxElement* hidden = addTo<BoxElement>(row, "hidden", plat::Colour{255, 255, 0});
  row->setChildLayout(hidden, MuLayout::Fixed, 20);
  hidden->setShown(false);
  BoxElement* g = addTo<BoxElement>(row, "g", plat::Colour{0, 255, 0});
  row->setChildLayout(g, MuLayout::Stretch, 1);
  BoxElement* b = addTo<BoxElement>(row, "b", plat::Colour{0, 0, 255});
  row->setChildLayout(b, MuLayout::Stretch, 2);
  MuLayout* column = MuLayout::create(&f.root(), "column", MuLayout::Vertical);
  f.root().setChildLayout(column, MuLayout::Stretch, 1);
  BoxElement* y = addTo<BoxElement>(column, "y", plat::Colour{255, 255, 0}, fb::Size(41, 30));
  column->setChildLayout(y, MuLayout::Natural | MuLayout::Centre, 1);
  ASSERT_TRUE(f.show());

  xtest::Screenshot s = f.shot();
  EXPECT_TRUE(allPixels(s, fb::Rect(0, 0, 50, 40), red));
  EXPECT_TRUE(allPixels(s, fb::Rect(60, 0, 136, 40), green));
  EXPECT_TRUE(allPixels(s, fb::Rect(146, 0, 299, 40), blue));
  for (const fb::Rect& gap : {fb::Rect(50, 0, 60, 40), fb::Rect(136, 0, 146, 40),
                              fb::Rect(299, 0, 300, 40)})
    for (xtest::Rgb c : {red, green, blue, yellow}) EXPECT_TRUE(noPixel(s, gap, c));
  // (300 - 41) / 2 = 129, rounded down; the column starts below the row
  // and one spacing.
  EXPECT_EQ(fb::Point(129, 50), f.windowPos(y));
  EXPECT_TRUE(allPixels(s, fb::Rect(129, 50, 170, 80), yellow));
  EXPECT_TRUE(noPixel(s, fb::Rect(0, 50, 129, 80), yellow));
  EXPECT_TRUE(noPixel(s, fb::Rect(170, 50, 300, 80), yellow));

  // Shown, the yellow box takes its place with one spacing on each side;
  // the stretching boxes share what is left: (300 - 30 - 50 - 20) = 200
  // gives 66 and 133.
  hidden->setShown(true);
  s = f.shot();
  EXPECT_TRUE(allPixels(s, fb::Rect(0, 0, 50, 40), red));
  EXPECT_TRUE(allPixels(s, fb::Rect(60, 0, 80, 40), yellow));
  EXPECT_TRUE(allPixels(s, fb::Rect(90, 0, 156, 40), green));
  EXPECT_TRUE(allPixels(s, fb::Rect(166, 0, 299, 40), blue));
  // The gaps show the background again, not what stood there before.
  const xtest::Rgb background = muxtest::rgb(f.colours().background);
  for (const fb::Rect& gap : {fb::Rect(50, 0, 60, 40), fb::Rect(80, 0, 90, 40),
                              fb::Rect(156, 0, 166, 40), fb::Rect(299, 0, 300, 40)})
    EXPECT_TRUE(allPixels(s, gap, background));
}

} // namespace
