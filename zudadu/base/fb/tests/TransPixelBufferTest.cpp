/*
 * Checks pixel format translation against a slow reference that works out each output pixel from
 * the definitions of the formats, colour maps and cubes. The main test draws random formats, maps
 * and setup orders, asks the buffer which kind of translation it chose, checks that choice, and
 * then computes the expected pixels by the rule of that kind. This matters because the kinds round
 * differently or go through different steps. The remaining tests pin down fixed cases: table
 * sizes, colour cubes, reuse of the scratch pixels, and byte order.
 */
#include "zudadu/base/fb/TransPixelBuffer.h"

#include "Reference.h"
#include "TestBuffers.h"

#include <gtest/gtest.h>

#include <memory>

using namespace fb;
using namespace fbtest;
using namespace fbref;

namespace {

using Kind = TransPixelBuffer::Kind;

// Translation puts output values in their byte order at every size (24
// bits: bytes 0 and 2 exchanged).
uint32_t outOrder(uint32_t v, const PixelFormat& pf) {
  if (!pf.bigEndian) return v;
  // For example 0x112233 becomes 0x332211; the middle byte stays in place.
  if (pf.bpp == 24) return (v & 0xff00) | (v >> 16 & 0xff) | (v & 0xff) << 16;
  return byteOrderRule(v, pf);
}

// Cubes from their definition.
struct Sides {
  int r, g, b;
};

// The result is the largest s whose cube fits in 2^depth colours: depth 8 gives 6, since 216 <=
// 256 < 343. With two colours or fewer there is no cube at all and the side is 0.
int side(int depth) {
  int n = 1 << depth;
  if (n <= 2) return 0;
  if (n <= 7) return 1;
  int s = 1;
  while ((s + 1) * (s + 1) * (s + 1) <= n) s++;
  return s;
}

int cellOf(Sides n, int r, int g, int b) {
  auto idx = [](int side, int c) {
    // Rounds to the nearest of side levels: with side 6, a value of 204 gives (5 * 204 + 127) /
    // 255 = 4. The clamp below makes a side of 0 give index 0 for any channel value.
    int i = ((side - 1) * c + 127) / 255;
    return i < 0 ? 0 : i > side - 1 ? (side > 0 ? side - 1 : 0) : i;
  };
  // Red counts most and blue least: in a cube of side 6 the indexes 2, 4, 1 give 2 * 36 + 4 * 6 +
  // 1 = 97.
  return (idx(n.r, r) * n.g + idx(n.g, g)) * n.b + idx(n.b, b);
}

Colour cubeColour(Sides n, int cell) {
  Colour c;
  // Besides cells past the end, this catches a cube of side 0, where cell 0 is already out of
  // range and the divisions below would be by zero.
  if (cell >= n.r * n.g * n.b) return c;
  auto level = [](int i, int side) {
    // The inverse of the index rounding: side 6 gives steps of 51, as (1 * 255 + 2) / 5 = 51. A
    // side of 1 has the single level 0 and must not reach the division by side - 1.
    return side <= 1 ? 0 : (i * 255 + (side - 1) / 2) / (side - 1);
  };
  c.r = level(cell / (n.g * n.b), n.r);
  c.g = level(cell / n.b % n.g, n.g);
  c.b = level(cell % n.b, n.b);
  return c;
}

Sides sidesOf(const ColorCubeOrth& c) {
  return Sides{(int)c.sideR(), (int)c.sideG(), (int)c.sideB()};
}

// The index or pixel a map gives a colour.
uint32_t mapLookup(const ColourMap* m, const Colour& c) {
  // This type must be tried first: it is also a ColorCubeOrth, so the test below would accept it
  // and return the bare cell without going through its table.
  if (auto* t = dynamic_cast<const ColorCubePlusTable*>(m))
    return t->table()[cellOf(sidesOf(*t), c.r, c.g, c.b)];
  if (auto* cube = dynamic_cast<const ColorCubeOrth*>(m))
    return (uint32_t)cellOf(sidesOf(*cube), c.r, c.g, c.b);
  return (uint32_t)nearest(*m, c.r, c.g, c.b);
}

struct Formats {
  PixelFormat in, out;
  const ColourMap* inMap;   // the source's
  const ColourMap* outMap;  // set on the translating buffer, or null
  // Given to the buffer's constructor. When set, a 16-bit true-colour source goes through three
  // small channel tables instead of one table indexed by the whole pixel.
  bool avoid;
};

// The output value of one raw input pixel for the translation chosen.
uint32_t expectedPixel(const Formats& s, Kind kind, uint32_t raw) {
  const PixelFormat &in = s.in, &out = s.out;
  // A true-colour source shown through a colour-map output needs a cube to reduce its colours, and
  // its side follows from the output depth.
  bool ownCube = !out.trueColour && in.trueColour;
  int n = ownCube ? side(out.depth) : 0;
  Sides own{n, n, n};
  if (kind == Kind::WholePixel) {
    uint32_t p = raw;
    // The bytes are put in order before the mask, because the depth counts bits of the ordered
    // value. Whole-pixel sources have 8 or 16 bits, so the shift in the mask stays below 32.
    if (in.bigEndian && in.bpp == 16) p = (p & 0xff) << 8 | p >> 8;
    p &= (1u << in.depth) - 1;
    Colour c;
    if (in.trueColour) {
      c.r = (int)field(p, in.redShift, in.redMax);
      c.g = (int)field(p, in.greenShift, in.greenMax);
      c.b = (int)field(p, in.blueShift, in.blueMax);
      // Colours pass through 0 to 255 on their way. A 5-bit 16 becomes (16 * 255 + 15) / 31 = 132,
      // and a channel whose maximum is 0 gives 0 instead of a division by zero.
      if (in.redMax != 255 || in.greenMax != 255 || in.blueMax != 255) {
        c.r = in.redMax ? (c.r * 255 + in.redMax / 2) / in.redMax : 0;
        c.g = in.greenMax ? (c.g * 255 + in.greenMax / 2) / in.greenMax : 0;
        c.b = in.blueMax ? (c.b * 255 + in.blueMax / 2) / in.blueMax : 0;
      }
    } else {
      s.inMap->getColour((int)p, &c);
    }
    uint32_t v;
    // For a colour-map output the order of choice matters: a map set on the buffer wins, then the
    // buffer's own cube for true-colour sources, and last the source's map.
    if (out.trueColour) {
      int r = c.r, g = c.g, b = c.b;
      if (out.redMax != 255 || out.greenMax != 255 || out.blueMax != 255) {
        // Scales back with rounding: the 132 from a 5-bit 16 gives (31 * 132 + 127) / 255 = 16
        // again.
        r = (out.redMax * r + 127) / 255;
        g = (out.greenMax * g + 127) / 255;
        b = (out.blueMax * b + 127) / 255;
      }
      v = place((uint32_t)r, out.redShift) | place((uint32_t)g, out.greenShift) |
          place((uint32_t)b, out.blueShift);
    } else if (s.outMap) {
      v = mapLookup(s.outMap, c);
    } else if (ownCube) {
      v = (uint32_t)cellOf(own, c.r, c.g, c.b);
    } else {
      v = mapLookup(s.inMap, c);
    }
    return outOrder(v, out);
  }
  // The raw value is used without any byte swap, as the translations by channel take sources in
  // the host's byte order only.
  uint32_t ch[3] = {field(raw, in.redShift, in.redMax), field(raw, in.greenShift, in.greenMax),
                    field(raw, in.blueShift, in.blueMax)};
  int inMax[3] = {in.redMax, in.greenMax, in.blueMax};
  if (kind == Kind::PerChannel) {
    int outMax[3] = {out.redMax, out.greenMax, out.blueMax};
    int outShift[3] = {out.redShift, out.greenShift, out.blueShift};
    uint32_t v = 0;
    for (int k = 0; k < 3; k++) {
      // Scales straight from one maximum to the other, without the step through 0 to 255 used for
      // whole pixels. An 8-bit 128 into 5 bits gives (127 + 128 * 31) / 255 = 16.
      long long num = inMax[k] / 2 + (long long)ch[k] * outMax[k];
      uint32_t e = inMax[k] ? (uint32_t)(num / inMax[k]) : 0;
      // Each channel is put in byte order by itself and then added. Swapping bytes only moves
      // bits, and the channels do not overlap, so the sum equals the swapped whole.
      v += outOrder(place(e, outShift[k]), out);
    }
    return v;
  }
  // Into a cube: the output map itself when orthogonal, else the own cube
  // mapped through the output map.
  int level[3];
  for (int k = 0; k < 3; k++)
    level[k] = inMax[k] ? (int)((ch[k] * 255 + inMax[k] / 2) / inMax[k]) : 0;
  // An orthogonal map can be indexed from the three channels directly, so its cell is the answer
  // and no second lookup follows.
  if (s.outMap && s.outMap->isOrthogonal())
    return (uint32_t)cellOf(sidesOf(dynamic_cast<const ColorCubeOrth&>(*s.outMap)), level[0],
                            level[1], level[2]);
  int cell = cellOf(own, level[0], level[1], level[2]);
  if (!s.outMap) return (uint32_t)cell;
  // The lookup sees the colour of the cube cell, not that of the pixel. With side 6, cell 97
  // stands for 102, 204, 51, and the map is asked for that colour.
  return mapLookup(s.outMap, cubeColour(own, cell));
}

// The channel fields of a pixel as its format stores them (any byte order
// at any size).
void fields(const uint8_t* p, const PixelFormat& pf, uint32_t f[3]) {
  uint32_t v = 0;
  int n = pf.bpp / 8;
  // The lowest byte comes first in little-endian pixels and last in big-endian ones, and this
  // holds for three-byte pixels too.
  for (int i = 0; i < n; i++) v |= (uint32_t)p[pf.bigEndian ? n - 1 - i : i] << (8 * i);
  f[0] = field(v, pf.redShift, pf.redMax);
  f[1] = field(v, pf.greenShift, pf.greenMax);
  f[2] = field(v, pf.blueShift, pf.blueMax);
}

// Which translation the formats call for, as far as the test needs it.
void checkChoice(const Formats& s, Kind kind) {
  // A table over whole pixels has 2^bpp entries, so it is considered only for 8 bits, or for 16
  // bits when the caller has not asked to avoid it.
  bool whole = s.in.bpp == 8 || (s.in.bpp == 16 && !s.avoid);
  if (!s.out.trueColour) {
    if (!s.in.trueColour && s.in.bpp == s.out.bpp && !s.outMap)
      EXPECT_EQ(kind, Kind::None);
    else if (!s.in.trueColour || whole)
      EXPECT_EQ(kind, Kind::WholePixel);
    else
      EXPECT_EQ(kind, Kind::PerChannelCube);
    return;
  }
  if (s.in.equal(s.out)) {
    EXPECT_EQ(kind, Kind::None);
  } else if (kind == Kind::Reverse32To24 || kind == Kind::Reverse24To32 || kind == Kind::Swap02) {
    // A byte shuffle is accepted when the buffer reports one and not predicted here. Only the
    // pixel sizes are checked, since the main test compares the channels of every pixel it reads.
    EXPECT_TRUE(s.in.bpp >= 24 && s.out.bpp >= 24);
  } else if (!s.in.trueColour || whole) {
    EXPECT_EQ(kind, Kind::WholePixel);
  } else {
    EXPECT_EQ(kind, Kind::PerChannel);
  }
}

PixelFormat randomOutput(std::mt19937& rng) {
  static const int bpps[] = {8, 16, 24, 32};
  int bpp = bpps[rng() % 4];
  switch (rng() % 6) {
  // Colour-map outputs are not made with 24 bits, so that size falls back to 8.
  case 0: return randomColourMapFormat(rng, bpp == 24 ? 8 : bpp);
  case 1: {
    if (bpp != 24) return randomByteChannels(rng);
    PixelFormat pf;  // 24-bit whole bytes, either order
    int s[3] = {0, 8, 16};
    std::shuffle(s, s + 3, rng);
    pf.set(24, 24, rng() % 2, true, 255, 255, 255, s[0], s[1], s[2]);
    return pf;
  }
  default: return randomTrueColour(rng, bpp, bpp != 8 && rng() % 2, 8);
  }
}

PixelFormat randomSource(std::mt19937& rng, bool avoid) {
  static const int bpps[] = {8, 16, 24, 32};
  int bpp = bpps[rng() % 4];
  if (bpp <= 16 && rng() % 4 == 0) return randomColourMapFormat(rng, bpp);
  // A third of the wide sources get whole-byte channels, the only ones that shuffleTarget can work
  // from; the main test needs them to meet all the shuffles.
  if (bpp >= 24 && rng() % 3 == 0) {
    if (bpp == 32) return randomByteChannels(rng);
    PixelFormat pf;
    pf.set(24, 24, false, true, 255, 255, 255, 16, 8, 0);
    return pf;
  }
  // Per-channel tables need a source in the host's byte order.
  bool be = bpp == 8 || (bpp == 16 && !avoid) ? rng() % 2 : false;
  return randomTrueColour(rng, bpp, be, 10);
}

// For a source of whole-byte channels, an output that a byte shuffle
// serves: red and blue exchanged, or the bytes reversed into 24 or 32 bits.
bool shuffleTarget(const PixelFormat& in, bool to24, PixelFormat* out) {
  // On false the output format is left as it was, so the caller may ignore the result and keep the
  // format it drew before.
  if (!in.trueColour || in.bigEndian || !in.hasByteChannels()) return false;
  *out = in;
  auto mirror = [](int s, int top) { return (uint8_t)(top - s); };
  // Going down to 24 bits loses the top byte, so no channel may lie there and there must be no
  // alpha.
  if (to24 && in.bpp == 32 && in.alphaMax == 0 && in.redShift < 24 && in.greenShift < 24 &&
      in.blueShift < 24) {
    out->bpp = 24;
    out->redShift = mirror(in.redShift, 16);
    out->greenShift = mirror(in.greenShift, 16);
    out->blueShift = mirror(in.blueShift, 16);
    return true;
  }
  if (in.bpp == 32) {
    // Exchanges bytes 0 and 2 and keeps 1 and 3: shift 16 gives 24 - 24 = 0, 0 gives 16, 8 gives
    // 8, and 24 wraps to 0 first and so stays 24.
    auto flip = [](uint8_t v) { return (uint8_t)(24 - ((v + 8) % 32)); };
    out->redShift = flip(in.redShift);
    out->greenShift = flip(in.greenShift);
    out->blueShift = flip(in.blueShift);
    if (in.alphaMax) out->alphaShift = flip(in.alphaShift);
    return true;
  }
  if (in.bpp == 24) {
    // The three bytes are reversed within the low 24 bits of the wider pixel: shifts 16, 8, 0
    // become 0, 8, 16.
    out->bpp = 32;
    out->redShift = mirror(in.redShift, 16);
    out->greenShift = mirror(in.greenShift, 16);
    out->blueShift = mirror(in.blueShift, 16);
    return true;
  }
  return false;
}

TEST(TransPixelBuffer, EveryTranslationMatchesTheReference) {
  std::mt19937 rng(21);
  // Counts how often each kind was chosen; the check at the end fails if the random formats never
  // led to one of them.
  int seen[7] = {};
  for (int trial = 0; trial < 500; trial++) {
    Formats s;
    s.avoid = rng() % 2;
    s.in = randomSource(rng, s.avoid);
    s.out = randomOutput(rng);
    // The later choices override the earlier ones: a shuffle target replaces the random output,
    // and equal formats replace both.
    if (rng() % 3 == 0) shuffleTarget(s.in, rng() % 2, &s.out);
    if (rng() % 10 == 0) s.out = s.in;
    // Declared before the buffers that hold plain pointers to them, so the maps are destroyed
    // after those buffers.
    std::unique_ptr<ColourMap> inMap, outMap;
    // The map has an entry for every index the source depth allows, because the pixels are random.
    if (!s.in.trueColour) inMap = std::make_unique<TestMap>(rng, 1 << s.in.depth);
    if (!s.out.trueColour) {
      switch (rng() % 4) {
      case 0: break;
      case 1:
        outMap = std::make_unique<TestMap>(rng, 1 + (int)(rng() % (1u << s.out.depth)));
        break;
      case 2:
        outMap = std::make_unique<ColorCubeOrth>(1 + rng() % 4, 1 + rng() % 4, 1 + rng() % 4);
        break;
      default: {
        auto t = std::make_unique<ColorCubePlusTable>(1 + rng() % 4, 1 + rng() % 4, 1 + rng() % 4);
        // Table entries are output pixels, so they must fit the output depth.
        for (int i = 0; i < t->size(); i++) t->table()[i] = (uint32_t)(rng() % (1u << s.out.depth));
        outMap = std::move(t);
      }
      }
    }
    s.inMap = inMap.get();
    s.outMap = outMap.get();

    int x0 = (int)(rng() % 9) - 4, y0 = (int)(rng() % 9) - 4;
    ManagedPixelBuffer src(s.in, Rect(x0, y0, x0 + 9, y0 + 6), inMap.get());
    randomBytes(src, rng);
    TransPixelBuffer tpb(s.avoid);
    // Source and format may be set in either order, and both must lead to the same translation.
    if (rng() % 2) {
      tpb.setPF(s.out);
      if (outMap) tpb.setColourMap(outMap.get());
      tpb.setSource(&src);
    } else {
      tpb.setSource(&src);
      tpb.setPF(s.out);
      if (outMap) tpb.setColourMap(outMap.get());
    }
    Kind kind = tpb.kind();
    seen[(int)kind]++;
    char in[PixelFormat::PrintSize] = "", out[PixelFormat::PrintSize] = "";
    s.in.print(in);
    s.out.print(out);
    SCOPED_TRACE(std::string(in) + " -> " + out);
    checkChoice(s, kind);
    ASSERT_EQ(tpb.getRect(), src.getRect());

    // The rectangle starts up to 3 columns and 2 rows in and ends at least 5 columns and 3 rows
    // in, so it is never empty and never leaves the 9 x 6 source.
    Rect r(x0 + (int)(rng() % 4), y0 + (int)(rng() % 3), x0 + 5 + (int)(rng() % 5),
           y0 + 3 + (int)(rng() % 4));
    int stride = 0;
    const uint8_t* got = tpb.getPixelsR(r, &stride);
    if (kind == Kind::None) {
      // Without translation the pointer leads into the source's own pixels, so there is nothing to
      // compare by value.
      EXPECT_EQ(got, src.getPixelsR(r));
      continue;
    }
    int ob = s.out.bpp / 8;
    for (int y = r.y1; y < r.y2; y++)
      for (int x = r.x1; x < r.x2; x++) {
        const uint8_t* sp = src.getPixelsR(Rect(x, y, x + 1, y + 1));
        // The stride counts pixels, not bytes, hence the factor ob at the end. The returned
        // pointer is at the corner of r, not of the buffer.
        const uint8_t* op = got + ((size_t)(y - r.y1) * stride + (size_t)(x - r.x1)) * ob;
        if (kind == Kind::Reverse32To24 || kind == Kind::Reverse24To32 || kind == Kind::Swap02) {
          // Only the three channels are compared for a shuffle; bits outside them are left out of
          // account.
          uint32_t a[3], b[3];
          fields(sp, s.in, a);
          fields(op, s.out, b);
          ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << x << "," << y;
          continue;
        }
        uint32_t want = expectedPixel(s, kind, readRaw(sp, s.in.bpp));
        // Cuts the 32-bit reference value to the bytes actually stored. Four-byte pixels are
        // excluded because shifting by 32 is undefined.
        if (ob < 4) want &= (1u << (8 * ob)) - 1;
        ASSERT_EQ(readRaw(op, s.out.bpp), want) << "kind " << (int)kind << " at " << x << "," << y;
      }
  }
  // Every translation was met.
  for (int k = 0; k < 7; k++) EXPECT_GT(seen[k], 0) << "kind " << k;
}

TEST(TransPixelBuffer, WholeByteSourcesIntoSixteenBitsMatchTheReference) {
  // Every byte value in every channel, for each place of the channels,
  // into 16-bit outputs of either byte order.
  std::mt19937 rng(4);
  PixelFormat be565 = PixelFormat::rgb565();
  be565.bigEndian = 1;
  std::vector<PixelFormat> outs = {PixelFormat::rgb565(), PixelFormat::rgb555(), be565};
  for (int i = 0; i < 6; i++) outs.push_back(randomTrueColour(rng, 16, i % 2, 8));
  const int places[4][3] = {{16, 8, 0}, {0, 8, 16}, {24, 16, 8}, {8, 16, 24}};
  for (const auto& pl : places)
    for (const PixelFormat& out : outs) {
      PixelFormat in;
      in.set(32, 24, false, true, 255, 255, 255, pl[0], pl[1], pl[2]);
      ManagedPixelBuffer src(in, Rect(0, 0, 256, 3));
      for (int x = 0; x < 256; x++)
        for (int y = 0; y < 3; y++) {
          // Red rises, blue falls and green is shifted by 85 a row, so each channel takes all 256
          // values while the three keep changing against each other.
          uint32_t r = (uint32_t)x, g = (uint32_t)(x + 85 * y) & 255, b = (uint32_t)(255 - x);
          // The four byte positions add up to 48, so subtracting the three used shifts leaves the
          // free one: 24 for 16, 8, 0 and 0 for 24, 16, 8. Filling it in the last row shows that
          // it does not reach the output.
          uint32_t unused = y == 2 ? 0xffu << (48 - pl[0] - pl[1] - pl[2]) : 0;
          src.setPixel(Point(x, y), r << pl[0] | g << pl[1] | b << pl[2] | unused);
        }
      TransPixelBuffer tpb;
      tpb.setPF(out);
      tpb.setSource(&src);
      ASSERT_EQ(tpb.kind(), Kind::PerChannel);
      Formats f{in, out, nullptr, nullptr, false};
      int stride = 0;
      const uint8_t* got = tpb.getPixelsR(src.getRect(), &stride);
      for (int y = 0; y < 3; y++)
        for (int x = 0; x < 256; x++) {
          uint32_t want = expectedPixel(f, Kind::PerChannel, src.getPixel(Point(x, y))) & 0xffff;
          ASSERT_EQ(readRaw(got + 2 * ((size_t)y * stride + x), 16), want) << x << "," << y;
        }
    }
}

TEST(TransPixelBuffer, ChoosesTheCheapestTranslation) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 4, 2));
  tagPixels(src);
  src.setPixel(Point(0, 0), 0x00112233);

  // Equal formats: reads go straight to the source.
  TransPixelBuffer same;
  same.setPF(PixelFormat::rgb888());
  same.setSource(&src);
  EXPECT_EQ(same.kind(), Kind::None);
  int stride = 0;
  EXPECT_EQ(same.getPixelsR(Rect(1, 1, 3, 2), &stride), src.getPixelsR(Rect(1, 1, 3, 2)));
  // The stride is the source's width of 4, not the 2 pixels asked for.
  EXPECT_EQ(stride, 4);

  // Red at 16 shown as red at 0: bytes 0 and 2 exchanged, no table.
  TransPixelBuffer swap;
  swap.setPF(PixelFormat::bgr888());
  swap.setSource(&src);
  EXPECT_EQ(swap.kind(), Kind::Swap02);
  EXPECT_EQ(swap.tableEntries(), 0u);
  uint32_t v;
  memcpy(&v, swap.getPixelsR(Rect(0, 0, 1, 1)), 4);
  EXPECT_EQ(v, 0x00332211u);

  // 32 to 24 bits with the bytes reversed; any other 24-bit layout gets
  // per-channel tables.
  PixelFormat reversed24, plain24;
  reversed24.set(24, 24, false, true, 255, 255, 255, 0, 8, 16);
  plain24.set(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  TransPixelBuffer rev;
  rev.setPF(reversed24);
  rev.setSource(&src);
  EXPECT_EQ(rev.kind(), Kind::Reverse32To24);
  const uint8_t* p = rev.getPixelsR(Rect(0, 0, 1, 1));
  // Red now has shift 0, so it is the first byte in memory and blue the last.
  EXPECT_EQ(p[0], 0x11);
  EXPECT_EQ(p[2], 0x33);
  // Changing the format of a buffer that already has a source must choose the translation anew.
  rev.setPF(plain24);
  EXPECT_EQ(rev.kind(), Kind::PerChannel);
  // Three channels with 256 values each.
  EXPECT_EQ(rev.tableEntries(), 768u);

  // 16-bit sources: one 65536-entry table, or three small ones.
  ManagedPixelBuffer s565(PixelFormat::rgb565(), Rect(0, 0, 2, 2));
  TransPixelBuffer whole(false), avoid(true);
  whole.setSource(&s565);
  whole.setPF(PixelFormat::rgb888());
  avoid.setSource(&s565);
  avoid.setPF(PixelFormat::rgb888());
  EXPECT_EQ(whole.kind(), Kind::WholePixel);
  EXPECT_EQ(whole.tableEntries(), 65536u);
  EXPECT_EQ(avoid.kind(), Kind::PerChannel);
  EXPECT_EQ(avoid.tableEntries(), 32u + 64u + 32u);
}

TEST(TransPixelBuffer, ColourMapOutputsGetAColourCube) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 2, 1));
  src.setPixel(Point(0, 0), 0xff0000);
  src.setPixel(Point(1, 0), 0x66cc33);
  TransPixelBuffer tpb;
  tpb.setSource(&src);
  tpb.setPF(PixelFormat::pal8());
  auto* cube = dynamic_cast<ColorCubeOrth*>(tpb.getColourMap());
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->sideR(), 6u);
  EXPECT_EQ(cube->sideG(), 6u);
  EXPECT_EQ(cube->sideB(), 6u);
  const int levels[6] = {0, 51, 102, 153, 204, 255};
  for (int i = 0; i < 6; i++) {
    Colour c;
    // The index is 43 * i, the cell with the same level in all three channels.
    cube->getColour(i * 36 + i * 6 + i, &c);
    EXPECT_TRUE(c.r == levels[i] && c.g == levels[i] && c.b == levels[i]) << i;
  }
  EXPECT_EQ(tpb.kind(), Kind::PerChannelCube);
  const uint8_t* p = tpb.getPixelsR(Rect(0, 0, 2, 1));
  // Pure red is level 5, 0, 0. The second pixel is 102, 204, 51, which are levels 2, 4, 1.
  EXPECT_EQ(p[0], 5 * 36);
  EXPECT_EQ(p[1], 2 * 36 + 4 * 6 + 1);

  PixelFormat mono;
  // A depth of 1 gives two colours, too few for a cube, so its side and size are 0.
  mono.set(8, 1, false, false, 0, 0, 0, 0, 0, 0);
  tpb.setPF(mono);
  cube = dynamic_cast<ColorCubeOrth*>(tpb.getColourMap());
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->sideR(), 0u);
  EXPECT_EQ(cube->size(), 0);
  // A cube of side 0 under a colour map of its own: every pixel is the
  // map's nearest to black.
  std::mt19937 rng(1);
  TestMap two(rng, 2);
  two.setColour(0, Colour{200, 200, 200});
  two.setColour(1, Colour{10, 0, 0});
  tpb.setColourMap(&two);
  p = tpb.getPixelsR(Rect(0, 0, 2, 1));
  EXPECT_EQ(p[0], 1);
  // This pixel shows that the lookup goes through the cube. Matched directly by squared distance,
  // 102, 204, 51 would be nearer to entry 0 (31821 against 52681).
  EXPECT_EQ(p[1], 1);

  // Colour-map source and output of one size without a map of its own:
  // nothing to translate.
  ManagedPixelBuffer idx(PixelFormat::pal8(), Rect(0, 0, 2, 1), &two);
  TransPixelBuffer pass;
  pass.setPF(PixelFormat::pal8());
  pass.setSource(&idx);
  EXPECT_EQ(pass.kind(), Kind::None);
  // With no map set on it, the buffer hands on the source's map.
  EXPECT_EQ(pass.getColourMap(), &two);
}

TEST(TransPixelBuffer, ScratchPixelsAndSources) {
  ManagedPixelBuffer src(PixelFormat::rgb888(), Rect(0, 0, 4, 4));
  tagPixels(src);
  TransPixelBuffer tpb;
  tpb.setPF(PixelFormat::rgb565());
  tpb.setSource(&src);
  int stride = 0;
  const uint8_t* first = tpb.getPixelsR(Rect(0, 0, 2, 2), &stride);
  uint16_t a;
  // The value is copied out at once, because the next read may overwrite the scratch pixels.
  memcpy(&a, first, 2);
  // The second read reuses the scratch pixels: the first pointer now shows
  // the second rectangle.
  const uint8_t* second = tpb.getPixelsR(Rect(2, 2, 4, 4), &stride);
  EXPECT_EQ(second, first);
  uint16_t b;
  memcpy(&b, second, 2);
  // The tags differ enough to survive the cut to 16 bits: pixel (0, 0) is 0, while (2, 2) is 2002
  // or 0x7d2, whose green 7 and blue 210 become 2 and 26.
  EXPECT_NE(a, b);
  uint16_t want[2];
  // getImage writes into the caller's memory, so its result does not depend on the scratch pixels.
  tpb.getImage(want, Rect(2, 2, 4, 3));
  EXPECT_EQ(b, want[0]);
  // A rectangle without width gives a null pointer, so callers must not read through the result
  // for an empty one.
  EXPECT_EQ(tpb.getPixelsR(Rect(1, 1, 1, 3), &stride), nullptr);

  // Without a source the extent is empty; the same format again keeps the
  // translation.
  tpb.setSource(nullptr);
  EXPECT_TRUE(tpb.getRect().isEmpty());
  ManagedPixelBuffer other(PixelFormat::rgb888(), Rect(0, 0, 8, 1));
  tpb.setSource(&other);
  EXPECT_EQ(tpb.getRect(), Rect(0, 0, 8, 1));
  EXPECT_EQ(tpb.kind(), Kind::PerChannel);
}

TEST(TransPixelBuffer, BigEndianPixelsAreOrderedBeforeTheyAreCut) {
  // Big-endian rgb555: the bytes 03 E0 are green 31.
  PixelFormat be555 = PixelFormat::rgb555();
  be555.bigEndian = 1;
  ManagedPixelBuffer src(be555, Rect(0, 0, 1, 1));
  // Read low byte first, the pixel is 0xE003. Swapping and then masking to 15 bits gives 0x03E0,
  // which is green 31. Masking first would lose a green bit and leave 0x0360, green 27, so the
  // result would not be full green.
  src.getData()[0] = 0x03;
  src.getData()[1] = 0xe0;
  TransPixelBuffer tpb;
  tpb.setPF(PixelFormat::rgb888());
  tpb.setSource(&src);
  ASSERT_EQ(tpb.kind(), Kind::WholePixel);
  uint32_t v;
  memcpy(&v, tpb.getPixelsR(Rect(0, 0, 1, 1)), 4);
  EXPECT_EQ(v, 0x00ff00u);
}

} // namespace
