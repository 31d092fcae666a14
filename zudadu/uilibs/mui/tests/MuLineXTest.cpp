// Lines on X: a row of coloured lines placed by a horizontal layout, and
// the two pixel lines of an etched line.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLineWvw.h"
#include "zudadu/uilibs/mui/MuSpacer.h"

#include <string>

namespace {

using mui::MuLayout;
using muxtest::allPixels;
using muxtest::noPixel;

TEST(MuLineX, ColouredLinesFillTheirShareOfARow) {
  muxtest::MuXFixture fx(fb::Size(300, 40), MuLayout::Horizontal);
  mui::muLineFactory = mui::MuLineWvw::factory;
  MuLayout& row = fx.root();
  row.setSpacing(10);
  struct Line {
    const char* colour;
    uint32_t flags;
    int value;
  } lines[] = {{"#ff0000", MuLayout::Fixed, 50},
               {"#00ff00", MuLayout::Stretch, 1},
               {"#0000ff", MuLayout::Stretch, 2}};
  for (const Line& l : lines) {
    mui::MuLine* line = mui::MuLine::create(&row, l.colour + 1, false, mui::MuLine::color, 1);
    line->setStyleTextColour(l.colour);
    row.setChildLayout(line, l.flags, l.value);
  }
  ASSERT_TRUE(fx.show());
  xtest::Screenshot shot = fx.shot();
  const xtest::Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
  // Spare room 300 - 2 x 10 - 50 = 230: widths 50, 76 and 153 at x 0, 60
  // and 146; the pixel lost to rounding stays empty at the end.
  EXPECT_TRUE(allPixels(shot, fb::Rect(0, 0, 50, 40), red));
  EXPECT_TRUE(allPixels(shot, fb::Rect(60, 0, 136, 40), green));
  EXPECT_TRUE(allPixels(shot, fb::Rect(146, 0, 299, 40), blue));
  for (const fb::Rect& empty :
       {fb::Rect(50, 0, 60, 40), fb::Rect(136, 0, 146, 40), fb::Rect(299, 0, 300, 40)})
    for (xtest::Rgb c : {red, green, blue}) EXPECT_TRUE(noPixel(shot, empty, c));
}

TEST(MuLineX, EtchedLinesAroundAHiddenSpacer) {
  muxtest::MuXFixture fx(fb::Size(120, 80), MuLayout::Vertical);
  mui::muLineFactory = mui::MuLineWvw::factory;
  MuLayout& column = fx.root();
  mui::MuLine* across = mui::MuLine::create(&column, "across", true, mui::MuLine::etched, 7);
  mui::MuSpacer* spacer = mui::MuSpacer::create(&column, 0, 20);
  mui::MuLine* down = mui::MuLine::create(&column, "down", false, mui::MuLine::etched, 7);
  column.setChildLayout(down, MuLayout::Stretch | MuLayout::Start, 1);
  spacer->setShown(false);
  ASSERT_TRUE(fx.show());
  xtest::Screenshot shot = fx.shot();
  // Asked for 7, an etched line is 2 thick.
  EXPECT_EQ(fb::Size(120, 2), across->size());
  EXPECT_EQ(2, down->size().width);
  const xtest::Rgb dark{165, 165, 165}, light{238, 238, 238};
  fb::Point a = fx.windowPos(across), d = fx.windowPos(down);
  EXPECT_TRUE(allPixels(shot, fb::Rect(a.x, a.y, a.x + 120, a.y + 1), dark));
  EXPECT_TRUE(allPixels(shot, fb::Rect(a.x, a.y + 1, a.x + 120, a.y + 2), light));
  int h = down->size().height;
  ASSERT_LT(10, h);
  EXPECT_TRUE(allPixels(shot, fb::Rect(d.x, d.y, d.x + 1, d.y + h), dark));
  EXPECT_TRUE(allPixels(shot, fb::Rect(d.x + 1, d.y, d.x + 2, d.y + h), light));

  // The hidden spacer is 0 x 0 and takes no room: one spacing between the
  // lines. Shown again it has its size back, with a spacing on each side.
  int spacing = column.spacing();
  EXPECT_EQ(fb::Size(0, 0), spacer->size());
  EXPECT_EQ(2 + spacing, d.y);
  spacer->setShown(true);
  fx.flush();
  EXPECT_EQ(fb::Size(120, 20), spacer->size());
  EXPECT_EQ(2 + spacing + 20 + spacing, fx.windowPos(down).y);
  spacer->setShown(false);
  fx.flush();
  EXPECT_EQ(fb::Size(0, 0), spacer->size());
  EXPECT_EQ(2 + spacing, fx.windowPos(down).y);
  spacer->setShown(true);
  EXPECT_EQ(fb::Size(120, 20), spacer->size());  // kept while hidden
}

} // namespace
