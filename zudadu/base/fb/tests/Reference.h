/*
 * Models pixel decoding, encoding and composition one pixel at a time, and makes random formats
 * and colour maps to feed them. A pixel goes from readRaw through toColour to an 8-bit-per-channel
 * colour, may be combined by compose, and returns through toPixel and writeRaw. toColour and
 * toPixel apply the byte-order rule themselves, so raw values must not be swapped beforehand. The
 * random makers draw from the caller's generator, so the order of calls decides what they produce.
 */
#pragma once
// A reference converter for the copying and translation tests, written
// from the pixel rules alone and applied one pixel at a time: reading a
// pixel value, the byte-order rule, pixel-to-colour, colour-to-pixel and
// the nearest colour of a map. It shares no code with the routines under
// test.

#include "zudadu/base/fb/ColourMap.h"
#include "zudadu/base/fb/Compose.h"
#include "zudadu/base/fb/PixelFormat.h"

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <random>
#include <vector>

namespace fbref {

using namespace fb;

// A colour map of random colours; indices from size() on are left alone.
class TestMap : public ColourMapRW {
public:
  // Values in a braced list are evaluated left to right, so a given generator state yields the
  // same map with every compiler.
  TestMap(std::mt19937& rng, int n) : colours_((size_t)n) {
    for (Colour& c : colours_)
      c = Colour{(int)(rng() % 256), (int)(rng() % 256), (int)(rng() % 256)};
  }
  void getColour(int i, Colour* c) const override {
    if (i >= 0 && i < (int)colours_.size()) *c = colours_[(size_t)i];
  }
  int size() const override { return (int)colours_.size(); }
  void setColour(int i, const Colour& c) override { colours_[(size_t)i] = c; }

private:
  std::vector<Colour> colours_;
};

// Bytes are put together lowest first on any host, so 34 12 reads as 0x1234. A pixel of a
// big-endian format therefore comes out reversed until byteOrderRule is applied.
inline uint32_t readRaw(const uint8_t* p, int bpp) {
  if (bpp == 24) return p[0] | p[1] << 8 | p[2] << 16;
  uint32_t v = 0;
  if (bpp == 8) v = p[0];
  if (bpp == 16) v = (uint32_t)(p[0] | p[1] << 8);
  if (bpp == 32)
    v = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
  return v;
}

inline void writeRaw(uint8_t* p, int bpp, uint32_t v) {
  for (int i = 0; i < bpp / 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// Exchanges the bytes of a big-endian 16- or 32-bit value.
inline uint32_t byteOrderRule(uint32_t v, const PixelFormat& pf) {
  // The exchange undoes itself (0x1234 becomes 0x3412 and back), so one function serves both
  // reading and writing. Widths of 8 and 24 pass through unchanged.
  if (!pf.bigEndian) return v;
  if (pf.bpp == 16) return (v & 0xff) << 8 | (v >> 8 & 0xff);
  if (pf.bpp == 32)
    return (v & 0xff) << 24 | (v >> 8 & 0xff) << 16 | (v >> 16 & 0xff) << 8 | (v >> 24 & 0xff);
  return v;
}

inline uint32_t field(uint32_t v, int shift, int max) {
  // Shifting 32 bits by 32 or more is undefined, hence the guard. The maximum doubles as the mask,
  // which works for values of the form 2^n - 1.
  return shift >= 32 ? 0 : (v >> shift) & (uint32_t)max;
}
inline uint32_t place(uint32_t v, int shift) { return shift >= 32 ? 0 : v << shift; }

inline RgbaColour toColour(uint32_t raw, const PixelFormat& pf, const ColourMap* cm) {
  RgbaColour c;
  uint32_t v = byteOrderRule(raw, pf);
  // The whole pixel value is the index, and colours from a map count as opaque. cm may be null for
  // true-colour formats but not here.
  if (!pf.trueColour) {
    Colour m;
    cm->getColour((int)v, &m);
    c.red = (uint32_t)m.r, c.green = (uint32_t)m.g, c.blue = (uint32_t)m.b, c.alpha = 255;
    return c;
  }
  c.red = field(v, pf.redShift, pf.redMax);
  c.green = field(v, pf.greenShift, pf.greenMax);
  c.blue = field(v, pf.blueShift, pf.blueMax);
  // Scaling to 0..255 rounds to nearest by adding half the divisor: 16 of 31 gives (16 * 255 + 15)
  // / 31 = 132. A maximum of 0 gives 0 and avoids the division.
  if (pf.redMax != 255 || pf.greenMax != 255 || pf.blueMax != 255) {
    c.red = pf.redMax ? (c.red * 255 + pf.redMax / 2) / pf.redMax : 0;
    c.green = pf.greenMax ? (c.green * 255 + pf.greenMax / 2) / pf.greenMax : 0;
    c.blue = pf.blueMax ? (c.blue * 255 + pf.blueMax / 2) / pf.blueMax : 0;
  }
  uint32_t a = field(v, pf.alphaShift, pf.alphaMax);
  // A format without alpha reads as fully opaque, not transparent.
  if (pf.alphaMax == 255)
    c.alpha = a;
  else if (pf.alphaMax == 0)
    c.alpha = 255;
  else
    c.alpha = (a * 255 + pf.alphaMax / 2) / pf.alphaMax;
  return c;
}

inline int nearest(const ColourMap& m, int r, int g, int b) {
  int best = 0;
  long long bestD = -1;
  for (int i = 0; i < m.size(); i++) {
    Colour c;
    m.getColour(i, &c);
    long long d = (long long)(c.r - r) * (c.r - r) + (long long)(c.g - g) * (c.g - g) +
                  (long long)(c.b - b) * (c.b - b);
    // The strict comparison keeps the lowest index among equal distances. An empty map leaves best
    // at 0.
    if (bestD < 0 || d < bestD) bestD = d, best = i;
  }
  return best;
}

inline uint32_t toPixel(const RgbaColour& c, const PixelFormat& pf, const ColourMap* cm,
                        bool withAlpha) {
  uint32_t v;
  if (!pf.trueColour) {
    v = (uint32_t)nearest(*cm, (int)c.red, (int)c.green, (int)c.blue);
  } else {
    int r = (int)c.red, g = (int)c.green, b = (int)c.blue, a = (int)c.alpha;
    // This reverses the scaling in toColour: 132 becomes (132 * 31 + 127) / 255 = 16 again.
    if (pf.redMax != 255 || pf.greenMax != 255 || pf.blueMax != 255) {
      r = (r * pf.redMax + 127) / 255;
      g = (g * pf.greenMax + 127) / 255;
      b = (b * pf.blueMax + 127) / 255;
    }
    // Alpha is scaled apart from the colours. With a maximum of 0 the result is 127 / 255 = 0, so
    // no bits are set.
    if (pf.alphaMax != 255) a = (a * pf.alphaMax + 127) / 255;
    v = place((uint32_t)r, pf.redShift) | place((uint32_t)g, pf.greenShift) |
        place((uint32_t)b, pf.blueShift);
    if (withAlpha) v |= place((uint32_t)a, pf.alphaShift);
  }
  return byteOrderRule(v, pf);
}

// The composition operations, straight from their formulas.
enum Op { Copy, Over, Grey, GreyOver, Premultiply, Unpremultiply, HalfOver, NumOps };

inline ComposeFn composeFn(int op) {
  // The entries must stay in the order of Op, as op is used directly as the index.
  static const ComposeFn fns[] = {composeCopy,        composeOver,          composeGrey,
                                  composeGreyOver,    composePremultiply,   composeUnpremultiply,
                                  composeHalfOver};
  return fns[op];
}

inline void compose(int op, const RgbaColour& s, RgbaColour& d) {
  int sr = (int)s.red, sg = (int)s.green, sb = (int)s.blue, sa = (int)s.alpha;
  int dr = (int)d.red, dg = (int)d.green, db = (int)d.blue, da = (int)d.alpha;
  // The weights add up to 65536, so the shift by 16 keeps white at 255 and black at 0.
  int l = (19661 * sr + 38666 * sg + 7209 * sb) >> 16;
  int k;
  switch (op) {
  case Copy:
    dr = sr, dg = sg, db = sb, da = sa;
    break;
  case Over:
    // The source is added unscaled, so it must already be multiplied by its alpha. With sr 100, sa
    // 128 and dr 200 the result is 100 + (127 * 200 + 127) / 255 = 200.
    dr = sr + ((255 - sa) * dr + 127) / 255;
    dg = sg + ((255 - sa) * dg + 127) / 255;
    db = sb + ((255 - sa) * db + 127) / 255;
    da = sa + ((255 - sa) * da + 127) / 255;
    break;
  case Grey:
    dr = dg = db = l, da = sa;
    break;
  case GreyOver:
    k = 255 - sa;
    dr = l + (k * dr + 127) / 255;
    dg = l + (k * dg + 127) / 255;
    db = l + (k * db + 127) / 255;
    da = sa + (k * da + 127) / 255;
    break;
  case Premultiply:
    dr = (sr * sa + 127) / 255, dg = (sg * sa + 127) / 255, db = (sb * sa + 127) / 255, da = sa;
    break;
  case Unpremultiply:
    // With zero alpha there is nothing to divide by, so the result is fully transparent black.
    if (sa == 0) {
      dr = dg = db = da = 0;
    } else {
      dr = (sr * 255 + sa / 2) / sa, dg = (sg * 255 + sa / 2) / sa, db = (sb * 255 + sa / 2) / sa;
      da = sa;
    }
    break;
  case HalfOver:
    // The source gets weight 127 of 255. An opaque source gives k = 255 - 127 = 128, so the two
    // weights still add up to 255.
    k = 255 - (sa * 127 + 127) / 255;
    dr = (sr * 127 + k * dr + 127) / 255;
    dg = (sg * 127 + k * dg + 127) / 255;
    db = (sb * 127 + k * db + 127) / 255;
    da = (sa * 127 + k * da + 127) / 255;
    break;
  }
  d.red = (uint32_t)dr, d.green = (uint32_t)dg, d.blue = (uint32_t)db, d.alpha = (uint32_t)da;
}

// Random true-colour format: channel widths 1..maxWidth (alpha sometimes),
// placed in random order with random gaps inside bpp.
inline PixelFormat randomTrueColour(std::mt19937& rng, int bpp, bool bigEndian, int maxWidth = 10) {
  int w[4];
  for (;;) {
    for (int i = 0; i < 3; i++) w[i] = 1 + (int)(rng() % (unsigned)maxWidth);
    w[3] = rng() % 3 == 0 ? 1 + (int)(rng() % 8) : 0;
    // Widths are drawn again until they fit, which matters most at 8 bpp. One bit per colour fits
    // in every pixel size, so the loop can end.
    if (w[0] + w[1] + w[2] + w[3] <= bpp) break;
  }
  int order[4] = {0, 1, 2, 3};
  std::shuffle(order, order + 4, rng);
  int spare = bpp - (w[0] + w[1] + w[2] + w[3]);
  int shift = 0, s[4] = {};
  for (int i : order) {
    // A gap takes at most half of the bits still spare, so the last channel cannot run past bpp.
    int gap = spare ? (int)(rng() % (unsigned)(spare + 1)) / 2 : 0;
    spare -= gap;
    shift += gap;
    s[i] = shift;
    shift += w[i];
  }
  PixelFormat pf;
  pf.set(bpp, 8, bigEndian, true, (1 << w[0]) - 1, (1 << w[1]) - 1, (1 << w[2]) - 1, s[0], s[1],
         s[2], w[3] ? s[3] : 0, w[3] ? (1 << w[3]) - 1 : 0);
  // The depth of 8 passed to set is a placeholder; this replaces it with the sum of the widths.
  pf.updateDepth();
  return pf;
}

// 32 bits, every channel a whole byte at a random place, alpha or not.
inline PixelFormat randomByteChannels(std::mt19937& rng) {
  int s[4] = {0, 8, 16, 24};
  std::shuffle(s, s + 4, rng);
  bool alpha = rng() % 2;
  PixelFormat pf;
  // Without alpha the fourth byte stays unused, and the depth drops to 24 to match.
  pf.set(32, alpha ? 32 : 24, false, true, 255, 255, 255, s[0], s[1], s[2], alpha ? s[3] : 0,
         alpha ? 255 : 0);
  return pf;
}

inline PixelFormat randomColourMapFormat(std::mt19937& rng, int bpp) {
  PixelFormat pf;
  // The depth stays within 1 to 8 whatever the bpp, in keeping with the limit on colour maps.
  pf.set(bpp, 1 + (int)(rng() % 8), rng() % 2, false, 0, 0, 0, 0, 0, 0);
  return pf;
}

} // namespace fbref
