/*
 * Owns the heap block behind a full-frame buffer and keeps data, stride and capacity_ in step with
 * the extent and format. setSize swaps in a new block, while ensureStorage, shared by the
 * constructor and setPF, reuses a block that is large enough.
 */
#include "zudadu/base/fb/ManagedPixelBuffer.h"

#include "zudadu/base/fb/Blit.h"
#include "zudadu/base/fb/ImageLoader.h"
#include "zudadu/base/fb/Region.h"
#include "zudadu/base/plat/Exception.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace fb {

namespace {

uint8_t* allocZeroed(int bytes) {
  uint8_t* p = (uint8_t*)calloc((size_t)bytes, 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void assertFits(const Rect& r) {
  PLAT_ASSERT_TEXT(fitsRgnRect(r), "Rect(RgnRect(rect)) == rect");
}

} // namespace

ManagedPixelBuffer::ManagedPixelBuffer(const PixelFormat& pf_, const Rect& rect_,
                                       ColourMap* colourMap_)
    : capacity_(0) {
  pf = pf_;
  rect = rect_;
  colourMap = colourMap_;
  // data is null and capacity_ 0 here, so a non-empty extent leads to an allocation.
  ensureStorage();
}

ManagedPixelBuffer::ManagedPixelBuffer(ImageLoader* loader) : capacity_(0) {
  if (!loader) return;
  // The format comes before setSize, whose byte count depends on it, and the storage must exist
  // before the loader draws.
  pf = loader->pixelFormat();
  Size s = loader->size();
  setSize(s.width, s.height);
  loader->draw(*this, Point(0, 0));
}

ManagedPixelBuffer::~ManagedPixelBuffer() { free(data); }

void ManagedPixelBuffer::ensureStorage() {
  int needed = sizeBytes();
  stride = rect.width();
  if (needed == 0) {
    free(data);
    data = nullptr;
    capacity_ = 0;
  } else if (needed > capacity_) {
    assertFits(rect);
    // Allocating before freeing leaves the old block owned if bad_alloc is thrown.
    uint8_t* p = allocZeroed(needed);
    free(data);
    data = p;
    capacity_ = needed;
  }
}

void ManagedPixelBuffer::setPF(const PixelFormat& newPF) {
  if (pf.equal(newPF)) return;
  sizeBytes(rect, newPF);  // refuses an oversized picture before anything changes
  pf = newPF;
  ensureStorage();
  // A reused block still holds pixels in the old format, so the whole capacity is cleared, not
  // just the part now in use.
  if (data) memset(data, 0, (size_t)capacity_);
}

void ManagedPixelBuffer::setSize(int w, int h) {
  if (w == rect.width() && h == rect.height()) return;
  auto edge = [](int32_t from, int len) {
    // The sum is taken in 64 bits and saturates: 2147483600 + 100 becomes 2147483647 instead of
    // wrapping.
    return (int32_t)std::clamp<int64_t>((int64_t)from + len, INT32_MIN, INT32_MAX);
  };
  Rect newRect(rect.x1, rect.y1, edge(rect.x1, w), edge(rect.y1, h));
  int needed = sizeBytes(newRect, pf);  // throws, changing nothing
  uint8_t* newData = nullptr;
  if (needed) {
    assertFits(newRect);
    newData = allocZeroed(needed);
  }
  uint8_t* oldData = data;
  Rect oldRect = rect;
  int oldStride = stride;
  data = newData;
  rect = newRect;
  stride = rect.width();
  capacity_ = needed;
  // The old pixels at their old coordinates, clipped to the new extent.
  if (keepContentsOnResize && oldData && newData) imageRect(*this, oldRect, oldData, oldStride);
  // The old block is released last because imageRect above still reads from it.
  free(oldData);
}

void ManagedPixelBuffer::setBuffer(uint8_t* newData, int capacity) {
  PLAT_ASSERT_TEXT(capacity >= sizeBytes(), "capacity_ >= sizeBytes()");
  // Passing the current block again must not free it; only stride and capacity are then refreshed.
  if (newData != data) free(data);
  data = newData;
  stride = rect.width();
  capacity_ = capacity;
}

void ManagedPixelBuffer::setBuffer(const Rect& newRect, uint8_t* newData, int capacity) {
  PLAT_ASSERT_TEXT(capacity >= sizeBytes(newRect, pf), "capacity_ >= sizeBytes()");
  // The extent is set first, since the other overload checks the size and takes the stride from
  // it.
  rect = newRect;
  setBuffer(newData, capacity);
}

uint8_t* ManagedPixelBuffer::releaseBuffer() {
  uint8_t* p = data;
  rect.x2 = rect.x1;
  rect.y2 = rect.y1;
  data = nullptr;
  stride = 0;
  capacity_ = 0;
  return p;
}

} // namespace fb
