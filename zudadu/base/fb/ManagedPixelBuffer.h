#pragma once
// fb::ManagedPixelBuffer: a pixel buffer that owns its storage (allocated
// with malloc, so a buffer handed over by releaseBuffer is freed with
// free). Changing the format or size clears the picture to zero bytes.

#include "zudadu/base/fb/PixelBuffer.h"

namespace fb {

class ImageLoader;

class ManagedPixelBuffer : public ConfigurablePixelBuffer {
public:
  // Storage for the extent, zeroed. The extent must lie in the 16-bit
  // coordinate range (fatal assertion otherwise).
  ManagedPixelBuffer(const PixelFormat& pf, const Rect& rect, ColourMap* colourMap = nullptr);
  // Empty at (0, 0) in the default format; with a loader, the loader's
  // format and size, and its image drawn at (0, 0).
  explicit ManagedPixelBuffer(ImageLoader* loader = nullptr);
  ~ManagedPixelBuffer() override;

  // Nothing for an equal format; otherwise the picture is cleared and a
  // larger block allocated when needed (a smaller need keeps the block).
  void setPF(const PixelFormat& pf) override;
  // A fresh block of exactly the new size, zeroed (the old pixels written
  // back when keepContentsOnResize is set). The top-left corner stays.
  // Both throw plat::Exception, changing nothing, when the picture would
  // pass 2^31 - 1 bytes.
  void setSize(int width, int height) override;

  // Takes over malloc'ed storage of capacity bytes (at least sizeBytes).
  void setBuffer(uint8_t* data, int capacity);
  void setBuffer(const Rect& rect, uint8_t* data, int capacity);
  // Hands the storage to the caller (free it with free); the extent
  // collapses to its top-left corner.
  uint8_t* releaseBuffer();

  int capacity() const { return capacity_; }

protected:
  void ensureStorage();

  int capacity_;  // bytes of owned storage
};

} // namespace fb
