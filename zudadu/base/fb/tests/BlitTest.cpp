#include "zudadu/base/fb/Blit.h"

#include "TestBuffers.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace fb;
using namespace fbtest;

namespace {

TEST(Blit, ImageRectKeepsCallerDataAlignedWhenClipped) {
  ManagedPixelBuffer pb(PixelFormat::rgb565(), Rect(0, 0, 4, 3));
  uint16_t src[3 * 5];
  for (int i = 0; i < 15; i++) src[i] = (uint16_t)(100 + i);
  // 5 wide, hanging 2 pixels over the left edge, stride 0 = 5.
  imageRect(pb, Rect(-2, 1, 3, 4), (const uint8_t*)src);
  EXPECT_EQ(pb.getPixel(Point(0, 1)), 102u);
  EXPECT_EQ(pb.getPixel(Point(2, 1)), 104u);
  EXPECT_EQ(pb.getPixel(Point(0, 2)), 107u);
  EXPECT_EQ(pb.getPixel(Point(3, 1)), 0u);
  EXPECT_EQ(pb.getPixel(Point(0, 0)), 0u);

  // copyRows with explicit strides: 24-bit pixels, source rows 4 pixels
  // apart, destination rows 3.
  uint8_t a[24], b[18];
  for (int i = 0; i < 24; i++) a[i] = (uint8_t)i;
  memset(b, 0xee, sizeof b);
  copyRows(a, b, Size(2, 2), 3, 4, 3);
  const uint8_t want[18] = {0,    1,    2,  3,  4,  5,  0xee, 0xee, 0xee,
                            12,   13,   14, 15, 16, 17, 0xee, 0xee, 0xee};
  EXPECT_EQ(memcmp(b, want, sizeof b), 0);
  uint8_t c[6];
  memset(c, 0xee, 6);
  copyRows(a, c, Size(0, 3), 4);
  EXPECT_EQ(c[0], 0xee);
}

TEST(Blit, RotatedCopies) {
  const uint8_t ab[2] = {'a', 'b'};
  uint8_t out[2];
  copyRowsRotated(ab, out, Size(1, 2), 1, 0, 0, 1);
  EXPECT_EQ(std::string((char*)out, 2), "ab");  // a above b
  copyRowsRotated(ab, out, Size(1, 2), 1, 0, 0, 3);
  EXPECT_EQ(std::string((char*)out, 2), "ba");
  copyRowsRotated(ab, out, Size(2, 1), 1, 0, 0, 2);
  EXPECT_EQ(std::string((char*)out, 2), "ba");

  // A 3 x 2 block of 24-bit pixels: turning by 1 then 3, or 2 twice, gives
  // it back; a turn by 1 puts the bottom-left pixel at the top left.
  uint8_t src[6 * 3], turned[6 * 3], back[6 * 3];
  for (int i = 0; i < 18; i++) src[i] = (uint8_t)(i * 7);
  copyRowsRotated(src, turned, Size(2, 3), 3, 0, 0, 1);
  EXPECT_EQ(memcmp(turned, src + 9, 3), 0);
  copyRowsRotated(turned, back, Size(3, 2), 3, 0, 0, 3);
  EXPECT_EQ(memcmp(back, src, 18), 0);
  copyRowsRotated(src, turned, Size(3, 2), 3, 0, 0, 2);
  EXPECT_EQ(memcmp(turned, src + 15, 3), 0);
  copyRowsRotated(turned, back, Size(3, 2), 3, 0, 0, 2);
  EXPECT_EQ(memcmp(back, src, 18), 0);
  // With strides: the source rows 4 pixels apart, the result rows 5.
  uint32_t s4[2 * 4] = {1, 2, 0, 0, 3, 4, 0, 0}, d5[2 * 5] = {};
  copyRowsRotated((const uint8_t*)s4, (uint8_t*)d5, Size(2, 2), 4, 4, 5, 1);
  EXPECT_EQ(d5[0], 3u);
  EXPECT_EQ(d5[1], 1u);
  EXPECT_EQ(d5[5], 4u);
  EXPECT_EQ(d5[6], 2u);
}

TEST(Blit, MaskImageRect) {
  ManagedPixelBuffer pb(PixelFormat::rgb888(), Rect(0, 0, 4, 2));
  tagPixels(pb);
  std::vector<uint8_t> before = bytesOf(pb);
  uint32_t src[2 * 6];
  for (int i = 0; i < 12; i++) src[i] = 0xa0000 + (uint32_t)i;
  const uint8_t none[2] = {0, 0};
  maskImageRect(pb, Rect(-2, 0, 4, 2), (const uint8_t*)src, none);
  EXPECT_EQ(bytesOf(pb), before);
  // 6 wide starting 2 left of the buffer: buffer column x is source
  // column x + 2 and, with bitOffset 1, mask bit x + 3.
  const uint8_t mask[2] = {0x10, 0x08};  // row 0: bit 3, row 1: bit 4
  maskImageRect(pb, Rect(-2, 0, 4, 2), (const uint8_t*)src, mask, 0, 1, 1);
  EXPECT_EQ(pb.getPixel(Point(0, 0)), 0xa0002u);
  EXPECT_EQ(pb.getPixel(Point(1, 0)), 1u);
  EXPECT_EQ(pb.getPixel(Point(0, 1)), 1000u);
  EXPECT_EQ(pb.getPixel(Point(1, 1)), 0xa0009u);
  EXPECT_EQ(pb.getPixel(Point(3, 1)), 1003u);
}

TEST(Blit, MovesAreOverlapSafeAndOrdered) {
  // By (1, 0): a, b, c gives a, a, b.
  ManagedPixelBuffer row(PixelFormat::rgb222(), Rect(0, 0, 3, 1));
  memcpy(row.getData(), "abc", 3);
  moveRect(row, Rect(0, 0, 3, 1), Point(1, 0));
  EXPECT_EQ(std::string((char*)row.getData(), 3), "aab");
  // By (-1, 0): b, c, c.
  memcpy(row.getData(), "abc", 3);
  moveRect(row, Rect(0, 0, 3, 1), Point(-1, 0));
  EXPECT_EQ(std::string((char*)row.getData(), 3), "bcc");

  // By (0, 1) over a 1 x 3 buffer: scrolls down, row 0 stays.
  ManagedPixelBuffer col(PixelFormat::rgb222(), Rect(0, 0, 1, 3));
  memcpy(col.getData(), "abc", 3);
  moveRect(col, Rect(0, 0, 1, 3), Point(0, 1));
  EXPECT_EQ(std::string((char*)col.getData(), 3), "aab");
  memcpy(col.getData(), "abc", 3);
  moveRect(col, Rect(0, 0, 1, 3), Point(0, -1));
  EXPECT_EQ(std::string((char*)col.getData(), 3), "bcc");
  // Far-away rectangles and deltas change nothing.
  moveRect(col, Rect(0, 0, 1, 3), Point(0, INT32_MAX));
  moveRect(col, Rect(5, 0, 6, 3), Point(-5, 0));
  EXPECT_EQ(std::string((char*)col.getData(), 3), "bcc");

  // Two bands moved down by one: the lower band goes first.
  ManagedPixelBuffer pb(PixelFormat::rgb888(), Rect(0, 0, 3, 3));
  tagPixels(pb);
  Region two(Rect(0, 1, 2, 2));
  two.unionWith(Rect(0, 2, 3, 3));
  ASSERT_EQ(two.numRects(), 2);
  moveRegion(pb, two, Point(0, 1));
  EXPECT_EQ(pb.getPixel(Point(0, 2)), 1000u);
  EXPECT_EQ(pb.getPixel(Point(2, 2)), 1002u);
  EXPECT_EQ(pb.getPixel(Point(1, 1)), 1u);
  EXPECT_EQ(pb.getPixel(Point(2, 1)), 1002u);  // not in the region
  // And up by one: the upper band first.
  tagPixels(pb);
  Region up(Rect(0, 0, 3, 1));
  up.unionWith(Rect(0, 1, 2, 2));
  moveRegion(pb, up, Point(0, -1));
  EXPECT_EQ(pb.getPixel(Point(0, 0)), 1000u);
  EXPECT_EQ(pb.getPixel(Point(1, 1)), 2001u);

  // Two boxes of one band moved right by two: the right box first.
  ManagedPixelBuffer line(PixelFormat::rgb222(), Rect(0, 0, 5, 1));
  memcpy(line.getData(), "abcde", 5);
  Region band(Rect(2, 0, 3, 1));
  band.unionWith(Rect(4, 0, 5, 1));
  moveRegion(line, band, Point(2, 0));
  EXPECT_EQ(std::string((char*)line.getData(), 5), "abadc");  // left first would give "abada"

  // An empty region changes nothing and does not ask for pixels.
  RecordingBuffer rec(PixelFormat::rgb888(), Rect(0, 0, 4, 4));
  moveRegion(rec, Region(), Point(1, 1));
  EXPECT_TRUE(rec.requests.empty());
}

TEST(Blit, TiledRegionCopiesAskForOneTileAtATime) {
  RecordingBuffer source(PixelFormat::rgb888(), Rect(0, 0, 120, 50));
  tagPixels(source);
  ManagedPixelBuffer dest(PixelFormat::rgb888(), Rect(0, 0, 110, 40));
  copyRegionTiled(source, Point(10, 5), dest, Region(Rect(0, 0, 100, 30)), Size(64, 64));
  EXPECT_EQ(source.requests, (std::vector<Rect>{Rect(10, 5, 74, 35), Rect(74, 5, 110, 35)}));
  EXPECT_EQ(dest.getPixel(Point(0, 0)), 5010u);
  EXPECT_EQ(dest.getPixel(Point(99, 29)), 34109u);
  EXPECT_EQ(dest.getPixel(Point(100, 29)), 0u);
  EXPECT_EQ(dest.getPixel(Point(0, 30)), 0u);

  // Several boxes, tiles smaller than the boxes: every pixel arrives.
  source.requests.clear();
  ManagedPixelBuffer d2(PixelFormat::rgb888(), Rect(0, 0, 110, 40));
  Region r(Rect(3, 2, 40, 11));
  r.unionWith(Rect(50, 20, 57, 33));
  copyRegionTiled(source, Point(0, 0), d2, r, Size(8, 4));
  for (const Rect& t : source.requests) EXPECT_TRUE(t.width() <= 8 && t.height() <= 4);
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 110; x++)
      ASSERT_EQ(d2.getPixel(Point(x, y)), r.contains(Point(x, y)) ? (uint32_t)(y * 1000 + x) : 0u)
          << x << "," << y;
}

} // namespace
