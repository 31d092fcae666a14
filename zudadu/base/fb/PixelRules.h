#pragma once
// The rules the drawing and transfer routines share (internal to fb and
// the image scaler of zududi, whose converting kernels follow them):
// clipping a rectangle to a buffer's extent, reading and writing pixel
// values of 1 to 4 bytes, the byte-order rule, and the conversions between
// pixel values and colours on the scale 0..255.
//
// A pixel value holds a pixel's memory image as a host-order integer
// (24-bit pixels lowest byte first). For a big-endian format the value's
// bytes are exchanged at 16 bits and reversed at 32 bits before channels
// are taken out, and after they are put in; 8- and 24-bit values stay.

#include "zudadu/base/fb/ColourMap.h"
#include "zudadu/base/fb/Compose.h"
#include "zudadu/base/fb/PixelFormat.h"
#include "zudadu/base/fb/Rect.h"

#include <cstdint>
#include <cstring>

namespace fb::detail {

// The part of r inside the extent e; false (nothing to do) when it is
// empty.
inline bool clipToExtent(const Rect& e, const Rect& r, Rect* c) {
  int32_t y1 = r.y1 > e.y1 ? r.y1 : e.y1;
  int32_t y2 = r.y2 < e.y2 ? r.y2 : e.y2;
  if (y1 >= y2) return false;
  int32_t x2 = r.x2 < e.x2 ? r.x2 : e.x2;
  int32_t x1 = r.x1 > e.x1 ? r.x1 : e.x1;
  if (x1 > x2) x1 = x2;
  if (x2 <= x1) return false;
  *c = Rect(x1, y1, x2, y2);
  return true;
}

template <int N>
inline uint32_t load(const uint8_t* p) {
  if constexpr (N == 1) {
    return *p;
  } else if constexpr (N == 2) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
  } else if constexpr (N == 3) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
  } else {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
  }
}

template <int N>
inline void store(uint8_t* p, uint32_t v) {
  if constexpr (N == 1) {
    *p = (uint8_t)v;
  } else if constexpr (N == 2) {
    uint16_t w = (uint16_t)v;
    memcpy(p, &w, 2);
  } else if constexpr (N == 3) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
  } else {
    memcpy(p, &v, 4);
  }
}

inline uint32_t loadAny(const uint8_t* p, int n) {
  switch (n) {
  case 1: return load<1>(p);
  case 2: return load<2>(p);
  case 3: return load<3>(p);
  case 4: return load<4>(p);
  default: return 0;
  }
}

inline void storeAny(uint8_t* p, int n, uint32_t v) {
  switch (n) {
  case 1: store<1>(p, v); break;
  case 2: store<2>(p, v); break;
  case 3: store<3>(p, v); break;
  case 4: store<4>(p, v); break;
  default: break;
  }
}

// Shifts that are 0 for counts of 32 and more (formats are plain data).
inline uint32_t shr(uint32_t v, unsigned s) { return s < 32 ? v >> s : 0; }
inline uint32_t shl(uint32_t v, unsigned s) { return s < 32 ? v << s : 0; }

// floor(x / 255) for x below 65535.
inline uint32_t div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// Hot pixel loops are compiled a second time for AVX2 where the processor
// has it (chosen once at load time); elsewhere the plain vector code of
// the target serves.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define FB_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define FB_WIDE_VECTORS
#endif

// One buffer's side of a conversion: its format's rules, prepared once.
class PixelRule {
public:
  // A colour-map format needs its map (fatal assertion otherwise).
  PixelRule(const PixelFormat& pf, const ColourMap* cm);

  // The byte-order rule.
  uint32_t order(uint32_t v) const {
    if (swap16_) return (uint16_t)__builtin_bswap16((uint16_t)v);
    if (swap32_) return __builtin_bswap32(v);
    return v;
  }

  // Pixel-to-colour: a pixel value (as read, before the byte-order rule)
  // into c, which starts as it is given (callers pass zero).
  void toColour(uint32_t v, RgbaColour& c) const {
    v = order(v);
    if (!trueColour_) {
      Colour m;
      m.r = (int32_t)c.red;
      m.g = (int32_t)c.green;
      m.b = (int32_t)c.blue;
      cm_->getColour((int)v, &m);
      c.red = (uint32_t)m.r;
      c.green = (uint32_t)m.g;
      c.blue = (uint32_t)m.b;
      c.alpha = 255;
      return;
    }
    uint32_t r = shr(v, rs_) & rm_, g = shr(v, gs_) & gm_, b = shr(v, bs_) & bm_;
    if (scale_) {
      r = rm_ ? (r * 255 + rm_ / 2) / rm_ : 0;
      g = gm_ ? (g * 255 + gm_ / 2) / gm_ : 0;
      b = bm_ ? (b * 255 + bm_ / 2) / bm_ : 0;
    }
    c.red = r;
    c.green = g;
    c.blue = b;
    if (am_ == 255) {
      c.alpha = shr(v, as_) & 255;
    } else if (am_ == 0) {
      c.alpha = 255;
    } else {
      c.alpha = ((shr(v, as_) & am_) * 255 + am_ / 2) / am_;
    }
  }

  // Colour-to-pixel, with or without alpha, byte-order rule applied.
  uint32_t toPixel(const RgbaColour& c, bool withAlpha) const {
    uint32_t v;
    if (!trueColour_) {
      Colour m;
      m.r = (int32_t)c.red;
      m.g = (int32_t)c.green;
      m.b = (int32_t)c.blue;
      v = (uint32_t)cm_->lookup(m);
    } else {
      uint32_t r = c.red, g = c.green, b = c.blue;
      if (scale_) {
        r = reduce(r, rm_);
        g = reduce(g, gm_);
        b = reduce(b, bm_);
      }
      v = shl(r, rs_) | shl(g, gs_) | shl(b, bs_);
      if (withAlpha) v |= shl(am_ == 255 ? c.alpha : reduce(c.alpha, am_), as_);
    }
    return order(v);
  }

private:
  // (c * max + 127) / 255 in signed arithmetic, wide enough for any
  // channel value.
  static uint32_t reduce(uint32_t c, uint32_t max) {
    return (uint32_t)(((int64_t)(int32_t)c * max + 127) / 255);
  }

  const ColourMap* cm_;
  bool trueColour_, scale_, swap16_, swap32_;
  uint32_t rm_, gm_, bm_, am_;
  unsigned rs_, gs_, bs_, as_;
};

inline PixelRule::PixelRule(const PixelFormat& pf, const ColourMap* cm)
    : cm_(cm), trueColour_(pf.trueColour != 0),
      scale_(pf.redMax != 255 || pf.greenMax != 255 || pf.blueMax != 255),
      swap16_(pf.bigEndian && pf.bpp == 16), swap32_(pf.bigEndian && pf.bpp == 32),
      rm_(pf.redMax), gm_(pf.greenMax), bm_(pf.blueMax), am_(pf.alphaMax), rs_(pf.redShift),
      gs_(pf.greenShift), bs_(pf.blueShift), as_(pf.alphaShift) {}

// A colour-map format without its map is a caller's error.
void checkColourMap(const PixelFormat& pf, const ColourMap* cm);

} // namespace fb::detail
