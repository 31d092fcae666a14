#pragma once
// Moving pixels that are already in the right format: block copies (plain
// and rotated), caller memory into a buffer (whole or through a 1-bit
// mask), a region of one buffer into another in bounded tiles, and moves
// inside one buffer (scrolling). Pixels are copied byte for byte; nothing
// computes a colour. Strides are in pixels, 0 meaning the natural width.

#include "zudadu/base/fb/PixelBuffer.h"
#include "zudadu/base/fb/Region.h"

#include <cstdint>

namespace fb {

// Copies a size.width x size.height block of p-byte pixels row by row; the
// two areas must not overlap.
void copyRows(const uint8_t* src, uint8_t* dst, const Size& size, int p, int srcStride = 0,
              int dstStride = 0);
// Copies a block turned by rotation (0 to 3) quarter turns clockwise; size
// is that of the result (the source is size turned back). srcStride 0
// means the source's width.
void copyRowsRotated(const uint8_t* src, uint8_t* dst, const Size& size, int p, int srcStride,
                     int dstStride, int rotation);
// Writes caller pixels (rows stride pixels apart, 0: r's width) into r,
// clipped to the buffer; the data stays aligned with the unclipped r.
void imageRect(WritablePixelBuffer& pb, const Rect& r, const uint8_t* pixels, int stride = 0);
// As imageRect, but only where the mask bit is set (bits as in maskRect,
// maskStride 0: (width + 7) / 8 bytes).
void maskImageRect(WritablePixelBuffer& pb, const Rect& r, const uint8_t* pixels,
                   const uint8_t* mask, int stride = 0, int maskStride = 0, int bitOffset = 0);
// Copies the source's pixels at region + offset into region of dest, each
// box in tiles of at most tile pixels, so that no single request to the
// source is larger than a tile. The moved region must lie inside the
// source; dest clips.
void copyRegionTiled(const PixelBuffer& source, const Point& offset, WritablePixelBuffer& dest,
                     const Region& region, const Size& tile);
// Moves the pixels at r - delta to r, both clipped to the extent.
void moveRect(WritablePixelBuffer& pb, const Rect& r, const Point& delta);
// moveRect for every box of the region, in an order that never reads a
// pixel already overwritten.
void moveRegion(WritablePixelBuffer& pb, const Region& region, const Point& delta);

} // namespace fb
