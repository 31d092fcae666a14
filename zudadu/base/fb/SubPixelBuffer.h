#pragma once
// fb::SubPixelBuffer: a read-only window onto any pixel buffer. It keeps
// no reference to its source and is valid only while the source's pixels
// are (for a buffer that computes pixels on demand, only until that
// buffer's next getPixelsR).

#include "zudadu/base/fb/PixelBuffer.h"

namespace fb {

class SubPixelBuffer : public PixelBuffer {
public:
  // A window onto r of the source: r's top-left corner is (0, 0) in the
  // window and its extent is the part of r inside the source.
  SubPixelBuffer(const PixelBuffer& source, const Rect& r);
  ~SubPixelBuffer() override;

  const uint8_t* getPixelsR(const Rect& r, int* stride = nullptr) const override;

  const uint8_t* getData() const { return data; }
  int getStride() const { return stride; }

private:
  const uint8_t* data;  // not owned
  int stride;
};

} // namespace fb
