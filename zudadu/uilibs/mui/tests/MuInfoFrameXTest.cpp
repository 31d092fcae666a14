// Information boxes on X: the bordered "helpBg" box with the kind's icon,
// the text in the help text colour and the link, and nothing of the
// toolkit's grey inside it.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/base/zududi/NamedImagePixelBuffer.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuFrameWvw.h"
#include "zudadu/uilibs/mui/MuImageWvw.h"
#include "zudadu/uilibs/mui/MuInfoFrame.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/mui/MuTextWvw.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

namespace {

using muxtest::allPixels;
using muxtest::noPixel;

const xtest::Rgb outline{165, 165, 165}, light{238, 238, 238}, helpBg{255, 255, 211},
    grey{216, 216, 216};

// The inside colour of an icon of the test images (a flat picture in a rim).
xtest::Rgb iconInside(const char* name) {
  zududi::NamedImageRef img = zududi::getNamedImage(name);
  return muxtest::rgb(wvwtest::colourAt(*img, 8, 8));
}

TEST(MuInfoFrameX, HelpBoxWithIconTextAndLink) {
  muxtest::MuXFixture fx(fb::Size(320, 160));
  mui::muFrameFactory = mui::MuFrameWvw::factory;
  mui::muImageFactory = mui::MuImageWvw::factory;
  mui::muTextFactory = mui::MuTextWvw::factory;
  mui::MuInfoFrame info(&fx.root(), "authHelp", nullptr);
  info.setText(0, "The password must have a minimum of 6 characters.", "Learn more");
  ASSERT_TRUE(fx.show());
  xtest::Screenshot shot = fx.shot();

  fb::Rect r = fx.windowRect(info.frame());
  ASSERT_EQ(320, r.width());
  EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1, r.y1, r.x2, r.y1 + 1), outline));
  EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1 + 1, r.y1 + 1, r.x2 - 1, r.y1 + 2), light));
  // Margins 10 of help background inside the border, and below the icon.
  fb::Rect inner(r.x1 + 2, r.y1 + 2, r.x2 - 2, r.y2 - 2);
  EXPECT_TRUE(allPixels(shot, fb::Rect(inner.x1, inner.y1, inner.x2, inner.y1 + 10), helpBg));
  EXPECT_TRUE(allPixels(shot, fb::Rect(inner.x1, inner.y2 - 10, inner.x2, inner.y2), helpBg));
  EXPECT_TRUE(allPixels(shot, fb::Rect(inner.x1, inner.y1, inner.x1 + 10, inner.y2), helpBg));
  EXPECT_TRUE(allPixels(
      shot, fb::Rect(inner.x1 + 10, inner.y1 + 10 + 16, inner.x1 + 26, inner.y2 - 10), helpBg));
  // No grey of the toolkit's background anywhere inside: the layouts and
  // the texts let the box's background through.
  EXPECT_TRUE(noPixel(shot, inner, grey));

  // The notify icon at the top left inside the margins.
  fb::Rect icon = fx.windowRect(info.icon());
  EXPECT_EQ(fb::Point(inner.x1 + 10, inner.y1 + 10), icon.tl());
  EXPECT_TRUE(allPixels(shot, fb::Rect(icon.x1 + 2, icon.y1 + 2, icon.x1 + 14, icon.y1 + 14),
                        iconInside("infoframe_notify")));
  // Ink of the help text (black) in the text, of the link below it.
  fb::Rect text = fx.windowRect(info.text()), link = fx.windowRect(info.link());
  EXPECT_FALSE(noPixel(shot, text, xtest::Rgb{0, 0, 0}));
  EXPECT_LT(text.y2, link.y1);
  int inked = 0;
  for (int y = link.y1; y < link.y2; y++)
    for (int x = link.x1; x < link.x2; x++) inked += !muxtest::looksLike(shot.at(x, y), helpBg);
  EXPECT_GT(inked, 20);

  // Another kind, another icon; without a link text the link goes and the
  // box closes up below the text.
  info.setText(3, "Something failed.", nullptr);
  shot = fx.shot();
  icon = fx.windowRect(info.icon());
  EXPECT_TRUE(allPixels(shot, fb::Rect(icon.x1 + 2, icon.y1 + 2, icon.x1 + 14, icon.y1 + 14),
                        iconInside("infoframe_error")));
  r = fx.windowRect(info.frame());
  text = fx.windowRect(info.text());
  EXPECT_EQ(r.y2 - 12, std::max(text.y2, icon.y2));
  EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1, r.y2 - 1, r.x2, r.y2), outline));
  EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1, r.y2, r.x2, 160), grey));
}

} // namespace
