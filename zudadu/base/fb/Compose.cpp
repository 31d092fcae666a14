/*
 * Combines a rectangle of one pixel buffer with another through a per-pixel compose function,
 * converting pixel formats on the way. copyRect clips, then picks the cheapest route that fits: a
 * raw copy for equal formats, byteRows or byteRowsCalling when both sides have whole-byte
 * channels, and convertRows with PixelRule for the rest. The Op structs repeat some compose
 * functions in 32-bit arithmetic for the byte route, so a change to one of those functions must be
 * made in its struct too, or results would depend on the pixel format.
 */
#include "zudadu/base/fb/Compose.h"

#include "zudadu/base/fb/Blit.h"
#include "zudadu/base/fb/PixelRules.h"

#include <cstddef>

namespace fb {

using namespace detail;

// The operations work in signed arithmetic wide enough that no channel
// value overflows; for channels of 0..255 this is the 32-bit arithmetic
// the results are defined by.

void composeCopy(const RgbaColour& s, RgbaColour& d) { d = s; }

// Expects s already multiplied by its alpha, as its channels are added unscaled. With s.alpha =
// 128, s.red = 100 and d.red = 200, k is 127 and the result is 100 + (25400 + 127) / 255 = 200.
// Nothing clamps the sum; it stays within 255 as long as no source channel exceeds the source
// alpha.
void composeOver(const RgbaColour& s, RgbaColour& d) {
  int64_t k = 255 - (int64_t)s.alpha;
  d.red = (uint32_t)(s.red + (k * d.red + 127) / 255);
  d.green = (uint32_t)(s.green + (k * d.green + 127) / 255);
  d.blue = (uint32_t)(s.blue + (k * d.blue + 127) / 255);
  d.alpha = (uint32_t)(s.alpha + (k * d.alpha + 127) / 255);
}

namespace {

uint32_t grey(const RgbaColour& s) {
  // The weights add up to 65536, so the shift by 16 brings the sum back to channel range and white
  // stays exactly 255.
  return (uint32_t)((19661 * (int64_t)s.red + 38666 * (int64_t)s.green + 7209 * (int64_t)s.blue) >>
                    16);
}

} // namespace

void composeGrey(const RgbaColour& s, RgbaColour& d) {
  uint32_t l = grey(s);
  d.red = d.green = d.blue = l;
  d.alpha = s.alpha;
}

void composeGreyOver(const RgbaColour& s, RgbaColour& d) {
  int64_t l = grey(s), k = 255 - (int64_t)s.alpha;
  d.red = (uint32_t)(l + (k * d.red + 127) / 255);
  d.green = (uint32_t)(l + (k * d.green + 127) / 255);
  d.blue = (uint32_t)(l + (k * d.blue + 127) / 255);
  d.alpha = (uint32_t)(s.alpha + (k * d.alpha + 127) / 255);
}

// For red 200 and alpha 128 this gives (25600 + 127) / 255 = 100.
void composePremultiply(const RgbaColour& s, RgbaColour& d) {
  int64_t a = s.alpha;
  d.red = (uint32_t)((s.red * a + 127) / 255);
  d.green = (uint32_t)((s.green * a + 127) / 255);
  d.blue = (uint32_t)((s.blue * a + 127) / 255);
  d.alpha = s.alpha;
}

void composeUnpremultiply(const RgbaColour& s, RgbaColour& d) {
  int64_t a = s.alpha;
  // Full transparency keeps no colour to recover, and dividing by a would fail.
  if (a == 0) {
    d = RgbaColour();
    return;
  }
  // Adding a / 2 rounds to nearest: red 64 at alpha 128 gives (16320 + 64) / 128 = 128. A channel
  // larger than its alpha comes out above 255.
  d.red = (uint32_t)((s.red * (int64_t)255 + a / 2) / a);
  d.green = (uint32_t)((s.green * (int64_t)255 + a / 2) / a);
  d.blue = (uint32_t)((s.blue * (int64_t)255 + a / 2) / a);
  d.alpha = s.alpha;
}

void composeHalfOver(const RgbaColour& s, RgbaColour& d) {
  // The source counts for 127/255 of its strength, and its alpha is scaled the same way before the
  // destination's share is worked out. An opaque source gives k = 255 - 127 = 128, so red 255 over
  // 0 becomes 127 and 255 over 255 stays 255.
  int64_t k = 255 - ((int64_t)s.alpha * 127 + 127) / 255;
  d.red = (uint32_t)((s.red * (int64_t)127 + k * d.red + 127) / 255);
  d.green = (uint32_t)((s.green * (int64_t)127 + k * d.green + 127) / 255);
  d.blue = (uint32_t)((s.blue * (int64_t)127 + k * d.blue + 127) / 255);
  d.alpha = (uint32_t)((s.alpha * (int64_t)127 + k * d.alpha + 127) / 255);
}

namespace {

// The general conversion loop for one pair of pixel sizes.
template <int SB, int DB>
void convertRows(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep, int w,
                 int h, const PixelRule& in, const PixelRule& out, ComposeFn compose) {
  bool readDest = compose != composeCopy;  // a copy replaces every channel
  for (int y = 0; y < h; y++, src += srcStep, dst += dstStep) {
    const uint8_t* sp = src;
    uint8_t* dp = dst;
    for (int x = 0; x < w; x++, sp += SB, dp += DB) {
      RgbaColour s, d;
      in.toColour(load<SB>(sp), s);
      if (readDest) out.toColour(load<DB>(dp), d);
      compose(s, d);
      store<DB>(dp, out.toPixel(d, true));
    }
  }
}

// Second half of the size dispatch: copyRect fixes the source bytes and this fixes the destination
// bytes, so load and store know both sizes at compile time.
template <int SB>
void convertFrom(int db, const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep,
                 int w, int h, const PixelRule& in, const PixelRule& out, ComposeFn compose) {
  switch (db) {
  case 1: convertRows<SB, 1>(src, srcStep, dst, dstStep, w, h, in, out, compose); break;
  case 2: convertRows<SB, 2>(src, srcStep, dst, dstStep, w, h, in, out, compose); break;
  case 3: convertRows<SB, 3>(src, srcStep, dst, dstStep, w, h, in, out, compose); break;
  case 4: convertRows<SB, 4>(src, srcStep, dst, dstStep, w, h, in, out, compose); break;
  default: break;
  }
}

// 32-bit native formats whose colour channels are whole bytes of maximum
// 255 and whose alpha is a whole byte or absent: the channels are taken
// out and put in with fixed masks, giving what the general rules give.
struct ByteLayout {
  // Bit shifts of the channels. Without alpha, a is 0 and the three masks cancel its effect: the
  // pixel reads as alpha 255 and is written with no alpha bits.
  unsigned r, g, b, a;
  uint32_t alphaMask;  // 255 with alpha, else 0
  uint32_t alphaFill;  // 0 with alpha, else 255 (opaque)
  uint32_t alphaKeep;  // all ones with alpha, else 0
};

// Leaves *l unset when it returns false. Alpha must be missing or a full aligned byte; a narrower
// one goes through the general rules.
bool byteLayout(const PixelFormat& pf, ByteLayout* l) {
  auto byteShift = [](unsigned s) { return s % 8 == 0 && s <= 24; };
  if (pf.bpp != 32 || !pf.trueColour || !pf.isNativeEndian()) return false;
  if (pf.redMax != 255 || pf.greenMax != 255 || pf.blueMax != 255) return false;
  if (!byteShift(pf.redShift) || !byteShift(pf.greenShift) || !byteShift(pf.blueShift))
    return false;
  if (pf.alphaMax != 0 && (pf.alphaMax != 255 || !byteShift(pf.alphaShift))) return false;
  bool alpha = pf.alphaMax != 0;
  *l = ByteLayout{pf.redShift, pf.greenShift, pf.blueShift, alpha ? pf.alphaShift : 0u,
                  alpha ? 255u : 0u, alpha ? 0u : 255u, alpha ? ~0u : 0u};
  return true;
}

struct Channels {
  uint32_t r, g, b, a;
};

// Same formula as composeOver. The channels are masked to 0..255 before they get here, so k * d +
// 127 is at most 65152 and 32 bits are plenty.
struct OverOp {
  static void apply(const Channels& s, Channels& d) {
    uint32_t k = 255 - s.a;
    d.r = s.r + div255(k * d.r + 127);
    d.g = s.g + div255(k * d.g + 127);
    d.b = s.b + div255(k * d.b + 127);
    d.a = s.a + div255(k * d.a + 127);
  }
};

struct CopyOp {
  static void apply(const Channels& s, Channels& d) { d = s; }
};

struct PremultiplyOp {
  static void apply(const Channels& s, Channels& d) {
    d.r = div255(s.r * s.a + 127);
    d.g = div255(s.g * s.a + 127);
    d.b = div255(s.b * s.a + 127);
    d.a = s.a;
  }
};

struct GreyOverOp {
  static void apply(const Channels& s, Channels& d) {
    // Same weights as grey(); the largest sum, 255 * 65536, fits in 32 bits.
    uint32_t l = (19661 * s.r + 38666 * s.g + 7209 * s.b) >> 16, k = 255 - s.a;
    d.r = l + div255(k * d.r + 127);
    d.g = l + div255(k * d.g + 127);
    d.b = l + div255(k * d.b + 127);
    d.a = s.a + div255(k * d.a + 127);
  }
};

// The operation is a template argument, so it can be inlined into the pixel loop, which a call
// through a ComposeFn pointer would hinder.
template <class Op>
FB_WIDE_VECTORS void byteRows(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst,
                              ptrdiff_t dstStep, int w, int h, const ByteLayout& S,
                              const ByteLayout& D) {
  for (int y = 0; y < h; y++, src += srcStep, dst += dstStep) {
    for (int x = 0; x < w; x++) {
      uint32_t sv = load<4>(src + 4 * (ptrdiff_t)x), dv = load<4>(dst + 4 * (ptrdiff_t)x);
      Channels s{(sv >> S.r) & 255, (sv >> S.g) & 255, (sv >> S.b) & 255,
                 ((sv >> S.a) & S.alphaMask) | S.alphaFill};
      Channels d{(dv >> D.r) & 255, (dv >> D.g) & 255, (dv >> D.b) & 255,
                 ((dv >> D.a) & D.alphaMask) | D.alphaFill};
      Op::apply(s, d);
      store<4>(dst + 4 * (ptrdiff_t)x,
               d.r << D.r | d.g << D.g | d.b << D.b | ((d.a << D.a) & D.alphaKeep));
    }
  }
}

// Any other operation over the same layouts, through the function.
void byteRowsCalling(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst, ptrdiff_t dstStep,
                     int w, int h, const ByteLayout& S, const ByteLayout& D, ComposeFn compose) {
  for (int y = 0; y < h; y++, src += srcStep, dst += dstStep) {
    for (int x = 0; x < w; x++) {
      uint32_t sv = load<4>(src + 4 * (ptrdiff_t)x), dv = load<4>(dst + 4 * (ptrdiff_t)x);
      RgbaColour s, d;
      s.red = (sv >> S.r) & 255;
      s.green = (sv >> S.g) & 255;
      s.blue = (sv >> S.b) & 255;
      s.alpha = ((sv >> S.a) & S.alphaMask) | S.alphaFill;
      d.red = (dv >> D.r) & 255;
      d.green = (dv >> D.g) & 255;
      d.blue = (dv >> D.b) & 255;
      d.alpha = ((dv >> D.a) & D.alphaMask) | D.alphaFill;
      compose(s, d);
      uint32_t out = shl(d.red, D.r) | shl(d.green, D.g) | shl(d.blue, D.b);
      store<4>(dst + 4 * (ptrdiff_t)x, out | (shl(d.alpha, D.a) & D.alphaKeep));
    }
  }
}

} // namespace

void copyRect(const PixelBuffer& source, const Point& sourcePos, WritablePixelBuffer& dest,
              const Rect& destRect, ComposeFn compose) {
  const Rect& A = source.getRect();
  const Rect& B = dest.getRect();
  const Rect& R = destRect;
  const Point& P = sourcePos;
  auto lo = [](int64_t a, int64_t b) { return a < b ? a : b; };
  auto hi = [](int64_t a, int64_t b) { return a > b ? a : b; };
  // The source extent in destination coordinates, cut to destRect, then
  // to the destination's extent.
  int64_t x2 = lo((int64_t)A.x2 - P.x + R.x1, R.x2);
  int64_t x1 = lo(hi((int64_t)A.x1 - P.x + R.x1, R.x1), x2);
  int64_t y2 = lo((int64_t)A.y2 - P.y + R.y1, R.y2);
  int64_t y1 = lo(hi((int64_t)A.y1 - P.y + R.y1, R.y1), y2);
  int64_t X2 = lo(B.x2, x2), X1 = lo(hi(B.x1, x1), X2);
  int64_t Y2 = lo(B.y2, y2), Y1 = lo(hi(B.y1, y1), Y2);
  if (Y2 <= Y1 || X2 <= X1) return;
  Rect S((int)X1, (int)Y1, (int)X2, (int)Y2);
  int w = S.width(), h = S.height();
  // Maps the clipped corner back to source coordinates; in the example above, 10 + 100 - 100 = 10.
  int qx = (int)((int64_t)P.x + X1 - R.x1), qy = (int)((int64_t)P.y + Y1 - R.y1);
  Rect from(qx, qy, qx + w, qy + h);

  const PixelFormat& spf = source.getPF();
  const PixelFormat& dpf = dest.getPF();
  // A source without alpha is opaque, so over would keep nothing of the destination. This has to
  // precede the next test, so that such a source can still take the raw copy.
  if (compose == composeOver && spf.alphaMax == 0) compose = composeCopy;
  if (compose == composeCopy && spf.equal(dpf)) {
    int stride = 0;
    const uint8_t* pixels = source.getPixelsR(from, &stride);
    imageRect(dest, S, pixels, stride);
    return;
  }
  int sb = spf.bpp, db = dpf.bpp;
  auto known = [](int bpp) { return bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; };
  // Other pixel sizes draw nothing.
  if (!known(sb) || !known(db)) return;

  const ColourMap* scm = source.getColourMap();
  const ColourMap* dcm = dest.getColourMap();
  // Colour maps matter only from here on, as the equal-format copy above moves pixel values
  // without looking at colours.
  checkColourMap(spf, scm);
  checkColourMap(dpf, dcm);
  int srcStride = 0, dstStride = 0;
  const uint8_t* src = source.getPixelsR(from, &srcStride);
  uint8_t* dst = dest.getPixelsRW(S, &dstStride);
  ptrdiff_t srcStep = (ptrdiff_t)srcStride * (sb / 8), dstStep = (ptrdiff_t)dstStride * (db / 8);

  ByteLayout bs, bd;
  if (byteLayout(spf, &bs) && byteLayout(dpf, &bd)) {
    // Operations are recognised by function address; one without an Op struct still gets the byte
    // layout but pays for a call per pixel.
    if (compose == composeOver)
      byteRows<OverOp>(src, srcStep, dst, dstStep, w, h, bs, bd);
    else if (compose == composeCopy)
      byteRows<CopyOp>(src, srcStep, dst, dstStep, w, h, bs, bd);
    else if (compose == composePremultiply)
      byteRows<PremultiplyOp>(src, srcStep, dst, dstStep, w, h, bs, bd);
    else if (compose == composeGreyOver)
      byteRows<GreyOverOp>(src, srcStep, dst, dstStep, w, h, bs, bd);
    else
      byteRowsCalling(src, srcStep, dst, dstStep, w, h, bs, bd, compose);
    return;
  }

  PixelRule in(spf, scm), out(dpf, dcm);
  switch (sb) {
  case 8: convertFrom<1>(db / 8, src, srcStep, dst, dstStep, w, h, in, out, compose); break;
  case 16: convertFrom<2>(db / 8, src, srcStep, dst, dstStep, w, h, in, out, compose); break;
  case 24: convertFrom<3>(db / 8, src, srcStep, dst, dstStep, w, h, in, out, compose); break;
  case 32: convertFrom<4>(db / 8, src, srcStep, dst, dstStep, w, h, in, out, compose); break;
  default: break;
  }
}

} // namespace fb
