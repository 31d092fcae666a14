#pragma once
// Colours as the transfer routines see them, the composition operations
// that combine a source colour with a destination colour, and fb::copyRect,
// which moves a rectangle between two pixel buffers of any formats through
// one of those operations.
//
// Composed colours are premultiplied: a source given to composeOver,
// composeGreyOver or composeHalfOver has no colour channel above its alpha.

#include "zudadu/base/fb/PixelBuffer.h"

#include <cstdint>

namespace fb {

// Channels on the scale 0..255; a colour read from a format without alpha
// or from a colour map has alpha 255.
struct RgbaColour {
  uint32_t red = 0, green = 0, blue = 0, alpha = 0;
};

// Combines the source colour s into the destination colour d.
using ComposeFn = void (*)(const RgbaColour& s, RgbaColour& d);

// d = s.
void composeCopy(const RgbaColour& s, RgbaColour& d);
// d = s + (255 - s.alpha) * d / 255 (rounded), all four channels.
void composeOver(const RgbaColour& s, RgbaColour& d);
// d = the luminance of s as grey, alpha s.alpha.
void composeGrey(const RgbaColour& s, RgbaColour& d);
// The grey of s over d.
void composeGreyOver(const RgbaColour& s, RgbaColour& d);
// d = s with the colour channels multiplied by alpha.
void composePremultiply(const RgbaColour& s, RgbaColour& d);
// d = s with the colour channels divided by alpha (all zero for alpha 0).
void composeUnpremultiply(const RgbaColour& s, RgbaColour& d);
// s at half strength over d.
void composeHalfOver(const RgbaColour& s, RgbaColour& d);

// Transfers the pixels of source that start at sourcePos (source
// coordinates) into destRect of dest, clipped to both buffers, converting
// formats and combining each pixel with compose. composeOver from a source
// without alpha is a plain copy, and a plain copy between equal formats
// copies rows byte for byte. Source and destination may be one buffer when
// the two areas coincide (conversion in place). Colour-map formats need
// their buffer's colour map.
void copyRect(const PixelBuffer& source, const Point& sourcePos, WritablePixelBuffer& dest,
              const Rect& destRect, ComposeFn compose);

} // namespace fb
