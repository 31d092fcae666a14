/*
 * Checks Scaler, which resizes a pixel buffer by area averaging, against three independent sources
 * of truth: an arithmetic model written out here, plain pixel transfers, and its own output for
 * the whole image. The tests get their pixels through one helper that sets up a fresh scaler,
 * while the last test drives a single scaler through changes of source and format. Random sources
 * come from generators with fixed seeds. Comparisons are exact to the bit, so a change of rounding
 * in the scaler needs the same change in the model.
 */
#include "zudadu/base/zududi/Scaler.h"

#include "zudadu/base/fb/Compose.h"
#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/plat/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using zududi::Scaler;

namespace {

// The argument order changes for alpha: colours take all maxima before all shifts, but alpha takes
// its shift and then its maximum. So 12, 15 at the end means four alpha bits starting at bit 12.
// Leaving both out gives a maximum of 0, which the tests read as no alpha channel.
fb::PixelFormat format(int bpp, int depth, bool bigEndian, int rm, int gm, int bm, int rs, int gs,
                       int bs, int as = 0, int am = 0) {
  fb::PixelFormat pf;
  pf.set(bpp, depth, bigEndian, true, rm, gm, bm, rs, gs, bs, as, am);
  return pf;
}

fb::PixelFormat parsed(const char* name) {
  fb::PixelFormat pf;
  // EXPECT does not stop the caller, so after a failed parse the test goes on with whatever parse
  // left in pf, and later failures may only follow from this one.
  EXPECT_TRUE(pf.parse(name)) << name;
  return pf;
}

// A colour map of 256 random entries, one for each value a byte can hold, so randomly filled pal8
// pixels always find a colour.
class TestMap : public fb::ColourMap {
public:
  explicit TestMap(std::mt19937& rng) {
    // The map draws from the test's own generator, so building it also moves on the sequence that
    // fills the sources afterwards. The braces make the three draws run in order: red, green,
    // blue.
    for (fb::Colour& c : colours_)
      c = fb::Colour{(int)(rng() % 256), (int)(rng() % 256), (int)(rng() % 256)};
  }
  void getColour(int i, fb::Colour* c) const override {
    // An index out of range leaves the caller's colour as it was.
    if (i >= 0 && i < 256) *c = colours_[i];
  }
  int size() const override { return 256; }

private:
  fb::Colour colours_[256];
};

// Fills all bytes, including bits that belong to no channel, so the tests also see whether such
// bits leak into the output.
void randomFill(fb::ManagedPixelBuffer& pb, std::mt19937& rng) {
  for (int i = 0; i < pb.sizeBytes(); i++) pb.getData()[i] = (uint8_t)rng();
}

// Scales the whole of src (or rectangle r of the result) into a new buffer
// of format out.
std::unique_ptr<fb::ManagedPixelBuffer> scaled(const fb::PixelBuffer& src, int w, int h,
                                               const fb::PixelFormat& out,
                                               fb::ColourMap* cm = nullptr,
                                               fb::Rect r = fb::Rect()) {
  // An empty r, which is also the default, stands for the whole result. An empty request can
  // therefore not be tested through this helper; FormatPairsWithoutKernel calls getImage itself
  // for that.
  if (r.isEmpty()) r = fb::Rect(0, 0, w, h);
  // The buffer starts at the origin whatever r is, so result pixel (x, y) is found at (x - r.x1, y
  // - r.y1).
  auto pb = std::make_unique<fb::ManagedPixelBuffer>(out, fb::Rect(0, 0, r.width(), r.height()),
                                                     cm);
  Scaler s;
  s.outputFormat = out;
  s.outputColourMap = cm;
  // This is the size of the complete scaled image, even when only the part r is fetched; it fixes
  // the scale.
  s.coords_.dstSz = fb::Point(w, h);
  s.setSource(&src, false);
  s.getImage(pb->getData(), r, pb->getStride());
  return pb;
}

// One channel of output pixel (x, y), by the definition: for every source
// row the pixel's area-weighted mean across (rounded, Q23), then those
// means weighted down the pixel's height (rounded, Q23).
uint32_t reference(const std::vector<std::vector<uint32_t>>& ch, int w, int h, int x, int y) {
  // A and B are the source's width and height, P and Q the result's. To stay in whole numbers, a
  // row is measured in A * P units: a source pixel covers P of them and an output pixel A. From 2
  // to 3 pixels, the sources cover 0-3 and 3-6, and output pixel 1 covers 2-4, one unit of each.
  const int64_t A = (int64_t)ch[0].size(), B = (int64_t)ch.size(), P = w, Q = h;
  // Length shared by two half-open intervals; those that only touch, or lie apart, share 0.
  auto overlap = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    int64_t o = std::min(a1, b1) - std::max(a0, b0);
    return o > 0 ? o : 0;
  };
  // Source pixels outside these spans have no overlap.
  const int64_t sx1 = x * A / P, sx2 = std::min(A, ((x + 1) * A + P - 1) / P + 1);
  // The end is rounded up and one row is added, then cut to the source height. The surplus row
  // costs nothing, as its overlap is 0. With B = 2, Q = 3 and y = 1 the start is 2 / 3 = 0 and the
  // end min(2, 6 / 3 + 1) = 2.
  const int64_t sy1 = y * B / Q, sy2 = std::min(B, ((y + 1) * B + Q - 1) / Q + 1);
  uint64_t acc = 0;
  for (int64_t sy = sy1; sy < sy2; sy++) {
    int64_t oy = overlap(sy * Q, sy * Q + Q, y * B, y * B + B);
    if (!oy) continue;
    uint64_t sum = 0;
    for (int64_t sx = sx1; sx < sx2; sx++)
      sum += ch[(size_t)sy][(size_t)sx] * overlap(sx * P, sx * P + P, x * A, x * A + A);
    // The weights across add up to A, so adding A / 2 rounds to nearest, and the multiplication by
    // a truncated reciprocal replaces the division. For 100, 101, 255, 0, 3 into one pixel: sum
    // 459, plus 2 is 461, times 1677721, shifted down by 23 gives 92. Each row is rounded before
    // it is weighted by oy, so merging the two steps could change results.
    acc += (((sum + A / 2) * ((1 << 23) / A)) >> 23) * oy;
  }
  return (uint32_t)(((acc + B / 2) * ((1 << 23) / B)) >> 23);
}

// Shifting a 32-bit value by 32 or more is undefined in C++, hence the test. A maximum of 0 gives
// 0 as well, which covers a missing channel.
uint32_t bits(uint32_t v, int shift, int max) { return shift < 32 ? (v >> shift) & max : 0; }

} // namespace

TEST(Scaler, KnownRows) {
  // One channel (red) of rgb888 rows.
  struct Case {
    std::vector<uint32_t> in;
    std::vector<uint32_t> out;
  } cases[] = {
      {{10, 20, 30, 40}, {15, 35}},          // halving
      {{0, 255}, {0, 0, 255, 255}},          // doubling
      {{0, 255}, {0, 128, 255}},             // 2 to 3: the middle shares one unit with each
      {{7, 9, 200}, {7, 9, 200}},            // equal sizes
      {{100, 101, 255, 0, 3}, {92}},         // everything into one pixel
  };
  for (const Case& c : cases) {
    const fb::PixelFormat& pf = fb::PixelFormat::rgb888();
    fb::ManagedPixelBuffer src(pf, fb::Rect(0, 0, (int)c.in.size(), 1));
    // Red sits in bits 16 to 23 and the other channels stay 0, so shifting the output pixel down
    // by 16 leaves red alone.
    for (size_t i = 0; i < c.in.size(); i++) src.setPixel(fb::Point((int)i, 0), c.in[i] << 16);
    // Source and result are both one row high, so the pass down the image changes nothing and the
    // expected values show the pass across.
    auto out = scaled(src, (int)c.out.size(), 1, pf);
    std::vector<uint32_t> got;
    for (int i = 0; i < out->width(); i++) got.push_back(out->getPixel(fb::Point(i, 0)) >> 16);
    EXPECT_EQ(c.out, got);
  }
}

TEST(Scaler, SameFormatKernelsFollowTheDefinition) {
  // One generator runs through all formats and sizes, so adding or moving an entry changes the
  // random pixels of those after it.
  std::mt19937 rng(7);
  const fb::PixelFormat formats[] = {
      fb::PixelFormat::rgb888(),
      fb::PixelFormat::bgr888(),
      fb::PixelFormat::argb8888(),
      fb::PixelFormat::abgr8888Native(),
      fb::PixelFormat::rgb565(),
      fb::PixelFormat::rgb555(),
      fb::PixelFormat::rgb222(),
      fb::PixelFormat::rgb111(),
      format(24, 24, false, 255, 255, 255, 16, 8, 0),                // 24 bits
      format(16, 16, false, 15, 15, 15, 8, 4, 0, 12, 15),           // argb4444
      format(32, 32, false, 255, 255, 255, 16, 8, 0, 24, 3),        // 2-bit alpha
      format(32, 30, false, 255, 127, 255, 20, 8, 0),               // channels off the bytes
  };
  const struct {
    int sw, sh, dw, dh;
  } sizes[] = {
      {4, 1, 2, 1},   {20, 15, 33, 7}, {7, 9, 7, 9},   {13, 5, 5, 13}, {1, 1, 3, 2},
      {97, 3, 96, 2}, {96, 2, 97, 3},   // one pixel off: a share on each side
      {100, 4, 7, 1}, {3, 60, 50, 9},   // many whole source pixels per output
      {1, 5, 9, 2},   {9, 1, 1, 1},     // one column
      {720, 160, 510, 60},              // a banner reduced to the page's width
  };
  for (const fb::PixelFormat& pf : formats) {
    char name[fb::PixelFormat::PrintSize] = "";
    pf.print(name);
    // A pair without a kernel would make getImage throw, so the test stops here with the format's
    // name instead.
    ASSERT_TRUE(Scaler::canScale(pf, pf)) << name;
    const int shifts[4] = {pf.redShift, pf.greenShift, pf.blueShift, pf.alphaShift};
    const int maxes[4] = {pf.redMax, pf.greenMax, pf.blueMax, pf.alphaMax};
    for (const auto& sz : sizes) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(sz.sw) + "x" +
                   std::to_string(sz.sh) + " to " + std::to_string(sz.dw) + "x" +
                   std::to_string(sz.dh));
      fb::ManagedPixelBuffer src(pf, fb::Rect(0, 0, sz.sw, sz.sh));
      randomFill(src, rng);
      auto out = scaled(src, sz.dw, sz.dh, pf);
      // Indexed as channel, row, column, so reference() can take one channel as a plain table.
      std::vector<std::vector<uint32_t>> ch[4];
      for (int k = 0; k < 4; k++) {
        ch[k].assign((size_t)sz.sh, std::vector<uint32_t>((size_t)sz.sw));
        for (int y = 0; y < sz.sh; y++)
          for (int x = 0; x < sz.sw; x++)
            ch[k][(size_t)y][(size_t)x] = bits(src.getPixel(fb::Point(x, y)), shifts[k], maxes[k]);
      }
      // Counts the wrong pixels of this size, but only the first three are reported, to keep a
      // broken kernel from flooding the log.
      int bad = 0;
      for (int y = 0; y < sz.dh; y++)
        for (int x = 0; x < sz.dw; x++) {
          // Built from the channels alone, so the comparison also demands that bits outside them
          // are 0 in the output.
          uint32_t want = 0;
          for (int k = 0; k < 4; k++)
            if (maxes[k]) want |= reference(ch[k], sz.dw, sz.dh, x, y) << shifts[k];
          uint32_t got = out->getPixel(fb::Point(x, y));
          if (got != want && bad++ < 3) ADD_FAILURE() << x << "," << y << ": " << got << " " << want;
        }
      if (sz.sw == sz.dw && sz.sh == sz.dh) {
        // Equal sizes give back the channels (other bits cleared).
        for (int y = 0; y < sz.sh; y++)
          for (int x = 0; x < sz.sw; x++) {
            // The mask holds the bits that belong to a channel. For the format with 2-bit alpha it
            // is 0x03ffffff, so the top six random bits of the source must be gone.
            uint32_t v = src.getPixel(fb::Point(x, y)), mask = 0;
            for (int k = 0; k < 4; k++)
              if (maxes[k]) mask |= (uint32_t)maxes[k] << shifts[k];
            EXPECT_EQ(v & mask, out->getPixel(fb::Point(x, y)));
          }
      }
    }
  }
}

TEST(Scaler, PartsEqualTheWhole) {
  std::mt19937 rng(11);
  const fb::PixelFormat formats[] = {fb::PixelFormat::argb8888Native(), fb::PixelFormat::rgb565(),
                                     parsed("rgb332")};
  for (const fb::PixelFormat& pf : formats) {
    // Only the first entry names its type; the list's element type is deduced from it and the
    // others convert to it.
    for (auto [sw, sh, dw, dh] : {std::array<int, 4>{37, 23, 50, 17}, {64, 64, 16, 16},
                                  {5, 3, 41, 29}}) {
      fb::ManagedPixelBuffer src(pf, fb::Rect(10, -4, 10 + sw, -4 + sh));  // off the origin
      randomFill(src, rng);
      auto whole = scaled(src, dw, dh, pf);
      for (int i = 0; i < 20; i++) {
        int x1 = (int)(rng() % dw), y1 = (int)(rng() % dh);
        // At least 1 wide and high and never past the result: with dw = 50 and x1 = 49, the draw
        // is modulo 1 and x2 is 50. An empty rectangle here would make scaled() return the whole
        // image.
        fb::Rect r(x1, y1, x1 + 1 + (int)(rng() % (dw - x1)), y1 + 1 + (int)(rng() % (dh - y1)));
        auto part = scaled(src, dw, dh, pf, nullptr, r);
        for (int y = r.y1; y < r.y2; y++)
          for (int x = r.x1; x < r.x2; x++)
            ASSERT_EQ(whole->getPixel(fb::Point(x, y)), part->getPixel(fb::Point(x - r.x1, y - r.y1)))
                << x << "," << y;
      }
    }
  }
}

TEST(Scaler, ConvertingKernelsFollowThePixelTransfer) {
  // At equal sizes averaging changes nothing, so a converting scale gives
  // what a plain pixel transfer gives.
  std::mt19937 rng(3);
  TestMap inMap(rng), outMap(rng);
  const fb::PixelFormat argb = fb::PixelFormat::argb8888Native();
  const fb::PixelFormat rgb565be = format(16, 16, true, 31, 63, 31, 11, 5, 0);
  const fb::PixelFormat argb4444 = format(16, 16, false, 15, 15, 15, 8, 4, 0, 12, 15);
  const struct {
    fb::PixelFormat in, out;
  } pairs[] = {
      {fb::PixelFormat::rgb565(), argb},      // alpha output, scaled channels
      {fb::PixelFormat::pal8(), argb},        // alpha output from a colour map
      {argb4444, argb},                       // alpha rescaled
      {format(24, 24, false, 255, 255, 255, 0, 8, 16), argb},
      {argb, argb4444},                       // alpha output of 16 bits: none
      {fb::PixelFormat::rgb888(), fb::PixelFormat::rgb565()},
      {fb::PixelFormat::rgb888(), fb::PixelFormat::pal8()},  // nearest colour
      {rgb565be, fb::PixelFormat::rgb888()},  // big-endian source
      {fb::PixelFormat::rgb565(), rgb565be},  // big-endian output
      {fb::PixelFormat::pal8(), fb::PixelFormat::rgb565()},
  };
  for (const auto& p : pairs) {
    char a[fb::PixelFormat::PrintSize] = "", b[fb::PixelFormat::PrintSize] = "";
    p.in.print(a);
    p.out.print(b);
    SCOPED_TRACE(std::string(a) + " to " + b);
    fb::ColourMap* inCm = p.in.trueColour ? nullptr : &inMap;
    fb::ColourMap* outCm = p.out.trueColour ? nullptr : &outMap;
    fb::ManagedPixelBuffer src(p.in, fb::Rect(0, 0, 9, 7), inCm);
    randomFill(src, rng);
    // Converting to a 16-bit format with alpha has no kernel, although the same format to itself
    // does, as SameFormatKernelsFollowTheDefinition asserts for argb4444. Such a pair is only
    // checked for the refusal.
    bool expectKernel = !(p.out.bpp == 16 && p.out.alphaMax);
    ASSERT_EQ(expectKernel, Scaler::canScale(p.in, p.out));
    if (!expectKernel) continue;
    auto out = scaled(src, 9, 7, p.out, outCm);
    fb::ManagedPixelBuffer want(p.out, fb::Rect(0, 0, 9, 7), outCm);
    fb::copyRect(src, fb::Point(0, 0), want, want.getRect(), fb::composeCopy);
    // Compares raw bytes, so byte order and unused bits must agree with the transfer too.
    EXPECT_EQ(0, memcmp(want.getData(), out->getData(), (size_t)want.sizeBytes()));
  }
}

TEST(Scaler, ConvertingKernelsAverageTheConvertedColours) {
  // A converting scale averages the source's 8-bit colours: it equals
  // converting first (to argb8888, or rgb888 without alpha), scaling that,
  // and converting the result.
  std::mt19937 rng(5);
  TestMap inMap(rng), outMap(rng);
  const fb::PixelFormat argb = fb::PixelFormat::argb8888Native();
  const fb::PixelFormat rgb = fb::PixelFormat::rgb888Native();
  const fb::PixelFormat argb4444 = format(16, 16, false, 15, 15, 15, 8, 4, 0, 12, 15);
  const struct {
    fb::PixelFormat in, out;
  } pairs[] = {
      {fb::PixelFormat::rgb565(), argb},
      {fb::PixelFormat::pal8(), argb},
      {argb4444, argb},
      {fb::PixelFormat::rgb888(), fb::PixelFormat::rgb565()},
      {fb::PixelFormat::pal8(), fb::PixelFormat::rgb565()},
      {fb::PixelFormat::rgb565(), format(16, 16, true, 31, 63, 31, 11, 5, 0)},
  };
  const struct {
    int sw, sh, dw, dh;
  } sizes[] = {{30, 12, 7, 5}, {7, 5, 30, 12}, {97, 9, 96, 10}, {100, 3, 3, 2}};
  for (const auto& p : pairs) {
    char a[fb::PixelFormat::PrintSize] = "", b[fb::PixelFormat::PrintSize] = "";
    p.in.print(a);
    p.out.print(b);
    fb::ColourMap* inCm = p.in.trueColour ? nullptr : &inMap;
    fb::ColourMap* outCm = p.out.trueColour ? nullptr : &outMap;
    // The intermediate format keeps alpha only if the output has it. Both choices have 8 bits a
    // channel, the precision at which the averaging is done.
    const fb::PixelFormat& mid = p.out.alphaMax ? argb : rgb;
    for (const auto& sz : sizes) {
      SCOPED_TRACE(std::string(a) + " to " + b + " " + std::to_string(sz.sw) + "x" +
                   std::to_string(sz.sh) + " to " + std::to_string(sz.dw) + "x" +
                   std::to_string(sz.dh));
      fb::ManagedPixelBuffer src(p.in, fb::Rect(0, 0, sz.sw, sz.sh), inCm);
      randomFill(src, rng);
      fb::ManagedPixelBuffer colours(mid, src.getRect());
      fb::copyRect(src, fb::Point(0, 0), colours, colours.getRect(), fb::composeCopy);
      // Input and output format are equal here, so the expected image comes from a same-format
      // kernel, the kind checked against reference() above.
      auto averaged = scaled(colours, sz.dw, sz.dh, mid);
      fb::ManagedPixelBuffer want(p.out, averaged->getRect(), outCm);
      fb::copyRect(*averaged, fb::Point(0, 0), want, want.getRect(), fb::composeCopy);
      auto out = scaled(src, sz.dw, sz.dh, p.out, outCm);
      EXPECT_EQ(0, memcmp(want.getData(), out->getData(), (size_t)want.sizeBytes()));
    }
  }
}

TEST(Scaler, FormatPairsWithoutKernel) {
  fb::PixelFormat rgb999 = parsed("rgb999");
  const fb::PixelFormat argb = fb::PixelFormat::argb8888();
  const fb::PixelFormat argbBE = format(32, 32, true, 255, 255, 255, 16, 8, 0, 24, 255);
  const struct {
    fb::PixelFormat in, out;
    bool kernel;
  } cases[] = {
      {argb, fb::PixelFormat::pal8(), false},                 // colour map from alpha
      {argb, format(24, 32, false, 255, 255, 255, 16, 8, 0, 24, 255), false},  // 24-bit alpha
      {argb, fb::PixelFormat::rgb565(), false},               // alpha into no alpha
      {argbBE, argbBE, false},                                // big-endian with alpha
      {rgb999, rgb999, false},                                // channels above 255
      {rgb999, argb, true},                                   // converted to 8 bits first
      {fb::PixelFormat::rgb565(), argb, true},
      {fb::PixelFormat::pal8(), fb::PixelFormat::pal8(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.kernel, Scaler::canScale(c.in, c.out));

  fb::ManagedPixelBuffer src(argb, fb::Rect(0, 0, 4, 4));
  uint8_t out[64];
  // The same scaler is kept to the end, so each step below depends on the source and output format
  // left by the ones before.
  Scaler s;
  s.outputFormat = fb::PixelFormat::pal8();
  s.coords_.dstSz = fb::Point(2, 2);
  // An empty rectangle writes nothing, even without a source.
  s.getImage(out, fb::Rect(1, 1, 1, 2));
  try {
    s.getImage(out, fb::Rect(0, 0, 2, 2));
    ADD_FAILURE();
  } catch (plat::Exception& e) {
    EXPECT_STREQ("Scaler error: no source", e.message);
  }
  s.setSource(&src, false);
  try {
    s.getImage(out, fb::Rect(0, 0, 2, 2));
    ADD_FAILURE();
  } catch (plat::Exception& e) {
    EXPECT_STREQ("Scaler error: depth 32 (32 bpp) little-endian argb8888 to depth 8 (8 bpp) "
                 "colour-map",
                 e.message);
  }
  // The output format is still pal8, and the new source has channels wider than 8 bits; this pair
  // is refused as well.
  fb::ManagedPixelBuffer wide(rgb999, fb::Rect(0, 0, 4, 4));
  s.setSource(&wide, true);
  EXPECT_THROW(s.getImage(out, fb::Rect(0, 0, 2, 2)), plat::Exception);
  // A kernel follows the formats even when the owner forgets update().
  s.outputFormat = argb;
  // Starts as 1 so that a call that writes nothing is noticed. The expected pixel is opaque black:
  // wide is never filled here, so its colours rest on a new buffer holding zeros, and the full
  // alpha is what a source without alpha gets.
  uint32_t px[4] = {1, 1, 1, 1};
  s.getImage(px, fb::Rect(0, 0, 2, 2));
  EXPECT_EQ(0xff000000u, px[0]);
}
