// Frames on X: the border and background of a "Bordered" frame with its
// child 18 pixels in, the lines of "Footer" and "Header" frames, and a
// "Titled" frame's panel around its child.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuFrameWvw.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"

namespace {

using mui::MuFrame;
using mui::MuLayout;
using muxtest::allPixels;
using muxtest::noPixel;
using mutest::addTo;
using mutest::BoxElement;

// The expected shades: outline and light are the two lines of a border, while grey and helpBg are
// what shows inside a frame without a style colour of its own and one styled "helpBg".
const xtest::Rgb outline{165, 165, 165}, light{238, 238, 238}, grey{216, 216, 216},
    helpBg{255, 255, 211}, white{255, 255, 255}, black{0, 0, 0}, blue{0, 0, 255};

// A frame of the kind in the column, height pixels high, holding a blue box.
MuFrame* frameIn(MuLayout& column, const char* name, uint32_t type, int height,
                 const char* title = nullptr) {
  // The tests set muFrameFactory before calling this, so that the frame created here is the widget
  // flavour.
  MuFrame* f = MuFrame::create(&column, name, title, type);
  column.setChildLayout(f, MuLayout::Fixed, height);
  // The box goes in before the callers set their margins, so the checks also depend on setMargin
  // moving a child that is already there.
  addTo<BoxElement>(f, "box", plat::Colour{0, 0, 255});
  return f;
}

TEST(MuFrameX, BorderedFramesPutTheirChildInsideBorderAndMargins) {
  // The height is exactly two frames of 80 and the spacing of 10 between them.
  muxtest::MuXFixture fx(fb::Size(200, 170));
  mui::muFrameFactory = mui::MuFrameWvw::factory;
  fx.root().setSpacing(10);
  MuFrame* plain = frameIn(fx.root(), "plain", MuFrame::Bordered, 80);
  MuFrame* help = frameIn(fx.root(), "help", MuFrame::Bordered, 80);
  // With the border's 2 pixels, a margin of 16 puts the child 18 in on each side.
  plain->setMargin(16, 16);
  help->setMargin(16, 16);
  help->setStyleBackgroundColour("helpBg");
  ASSERT_TRUE(fx.show());
  xtest::Screenshot shot = fx.shot();

  // One screenshot serves both frames; only the colour expected inside the border differs.
  for (auto [frame, inside] : {std::pair{plain, grey}, std::pair{help, helpBg}}) {
    SCOPED_TRACE(frame->name());
    fb::Rect r = fx.windowRect(frame);
    ASSERT_EQ(fb::Size(200, 80), frame->size());
    // Outline, then the light line one pixel in.
    EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1, r.y1, r.x2, r.y1 + 1), outline));
    // Rectangles leave out their right and bottom edges, so the last row starts at y2 - 1.
    EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1, r.y2 - 1, r.x2, r.y2), outline));
    EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1, r.y1, r.x1 + 1, r.y2), outline));
    EXPECT_TRUE(allPixels(shot, fb::Rect(r.x2 - 1, r.y1, r.x2, r.y2), outline));
    EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1 + 1, r.y1 + 1, r.x2 - 1, r.y1 + 2), light));
    EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1 + 1, r.y2 - 2, r.x2 - 1, r.y2 - 1), light));
    EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1 + 1, r.y1 + 1, r.x1 + 2, r.y2 - 1), light));
    // The background fills the margins; the child starts 18 in.
    fb::Rect child(r.x1 + 18, r.y1 + 18, r.x2 - 18, r.y2 - 18);
    EXPECT_TRUE(allPixels(shot, child, blue));
    // Four strips cover the ring between border and child. In a 200 x 80 frame the child is 18,18
    // to 182,62, the top strip runs from 2,2 to 198,18, and the side strips only span the child's
    // height.
    EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1 + 2, r.y1 + 2, r.x2 - 2, child.y1), inside));
    EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1 + 2, child.y2, r.x2 - 2, r.y2 - 2), inside));
    EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1 + 2, child.y1, child.x1, child.y2), inside));
    EXPECT_TRUE(allPixels(shot, fb::Rect(child.x2, child.y1, r.x2 - 2, child.y2), inside));
  }
}

TEST(MuFrameX, FooterAndHeaderLines) {
  muxtest::MuXFixture fx(fb::Size(200, 110));
  mui::muFrameFactory = mui::MuFrameWvw::factory;
  fx.root().setSpacing(10);
  MuFrame* footer = frameIn(fx.root(), "footer", MuFrame::Footer, 50);
  MuFrame* header = frameIn(fx.root(), "header", MuFrame::Header, 50);
  for (MuFrame* f : {footer, header}) {
    // White tells the background apart from both line colours and from the default grey.
    f->setStyleBackgroundColour("#ffffff");
    // These kinds add no border thickness to the margins, so a 200 x 50 frame leaves the child 160
    // x 10.
    f->setMargin(20, 20);
  }
  ASSERT_TRUE(fx.show());
  xtest::Screenshot shot = fx.shot();

  fb::Rect r = fx.windowRect(footer);
  EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1, r.y1, r.x2, r.y1 + 1), outline));
  // The footer's line is drawn within the top margin, so white starts one row down and fills the
  // other 19 rows.
  EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1, r.y1 + 1, r.x2, r.y1 + 20), white));
  EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1, r.y2 - 20, r.x2, r.y2), white));
  EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1 + 20, r.y1 + 20, r.x2 - 20, r.y2 - 20), blue));

  r = fx.windowRect(header);
  // The header's line is at the bottom instead, and black rather than the outline colour.
  EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1, r.y2 - 1, r.x2, r.y2), black));
  EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1, r.y1, r.x2, r.y1 + 20), white));
  EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1, r.y2 - 20, r.x2, r.y2 - 1), white));
  EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1 + 20, r.y1 + 20, r.x2 - 20, r.y2 - 20), blue));
}

TEST(MuFrameX, TitledFrameShowsItsPanelAroundTheChild) {
  muxtest::MuXFixture fx(fb::Size(200, 100));
  mui::muFrameFactory = mui::MuFrameWvw::factory;
  // The cast holds because the factory set above makes MuFrameWvw objects; panel() is needed below
  // for the caption's colour.
  auto* titled = static_cast<mui::MuFrameWvw*>(
      frameIn(fx.root(), "group", MuFrame::Titled, 100, "Group"));
  titled->setMargin(8, 8);
  ASSERT_TRUE(fx.show());
  xtest::Screenshot shot = fx.shot();

  fb::Rect r = fx.windowRect(titled);
  // Header 10, border 2, margin 8.
  fb::Rect child(r.x1 + 10, r.y1 + 20, r.x2 - 10, r.y2 - 10);
  EXPECT_TRUE(allPixels(shot, child, blue));
  // The title is drawn in this area, so the check is only that no blue of the child reaches it.
  EXPECT_TRUE(noPixel(shot, fb::Rect(r.x1, r.y1, r.x2, child.y1), blue));
  EXPECT_TRUE(noPixel(shot, fb::Rect(r.x1, child.y2, r.x2, r.y2), blue));
  // The panel's rounded frame: the bottom edge away from the corners.
  EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1 + 4, r.y2 - 1, r.x2 - 4, r.y2), outline));
  EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1 + 4, r.y2 - 2, r.x2 - 4, r.y2 - 1), light));
  // The title's ink on the frame's top edge.
  xtest::Rgb ink = muxtest::rgb(titled->panel()->caption().colours().text);
  // One pixel of exactly the caption's text colour is enough, so the check doesn't depend on glyph
  // shapes.
  EXPECT_FALSE(noPixel(shot, fb::Rect(r.x1 + 10, r.y1, r.x1 + 60, child.y1), ink));
}

} // namespace
