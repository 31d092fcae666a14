#pragma once
// zududi::NamedImagePixelBuffer: one named embedded image (see
// NamedImage.h), decoded, sized and premultiplied into a managed buffer of
// its own. getNamedImage shares them through a process-wide cache keyed by
// name and size, so each (name, size) is decoded once per process, a
// failure included: an image that cannot be loaded is logged once and
// stays an empty buffer. UI thread only; the cache is not locked.

#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/plat/SharedRef.h"

namespace zududi {

class NamedImagePixelBuffer : public fb::ManagedPixelBuffer {
public:
  // size (0, 0): the natural size at the display density. Never throws for
  // a missing or bad image: a variant of the wrong size is logged at error
  // level, anything else at debug level, and the buffer keeps what it had
  // reached (normally nothing). A null or empty name gives an empty buffer.
  NamedImagePixelBuffer(const char* name, const fb::Size& size);
  ~NamedImagePixelBuffer() override;

  bool isNaturalSize() const { return naturalSize_; }
  // The size it was made for ((0, 0) for the natural size).
  const fb::Size& requestedSize() const { return requested_; }

private:
  bool naturalSize_;
  fb::Size requested_;
};

using NamedImageRef = plat::SharedRef<NamedImagePixelBuffer>;

// The image of that name and size: with useCache, the cached buffer made
// for the same name and either made for that size or of that size (a
// natural-size image asked for by its size); a new one (then cached) when
// there is none. Without useCache, a new buffer of its own.
NamedImageRef getNamedImage(const char* name, const fb::Size& size = fb::Size(),
                            bool useCache = true);

} // namespace zududi
