#pragma once
// fb::ImageLoader: something that draws an image into a writable pixel
// buffer of its own pixel format (the PNG decoder, named and scaling
// loaders).

#include "zudadu/base/fb/PixelFormat.h"
#include "zudadu/base/fb/Rect.h"

namespace fb {

class WritablePixelBuffer;

class ImageLoader {
public:
  virtual ~ImageLoader();
  // The size of the image as it will be drawn.
  virtual Size size() const = 0;
  // The format draw writes; the target buffer's format must equal it.
  virtual const PixelFormat& pixelFormat() const = 0;
  // Writes the image with its top-left corner at pos.
  virtual void draw(WritablePixelBuffer& pb, const Point& pos) = 0;
};

} // namespace fb
