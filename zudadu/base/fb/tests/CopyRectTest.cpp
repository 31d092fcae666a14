/*
 * Checks the compose functions and copyRect in two ways: against small cases worked out by hand,
 * and against a slow reference that decides each destination pixel on its own. The random tests
 * build a source and a destination from a seeded generator, let expected() work out the resulting
 * bytes, run copyRect and compare the whole destination, so a stray write outside the copied area
 * fails too. expected() starts from the destination's current bytes and therefore has to run
 * before copyRect changes them.
 */
#include "zudadu/base/fb/Compose.h"

#include "Reference.h"
#include "TestBuffers.h"

#include <gtest/gtest.h>

#include <memory>

using namespace fb;
using namespace fbtest;
using namespace fbref;

namespace {

RgbaColour rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  RgbaColour c;
  c.red = r, c.green = g, c.blue = b, c.alpha = a;
  return c;
}

::testing::AssertionResult same(const RgbaColour& c, uint32_t r, uint32_t g, uint32_t b,
                                uint32_t a) {
  // Returns a result object instead of a bool so that a failure prints the channels actually
  // found.
  if (c.red == r && c.green == g && c.blue == b && c.alpha == a)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << c.red << "," << c.green << "," << c.blue << "," << c.alpha << ")";
}

TEST(Compose, Operations) {
  RgbaColour d;
  // 200 * 128 / 255 is 100.4, giving 100; alpha itself is left alone.
  composePremultiply(rgba(200, 100, 50, 128), d);
  EXPECT_TRUE(same(d, 100, 50, 25, 128));
  RgbaColour u;
  // The way back is not exact: 100 * 255 / 128 is 199.2, so red returns as 199 and not 200. Green,
  // 50 * 255 / 128 = 99.6, shows that the result is rounded and not cut off.
  composeUnpremultiply(d, u);
  EXPECT_TRUE(same(u, 199, 100, 50, 128));
  // Alpha 0 has no quotient; the result is defined as all zero, whatever the colour channels held.
  composeUnpremultiply(rgba(10, 20, 30, 0), u);
  EXPECT_TRUE(same(u, 0, 0, 0, 0));

  // The three primaries add up to 254 while white must give 255, so code that rounds each channel
  // before adding would miss the last entry.
  const uint32_t greys[4][2] = {{0xff0000, 76}, {0x00ff00, 150}, {0x0000ff, 28}, {0xffffff, 255}};
  for (auto [rgb, l] : greys) {
    composeGrey(rgba(rgb >> 16, rgb >> 8 & 255, rgb & 255, 200), d);
    EXPECT_TRUE(same(d, l, l, l, 200)) << std::hex << rgb;
  }

  d = rgba(0, 0, 0, 255);
  composeHalfOver(rgba(255, 255, 255, 255), d);
  EXPECT_TRUE(same(d, 127, 127, 127, 255));

  d = rgba(10, 20, 30, 40);
  composeOver(rgba(0, 0, 0, 0), d);
  EXPECT_TRUE(same(d, 10, 20, 30, 40));
  composeOver(rgba(1, 2, 3, 255), d);
  EXPECT_TRUE(same(d, 1, 2, 3, 255));
  d = rgba(200, 200, 200, 255);
  // The source counts as premultiplied, so its grey 75 is added without scaling by alpha again.
  // The destination keeps 200 * 127 / 255, rounded to 100, and alpha becomes 128 + 127 = 255.
  composeGreyOver(rgba(0, 128, 0, 128), d);  // l = 75, k = 127
  EXPECT_TRUE(same(d, 75 + 100, 75 + 100, 75 + 100, 255));
  composeCopy(rgba(1, 2, 3, 4), d);
  EXPECT_TRUE(same(d, 1, 2, 3, 4));

  // Every operation against its formula over all channel values that
  // matter (source alpha, one source and one destination channel).
  std::mt19937 rng(11);
  for (int op = 0; op < NumOps; op++)
    for (int i = 0; i < 20000; i++) {
      RgbaColour s = rgba(rng() % 256, rng() % 256, rng() % 256, rng() % 256);
      // Both operations write over their destination, so each needs its own copy of the same start
      // colour. Channels are drawn independently of alpha, so sources with a colour above their
      // alpha occur as well.
      RgbaColour a = rgba(rng() % 256, rng() % 256, rng() % 256, rng() % 256), b = a;
      composeFn(op)(s, a);
      compose(op, s, b);
      ASSERT_TRUE(same(a, b.red, b.green, b.blue, b.alpha)) << op;
    }
}

// One buffer with its colour map (when its format needs one) and random
// pixels.
struct TestBuffer {
  // Declared before pb, which is given a raw pointer to it: members are destroyed in reverse
  // order, so the map outlives the buffer.
  std::unique_ptr<TestMap> map;
  std::unique_ptr<ManagedPixelBuffer> pb;

  TestBuffer(std::mt19937& rng, const PixelFormat& pf, const Rect& extent) {
    // The count runs from 1 to 2^depth, for example 1 to 256 at depth 8, so random pixel values
    // can lie beyond the count.
    if (!pf.trueColour) map = std::make_unique<TestMap>(rng, 1 + (int)(rng() % (1u << pf.depth)));
    pb = std::make_unique<ManagedPixelBuffer>(pf, extent, map.get());
    randomBytes(*pb, rng);
  }
};

// Two draws in ten give a colour-map format. The next two give whole-byte channels, but only at 32
// bits; other sizes fall through to a general true-colour format.
PixelFormat randomFormat(std::mt19937& rng, int bpp) {
  unsigned k = rng() % 10;
  if (k < 2) return randomColourMapFormat(rng, bpp);
  if (k < 4 && bpp == 32) return randomByteChannels(rng);
  return randomTrueColour(rng, bpp, bpp != 8 && rng() % 2);
}

void fillRectOf(FullFramePixelBuffer& pb, uint32_t v) {
  const Rect& r = pb.getRect();
  for (int y = r.y1; y < r.y2; y++)
    for (int x = r.x1; x < r.x2; x++) pb.setPixel(Point(x, y), v);
}

// Origins run from (-6, -4) to (9, 7) and sizes from 0 x 0 to 13 x 9, so empty rectangles, partial
// overlaps and complete misses all occur.
Rect randomRect(std::mt19937& rng) {
  int x = (int)(rng() % 16) - 6, y = (int)(rng() % 12) - 4;
  return Rect(x, y, x + (int)(rng() % 14), y + (int)(rng() % 10));
}

// What copyRect must leave in dest, pixel by pixel from the rules.
std::vector<uint8_t> expected(const TestBuffer& src, const Point& P, const TestBuffer& dst,
                              const Rect& R, int op) {
  const PixelBuffer& s = *src.pb;
  const FullFramePixelBuffer& d = *dst.pb;
  // Results go into this copy and never into the buffer, so src and dst may be the same object and
  // every pixel is still composed from the original values.
  std::vector<uint8_t> out = bytesOf(d);
  const Rect &A = s.getRect(), &B = d.getRect();
  const PixelFormat &spf = s.getPF(), &dpf = d.getPF();
  if (op == Over && spf.alphaMax == 0) op = Copy;
  // Equal formats copy raw bytes, which keeps bits belonging to no channel; with colour maps the
  // index is copied even if the two maps differ.
  bool raw = op == Copy && spf.equal(dpf);
  int dp = dpf.bpp / 8;
  for (int y = B.y1; y < B.y2; y++)
    for (int x = B.x1; x < B.x2; x++) {
      if (!R.contains(Point(x, y))) continue;
      // R.x1 corresponds to P.x even when P lies outside the source. With P.x = -2 and R.x1 = 0,
      // column 1 maps to -1 and keeps its old bytes, while column 2 reads source column 0.
      Point from(P.x + x - R.x1, P.y + y - R.y1);
      if (!A.contains(from)) continue;
      int sstride = 0;
      // Asking for a single pixel makes the returned pointer that pixel, so the stride plays no
      // part.
      const uint8_t* sp8 = s.getPixelsR(Rect(from.x, from.y, from.x + 1, from.y + 1), &sstride);
      uint8_t* dp8 = out.data() + ((size_t)(y - B.y1) * B.width() + (size_t)(x - B.x1)) * dp;
      if (raw) {
        memcpy(dp8, sp8, (size_t)dp);
        continue;
      }
      RgbaColour sc = toColour(readRaw(sp8, spf.bpp), spf, src.map.get());
      RgbaColour dc = toColour(readRaw(dp8, dpf.bpp), dpf, dst.map.get());
      compose(op, sc, dc);
      writeRaw(dp8, dpf.bpp, toPixel(dc, dpf, dst.map.get(), true));
    }
  return out;
}

TEST(CopyRect, EveryPairOfPixelSizesMatchesTheReference) {
  std::mt19937 rng(5);
  static const int bpps[] = {8, 16, 24, 32};
  for (int trial = 0; trial < 60; trial++)
    for (int sb : bpps)
      for (int db : bpps) {
        PixelFormat spf = randomFormat(rng, sb);
        // A quarter of the equal-size pairs share one format, which independent draws would seldom
        // produce; this exercises the raw copy.
        PixelFormat dpf = sb == db && rng() % 4 == 0 ? spf : randomFormat(rng, db);
        TestBuffer src(rng, spf, randomRect(rng)), dst(rng, dpf, randomRect(rng));
        int op = (int)(rng() % NumOps);
        Point pos((int)(rng() % 16) - 8, (int)(rng() % 12) - 6);
        Rect r = randomRect(rng);
        std::vector<uint8_t> want = expected(src, pos, dst, r, op);
        copyRect(*src.pb, pos, *dst.pb, r, composeFn(op));
        char sn[PixelFormat::PrintSize] = "", dn[PixelFormat::PrintSize] = "";
        spf.print(sn);
        dpf.print(dn);
        ASSERT_EQ(bytesOf(*dst.pb), want) << "op " << op << " from " << sn << " to " << dn;
      }
}

TEST(CopyRect, WholeByteChannelsMatchTheReference) {
  // 32-bit formats whose channels are whole bytes, as images and windows
  // use them, under every operation and over many pixels.
  std::mt19937 rng(8);
  for (int trial = 0; trial < 150; trial++) {
    PixelFormat spf = randomByteChannels(rng), dpf = randomByteChannels(rng);
    if (trial % 5 == 0) spf = PixelFormat::argb8888(), dpf = PixelFormat::rgb888();
    TestBuffer src(rng, spf, Rect(0, 0, 40, 10)), dst(rng, dpf, Rect(0, 0, 40, 10));
    int op = trial % NumOps;
    std::vector<uint8_t> want = expected(src, Point(0, 0), dst, Rect(0, 0, 40, 10), op);
    copyRect(*src.pb, Point(0, 0), *dst.pb, Rect(0, 0, 40, 10), composeFn(op));
    ASSERT_EQ(bytesOf(*dst.pb), want) << "op " << op << " trial " << trial;
  }
}

TEST(CopyRect, ClippingAndPlainCopies) {
  // Source position (-2, 0) into {0, 0, 5, 5}: columns 0 and 1 stay and
  // column 2 receives source column 0.
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 10, 10));
  tagPixels(src);
  ManagedPixelBuffer dst(PixelFormat::rgb888(), Rect(0, 0, 8, 8));
  // The tags in src reach only 9009, so this background cannot be mistaken for a copied pixel.
  fillRectOf(dst, 0xeeeeee);
  copyRect(src, Point(-2, 0), dst, Rect(0, 0, 5, 5), composeCopy);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      uint32_t want = x >= 2 && x < 5 && y < 5 ? (uint32_t)(y * 1000 + x - 2) : 0xeeeeeeu;
      ASSERT_EQ(dst.getPixel(Point(x, y)), want) << x << "," << y;
    }

  // Areas outside either buffer change nothing and ask for nothing.
  RecordingBuffer rec(PixelFormat::rgb888(), Rect(0, 0, 4, 4));
  // These three miss in turn the destination's right edge, the source's right edge and the
  // source's top. The empty request list shows that clipping comes before rec is asked for pixels.
  copyRect(src, Point(0, 0), rec, Rect(4, 0, 9, 4), composeOver);
  copyRect(src, Point(10, 0), rec, Rect(0, 0, 4, 4), composeGrey);
  copyRect(src, Point(0, -20), rec, Rect(0, 0, 4, 4), composeCopy);
  EXPECT_TRUE(rec.requests.empty());

  // Over from a source without alpha in the same format copies the bytes
  // as they are, the unused top byte included.
  std::mt19937 rng(2);
  ManagedPixelBuffer noise(PixelFormat::rgb888(), Rect(0, 0, 6, 3));
  randomBytes(noise, rng);
  ManagedPixelBuffer copy(PixelFormat::rgb888(), Rect(0, 0, 6, 3));
  copyRect(noise, Point(0, 0), copy, Rect(0, 0, 6, 3), composeOver);
  EXPECT_EQ(bytesOf(copy), bytesOf(noise));
}

TEST(CopyRect, ComposingAndReducing) {
  // Over with alpha in the destination's own format still composes.
  ManagedPixelBuffer src(PixelFormat::argb8888(), Rect(0, 0, 3, 1));
  ManagedPixelBuffer dst(PixelFormat::argb8888(), Rect(0, 0, 3, 1));
  src.setPixel(Point(0, 0), 0x80400000);  // alpha 128, red 64
  src.setPixel(Point(1, 0), 0x00000000);  // transparent
  src.setPixel(Point(2, 0), 0xff102030);  // opaque
  for (int x = 0; x < 3; x++) dst.setPixel(Point(x, 0), 0xffc8c8c8);
  copyRect(src, Point(0, 0), dst, Rect(0, 0, 3, 1), composeOver);
  EXPECT_EQ(dst.getPixel(Point(0, 0)), 0xffa46464u);  // 64 + 100, 0 + 100
  EXPECT_EQ(dst.getPixel(Point(1, 0)), 0xffc8c8c8u);
  EXPECT_EQ(dst.getPixel(Point(2, 0)), 0xff102030u);

  // Into 565: each channel reduced with rounding, alpha dropped.
  ManagedPixelBuffer out(PixelFormat::rgb565(), Rect(0, 0, 1, 1));
  src.setPixel(Point(0, 0), 0xffc86432);  // 200, 100, 50
  copyRect(src, Point(0, 0), out, Rect(0, 0, 1, 1), composeCopy);
  // Red tells rounding from shifting: 200 * 31 / 255 is 24.3, giving 24, whereas 200 >> 3 would
  // give 25. Green is 24.7, rounded up to 25.
  EXPECT_EQ(out.getPixel(Point(0, 0)), (uint32_t)(24 << 11 | 25 << 5 | 6));

  // Premultiplying in place over one buffer.
  ManagedPixelBuffer img(PixelFormat::argb8888Native(), Rect(0, 0, 2, 1));
  img.setPixel(Point(0, 0), 0x80c86432);
  img.setPixel(Point(1, 0), 0x00ffffff);
  copyRect(img, Point(0, 0), img, img.getRect(), composePremultiply);
  EXPECT_EQ(img.getPixel(Point(0, 0)), 0x80643219u);  // (100, 50, 25, 128)
  EXPECT_EQ(img.getPixel(Point(1, 0)), 0u);

  // In place in a format the general loop serves (argb4444).
  PixelFormat argb4444;
  argb4444.set(16, 16, false, true, 15, 15, 15, 8, 4, 0, 12, 15);
  std::mt19937 rng(9);
  TestBuffer buf(rng, argb4444, Rect(0, 0, 9, 4));
  // The same buffer is source and destination. The reference reads unchanged pixels throughout, so
  // copyRect must match it although it overwrites its own source.
  std::vector<uint8_t> want = expected(buf, Point(0, 0), buf, Rect(0, 0, 9, 4), Premultiply);
  copyRect(*buf.pb, Point(0, 0), *buf.pb, Rect(0, 0, 9, 4), composePremultiply);
  EXPECT_EQ(bytesOf(*buf.pb), want);
}

} // namespace
