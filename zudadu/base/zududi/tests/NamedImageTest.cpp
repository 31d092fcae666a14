#include "zudadu/base/zududi/NamedImage.h"

#include "ImageFixtures.h"

#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/zududi/PixelsFile.h"
#include "zudadu/base/zududi/PngFile.h"
#include "zudadu/base/zududi/Scaler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace imgtest;

namespace {

// The pixel at (x, y) of a fixture's expected picture, premultiplied.
Bytes pixelOf(const std::string& name, int width, int x, int y) {
  const Bytes& e = expected(name);
  size_t i = ((size_t)y * width + x) * 4;
  return premultiplied(Bytes(e.begin() + (long)i, e.begin() + (long)i + 4));
}

// The buffer's pixels, pixel (x, y) from f(x, y).
Bytes picture(int w, int h, const std::function<Bytes(int, int)>& f) {
  Bytes out;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      Bytes p = f(x, y);
      out.insert(out.end(), p.begin(), p.end());
    }
  return out;
}

std::string loadError(const char* name, fb::Size size = fb::Size()) {
  fb::ManagedPixelBuffer pb;
  try {
    zududi::loadNamedImage(pb, name, size);
    return "loaded";
  } catch (plat::Exception& e) {
    char text[256];
    return plat::formatException(text, e);
  }
}

} // namespace

TEST(NamedImage, VariantsAtTheDensity) {
  registerFixtures();
  auto same = [](const char* name, int w) {
    return [=](int x, int y) { return pixelOf(name, w, x, y); };
  };
  struct Case {
    int density;
    const char* name;
    fb::Size asked, drawn;
    std::function<Bytes(int, int)> pixel;  // null: the size is all that is checked
  } cases[] = {
      // Only the double variant at normal density: decoded and halved
      // (2 x 2 blocks of one colour halve exactly).
      {4, "only2x", {}, {48, 48}, [](int x, int y) { return pixelOf("only2x@2x", 96, 2 * x, 2 * y); }},
      // Only the normal variant at double density: doubled.
      {8, "only1x", {}, {96, 96}, [](int x, int y) { return pixelOf("only1x", 48, x / 2, y / 2); }},
      // Both: each density takes its own, unscaled.
      {4, "x", {}, {48, 48}, same("x", 48)},
      {8, "x", {}, {96, 96}, same("x@2x", 96)},
      // 48 beside 90: normal density never looks at the double one.
      {4, "odd", {}, {48, 48}, same("odd", 48)},
      {6, "small", {}, {45, 45}, nullptr},
      // Asked sizes: the exact-size variant first, else the normal one
      // scaled.
      {4, "x", {16, 16}, {16, 16}, same("x16x16", 16)},
      {8, "x", {16, 16}, {16, 16}, same("x16x16", 16)},
      {4, "only1x", {16, 16}, {16, 16}, nullptr},
      {4, "only1x", {64, 64}, {64, 64}, nullptr},
      {4, "only1x", {48, 48}, {48, 48}, same("only1x", 48)},
      {4, "only2x", {96, 96}, {96, 96}, same("only2x@2x", 96)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.density));
    Density d(c.density);
    fb::ManagedPixelBuffer pb;
    zududi::loadNamedImage(pb, c.name, c.asked);
    EXPECT_EQ(fb::PixelFormat::argb8888Native().bpp, pb.getPF().bpp);
    EXPECT_TRUE(pb.getPF().equal(fb::PixelFormat::argb8888Native()));
    ASSERT_EQ(c.drawn, fb::Size(pb.width(), pb.height()));
    if (c.pixel) {
      EXPECT_EQ(picture(c.drawn.width, c.drawn.height, c.pixel), pixelsOf(pb));
    }
  }
}

TEST(NamedImage, ScaledDrawEqualsTheScalerOverTheDecodedImage) {
  registerFixtures();
  const Bytes& data = fixture("only1x.png");
  zududi::PngFile png(data.size(), data.data(), true, "only1x");
  fb::ManagedPixelBuffer decoded(&png);
  fb::ManagedPixelBuffer want(decoded.getPF(), fb::Rect(0, 0, 16, 16));
  zududi::Scaler s;
  s.outputFormat = decoded.getPF();
  s.coords_.dstSz = fb::Point(16, 16);
  s.setSource(&decoded, false);
  s.getImage(want.getData(), want.getRect());

  fb::ManagedPixelBuffer pb;
  zududi::loadNamedImage(pb, "only1x", fb::Size(16, 16));
  EXPECT_EQ(pixelsOf(want), pixelsOf(pb));
}

TEST(NamedImage, Failures) {
  registerFixtures();
  {
    Density d(8);
    EXPECT_EQ("[NamedImageBadSize] Badly sized image 'odd': @2x/@1x images differ",
              loadError("odd"));
  }
  EXPECT_EQ("[NamedImageBadSize] Badly sized image 'wrong16x16'", loadError("wrong", {16, 16}));
  EXPECT_EQ("loaded", loadError("wrong"));
  EXPECT_EQ("[NamedImageNotFound] Bad image name 'nothing'", loadError("nothing"));
  EXPECT_EQ("[NamedImageNotFound] Bad image name 'nothing'", loadError("nothing", {16, 16}));
  // A resource that is no usable PNG.
  EXPECT_EQ("[PngException] Bad PNG data: shortheader", loadError("shortheader"));
  EXPECT_EQ("[PngException] Bad PNG data: truncated", loadError("truncated"));
}

// Ready pixels ("<name>.px", as the build stores exact-size variants) are
// what a premultiplying loader takes before a PNG of the name, copied as
// they are; a loader of plain colours passes them over. A resource that is
// not such a file, whole, is refused by name.
TEST(NamedImage, ReadyPixelsAreTakenFirstAndCheckedWhole) {
  registerFixtures();
  Density d(4);
  static std::vector<std::string> held;
  held.reserve(16);
  auto add = [](const std::string& name, const std::string& bytes) {
    held.push_back(bytes);
    plat::registerResource(name.c_str(), (unsigned)held.back().size(),
                           (const unsigned char*)held.back().data());
  };
  auto file = [](uint32_t w, uint32_t h, uint32_t alpha, const Bytes& pixels) {
    std::string out(zududi::PixelsFile::Magic, 4);
    for (uint32_t v : {w, h, alpha}) out.append((const char*)&v, 4);
    return out + std::string(pixels.begin(), pixels.end());
  };
  // A 16 x 16 picture unlike any fixture's: each pixel's bytes from its place.
  Bytes ready = picture(16, 16, [](int x, int y) {
    return Bytes{(uint8_t)(x * 16), (uint8_t)(y * 16), (uint8_t)(x ^ y), 255};
  });
  const Bytes& x = fixture("x.png");
  add("ready.png", std::string(x.begin(), x.end()));
  add("ready16x16.px", file(16, 16, 1, ready));

  fb::ManagedPixelBuffer pb;
  zududi::loadNamedImage(pb, "ready", fb::Size(16, 16));
  EXPECT_TRUE(pb.getPF().equal(fb::PixelFormat::argb8888Native()));
  EXPECT_EQ(ready, pixelsOf(pb));
  zududi::NamedImageLoader plain("ready", fb::Size(16, 16), false);
  fb::ManagedPixelBuffer plainPb(&plain);
  EXPECT_NE(ready, pixelsOf(plainPb));

  Bytes four(4 * 4 * 4, 0x80);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
    {"short", std::string("ZZPX", 4)},
    {"magic", "ZZPY" + file(4, 4, 1, four).substr(4)},
    {"lessPixels", file(4, 4, 1, four).substr(0, 16 + 63)},
    {"morePixels", file(4, 4, 1, four) + "x"},
    {"noWidth", file(0, 4, 1, {})},
    {"alphaFlag", file(4, 4, 2, four)},
    {"tooWide", file(zududi::PixelsFile::MaxSide + 1, 1, 1, Bytes((zududi::PixelsFile::MaxSide + 1) * 4))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    add(std::string(c.name) + ".px", c.bytes);
    EXPECT_EQ(std::string("Bad pixel data: ") + c.name, loadError(c.name));
  }
}

// Pixel buffers have 16-bit coordinates: an image that would be drawn wider
// than that is refused before any buffer is sized, and the buffer stays
// empty.
TEST(NamedImage, RefusesSizesBeyondThePixelBuffer) {
  registerFixtures();
  struct Case {
    int density;
    const char* name;
    fb::Size asked;
    const char* error;  // null: loads
  } cases[] = {
      {32, "wide", {}, "[NamedImageBadSize] Image 'wide' too large at this density: 32768x8"},
      {32, "wide4095", {}, nullptr},
      {4, "wide", {}, nullptr},
      {4, "x", {32768, 16}, "[NamedImageBadSize] Image 'x' too large at this density: 32768x16"},
      {4, "x", {16, 40000}, "[NamedImageBadSize] Image 'x' too large at this density: 16x40000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.density));
    Density d(c.density);
    fb::ManagedPixelBuffer pb;
    try {
      zududi::loadNamedImage(pb, c.name, c.asked);
      EXPECT_EQ(nullptr, c.error);
      EXPECT_GT(pb.width(), 0);
    } catch (plat::Exception& e) {
      char text[256];
      EXPECT_STREQ(c.error, plat::formatException(text, e));
      EXPECT_EQ(0, pb.width());
    }
  }
}
