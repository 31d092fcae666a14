// Image elements over their widget, off-screen: named images at their own
// or an asked size, the state dump, buffers lent and handed over, and what
// the element wants as the picture changes. The named images come from
// testdata/images/mkpng.py --ui.

#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/base/zududi/NamedImagePixelBuffer.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuImageWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mutest::addTo;
using mutest::TestContainer;
using wvwtest::colourAt;
using wvwtest::str;

// The lines the image adds to the element's dump.
std::string imageLines(mui::MuImage* image) {
  std::string dump = image->stateDump().get();
  size_t at = dump.find("element Image\n");
  return at == std::string::npos ? dump : dump.substr(at);
}

// A buffer in the named images' format that counts its deletion.
struct CountedBuffer : fb::ManagedPixelBuffer {
  CountedBuffer(fb::Size size, plat::Colour colour, int* deleted)
      : fb::ManagedPixelBuffer(zududi::getNamedImage("test_icon")->getPF(),
                               fb::Rect(0, 0, size.width, size.height)),
        deleted(deleted) {
    fb::fillRect(*this, getRect(), wvw::colourToPixel(*this, colour) | 0xFF000000);
  }
  ~CountedBuffer() override { (*deleted)++; }
  int* deleted;
};

TEST(MuImage, CreatingNeedsTheFactory) {
  TestContainer root(nullptr, "dlg");
  mui::MuImageFactory saved = mui::muImageFactory;
  mui::muImageFactory = nullptr;
  EXPECT_DEATH(mui::MuImage::create(&root, "img", "test_icon", fb::Size()),
               "Assertion 'muImageFactory' failed");
  mui::muImageFactory = mui::MuImageWvw::factory;
  mui::MuImage* img = mui::MuImage::create(&root, "img", "test_icon", fb::Size());
  ASSERT_EQ(1, root.childCount());
  EXPECT_EQ(img, root.childAt(0));
  EXPECT_STREQ("image", img->typeName());
  EXPECT_EQ(nullptr, img->label());
  mui::muImageFactory = saved;
}

TEST(MuImageWvw, NamedImagesSizesAndDump) {
  filetest::ParamScope ppmm("ppmm", "4");
  struct Case {
    const char* name;
    fb::Size asked;
    fb::Size image;
    const char* value;
  } cases[] = {
      {nullptr, {0, 0}, {0, 0}, "<unknown>"},
      {"test_icon", {0, 0}, {12, 12}, "test_icon"},
      {"test_icon", {24, 18}, {24, 18}, "test_icon"},
      // A missing image is an empty picture; its name is still reported.
      {"no_such_image", {0, 0}, {0, 0}, "no_such_image"},
      {"a\nb\\c\r", {0, 0}, {0, 0}, "a\\nb\\\\c\\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TestContainer root(nullptr, "dlg");
    auto* img = addTo<mui::MuImageWvw>(&root, "img", c.name, c.asked);
    EXPECT_EQ(c.image, img->imageSize());
    EXPECT_EQ(c.image.width, img->cachedPreferredWidth(-1));
    EXPECT_EQ(c.image.height, img->cachedPreferredHeight(-1));
    img->resize(fb::Size(30, 20));
    EXPECT_EQ("element Image\nvalue " + std::string(c.value) + "\nimSize 30,20\n",
              imageLines(img));
    // Through the setter the same.
    auto* later = addTo<mui::MuImageWvw>(&root, "later", nullptr, fb::Size());
    later->setImageName(c.name, c.asked);
    EXPECT_EQ(c.image, later->imageSize());
    EXPECT_NE(std::string::npos, imageLines(later).find("value " + std::string(c.value) + "\n"));
  }
}

TEST(MuImageWvw, ANewPictureChangesWhatTheElementWants) {
  filetest::ParamScope ppmm("ppmm", "4");
  TestContainer root(nullptr, "dlg");
  auto* img = addTo<mui::MuImageWvw>(&root, "img", "test_icon", fb::Size());
  EXPECT_EQ(12, img->cachedPreferredWidth(-1));
  img->setImageName("custom_face", fb::Size());
  EXPECT_EQ(16, img->cachedPreferredWidth(-1));
  // Its own name at another size (the name's copy is replaced on the way).
  img->setImageName(img->imageName(), fb::Size(20, 10));
  EXPECT_EQ(20, img->cachedPreferredWidth(-1));
  EXPECT_STREQ("custom_face", img->imageName());
  // The same again changes nothing, not even the picture on screen.
  wvwtest::TestHost host;
  host.host(&img->widget());
  img->setImageName("custom_face", fb::Size(20, 10));
  EXPECT_EQ(0, host.damageCalls);
  img->setImageName("custom_face", fb::Size(20, 11));
  EXPECT_EQ(1, host.damageCalls);
  host.unhost();
  int deleted = 0;
  CountedBuffer lent(fb::Size(5, 7), {0, 255, 0}, &deleted);
  img->setImage(&lent);
  EXPECT_EQ(7, img->cachedPreferredHeight(-1));
  img->takeImage(
      std::make_unique<CountedBuffer>(fb::Size(9, 3), plat::Colour{0, 0, 255}, &deleted));
  EXPECT_EQ(3, img->cachedPreferredHeight(-1));
  img->setImageName(nullptr, fb::Size());
  EXPECT_EQ(0, img->cachedPreferredHeight(-1));
  EXPECT_EQ(1, deleted);  // the kept buffer, not the lent one
}

TEST(MuImageWvw, BuffersLentAndHandedOver) {
  filetest::ParamScope ppmm("ppmm", "4");
  TestContainer root(nullptr, "dlg");
  auto* img = addTo<mui::MuImageWvw>(&root, "img", "test_icon", fb::Size());
  img->resize(fb::Size(20, 20));
  auto paint = [&] {
    fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 20, 20));
    fb::fillRect(pb, pb.getRect(), 0xFFFFFF);
    img->widget().draw(pb);
    return str(colourAt(pb, 4, 4)) + " " + str(colourAt(pb, 15, 15)) + " " +
           str(colourAt(pb, 3, 3));
  };
  // The 12 x 12 icon centred: red left half, blue right half.
  EXPECT_EQ("220,30,30 30,30,220 255,255,255", paint());

  int deleted = 0;
  CountedBuffer lent(fb::Size(12, 12), {0, 255, 0}, &deleted);
  img->setImage(&lent);
  EXPECT_EQ(nullptr, img->imageName());
  EXPECT_NE(std::string::npos, imageLines(img).find("value <unknown>\n"));
  EXPECT_EQ(fb::Size(12, 12), img->imageSize());
  EXPECT_EQ("0,255,0 0,255,0 255,255,255", paint());

  img->takeImage(
      std::make_unique<CountedBuffer>(fb::Size(12, 12), plat::Colour{0, 0, 255}, &deleted));
  EXPECT_EQ("0,0,255 0,0,255 255,255,255", paint());
  EXPECT_EQ(0, deleted);
  // A second one replaces and deletes the first; lending one drops the
  // kept one too.
  img->takeImage(
      std::make_unique<CountedBuffer>(fb::Size(12, 12), plat::Colour{255, 0, 255}, &deleted));
  EXPECT_EQ(1, deleted);
  EXPECT_EQ("255,0,255 255,0,255 255,255,255", paint());
  img->setImage(&lent);
  EXPECT_EQ(2, deleted);
  EXPECT_EQ("0,255,0 0,255,0 255,255,255", paint());
  img->setImage(nullptr);
  EXPECT_EQ(fb::Size(0, 0), img->imageSize());
  EXPECT_EQ("255,255,255 255,255,255 255,255,255", paint());
  // The last kept buffer goes with the element.
  img->takeImage(std::make_unique<CountedBuffer>(fb::Size(2, 2), plat::Colour{1, 2, 3}, &deleted));
  root.removeChild(img);
  EXPECT_EQ(3, deleted);
}

} // namespace
