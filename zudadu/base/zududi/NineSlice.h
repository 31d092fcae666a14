#pragma once
// Nine-slice drawing: an image with a border fills a rectangle of any size
// without distorting the border. The four corners are copied at their own
// size, the top and bottom edges stretched across, the left and right
// edges stretched down, and the centre both ways (area averaging); every
// piece is composed onto the destination with the caller's operation.

#include "zudadu/base/fb/Compose.h"

namespace zududi {

// Pixels of the image that belong to each border.
struct NineSliceBorder {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Draws image into rectangle d of dest. An empty image draws nothing; so
// does a piece whose source or destination is empty (an image smaller than
// its border, a rectangle smaller than the border). Pieces are clipped to
// dest. The scaler's "Scaler error: %s to %s" passes on; pieces drawn
// before it stay drawn.
void drawImageNineSlice(const NineSliceBorder& border, const fb::PixelBuffer& image,
                        fb::WritablePixelBuffer& dest, const fb::Rect& d, fb::ComposeFn compose);

} // namespace zududi
