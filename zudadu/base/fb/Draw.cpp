#include "zudadu/base/fb/Draw.h"

#include "zudadu/base/fb/PixelRules.h"
#include "zudadu/base/plat/Exception.h"

#include <cstddef>
#include <cstring>
#include <cwchar>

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

namespace {

// count aligned 4-byte pixels from p on set to pixel, leaving the 64-byte
// lines that hold it already as they are: a line another process has read
// since (the X server, out of a shared image) is then not taken back from
// its cache, which costs several times the store itself.
void fillChanged4(uint32_t* p, uint32_t pixel, size_t count) {
  size_t i = 0;
  for (; i < count && ((uintptr_t)(p + i) & 63) != 0; i++)
    if (p[i] != pixel) p[i] = pixel;
  typedef uint32_t Quad __attribute__((vector_size(16)));
  const Quad v = {pixel, pixel, pixel, pixel};
  for (; i + 16 <= count; i += 16) {
    Quad* q = reinterpret_cast<Quad*>(p + i);
    Quad diff = (q[0] ^ v) | (q[1] ^ v) | (q[2] ^ v) | (q[3] ^ v);
    if ((diff[0] | diff[1] | diff[2] | diff[3]) != 0) q[0] = q[1] = q[2] = q[3] = v;
  }
  for (; i < count; i++)
    if (p[i] != pixel) p[i] = pixel;
}

// Fills of at least this many pixels look before they store: large areas
// (backgrounds) are mostly repainted with what they hold.
const int64_t kFillChangedMin = 16384;

// Rows of aligned 4-byte pixels (the usual case) are filled by the C
// library's wide-character fill, which uses the widest stores the machine
// has; short runs by plain stores, large areas by fillChanged4. False when
// dst is not aligned.
static_assert(sizeof(wchar_t) == 4, "4-byte wchar_t");
bool fillRows4(uint8_t* dst, ptrdiff_t step, int rows, uint32_t pixel, int count) {
  if (((uintptr_t)dst & 3) != 0 || (step & 3) != 0) return false;
  if (count < 16) {
    for (int y = 0; y < rows; y++, dst += step)
      for (int i = 0; i < count; i++) store<4>(dst + 4 * i, pixel);
    return true;
  }
  // Rows without gaps are one run.
  auto eachRun = [&](auto fill) {
    if (step == (ptrdiff_t)count * 4) {
      fill(dst, (size_t)count * (size_t)rows);
      return;
    }
    for (int y = 0; y < rows; y++, dst += step) fill(dst, (size_t)count);
  };
  if ((int64_t)count * rows >= kFillChangedMin) {
    eachRun([&](uint8_t* p, size_t n) { fillChanged4(reinterpret_cast<uint32_t*>(p), pixel, n); });
    return true;
  }
  wchar_t w;
  memcpy(&w, &pixel, 4);
  eachRun([&](uint8_t* p, size_t n) { wmemset(reinterpret_cast<wchar_t*>(p), w, n); });
  return true;
}

// A pixel value repeated over 128 bytes: rows are filled with fixed-size
// copies of it, which the compiler turns into wide stores, and a row's
// end with one more copy that overlaps what is already filled.
struct Pattern {
  explicit Pattern(uint32_t pixel, int bytesPerPixel) : bytes(bytesPerPixel) {
    uint8_t b0 = (uint8_t)pixel;
    oneByte = bytes == 1 || (bytes == 2 && (uint8_t)(pixel >> 8) == b0) ||
              (bytes == 4 && (pixel >> 8 & 0xff) == b0 && (pixel >> 16 & 0xff) == b0 &&
               (pixel >> 24) == b0);
    data[0] = b0;
    if (!oneByte) {
      switch (bytes) {
      case 2: repeat<2>(pixel); break;
      case 3: repeat<3>(pixel); break;
      default: repeat<4>(pixel); break;
      }
    }
  }
  // count pixels from dst on.
  void fill(uint8_t* dst, int count) const {
    size_t total = (size_t)count * (size_t)bytes;
    if (oneByte) {
      memset(dst, data[0], total);
      return;
    }
    if (total >= Block) {
      // Blocks of a whole number of pixels of every size.
      size_t i = 0;
      for (; i + Block <= total; i += Block) memcpy(dst + i, data, Block);
      if (i < total) memcpy(dst + total - Block, data + phase(total - Block), Block);
    } else if (total >= 16) {
      size_t i = 0;
      for (; i + 16 <= total; i += 16) memcpy(dst + i, data + phase(i), 16);
      if (i < total) memcpy(dst + total - 16, data + phase(total - 16), 16);
    } else {
      for (size_t i = 0; i < total; i++) dst[i] = data[i];
    }
  }

  template <int B>
  void repeat(uint32_t pixel) {
    for (int i = 0; i + B <= (int)sizeof data; i += B) store<B>(data + i, pixel);
  }
  // Where in data the bytes for offset n of a run start (offsets of 16
  // bytes are whole 2- and 4-byte pixels).
  size_t phase(size_t n) const { return bytes == 3 ? n % 3 : 0; }

  static constexpr size_t Block = 96;
  int bytes;
  bool oneByte;
  alignas(16) uint8_t data[128];
};

} // namespace

void fillPixels(uint8_t* dst, uint32_t pixel, int count, int bytesPerPixel) {
  if (count <= 0 || bytesPerPixel < 1 || bytesPerPixel > 4) return;
  if (bytesPerPixel == 4 && fillRows4(dst, 0, 1, pixel, count)) return;
  Pattern(pixel, bytesPerPixel).fill(dst, count);
}

void fillRect(WritablePixelBuffer& pb, const Rect& r, uint32_t pixel) {
  Rect c;
  if (!clipToExtent(pb.getRect(), r, &c)) return;
  Rows rows = rowsOf(pb, c);
  if (rows.bytes < 1 || rows.bytes > 4) return;
  int w = c.width();
  if (rows.bytes == 4 && fillRows4(rows.base, rows.step, c.height(), pixel, w)) return;
  Pattern pattern(pixel, rows.bytes);
  if (pattern.oneByte && rows.step == (ptrdiff_t)w * rows.bytes) {
    // Rows without gaps: one run.
    memset(rows.base, pattern.data[0], (size_t)rows.step * (size_t)c.height());
    return;
  }
  uint8_t* row = rows.base;
  for (int y = c.y1; y < c.y2; y++, row += rows.step) pattern.fill(row, w);
}

void drawRectOutline(WritablePixelBuffer& pb, const Rect& r, uint32_t pixel, int t) {
  fillRect(pb, Rect(r.x1, r.y1, r.x2, clamp32((int64_t)r.y1 + t)), pixel);
  fillRect(pb, Rect(r.x1, r.y1, clamp32((int64_t)r.x1 + t), r.y2), pixel);
  fillRect(pb, Rect(r.x1, clamp32((int64_t)r.y2 - t), r.x2, r.y2), pixel);
  fillRect(pb, Rect(clamp32((int64_t)r.x2 - t), r.y1, r.x2, r.y2), pixel);
}

void drawLine(WritablePixelBuffer& pb, const Point& p1, const Point& p2, uint32_t pixel) {
  // Rows and columns are rectangles one pixel thick (the end excluded).
  if (p1.y == p2.y && p1.x != p2.x) {
    int32_t a = p1.x < p2.x ? p1.x : clamp32((int64_t)p2.x + 1);
    int32_t b = p1.x < p2.x ? p2.x : clamp32((int64_t)p1.x + 1);
    fillRect(pb, Rect(a, p1.y, b, clamp32((int64_t)p1.y + 1)), pixel);
    return;
  }
  if (p1.x == p2.x && p1.y != p2.y) {
    int32_t a = p1.y < p2.y ? p1.y : clamp32((int64_t)p2.y + 1);
    int32_t b = p1.y < p2.y ? p2.y : clamp32((int64_t)p1.y + 1);
    fillRect(pb, Rect(p1.x, a, clamp32((int64_t)p1.x + 1), b), pixel);
    return;
  }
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
  // The corners lie inside r: its pixels are asked for once.
  Rect c;
  if (!clipToExtent(pb.getRect(), r, &c)) return;
  Rows rows = rowsOf(pb, c);
  auto plot = [&](int64_t x, int64_t y) {
    if (x < c.x1 || x >= c.x2 || y < c.y1 || y >= c.y2) return;
    putPixel(rows.at(c, (int)x, (int)y), bytes, pixel);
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

namespace {

// The set bits of a mask onto B-byte pixels, row after row from row on,
// w columns (column 0 is bit `first` of each mask row): the mask is read a
// byte at a time and only its set bits are visited.
template <int B>
void maskRows(uint8_t* row, ptrdiff_t step, const Rect& c, uint32_t pixel, const uint8_t* mask,
              int64_t mstride, int64_t first) {
  int w = c.width();
  if ((first & 7) == 0 && w <= 8) {
    // A byte a row (most glyphs).
    const uint8_t* m = mask + (first >> 3);
    unsigned keep = 0xff00u >> w;
    for (int y = c.y1; y < c.y2; y++, row += step, m += mstride)
      for (unsigned bits = *m & keep; bits; bits &= bits - 1)
        store<B>(row + (ptrdiff_t)(7 - __builtin_ctz(bits)) * B, pixel);
    return;
  }
  for (int y = c.y1; y < c.y2; y++, row += step, mask += mstride) {
    int64_t i = first;
    for (int x = 0; x < w;) {
      int shift = (int)(i & 7);
      int n = 8 - shift < w - x ? 8 - shift : w - x;
      // Bit 7 is column x; only the n columns left in this byte count.
      unsigned bits = (unsigned)(uint8_t)(mask[i >> 3] << shift) & (0xff00u >> n);
      for (; bits; bits &= bits - 1)
        store<B>(row + (ptrdiff_t)(x + 7 - __builtin_ctz(bits)) * B, pixel);
      x += n;
      i += n;
    }
  }
}

// The mask of r, clipped to area, onto the rows of area (whose top-left
// pixel is at rows.base).
void maskOnto(const Rows& rows, const Rect& area, const Rect& r, uint32_t pixel,
              const uint8_t* mask, int maskStride, int bitOffset) {
  int64_t mstride = maskStride ? maskStride : ((int64_t)r.x2 - r.x1 + 7) / 8;
  Rect c;
  if (!clipToExtent(area, r, &c)) return;
  int64_t first = (int64_t)c.x1 - r.x1 + bitOffset;
  const uint8_t* m = mask + mstride * ((int64_t)c.y1 - r.y1);
  uint8_t* row = rows.at(area, c.x1, c.y1);
  switch (rows.bytes) {
  case 1: maskRows<1>(row, rows.step, c, pixel, m, mstride, first); break;
  case 2: maskRows<2>(row, rows.step, c, pixel, m, mstride, first); break;
  case 3: maskRows<3>(row, rows.step, c, pixel, m, mstride, first); break;
  case 4: maskRows<4>(row, rows.step, c, pixel, m, mstride, first); break;
  default: break;
  }
}

} // namespace

void maskRect(WritablePixelBuffer& pb, const Rect& r, uint32_t pixel, const uint8_t* mask,
              int maskStride, int bitOffset) {
  Rect c;
  if (!clipToExtent(pb.getRect(), r, &c)) return;
  Rows rows = rowsOf(pb, c);
  if (rows.bytes < 1 || rows.bytes > 4) return;
  maskOnto(rows, c, r, pixel, mask, maskStride, bitOffset);
}

void maskRects(WritablePixelBuffer& pb, uint32_t pixel, const MaskRect* masks, int n) {
  // The pixels are asked for once, for the part of the masks' bounding
  // box inside the buffer.
  Rect box;
  for (int i = 0; i < n; i++) {
    Rect c;
    if (!clipToExtent(pb.getRect(), masks[i].r, &c)) continue;
    box = box.isEmpty() ? c
                        : Rect(c.x1 < box.x1 ? c.x1 : box.x1, c.y1 < box.y1 ? c.y1 : box.y1,
                               c.x2 > box.x2 ? c.x2 : box.x2, c.y2 > box.y2 ? c.y2 : box.y2);
  }
  if (box.isEmpty()) return;
  Rows rows = rowsOf(pb, box);
  if (rows.bytes < 1 || rows.bytes > 4) return;
  for (int i = 0; i < n; i++)
    maskOnto(rows, box, masks[i].r, pixel, masks[i].mask, masks[i].maskStride, 0);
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
