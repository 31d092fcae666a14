/*
 * Exposes part of another buffer's pixels without copying: the constructor keeps a pointer and
 * stride, from which getPixelsR works out addresses.
 */
#include "zudadu/base/fb/SubPixelBuffer.h"

#include <cstddef>

namespace fb {

SubPixelBuffer::SubPixelBuffer(const PixelBuffer& source, const Rect& r)
    : PixelBuffer(source.getPF(), Rect(), source.getColourMap()), data(nullptr), stride(0) {
  Rect c;
  rect = windowExtent(r, source.getRect(), &c);
  data = source.getPixelsR(c, &stride);
}

SubPixelBuffer::~SubPixelBuffer() = default;

const uint8_t* SubPixelBuffer::getPixelsR(const Rect& r, int* stride_) const {
  if (stride_) *stride_ = stride;
  if (r.isEmpty()) return nullptr;
  checkPixelsInBounds("getPixelsR", rect, r, __FILE__, __LINE__);
  // Past the extent's corner, 3 columns and 2 rows at stride 10, 32 bpp, give (3 + 20) * 4 = 92
  // bytes.
  return data + ((ptrdiff_t)r.x1 - rect.x1 + ((ptrdiff_t)r.y1 - rect.y1) * stride) * (pf.bpp / 8);
}

} // namespace fb
