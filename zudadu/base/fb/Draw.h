#pragma once
// Drawing on writable pixel buffers: solid and outlined rectangles, lines,
// rounded outlines, vertical gradients, 1-bit masks, 8-bit coverage masks
// and exclusive-or rectangles. Every routine clips to the buffer's extent
// first and writes nothing outside it.
//
// A pixel value holds the pixel as it lies in memory, read as a host-order
// integer of bpp / 8 bytes (24 bits: lowest byte first). Routines that take
// a ready pixel value store it unchanged; fillRectGradient and
// alphaMaskRect build values from colours (0..255) in the buffer's format,
// through its colour map for colour-map formats.

#include "zudadu/base/fb/PixelBuffer.h"

#include <cstdint>

namespace fb {

// count copies of pixel from dst on, bytesPerPixel 1 to 4 (others: none).
void fillPixels(uint8_t* dst, uint32_t pixel, int count, int bytesPerPixel);

void fillRect(WritablePixelBuffer& pb, const Rect& r, uint32_t pixel);
// A frame of the given thickness inside r.
void drawRectOutline(WritablePixelBuffer& pb, const Rect& r, uint32_t pixel, int thickness);
// A one-pixel line from `from` to `to`, the end point excluded.
void drawLine(WritablePixelBuffer& pb, const Point& from, const Point& to, uint32_t pixel);
// A one-pixel outline with corners of the radius (at most half the width
// and height).
void drawRoundRect(WritablePixelBuffer& pb, const Rect& r, int radius, uint32_t pixel);
// From the top colour in r's first row to the bottom colour in its last
// (red, green, blue); clipping keeps the colours of the rows.
void fillRectGradient(WritablePixelBuffer& pb, const Rect& r, const uint32_t top[3],
                      const uint32_t bottom[3]);
// pixel where the mask bit is set. Mask rows are maskStride bytes apart
// (0: (width + 7) / 8); the bit of column x is bit (x - r.x1) + bitOffset
// of the row, most significant bit of each byte first. The mask stays
// aligned with r when r is clipped.
void maskRect(WritablePixelBuffer& pb, const Rect& r, uint32_t pixel, const uint8_t* mask,
              int maskStride = 0, int bitOffset = 0);
// One mask of a batch: rectangle, bits and row stride as for maskRect.
struct MaskRect {
  Rect r;
  const uint8_t* mask;
  int maskStride;
};
// maskRect for each of n masks (bit offset 0), the buffer's pixels asked
// for once: the way to draw a run of glyphs.
void maskRects(WritablePixelBuffer& pb, uint32_t pixel, const MaskRect* masks, int n);
// colour (red, green, blue premultiplied by alpha, alpha) composed over
// the pixels through 8-bit coverage, coverageStride bytes a row (0: the
// width of r).
void alphaMaskRect(WritablePixelBuffer& pb, const Rect& r, const uint32_t colour[4],
                   const uint8_t* coverage, int coverageStride = 0);
// Every pixel exclusive-or value.
void xorRect(WritablePixelBuffer& pb, const Rect& r, uint32_t value);

} // namespace fb
