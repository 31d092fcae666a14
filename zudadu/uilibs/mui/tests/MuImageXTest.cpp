// Image elements on X: a named image centred in the element's place,
// replaced by another name and by a buffer handed over.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/zududi/NamedImagePixelBuffer.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuImageWvw.h"

namespace {

using mui::MuLayout;
using muxtest::allPixels;

TEST(MuImageX, NamedImagesAndBuffersCentred) {
  muxtest::MuXFixture fx(fb::Size(100, 60));
  mui::muImageFactory = mui::MuImageWvw::factory;
  mui::MuImage* img = mui::MuImage::create(&fx.root(), "img", "test_icon", fb::Size());
  fx.root().setChildLayout(img, MuLayout::Fixed, 60);
  ASSERT_TRUE(fx.show());
  xtest::Screenshot shot = fx.shot();
  // 12 x 12 at (44, 24): red left half, blue right half.
  const xtest::Rgb bg = muxtest::rgb(fx.colours().background);
  EXPECT_TRUE(allPixels(shot, fb::Rect(44, 24, 50, 36), xtest::Rgb{220, 30, 30}));
  EXPECT_TRUE(allPixels(shot, fb::Rect(50, 24, 56, 36), xtest::Rgb{30, 30, 220}));
  EXPECT_TRUE(allPixels(shot, fb::Rect(0, 0, 100, 24), bg));
  EXPECT_TRUE(allPixels(shot, fb::Rect(0, 24, 44, 36), bg));

  // At an asked size of 40 x 20 it covers more.
  img->setImageName("test_icon", fb::Size(40, 20));
  shot = fx.shot();
  EXPECT_TRUE(allPixels(shot, fb::Rect(30, 20, 50, 40), xtest::Rgb{220, 30, 30}));
  EXPECT_TRUE(allPixels(shot, fb::Rect(50, 20, 70, 40), xtest::Rgb{30, 30, 220}));

  // A buffer of the program's own: green, 10 x 6.
  auto own = std::make_unique<fb::ManagedPixelBuffer>(
      zududi::getNamedImage("test_icon")->getPF(), fb::Rect(0, 0, 10, 6));
  fb::fillRect(*own, own->getRect(), wvw::colourToPixel(*own, {0, 200, 0}) | 0xFF000000);
  img->takeImage(std::move(own));
  shot = fx.shot();
  EXPECT_TRUE(allPixels(shot, fb::Rect(45, 27, 55, 33), xtest::Rgb{0, 200, 0}));
  EXPECT_TRUE(allPixels(shot, fb::Rect(30, 20, 45, 27), bg));
}

} // namespace
