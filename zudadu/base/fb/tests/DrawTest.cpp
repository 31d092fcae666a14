#include "zudadu/base/fb/Draw.h"

#include "zudadu/base/fb/Region.h"

#include "TestBuffers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

using namespace fb;
using namespace fbtest;

namespace {

using Points = std::set<std::pair<int, int>>;

// A 1-bit-per-pixel view: 8-bit buffer, cleared.
ManagedPixelBuffer canvas(int w, int h) {
  return ManagedPixelBuffer(PixelFormat::rgb222(), Rect(0, 0, w, h));
}

Points border(int w, int h) {
  Points s;
  for (int x = 0; x < w; x++) s.insert({x, 0}), s.insert({x, h - 1});
  for (int y = 0; y < h; y++) s.insert({0, y}), s.insert({w - 1, y});
  return s;
}

// The line rule walked step by step from p1, every point kept that lies in
// the area.
Points walkLine(Point p1, Point p2, const Rect& area) {
  Points s;
  long long dx = (long long)p2.x - p1.x, dy = (long long)p2.y - p1.y;
  long long adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  bool xm = adx >= ady;
  long long major = xm ? adx : ady, minor = xm ? ady : adx;
  long long d = 2 * minor - major, x = p1.x, y = p1.y;
  int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  for (long long i = 0; i < major; i++) {
    if (x >= area.x1 && x < area.x2 && y >= area.y1 && y < area.y2) s.insert({(int)x, (int)y});
    if (d >= 0) {
      x += sx, y += sy, d += 2 * (minor - major);
    } else {
      (xm ? x : y) += xm ? sx : sy;
      d += 2 * minor;
    }
  }
  return s;
}

TEST(Draw, LinesCoverTheirLengthWithoutTheEndPoint) {
  struct Case {
    Point a, b;
    Points want;
  } cases[] = {
      {{0, 0}, {3, 0}, {{0, 0}, {1, 0}, {2, 0}}},
      {{0, 0}, {2, 2}, {{0, 0}, {1, 1}}},
      {{0, 0}, {0, 0}, {}},
      {{3, 3}, {0, 3}, {{3, 3}, {2, 3}, {1, 3}}},
      {{1, 0}, {1, 3}, {{1, 0}, {1, 1}, {1, 2}}},
  };
  for (const Case& c : cases) {
    ManagedPixelBuffer pb = canvas(8, 8);
    drawLine(pb, c.a, c.b, 1);
    EXPECT_EQ(setPoints(pb), c.want) << c.a.x << "," << c.a.y << " to " << c.b.x << "," << c.b.y;
  }

  // Clipped lines, short and far-reaching, match the step-by-step walk.
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; i++) {
    int range = i % 3 == 0 ? 400 : 60;
    auto coord = [&] { return (int)(rng() % (2 * range)) - range / 2; };
    Point a(coord(), coord()), b(coord(), coord());
    if (i % 4 == 1) b.y = a.y;  // rows and columns too
    if (i % 4 == 2) b.x = a.x;
    ManagedPixelBuffer pb(PixelFormat::rgb565(), Rect(-5, 3, 30, 25));
    drawLine(pb, a, b, 0xffff);
    ASSERT_EQ(setPoints(pb), walkLine(a, b, pb.getRect()))
        << a.x << "," << a.y << " to " << b.x << "," << b.y;
  }

  // Lines across the whole coordinate range only walk the visible part.
  ManagedPixelBuffer pb = canvas(20, 10);
  drawLine(pb, Point(INT_MIN, 5), Point(INT_MAX, 5), 1);
  drawLine(pb, Point(-1000000000, -1000000000), Point(1000000000, 1000000000), 1);
  Points want;
  for (int x = 0; x < 20; x++) want.insert({x, 5});
  for (int k = 0; k < 10; k++) want.insert({k, k});
  EXPECT_EQ(setPoints(pb), want);
}

TEST(Draw, FramesAndRoundedOutlines) {
  ManagedPixelBuffer a = canvas(6, 5), b = canvas(6, 5), c = canvas(6, 5), d = canvas(6, 5);
  drawRoundRect(a, Rect(0, 0, 4, 3), 0, 1);
  drawRectOutline(b, Rect(0, 0, 4, 3), 1, 1);
  EXPECT_EQ(setPoints(a), border(4, 3));
  EXPECT_EQ(setPoints(a).size(), 10u);
  EXPECT_EQ(setPoints(b), border(4, 3));

  Points noCorners = border(4, 3);
  for (auto p : {std::make_pair(0, 0), {3, 0}, {0, 2}, {3, 2}}) noCorners.erase(p);
  drawRoundRect(c, Rect(0, 0, 4, 3), 1, 1);
  EXPECT_EQ(setPoints(c), noCorners);
  drawRoundRect(d, Rect(0, 0, 4, 3), 100, 1);  // reduced to 1
  EXPECT_EQ(setPoints(d), noCorners);

  // A thicker frame, and one half outside the buffer.
  ManagedPixelBuffer e = canvas(6, 6);
  drawRectOutline(e, Rect(-2, 0, 6, 6), 1, 2);
  Points thick;
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 6; x++)
      if (y < 2 || y >= 4 || x >= 4) thick.insert({x, y});
  EXPECT_EQ(setPoints(e), thick);

  // Larger radii: an outline with cut corners, symmetric in both axes.
  for (int radius : {2, 3, 5}) {
    ManagedPixelBuffer f = canvas(14, 11);
    drawRoundRect(f, Rect(1, 1, 13, 10), radius, 1);
    Points s = setPoints(f);
    for (auto [x, y] : s) {
      EXPECT_TRUE(s.count({13 - x, y}) && s.count({x, 10 - y})) << radius << ": " << x << "," << y;
      EXPECT_TRUE(x == 1 || x == 12 || y == 1 || y == 9 || (x < 1 + radius || x > 12 - radius))
          << radius << ": " << x << "," << y;
    }
    EXPECT_FALSE(s.count({1, 1}));
    EXPECT_TRUE(s.count({7, 1}) && s.count({1, 5}) && s.count({12, 5}) && s.count({7, 9}));
  }
}

TEST(Draw, GradientRowsKeepTheirColoursWhenClipped) {
  const uint32_t top[3] = {0, 0, 0}, bottom[3] = {255, 255, 255};
  ManagedPixelBuffer pb(PixelFormat::rgb888(), Rect(0, 0, 2, 3));
  fillRectGradient(pb, Rect(0, 0, 2, 3), top, bottom);
  EXPECT_EQ(pb.getPixel(Point(1, 0)), 0x000000u);
  EXPECT_EQ(pb.getPixel(Point(1, 1)), 0x808080u);
  EXPECT_EQ(pb.getPixel(Point(1, 2)), 0xffffffu);

  // The same rectangle with the buffer starting at its second row.
  ManagedPixelBuffer clipped(PixelFormat::rgb888(), Rect(0, 1, 2, 3));
  fillRectGradient(clipped, Rect(0, 0, 2, 3), top, bottom);
  EXPECT_EQ(clipped.getPixel(Point(0, 1)), 0x808080u);
  EXPECT_EQ(clipped.getPixel(Point(0, 2)), 0xffffffu);

  // Height 1: the top colour; falling gradients round the same way.
  const uint32_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
  fillRectGradient(pb, Rect(0, 1, 2, 2), red, blue);
  EXPECT_EQ(pb.getPixel(Point(0, 1)), 0xff0000u);
  fillRectGradient(pb, Rect(0, 0, 2, 3), red, blue);
  EXPECT_EQ(pb.getPixel(Point(0, 1)), 0x800080u);  // 255 + floor((-255 + 1) / 2) = 128
  EXPECT_EQ(pb.getPixel(Point(0, 2)), 0x0000ffu);
  // Falling by a step that does not divide: first and last rows exact.
  const uint32_t light[3] = {238, 238, 238}, dark[3] = {184, 184, 184};
  ManagedPixelBuffer tall(PixelFormat::rgb888(), Rect(0, 0, 1, 16));
  fillRectGradient(tall, tall.getRect(), light, dark);
  EXPECT_EQ(tall.getPixel(Point(0, 0)), 0xeeeeeeu);
  EXPECT_EQ(tall.getPixel(Point(0, 1)), 0xeaeaeau);  // 238 - 3.6
  EXPECT_EQ(tall.getPixel(Point(0, 15)), 0xb8b8b8u);

  // A big-endian 565 buffer receives byte-swapped values.
  PixelFormat be = PixelFormat::rgb565();
  be.bigEndian = 1;
  ManagedPixelBuffer b(be, Rect(0, 0, 1, 3));
  fillRectGradient(b, Rect(0, 0, 1, 3), red, blue);
  const uint8_t* p = b.getData();
  EXPECT_EQ(p[0], 0xf8);  // 0xf800 most significant byte first
  EXPECT_EQ(p[1], 0x00);
  EXPECT_EQ(p[4], 0x00);  // 0x001f
  EXPECT_EQ(p[5], 0x1f);
  // (128 * 31 + 127) / 255 = 16 red, 16 blue
  EXPECT_EQ(b.getPixel(Point(0, 1)), (uint32_t)__builtin_bswap16(16 << 11 | 16));
}

TEST(Draw, MasksStayAlignedWithTheirRectangle) {
  // Width 9 with stride 0: two mask bytes a row.
  const uint8_t mask[] = {0x80, 0x80, 0x01, 0x00};
  ManagedPixelBuffer pb = canvas(12, 3);
  maskRect(pb, Rect(0, 0, 9, 2), 1, mask);
  EXPECT_EQ(setPoints(pb), (Points{{0, 0}, {8, 0}, {7, 1}}));

  // bitOffset 3: the first pixel reads bit 0x10 of byte 0.
  const uint8_t offs[] = {0x10, 0x00};
  ManagedPixelBuffer pb2 = canvas(4, 1);
  maskRect(pb2, Rect(0, 0, 4, 1), 1, offs, 0, 3);
  EXPECT_EQ(setPoints(pb2), (Points{{0, 0}}));

  // Starting 3 pixels left of the buffer: column 0 uses mask column 3.
  const uint8_t left[] = {0x10, 0x00};
  ManagedPixelBuffer pb3 = canvas(4, 1);
  maskRect(pb3, Rect(-3, 0, 5, 1), 1, left);
  EXPECT_EQ(setPoints(pb3), (Points{{0, 0}}));

  // Every pixel size stores the whole value.
  for (const PixelFormat* pf : {&PixelFormat::rgb565(), &PixelFormat::rgb888()}) {
    ManagedPixelBuffer w(*pf, Rect(0, 0, 2, 1));
    const uint8_t m[] = {0x40};
    maskRect(w, Rect(0, 0, 2, 1), 0x1234567, m, 1);
    EXPECT_EQ(w.getPixel(Point(0, 0)), 0u);
    EXPECT_EQ(w.getPixel(Point(1, 0)), pf->bpp == 16 ? 0x4567u : 0x1234567u);
  }
  PixelFormat p24;
  p24.set(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  ManagedPixelBuffer w24(p24, Rect(0, 0, 1, 1));
  const uint8_t m1[] = {0x80};
  maskRect(w24, Rect(0, 0, 1, 1), 0xabcdef, m1);
  EXPECT_EQ(w24.getPixel(Point(0, 0)), 0xabcdefu);
}

// Random true-colour formats with channels of 1 to 8 bits.
PixelFormat smallChannels(std::mt19937& rng) {
  static const int bpps[] = {8, 16, 24, 32};
  int bpp = bpps[rng() % 4];
  int w[4] = {1 + (int)(rng() % 8), 1 + (int)(rng() % 8), 1 + (int)(rng() % 8),
              rng() % 2 ? 1 + (int)(rng() % 8) : 0};
  while (w[0] + w[1] + w[2] + w[3] > bpp) {
    for (int& x : w)
      if (x > 1) x--;
    if (w[0] + w[1] + w[2] + w[3] > bpp) w[3] = 0;
  }
  int shift = 0, s[4] = {};
  for (int i : {2, 0, 3, 1}) {
    s[i] = shift;
    shift += w[i];
  }
  PixelFormat pf;
  pf.set(bpp, shift, rng() % 2 && bpp != 24, true, (1 << w[0]) - 1, (1 << w[1]) - 1,
         (1 << w[2]) - 1, s[0], s[1], s[2], w[3] ? s[3] : 0, w[3] ? (1 << w[3]) - 1 : 0);
  return pf;
}

TEST(Draw, CoverageMasks) {
  std::mt19937 rng(3);
  // Coverage 0 changes no pixel of any true-colour format.
  for (int i = 0; i < 200; i++) {
    PixelFormat pf = smallChannels(rng);
    ManagedPixelBuffer pb(pf, Rect(0, 0, 5, 4));
    // Pixels with nothing outside the channels.
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 5; x++) {
        uint32_t v = (rng() & pf.redMax) << pf.redShift | (rng() & pf.greenMax) << pf.greenShift |
                     (rng() & pf.blueMax) << pf.blueShift | (rng() & pf.alphaMax) << pf.alphaShift;
        if (pf.bigEndian) v = pf.bpp == 16 ? __builtin_bswap16((uint16_t)v) : __builtin_bswap32(v);
        pb.setPixel(Point(x, y), v);
      }
    std::vector<uint8_t> before = bytesOf(pb);
    const uint8_t zero[20] = {};
    const uint32_t colour[4] = {100, 50, 25, 128};
    alphaMaskRect(pb, Rect(0, 0, 5, 4), colour, zero);
    char name[PixelFormat::PrintSize] = "";
    pf.print(name);
    ASSERT_EQ(bytesOf(pb), before) << name;
  }

  // Full coverage of an opaque colour gives the colour.
  ManagedPixelBuffer pb(PixelFormat::rgb565(), Rect(0, 0, 2, 2));
  const uint8_t full[4] = {255, 255, 255, 255};
  const uint32_t white[4] = {255, 255, 255, 255};
  alphaMaskRect(pb, Rect(0, 0, 2, 2), white, full);
  EXPECT_EQ(pb.getPixel(Point(1, 1)), 0xffffu);

  // The direct rgb888 path equals the general rules (the same layout
  // under a format that is not rgb888's equal).
  PixelFormat same = PixelFormat::rgb888();
  same.alphaShift = 24;
  ASSERT_FALSE(same.equal(PixelFormat::rgb888()));
  ManagedPixelBuffer direct(PixelFormat::rgb888(), Rect(-2, -2, 30, 20));
  ManagedPixelBuffer general(same, Rect(-2, -2, 30, 20));
  randomBytes(direct, rng);
  memcpy(general.getData(), direct.getData(), (size_t)direct.sizeBytes());
  std::vector<uint8_t> cov(40 * 30);
  for (uint8_t& c : cov) c = rng() % 3 ? (uint8_t)rng() : (rng() % 2 ? 0 : 255);
  uint32_t a = (uint32_t)(rng() % 256);
  const uint32_t colour[4] = {(uint32_t)(rng() % (a + 1)), (uint32_t)(rng() % (a + 1)),
                             (uint32_t)(rng() % (a + 1)), a};
  alphaMaskRect(direct, Rect(-5, -4, 35, 26), colour, cov.data());
  alphaMaskRect(general, Rect(-5, -4, 35, 26), colour, cov.data());
  EXPECT_EQ(bytesOf(direct), bytesOf(general));

  // Starting 3 pixels left of the buffer: column 0 uses coverage column 3.
  ManagedPixelBuffer small(PixelFormat::rgb888(), Rect(0, 0, 2, 1));
  const uint8_t row[5] = {0, 0, 0, 255, 0};
  alphaMaskRect(small, Rect(-3, 0, 2, 1), white, row);
  EXPECT_EQ(small.getPixel(Point(0, 0)), 0xffffffu);
  EXPECT_EQ(small.getPixel(Point(1, 0)), 0u);
}

TEST(Draw, FillXorAndClipping) {
  uint8_t buf[16];
  for (int size = 1; size <= 5; size++) {
    memset(buf, 0xee, sizeof buf);
    fillPixels(buf, 0x11223344, 3, size);
    uint8_t want[16];
    memset(want, 0xee, sizeof want);
    const uint8_t b[4] = {0x44, 0x33, 0x22, 0x11};
    if (size <= 4)
      for (int i = 0; i < 3; i++) memcpy(want + i * size, b, (size_t)size);
    EXPECT_EQ(memcmp(buf, want, sizeof buf), 0) << size;
  }

  PixelFormat p24;
  p24.set(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  ManagedPixelBuffer pb(p24, Rect(0, 0, 3, 2));
  tagPixels(pb);
  xorRect(pb, Rect(1, 1, 5, 5), 0xff00ff);
  EXPECT_EQ(pb.getPixel(Point(1, 1)), 1001u ^ 0xff00ffu);
  EXPECT_EQ(pb.getPixel(Point(2, 1)), 1002u ^ 0xff00ffu);
  EXPECT_EQ(pb.getPixel(Point(0, 1)), 1000u);
  EXPECT_EQ(pb.getPixel(Point(1, 0)), 1u);

  // Nothing inside the buffer: the buffer is not even asked.
  RecordingBuffer rec(PixelFormat::rgb888(), Rect(0, 0, 4, 4));
  const uint8_t mask[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const uint32_t c3[3] = {1, 2, 3}, c4[4] = {1, 2, 3, 4};
  for (const Rect& r : {Rect(4, 0, 8, 4), Rect(0, -3, 4, 0), Rect(2, 2, 2, 3), Rect(3, 3, 1, 1)}) {
    fillRect(rec, r, 5);
    xorRect(rec, r, 5);
    maskRect(rec, r, 5, mask);
    fillRectGradient(rec, r, c3, c3);
    alphaMaskRect(rec, r, c4, mask);
  }
  drawLine(rec, Point(-5, -5), Point(-1, 3), 5);
  EXPECT_TRUE(rec.requests.empty());
  EXPECT_EQ(setPoints(rec), Points());
  fillRect(rec, Rect(-1, 2, 2, 9), 5);
  EXPECT_EQ(rec.requests, std::vector<Rect>{Rect(0, 2, 2, 4)});
  EXPECT_EQ(setPoints(rec), (Points{{0, 2}, {1, 2}, {0, 3}, {1, 3}}));
}

// The formats of every pixel size, for the tests below.
std::vector<PixelFormat> everySize() {
  PixelFormat p24;
  p24.set(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  return {PixelFormat::rgb222(), PixelFormat::rgb565(), p24, PixelFormat::rgb888()};
}

// A parent of random bytes and a random window onto it (possibly reaching
// outside it), as drawing routines meet them: rows with gaps between them.
struct Windowed {
  Windowed(const PixelFormat& pf, std::mt19937& rng)
      : parent(pf, Rect(-4, -3, 44, 21)),
        at(-6 + (int)(rng() % 12), -5 + (int)(rng() % 10), 20 + (int)(rng() % 30),
           8 + (int)(rng() % 16)),
        window(parent, at) {
    randomBytes(parent, rng);
  }
  ManagedPixelBuffer parent;
  Rect at;  // the window's place in the parent
  FullFramePixelBuffer window;
};

// The byte image of the parent after setting the pixels for which want(x, y)
// holds (window coordinates) inside the window.
template <typename Want>
std::vector<uint8_t> expected(Windowed& w, uint32_t pixel, Want want) {
  ManagedPixelBuffer copy(w.parent.getPF(), w.parent.getRect());
  memcpy(copy.getData(), w.parent.getData(), (size_t)w.parent.sizeBytes());
  const Rect& e = w.window.getRect();
  for (int y = e.y1; y < e.y2; y++)
    for (int x = e.x1; x < e.x2; x++)
      if (want(x, y)) copy.setPixel(Point(x + w.at.x1, y + w.at.y1), pixel);
  return bytesOf(copy);
}

TEST(Draw, FillsWriteEveryPixelOfTheirRowsAndNothingElse) {
  // Row fills of every length around the internal block sizes, for pixels
  // whose bytes are all equal and those whose bytes differ.
  for (int bytes = 1; bytes <= 4; bytes++)
    for (uint32_t pixel : {0u, 0xffffffffu, 0x7f7f7f7fu, 0x00d4d0c8u, 0x12345678u})
      for (int count : {0, 1, 2, 3, 15, 16, 17, 23, 24, 25, 31, 32, 33, 47, 48, 49, 95, 96, 97,
                        191, 193, 800})
        for (int at : {4, 5}) {  // 5: pixels not aligned to their size
          std::vector<uint8_t> buf((size_t)(count + 3) * 4, 0xa5);
          fillPixels(buf.data() + at, pixel, count, bytes);
          std::vector<uint8_t> want((size_t)(count + 3) * 4, 0xa5);
          for (int i = 0; i < count; i++)
            for (int k = 0; k < bytes; k++)
              want[at + (size_t)i * bytes + k] = (uint8_t)(pixel >> (8 * k));
          ASSERT_EQ(buf, want) << bytes << " bytes, pixel " << std::hex << pixel << std::dec
                               << ", count " << count << ", at " << at;
        }

  // Buffers whose rows have no gaps, filled whole and in part: narrow and
  // wide rows, every pixel size.
  for (const PixelFormat& pf : everySize())
    for (int width : {1, 7, 15, 16, 17, 64, 801})
      for (const Rect& r : {Rect(0, 0, width, 5), Rect(0, 1, width, 4), Rect(1, 0, width, 5)}) {
        ManagedPixelBuffer whole(pf, Rect(0, 0, width, 5));
        uint32_t pixel = 0x00d4d0c8u & (pf.bpp < 32 ? (1u << pf.bpp) - 1 : 0xffffffffu);
        fillRect(whole, Rect(0, 0, width, 5), 1);
        fillRect(whole, r, pixel);
        for (int y = 0; y < 5; y++)
          for (int x = 0; x < width; x++)
            ASSERT_EQ(r.contains(Point(x, y)) ? pixel : 1u, whole.getPixel(Point(x, y)))
                << pf.bpp << " bpp, width " << width << " at " << x << ", " << y;
      }

  // Rectangles in windows whose rows have gaps: the gaps keep their bytes.
  std::mt19937 rng(11);
  for (const PixelFormat& pf : everySize())
    for (int i = 0; i < 300; i++) {
      Windowed w(pf, rng);
      Rect r(-8 + (int)(rng() % 30), -8 + (int)(rng() % 20), (int)(rng() % 50),
             (int)(rng() % 30));
      uint32_t pixel = i % 3 == 0 ? 0 : i % 3 == 1 ? 0xffffffffu : (uint32_t)rng();
      if (pf.bpp < 32) pixel &= (1u << pf.bpp) - 1;
      std::vector<uint8_t> want =
          expected(w, pixel, [&](int x, int y) { return r.contains(Point(x, y)); });
      fillRect(w.window, r, pixel);
      ASSERT_EQ(bytesOf(w.parent), want) << pf.bpp << " bpp, case " << i;
    }
}

TEST(Draw, LargeFillsOverWhatTheyHoldChangeEveryDifferentPixel) {
  // Areas large enough to be compared before they are stored: the buffer
  // already holds the colour except for a few pixels (at the start, in
  // the middle and at the end of 64-byte lines, next to the area's edges),
  // or holds another colour. Rows without gaps, rows with gaps, areas
  // that start off a line boundary.
  const int W = 301, H = 80;
  const uint32_t pixel = 0x00d8d8d8u, other = 0x00102030u;
  for (const Rect& r : {Rect(0, 0, W, H), Rect(3, 1, W, H - 1), Rect(0, 2, W - 5, H),
                        Rect(17, 0, W - 1, H - 3)})
    for (int variant = 0; variant < 3; variant++) {
      ManagedPixelBuffer buf(PixelFormat::rgb888(), Rect(0, 0, W, H));
      fillRect(buf, Rect(0, 0, W, H), variant == 2 ? other : pixel);
      if (variant == 1) {
        for (const Point& p : {Point(r.x1, r.y1), Point(r.x2 - 1, r.y2 - 1), Point(r.x1 + 15, 7),
                               Point(r.x1 + 16, 7), Point(150, 40), Point(r.x2 - 1, 41),
                               Point(r.x1, 42)})
          fillRect(buf, Rect(p.x, p.y, p.x + 1, p.y + 1), other);
        fillRect(buf, Rect(r.x1 + 40, 60, r.x1 + 41, 61), 0x00d8d8d9u);  // one bit off
      }
      // Outside the area: a colour of its own.
      Region outside(Rect(0, 0, W, H));
      outside.subtract(Region(r));
      for (int i = 0; i < outside.numRects(); i++) fillRect(buf, toRect(outside.boxes()[i]), 7);
      ASSERT_GE((int64_t)r.width() * r.height(), 16384);
      fillRect(buf, r, pixel);
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
          ASSERT_EQ(r.contains(Point(x, y)) ? pixel : 7u, buf.getPixel(Point(x, y)) & 0xffffff)
              << "variant " << variant << " at " << x << ", " << y;
    }
}

TEST(Draw, MasksFollowTheBitRuleInEveryPixelSize) {
  // Random masks of random widths, strides and bit offsets, partly outside
  // random windows: each pixel is set where its bit is, nothing else
  // changes (not even the pixels beside a glyph that the mask leaves
  // alone), and a batch equals its masks drawn one by one.
  std::mt19937 rng(5);
  for (const PixelFormat& pf : everySize())
    for (int i = 0; i < 400; i++) {
      Windowed w(pf, rng);
      int width = 1 + (int)(rng() % 26), height = 1 + (int)(rng() % 7);
      int offset = i % 2 ? 0 : (int)(rng() % 12);
      int minStride = (offset + width + 7) / 8;
      int stride = i % 3 == 0 ? (offset ? minStride : 0) : minStride + (int)(rng() % 3);
      int rowBytes = stride ? stride : minStride;
      std::vector<uint8_t> mask((size_t)rowBytes * height);
      for (uint8_t& b : mask) b = i % 5 == 0 ? 0xff : (uint8_t)(rng() & rng());
      Rect r(-10 + (int)(rng() % 45), -8 + (int)(rng() % 26), 0, 0);
      r.x2 = r.x1 + width;
      r.y2 = r.y1 + height;
      uint32_t pixel = (uint32_t)rng();
      if (pf.bpp < 32) pixel &= (1u << pf.bpp) - 1;
      auto bit = [&](int x, int y) {
        if (!r.contains(Point(x, y))) return false;
        int k = x - r.x1 + offset;
        return (mask[(size_t)(y - r.y1) * rowBytes + k / 8] & (0x80 >> (k % 8))) != 0;
      };
      std::vector<uint8_t> want = expected(w, pixel, bit);
      maskRect(w.window, r, pixel, mask.data(), stride, offset);
      ASSERT_EQ(bytesOf(w.parent), want) << pf.bpp << " bpp, case " << i;
    }

  for (const PixelFormat& pf : everySize())
    for (int i = 0; i < 200; i++) {
      Windowed a(pf, rng);
      ManagedPixelBuffer copy(pf, a.parent.getRect());
      memcpy(copy.getData(), a.parent.getData(), (size_t)a.parent.sizeBytes());
      FullFramePixelBuffer same(copy, a.at);
      std::vector<std::vector<uint8_t>> bits;
      std::vector<MaskRect> batch;
      int n = 1 + (int)(rng() % 6);
      for (int k = 0; k < n; k++) {
        int width = 1 + (int)(rng() % 14), height = 1 + (int)(rng() % 12);
        bits.emplace_back((size_t)((width + 7) / 8) * height);
        for (uint8_t& v : bits.back()) v = (uint8_t)rng();
        int x = -12 + (int)(rng() % 50), y = -10 + (int)(rng() % 30);
        batch.push_back(MaskRect{Rect(x, y, x + width, y + height), nullptr, 0});
      }
      for (int k = 0; k < n; k++) batch[(size_t)k].mask = bits[(size_t)k].data();
      uint32_t pixel = (uint32_t)rng();
      if (pf.bpp < 32) pixel &= (1u << pf.bpp) - 1;
      maskRects(a.window, pixel, batch.data(), n);
      for (const MaskRect& m : batch) maskRect(same, m.r, pixel, m.mask);
      ASSERT_EQ(bytesOf(a.parent), bytesOf(copy)) << pf.bpp << " bpp, case " << i;
    }

  // A batch asks for the pixels once, for the bounding box of its masks
  // inside the buffer; a batch wholly outside asks for nothing.
  RecordingBuffer rec(PixelFormat::rgb888(), Rect(0, 0, 40, 20));
  uint8_t ones[16];
  memset(ones, 0xff, sizeof ones);
  MaskRect two[2] = {{Rect(-3, 2, 5, 6), ones, 1}, {Rect(30, 15, 38, 25), ones, 1}};
  maskRects(rec, 7, two, 2);
  EXPECT_EQ(rec.requests, std::vector<Rect>{Rect(0, 2, 38, 20)});
  rec.requests.clear();
  MaskRect outside[1] = {{Rect(40, 0, 48, 4), ones, 1}};
  maskRects(rec, 7, outside, 1);
  EXPECT_TRUE(rec.requests.empty());
}

} // namespace
