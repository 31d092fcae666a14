#include "zudadu/base/fb/Draw.h"

#include "zudadu/base/fb/PixelRules.h"
#include "zudadu/base/plat/Exception.h"

#include <cstddef>
#include <cstring>

namespace fb {

using namespace detail;

namespace detail {

void checkColourMap(const PixelFormat& pf, const ColourMap* cm) {
  PLAT_ASSERT_TEXT(pf.trueColour || cm, "colour map of a colour-map buffer");
}

} // namespace detail

namespace {

inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline int32_t clamp32(int64_t v) {
  return (int32_t)(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// The rows of the clipped rectangle c of a buffer.
struct Rows {
  uint8_t* base;
  ptrdiff_t step;  // bytes from one row to the next
  int bytes;       // per pixel

  uint8_t* at(const Rect& c, int x, int y) const {
    return base + (ptrdiff_t)(y - c.y1) * step + (ptrdiff_t)(x - c.x1) * bytes;
  }
};

Rows rowsOf(WritablePixelBuffer& pb, const Rect& c) {
  int stride = 0;
  Rows rows;
  rows.base = pb.getPixelsRW(c, &stride);
  rows.bytes = pb.getPF().bpp >> 3;
  rows.step = (ptrdiff_t)stride * rows.bytes;
  return rows;
}

void putPixel(uint8_t* p, int bytes, uint32_t pixel) { storeAny(p, bytes, pixel); }

} // namespace

void fillPixels(uint8_t* dst, uint32_t pixel, int count, int bytesPerPixel) {
  if (count <= 0) return;
  switch (bytesPerPixel) {
  case 1:
    memset(dst, (uint8_t)pixel, (size_t)count);
    break;
  case 2: {
    uint16_t v = (uint16_t)pixel;
    for (int i = 0; i < count; i++) memcpy(dst + 2 * (size_t)i, &v, 2);
    break;
  }
  case 3: {
    uint8_t b0 = (uint8_t)pixel, b1 = (uint8_t)(pixel >> 8), b2 = (uint8_t)(pixel >> 16);
    for (int i = 0; i < count; i++, dst += 3) {
      dst[0] = b0;
      dst[1] = b1;
      dst[2] = b2;
    }
    break;
  }
  case 4:
    for (int i = 0; i < count; i++) memcpy(dst + 4 * (size_t)i, &pixel, 4);
    break;
  default:
    break;
  }
}

void fillRect(WritablePixelBuffer& pb, const Rect& r, uint32_t pixel) {
  Rect c;
  if (!clipToExtent(pb.getRect(), r, &c)) return;
  Rows rows = rowsOf(pb, c);
  uint8_t* row = rows.base;
  for (int y = c.y1; y < c.y2; y++, row += rows.step) fillPixels(row, pixel, c.width(), rows.bytes);
}

void drawRectOutline(WritablePixelBuffer& pb, const Rect& r, uint32_t pixel, int t) {
  fillRect(pb, Rect(r.x1, r.y1, r.x2, clamp32((int64_t)r.y1 + t)), pixel);
  fillRect(pb, Rect(r.x1, r.y1, clamp32((int64_t)r.x1 + t), r.y2), pixel);
  fillRect(pb, Rect(r.x1, clamp32((int64_t)r.y2 - t), r.x2, r.y2), pixel);
  fillRect(pb, Rect(clamp32((int64_t)r.x2 - t), r.y1, r.x2, r.y2), pixel);
}

void drawLine(WritablePixelBuffer& pb, const Point& p1, const Point& p2, uint32_t pixel) {
  Rect box(p1.x < p2.x ? p1.x : p2.x, p1.y < p2.y ? p1.y : p2.y,
           clamp32((int64_t)(p1.x > p2.x ? p1.x : p2.x) + 1),
           clamp32((int64_t)(p1.y > p2.y ? p1.y : p2.y) + 1));
  Rect c;
  if (!clipToExtent(pb.getRect(), box, &c)) return;
  int bytes = pb.getPF().bpp >> 3;
  if (bytes < 1 || bytes > 4) return;

  int64_t dx = (int64_t)p2.x - p1.x, dy = (int64_t)p2.y - p1.y;
  int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  bool xMajor = adx >= ady;
  int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  if (major < 1) return;  // p1 == p2
  int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;

  // Only the steps whose major coordinate lies in the clip area are
  // walked: step k of the major axis is at m0 + k * sm, and the minor axis
  // has moved floor((2 * minor * k + major) / (2 * major)) by then.
  int64_t m0 = xMajor ? p1.x : p1.y;
  int sm = xMajor ? sx : sy;
  int64_t lo = xMajor ? c.x1 : c.y1, hi = (xMajor ? c.x2 : c.y2) - 1;
  int64_t k0 = sm > 0 ? lo - m0 : m0 - hi, k1 = sm > 0 ? hi - m0 : m0 - lo;
  k0 = max64(k0, 0);
  k1 = min64(k1, major - 1);
  if (k0 > k1) return;
  int64_t moved = (int64_t)(((__int128)2 * minor * k0 + major) / ((__int128)2 * major));
  int64_t d = (int64_t)((__int128)2 * minor * (k0 + 1) - major - (__int128)2 * major * moved);
  int64_t x = p1.x, y = p1.y;
  if (xMajor) {
    x += sx * k0;
    y += sy * moved;
  } else {
    y += sy * k0;
    x += sx * moved;
  }

  Rows rows = rowsOf(pb, c);
  for (int64_t k = k0; k <= k1; k++) {
    if (x >= c.x1 && x < c.x2 && y >= c.y1 && y < c.y2)
      putPixel(rows.at(c, (int)x, (int)y), bytes, pixel);
    if (d >= 0) {
      x += sx;
      y += sy;
      d += 2 * (minor - major);
    } else {
      if (xMajor)
        x += sx;
      else
        y += sy;
      d += 2 * minor;
    }
  }
}

void drawRoundRect(WritablePixelBuffer& pb, const Rect& r, int radius, uint32_t pixel) {
  int64_t q = min64(radius, min64(((int64_t)r.x2 - r.x1) / 2, ((int64_t)r.y2 - r.y1) / 2));
  int64_t s = q > 1 ? 1 : 0;
  auto pt = [](int64_t x, int64_t y) { return Point(clamp32(x), clamp32(y)); };
  int64_t x1 = r.x1, y1 = r.y1, x2 = r.x2, y2 = r.y2;
  drawLine(pb, pt(x1 + q, y1), pt(x2 - 1 - q + s, y1), pixel);
  drawLine(pb, pt(x2 - 1, y1 + q), pt(x2 - 1, y2 - 1 - q + s), pixel);
  drawLine(pb, pt(x2 - 1 - q, y2 - 1), pt(x1 + q - s, y2 - 1), pixel);
  drawLine(pb, pt(x1, y2 - 1 - q), pt(x1, y1 + q - s), pixel);
  if (q <= 0) return;
  if (q == 1) {
    drawLine(pb, pt(x1, y1 + 1), pt(x1 + 1, y1), pixel);
    drawLine(pb, pt(x2 - 2, y1), pt(x2 - 1, y1 + 1), pixel);
    drawLine(pb, pt(x2 - 1, y2 - 2), pt(x2 - 2, y2 - 1), pixel);
    drawLine(pb, pt(x1 + 1, y2 - 1), pt(x1, y2 - 2), pixel);
    return;
  }
  int bytes = pb.getPF().bpp >> 3;
  if (bytes < 1 || bytes > 4) return;
  const Rect& e = pb.getRect();
  auto plot = [&](int64_t x, int64_t y) {
    if (x < e.x1 || x >= e.x2 || y < e.y1 || y >= e.y2) return;
    uint8_t* p = pb.getPixelsRW(Rect((int)x, (int)y, (int)x + 1, (int)y + 1));
    putPixel(p, bytes, pixel);
  };
  int64_t L = x1 + q, R = x2 - 1 - q, T = y1 + q, B = y2 - 1 - q;
  int64_t b = q, d = 1 - q, ee = -2 * q;
  for (int64_t a = 1;; a++) {
    d += 2 * a + 1;
    plot(L - a, T - b);
    plot(L - b, T - a);
    plot(R + b, T - a);
    plot(R + a, T - b);
    plot(R + b, B + a);
    plot(R + a, B + b);
    plot(L - b, B + a);
    plot(L - a, B + b);
    if (b <= a) break;
    if (d >= 0) {
      b -= 1;
      ee += 2;
      d += ee;
    }
  }
}

void fillRectGradient(WritablePixelBuffer& pb, const Rect& r, const uint32_t top[3],
                      const uint32_t bottom[3]) {
  Rect c;
  if (!clipToExtent(pb.getRect(), r, &c)) return;
  checkColourMap(pb.getPF(), pb.getColourMap());
  PixelRule rule(pb.getPF(), pb.getColourMap());
  Rows rows = rowsOf(pb, c);
  int64_t h = (int64_t)r.y2 - r.y1 - 1;
  uint8_t* row = rows.base;
  for (int y = c.y1; y < c.y2; y++, row += rows.step) {
    uint32_t ch[3];
    for (int k = 0; k < 3; k++) {
      if (h == 0) {
        ch[k] = top[k];
      } else {
        // Halves round up, for falling gradients too (the division
        // floors), so that the last row is the bottom colour.
        int64_t t = (int32_t)top[k], b = (int32_t)bottom[k];
        int64_t n = (b - t) * ((int64_t)y - r.y1) + h / 2;
        ch[k] = (uint32_t)(t + (n >= 0 ? n / h : -((-n + h - 1) / h)));
      }
    }
    RgbaColour col;
    col.red = ch[0];
    col.green = ch[1];
    col.blue = ch[2];
    fillPixels(row, rule.toPixel(col, false), c.width(), rows.bytes);
  }
}

void maskRect(WritablePixelBuffer& pb, const Rect& r, uint32_t pixel, const uint8_t* mask,
              int maskStride, int bitOffset) {
  int64_t mstride = maskStride ? maskStride : ((int64_t)r.x2 - r.x1 + 7) / 8;
  Rect c;
  if (!clipToExtent(pb.getRect(), r, &c)) return;
  Rows rows = rowsOf(pb, c);
  if (rows.bytes < 1 || rows.bytes > 4) return;
  int64_t first = (int64_t)c.x1 - r.x1 + bitOffset;
  uint8_t* row = rows.base;
  for (int y = c.y1; y < c.y2; y++, row += rows.step) {
    const uint8_t* m = mask + mstride * ((int64_t)y - r.y1);
    uint8_t* p = row;
    int64_t i = first;
    for (int x = c.x1; x < c.x2; x++, i++, p += rows.bytes)
      if (m[i >> 3] & (0x80 >> (i & 7))) putPixel(p, rows.bytes, pixel);
  }
}

void alphaMaskRect(WritablePixelBuffer& pb, const Rect& r, const uint32_t colour[4],
                   const uint8_t* coverage, int coverageStride) {
  int64_t cstride = coverageStride ? coverageStride : (int64_t)r.x2 - r.x1;
  Rect c;
  if (!clipToExtent(pb.getRect(), r, &c)) return;
  const PixelFormat& pf = pb.getPF();
  checkColourMap(pf, pb.getColourMap());
  Rows rows = rowsOf(pb, c);
  if (rows.bytes < 1 || rows.bytes > 4) return;
  uint32_t cr = colour[0], cg = colour[1], cb = colour[2], ca = colour[3];
  bool direct = pf.equal(PixelFormat::rgb888());
  PixelRule rule(pf, pb.getColourMap());
  uint8_t* row = rows.base;
  for (int y = c.y1; y < c.y2; y++, row += rows.step) {
    const uint8_t* cov = coverage + cstride * ((int64_t)y - r.y1) + ((int64_t)c.x1 - r.x1);
    uint8_t* p = row;
    if (direct) {
      for (int x = c.x1; x < c.x2; x++, p += 4) {
        uint32_t m = *cov++;
        uint32_t ia = 255 - (ca * m + 127) / 255;
        uint32_t v = load<4>(p);
        uint32_t nr = (((v >> 16) & 255) * ia + cr * m + 127) / 255;
        uint32_t ng = (((v >> 8) & 255) * ia + cg * m + 127) / 255;
        uint32_t nb = ((v & 255) * ia + cb * m + 127) / 255;
        store<4>(p, nr << 16 | ng << 8 | nb);
      }
      continue;
    }
    for (int x = c.x1; x < c.x2; x++, p += rows.bytes) {
      uint32_t m = *cov++;
      uint32_t ia = 255 - (ca * m + 127) / 255;
      RgbaColour d;
      rule.toColour(loadAny(p, rows.bytes), d);
      d.red = (d.red * ia + cr * m + 127) / 255;
      d.green = (d.green * ia + cg * m + 127) / 255;
      d.blue = (d.blue * ia + cb * m + 127) / 255;
      d.alpha = (ca * m + d.alpha * ia + 127) / 255;
      storeAny(p, rows.bytes, rule.toPixel(d, true));
    }
  }
}

void xorRect(WritablePixelBuffer& pb, const Rect& r, uint32_t value) {
  Rect c;
  if (!clipToExtent(pb.getRect(), r, &c)) return;
  Rows rows = rowsOf(pb, c);
  if (rows.bytes < 1 || rows.bytes > 4) return;
  uint8_t* row = rows.base;
  for (int y = c.y1; y < c.y2; y++, row += rows.step) {
    uint8_t* p = row;
    for (int x = c.x1; x < c.x2; x++, p += rows.bytes)
      storeAny(p, rows.bytes, loadAny(p, rows.bytes) ^ value);
  }
}

} // namespace fb
