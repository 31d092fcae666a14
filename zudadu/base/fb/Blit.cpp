/*
 * Copies pixels as raw bytes between memory blocks and pixel buffers, and within one buffer. The
 * functions that draw into a buffer first clip the target rectangle to its extent, then shift the
 * source pointer by what was clipped away, and only then touch pixels. copyRegionTiled feeds
 * imageRect one tile at a time, and imageRect ends in copyRows. moveRegion breaks a region into
 * moveRect calls, where the order of boxes, and of rows inside a box, decides whether the source
 * is still intact when it is read.
 */
#include "zudadu/base/fb/Blit.h"

#include "zudadu/base/fb/PixelRules.h"
#include "zudadu/base/plat/Exception.h"

#include <cstddef>
#include <cstring>

namespace fb {

using namespace detail;

void copyRows(const uint8_t* src, uint8_t* dst, const Size& size, int p, int srcStride,
              int dstStride) {
  if (srcStride == 0) srcStride = size.width;
  if (dstStride == 0) dstStride = size.width;
  int64_t rowBytes = (int64_t)size.width * p;
  ptrdiff_t srcStep = (ptrdiff_t)srcStride * p, dstStep = (ptrdiff_t)dstStride * p;
  for (int y = 0; y < size.height; y++, src += srcStep, dst += dstStep)
    if (rowBytes > 0) memcpy(dst, src, (size_t)rowBytes);
}

namespace {

// W and H are the size of the result, so for rotations 1 and 3 the source is H wide and W high.
// With rotation 1, W = 2 and H = 3, output (0, 0) comes from source row 1, column 0, the bottom
// left corner. P is a template argument so that each memcpy has a constant size.
template <int P>
void rotated(const uint8_t* src, uint8_t* dst, int W, int H, ptrdiff_t sb, ptrdiff_t db,
             int rotation) {
  // Output pixel (i, j) from the source column / row given by rotation.
  auto row = [&](int j) {
    uint8_t* out = dst + (ptrdiff_t)j * db;
    for (int i = 0; i < W; i++, out += P) {
      const uint8_t* in;
      if (rotation == 1)
        in = src + (ptrdiff_t)(W - 1 - i) * sb + (ptrdiff_t)j * P;
      else if (rotation == 2)
        in = src + (ptrdiff_t)(H - 1 - j) * sb + (ptrdiff_t)(W - 1 - i) * P;
      else
        in = src + (ptrdiff_t)i * sb + (ptrdiff_t)(H - 1 - j) * P;
      memcpy(out, in, P);
    }
  };
  // Both directions walk the source upwards from its first column or row. Output rows do not
  // depend on each other, so the order does not affect the result.
  if (rotation == 1) {
    for (int j = 0; j < H; j++) row(j);
  } else {
    for (int j = H - 1; j >= 0; j--) row(j);
  }
}

} // namespace

void copyRowsRotated(const uint8_t* src, uint8_t* dst, const Size& size, int p, int srcStride,
                     int dstStride, int rotation) {
  if (rotation == 0) {
    copyRows(src, dst, size, p, srcStride, dstStride);
    return;
  }
  PLAT_ASSERT(rotation >= 0 && rotation <= 3);
  int W = size.width, H = size.height;
  if (dstStride == 0) dstStride = W;
  if (srcStride == 0) srcStride = rotation == 2 ? W : H;
  ptrdiff_t sb = (ptrdiff_t)srcStride * p, db = (ptrdiff_t)dstStride * p;
  // Pixel sizes other than 1 to 4 bytes copy nothing.
  switch (p) {
  case 1: rotated<1>(src, dst, W, H, sb, db, rotation); break;
  case 2: rotated<2>(src, dst, W, H, sb, db, rotation); break;
  case 3: rotated<3>(src, dst, W, H, sb, db, rotation); break;
  case 4: rotated<4>(src, dst, W, H, sb, db, rotation); break;
  default: break;
  }
}

void imageRect(WritablePixelBuffer& pb, const Rect& r, const uint8_t* pixels, int stride) {
  // The default has to come from the unclipped r, since the caller's rows are that wide whatever
  // part of them is visible.
  if (stride == 0) stride = r.x2 - r.x1;
  Rect c;
  if (!clipToExtent(pb.getRect(), r, &c)) return;
  int p = pb.getPF().bpp >> 3;
  int dstStride = 0;
  uint8_t* dst = pb.getPixelsRW(c, &dstStride);
  // Skips the rows and columns that were clipped off. With r starting at (-3, -2), c at (0, 0), a
  // stride of 10 and 4-byte pixels, that is (3 + 10 * 2) * 4 = 92 bytes.
  const uint8_t* src =
      pixels + ((int64_t)c.x1 - r.x1 + (int64_t)stride * ((int64_t)c.y1 - r.y1)) * p;
  copyRows(src, dst, Size(c.width(), c.height()), p, stride, dstStride);
}

void maskImageRect(WritablePixelBuffer& pb, const Rect& r, const uint8_t* pixels,
                   const uint8_t* mask, int stride, int maskStride, int bitOffset) {
  int64_t sstride = stride ? stride : (int64_t)r.x2 - r.x1;
  int64_t mstride = maskStride ? maskStride : ((int64_t)r.x2 - r.x1 + 7) / 8;
  Rect c;
  if (!clipToExtent(pb.getRect(), r, &c)) return;
  int p = pb.getPF().bpp >> 3;
  if (p < 1 || p > 4) return;
  int dstStride = 0;
  uint8_t* dst = pb.getPixelsRW(c, &dstStride);
  const uint8_t* src = pixels + ((int64_t)c.x1 - r.x1 + sstride * ((int64_t)c.y1 - r.y1)) * p;
  const uint8_t* m = mask + mstride * ((int64_t)c.y1 - r.y1);
  // Bit index of the first visible column, counted from the start of a mask row. Bits run from the
  // top of each byte: index 10 is byte 1, mask 0x20.
  int64_t first = (int64_t)c.x1 - r.x1 + bitOffset;
  for (int y = c.y1; y < c.y2; y++) {
    int64_t i = first;
    for (int x = 0; x < c.width(); x++, i++)
      if (m[i >> 3] & (0x80 >> (i & 7))) memcpy(dst + (ptrdiff_t)x * p, src + (ptrdiff_t)x * p, p);
    src += sstride * p;
    dst += (ptrdiff_t)dstStride * p;
    m += mstride;
  }
}

void copyRegionTiled(const PixelBuffer& source, const Point& offset, WritablePixelBuffer& dest,
                     const Region& region, const Size& tile) {
  PLAT_ASSERT(tile.width > 0 && tile.height > 0);
  const RgnRect* boxes = region.boxes();
  int n = region.numRects();
  for (int i = 0; i < n; i++) {
    const RgnRect& b = boxes[i];
    // 64-bit counters keep y + tile.height and x + tile.width from overflowing near the int limit.
    // The last tile is cut to the box: 0 to 100 in tiles of 64 gives 0 to 64 and 64 to 100.
    for (int64_t y = b.y1; y < b.y2; y += tile.height) {
      for (int64_t x = b.x1; x < b.x2; x += tile.width) {
        Rect t((int)x, (int)y, (int)(x + tile.width < b.x2 ? x + tile.width : b.x2),
               (int)(y + tile.height < b.y2 ? y + tile.height : b.y2));
        int stride = 0;
        const uint8_t* pixels = source.getPixelsR(t.translate(offset), &stride);
        imageRect(dest, t, pixels, stride);
      }
    }
  }
}

void moveRect(WritablePixelBuffer& pb, const Rect& r, const Point& delta) {
  const Rect& e = pb.getRect();
  auto lo = [](int64_t a, int64_t b) { return a < b ? a : b; };
  auto hi = [](int64_t a, int64_t b) { return a > b ? a : b; };
  // The target is cut to the extent and also to the extent shifted by delta, which keeps the
  // source r - delta inside as well. For an extent and r of 0 to 100 and delta.x = 10, the target
  // becomes 10 to 100, read from 0 to 90. Capping x1 at x2 makes a miss come out empty.
  int64_t x2 = lo(r.x2, lo(e.x2, (int64_t)e.x2 + delta.x));
  int64_t x1 = lo(hi(r.x1, hi(e.x1, (int64_t)e.x1 + delta.x)), x2);
  int64_t y2 = lo(r.y2, lo(e.y2, (int64_t)e.y2 + delta.y));
  int64_t y1 = lo(hi(r.y1, hi(e.y1, (int64_t)e.y1 + delta.y)), y2);
  if (x2 <= x1 || y2 <= y1) return;
  int p = pb.getPF().bpp >> 3;
  int stride = 0;
  uint8_t* base = pb.getPixelsRW(e, &stride);
  ptrdiff_t step = (ptrdiff_t)stride * p;
  size_t bytes = (size_t)(x2 - x1) * p;
  auto rowAt = [&](int64_t y, int64_t x) { return base + (y - e.y1) * step + (x - e.x1) * p; };
  // Moving down, each row is read from above, so the bottom row goes first; otherwise a row would
  // be overwritten before it is read. Overlap within a row, when delta.y is 0, is left to memmove.
  if (delta.y > 0) {
    for (int64_t y = y2 - 1; y >= y1; y--)
      memmove(rowAt(y, x1), rowAt(y - delta.y, x1 - delta.x), bytes);
  } else {
    for (int64_t y = y1; y < y2; y++)
      memmove(rowAt(y, x1), rowAt(y - delta.y, x1 - delta.x), bytes);
  }
}

void moveRegion(WritablePixelBuffer& pb, const Region& region, const Point& delta) {
  const RgnRect* boxes = region.boxes();
  int n = region.numRects();
  if (n == 1) {
    moveRect(pb, toRect(boxes[0]), delta);
    return;
  }
  // The box furthest along the direction of travel must move first. Boxes 0 to 10 and 10 to 20 in
  // one band with delta (5, 0): the second reads 5 to 15, so it has to go before the first one
  // writes 0 to 10. This relies on boxes being ordered by band and then left to right, with a
  // band's boxes sharing y1.
  bool bandsBackwards = delta.y > 0 || (delta.y == 0 && delta.x > 0);
  bool boxesBackwards = delta.x > 0 || (delta.x == 0 && delta.y > 0);
  // Bands as [start, end) index ranges.
  auto bandEnd = [&](int i) {
    int j = i;
    while (j < n && boxes[j].y1 == boxes[i].y1) j++;
    return j;
  };
  auto bandStart = [&](int j) {  // j: one past the band's last box
    int i = j - 1;
    while (i > 0 && boxes[i - 1].y1 == boxes[j - 1].y1) i--;
    return i;
  };
  auto moveBand = [&](int i, int j) {
    if (boxesBackwards) {
      for (int k = j - 1; k >= i; k--) moveRect(pb, toRect(boxes[k]), delta);
    } else {
      for (int k = i; k < j; k++) moveRect(pb, toRect(boxes[k]), delta);
    }
  };
  if (bandsBackwards) {
    for (int j = n; j > 0;) {
      int i = bandStart(j);
      moveBand(i, j);
      j = i;
    }
  } else {
    for (int i = 0; i < n;) {
      int j = bandEnd(i);
      moveBand(i, j);
      i = j;
    }
  }
}

} // namespace fb
