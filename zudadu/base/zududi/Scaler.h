#pragma once
// zududi::Scaler: a source pixel buffer resampled to another size by area
// averaging (a box filter), converted into an output pixel format on the
// way. Every output pixel is the mean of the source area it covers, each
// source pixel weighted by the area it shares with it: across the pixel's
// width within each source row first (rounded), then down its height
// (rounded), in integers with Q23 reciprocals. Enlarging and reducing work
// per axis independently.
//
// Both images lie on a common fine grid of srcW * dstW units across and
// srcH * dstH down: an output pixel is srcW units wide and srcH high, a
// source pixel dstW wide and dstH high.
//
// A row kernel is chosen once per change of formats (see canScale); pairs
// without one make getImage throw "Scaler error: <source format> to
// <output format>".

#include "zudadu/base/fb/PixelBuffer.h"

#include <cstdint>

namespace zududi {

struct ScalerArgs;

class Scaler : public fb::ImageGetter {
public:
  // Sizes of the source (taken from its extent) and of the whole scaled
  // image (set by the owner).
  struct Coords {
    fb::Point srcSz, dstSz;
  };

  Scaler();
  ~Scaler() override;
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;

  // Source size := the buffer's size; with copyFormat the output format and
  // colour map become the buffer's. Then update().
  void setSource(const fb::PixelBuffer* source, bool copyFormat);
  // After the owner changed the output format, colour map or destination
  // size: grows the accumulators to the destination width and chooses the
  // kernel. Nothing without a source.
  void update();

  // Whether a kernel exists for that pair of formats: a same-format pair
  // of true colour in native byte order (channels of at most 255, and
  // alpha only at 16 and 32 bits), any native source to a native 32-bit
  // output with alpha, and otherwise any pair without alpha on either
  // side.
  static bool canScale(const fb::PixelFormat& source, const fb::PixelFormat& output);

  // Writes rectangle r of the scaled image (its own coordinates, (0, 0) to
  // dstSz) at dst, rows dstStride pixels apart (0: r's width). An empty r
  // writes nothing. Throws plat::Exception "Scaler error: no source" or
  // "Scaler error: %s to %s" before writing anything; a size that is not
  // positive is a fatal assertion.
  void getImage(void* dst, const fb::Rect& r, int dstStride = 0) const override;

  Coords coords_;
  fb::PixelFormat outputFormat;
  fb::ColourMap* outputColourMap;  // not owned; for a colour-map output

  using Kernel = void (*)(const ScalerArgs& a);

private:
  int accCount_;
  uint32_t* acc_;  // accCount_ entries of four sums, zero between rows
  uint32_t* row_;  // accCount_ entries of four row means of one source row
  const fb::PixelBuffer* source_;  // not owned
  Kernel kernel_;                  // null: no kernel for the pair
  fb::PixelFormat kernelSrc_, kernelOut_;  // the pair it was chosen for
};

} // namespace zududi
