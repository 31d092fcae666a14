#include "zudadu/base/zududi/PngFile.h"

#include "ImageFixtures.h"

#include "zudadu/base/fb/ManagedPixelBuffer.h"

#include <gtest/gtest.h>

#include <string>

using namespace imgtest;
using zududi::PngException;
using zududi::PngFile;

namespace {

std::string formatName(const fb::PixelFormat& pf) {
  char buf[fb::PixelFormat::PrintSize] = "";
  pf.print(buf);
  return buf;
}

// Decodes the fixture into a larger buffer at (3, 2); returns the pixels
// of the image's rectangle and checks that nothing around it changed.
Bytes decode(const std::string& name, bool premultiply, fb::PixelFormat* pf = nullptr,
             fb::Size* size = nullptr) {
  const Bytes& data = fixture(name + ".png");
  PngFile png(data.size(), data.data(), premultiply, name.c_str());
  if (pf) *pf = png.pixelFormat();
  if (size) *size = png.size();
  fb::Size s = png.size();
  fb::ManagedPixelBuffer pb(png.pixelFormat(), fb::Rect(0, 0, s.width + 5, s.height + 4));
  memset(pb.getData(), 0xee, pb.sizeBytes());
  png.draw(pb, fb::Point(3, 2));
  Bytes all = pixelsOf(pb);
  size_t inside = 0;
  for (int y = 0; y < pb.height(); y++)
    for (int x = 0; x < pb.width(); x++) {
      bool in = x >= 3 && x < 3 + s.width && y >= 2 && y < 2 + s.height;
      if (in) inside++;
      else
        EXPECT_EQ(0xeeeeeeeeu, pb.getPixel(fb::Point(x, y))) << name << " at " << x << "," << y;
    }
  EXPECT_EQ(inside, (size_t)s.width * s.height);
  return pixelsOf(pb, fb::Rect(3, 2, 3 + s.width, 2 + s.height));
}

} // namespace

TEST(PngFile, DecodesEveryKindIntoTheTwoFormats) {
  registerFixtures();
  struct Case {
    const char* name;
    bool alpha;
    int width, height;
  } cases[] = {
      {"pal8", false, 13, 5},  {"pal8t", true, 13, 5},   {"pal4", false, 7, 5},
      {"pal4t", true, 7, 5},   {"grey8", false, 9, 4},   {"ga8", true, 9, 4},
      {"rgb8", false, 11, 6},  {"rgba8", true, 11, 6},   {"rgba16", true, 10, 3},
      {"adam7", false, 19, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fb::PixelFormat pf;
    fb::Size size;
    Bytes got = decode(c.name, false, &pf, &size);
    EXPECT_EQ(formatName(c.alpha ? fb::PixelFormat::argb8888Native()
                                 : fb::PixelFormat::rgb888Native()),
              formatName(pf));
    EXPECT_EQ(fb::Size(c.width, c.height), size);
    // Palettes and grey expanded, grey copied into all three channels, the
    // high byte of 16-bit channels, the filler byte 0 without alpha.
    EXPECT_EQ(expected(c.name), got);
  }
}

TEST(PngFile, Premultiplies) {
  registerFixtures();
  // (255, 128, 0, 128) becomes (128, 64, 0, 128): bytes blue, green, red,
  // alpha; an opaque pixel stays.
  EXPECT_EQ(Bytes({0, 64, 128, 128, 30, 20, 10, 255}), decode("premul", true));
  for (const char* name : {"rgba8", "ga8", "pal4t", "rgba16"})
    EXPECT_EQ(premultiplied(expected(name)), decode(name, true)) << name;
  // Without alpha in the format nothing changes.
  for (const char* name : {"rgb8", "pal8"}) EXPECT_EQ(expected(name), decode(name, true)) << name;
}

TEST(PngFile, BadDataFailsWithTheName) {
  registerFixtures();
  auto message = [](const Bytes& data, const char* name, bool draw) -> std::string {
    try {
      PngFile png(data.size(), data.empty() ? nullptr : data.data(), false, name);
      if (!draw) return "constructed";
      fb::Size s = png.size();
      fb::ManagedPixelBuffer pb(png.pixelFormat(), fb::Rect(0, 0, s.width, s.height));
      png.draw(pb, fb::Point(0, 0));
      return "drawn";
    } catch (PngException& e) {
      EXPECT_STREQ("PngException", e.typeName);
      return e.message;
    }
  };
  const Bytes empty;
  EXPECT_EQ("Bad PNG data: x", message(empty, "x", false));
  EXPECT_EQ("Bad PNG data: <unknown>", message(empty, nullptr, false));
  EXPECT_EQ("Bad PNG data: cut", message(fixture("shortheader.png"), "cut", false));
  // Damage inside the image data shows only when the rows are read.
  EXPECT_EQ("constructed", message(fixture("truncated.png"), "t", false));
  EXPECT_EQ("Bad PNG data: t", message(fixture("truncated.png"), "t", true));
  EXPECT_EQ("IDAT: CRC error: c", message(fixture("badcrc.png"), "c", true));
  Bytes notPng = fixture("rgb8.png");
  notPng[1] = 'Q';
  EXPECT_EQ("Not a PNG file: n", message(notPng, "n", false));
  // A header beyond the side limit is refused before any row is read.
  EXPECT_EQ("Invalid IHDR data: h", message(fixture("huge.png"), "h", false));
}

TEST(PngFile, MessageOfALongNameIsBounded) {
  registerFixtures();
  std::string name(400, 'n');
  try {
    PngFile png(0, nullptr, false, name.c_str());
    FAIL();
  } catch (PngException& e) {
    EXPECT_EQ(0, strncmp(e.message, "Bad PNG data: nnnn", 18));
    EXPECT_EQ(255u, strlen(e.message));
  }
}
