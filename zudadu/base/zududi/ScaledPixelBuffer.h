#pragma once
// zududi::ScaledPixelBuffer: another pixel buffer presented at a different
// size (and possibly format) through the area-averaging scaler. The scaled
// pixels live in a cache buffer and are computed only for the areas that
// prepareRegion is asked for, so readers prepare before they read (as
// prepareAll does for the whole extent). When no scaling is needed (same
// size, and the source's format is this buffer's), the cache stays empty
// and reads go straight to the source.

#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/zududi/Scaler.h"

namespace zududi {

class ScaledPixelBuffer : public fb::PixelBuffer {
public:
  // Empty, default format, no source.
  ScaledPixelBuffer();
  ~ScaledPixelBuffer() override;

  // The top-left corner stays; the scaled image gets that size.
  void setSize(const fb::Size& size);
  void setPF(const fb::PixelFormat& pf, fb::ColourMap* colourMap);
  // source is not owned and must outlive its use here. With copyFormat this
  // buffer takes the source's format and colour map. A buffer whose size
  // was never set takes the source's.
  void setSource(const fb::PixelBuffer* source, bool copyFormat);

  // Without a source: fatal assertion.
  const uint8_t* getPixelsR(const fb::Rect& r, int* stride = nullptr) const override;
  // Lets the source prepare the area the scaler will read, then scales the
  // region's bounding box (within the extent) into the cache. Throws the
  // scaler's "Scaler error: %s to %s" for formats it cannot convert.
  void prepareRegion(const fb::Region& region) const override;

  // The cache of scaled pixels (empty while no scaling is needed).
  const fb::ManagedPixelBuffer& cacheBuffer() const { return cache_; }

private:
  bool scalingNeeded() const;
  void applyCacheRule();

  const fb::PixelBuffer* source_;  // not owned
  mutable fb::ManagedPixelBuffer cache_;
  Scaler scaler_;
  bool sizeSet_;
};

} // namespace zududi
