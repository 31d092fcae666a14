/*
 * Presents a source buffer at another size or format by keeping three things in step: this
 * buffer's extent and format, the scaler's settings and the cache. Each setter updates them and
 * then decides again whether a cache is needed. prepareRegion fills the cache through the scaler,
 * and getPixelsR only hands out what is there, or the source's own pixels when nothing has to be
 * converted.
 */
#include "zudadu/base/zududi/ScaledPixelBuffer.h"

#include "zudadu/base/fb/Region.h"
#include "zudadu/base/plat/Exception.h"

#include <algorithm>

namespace zududi {

ScaledPixelBuffer::ScaledPixelBuffer() : source_(nullptr), sizeSet_(false) {}

ScaledPixelBuffer::~ScaledPixelBuffer() = default;

bool ScaledPixelBuffer::scalingNeeded() const {
  const Scaler::Coords& c = scaler_.coords_;
  if (!(c.dstSz == c.srcSz)) return true;
  return source_ && !source_->getPF().equal(pf);
}

// Run at the end of each setter, since a change of size, format or source can switch between
// cached and direct reading.
void ScaledPixelBuffer::applyCacheRule() {
  if (scalingNeeded())
    cache_.setSize(rect.width(), rect.height());
  else
    cache_.setSize(0, 0);
}

void ScaledPixelBuffer::setSize(const fb::Size& size) {
  sizeSet_ = true;
  rect = fb::Rect(rect.x1, rect.y1, rect.x1 + size.width, rect.y1 + size.height);
  scaler_.coords_.dstSz = fb::Point(size.width, size.height);
  scaler_.update();
  applyCacheRule();
}

void ScaledPixelBuffer::setPF(const fb::PixelFormat& newPF, fb::ColourMap* cm) {
  pf = newPF;
  colourMap = cm;
  scaler_.outputFormat = newPF;
  scaler_.outputColourMap = cm;
  scaler_.update();
  cache_.setPF(newPF);
  cache_.setColourMap(cm);
  applyCacheRule();
}

void ScaledPixelBuffer::setSource(const fb::PixelBuffer* source, bool copyFormat) {
  source_ = source;
  colourMap = source ? source->getColourMap() : nullptr;
  scaler_.setSource(source, copyFormat);
  if (source && copyFormat) setPF(source->getPF(), source->getColourMap());
  // setSize also marks the size as set, so the first source fixes it: after a 100x50 source, a
  // 200x100 one is scaled down to 100x50.
  if (source && !sizeSet_) setSize(fb::Size(source->width(), source->height()));
  applyCacheRule();
}

const uint8_t* ScaledPixelBuffer::getPixelsR(const fb::Rect& r, int* stride) const {
  PLAT_ASSERT_TEXT(source_, "pb");
  if (!scalingNeeded()) {
    // The two extents may start at different corners, so the request is moved by their difference.
    // The cache below starts at (0, 0).
    const fb::Rect& s = source_->getRect();
    return source_->getPixelsR(r.translate(fb::Point(s.x1 - rect.x1, s.y1 - rect.y1)), stride);
  }
  return cache_.getPixelsRW(r.translate(fb::Point(-rect.x1, -rect.y1)), stride);
}

void ScaledPixelBuffer::prepareRegion(const fb::Region& region) const {
  if (region.isEmpty() || !source_) return;
  fb::Rect box = region.extents().intersect(rect);
  if (box.isEmpty()) return;
  box = box.translate(fb::Point(-rect.x1, -rect.y1));
  const Scaler::Coords& c = scaler_.coords_;
  // Guards the divisions below.
  if (c.dstSz.x <= 0 || c.dstSz.y <= 0) return;

  // The source area the scaler reads for that box.
  int64_t sx1 = (int64_t)box.x1 * c.srcSz.x / c.dstSz.x;
  int64_t sy1 = (int64_t)box.y1 * c.srcSz.y / c.dstSz.y;
  // Starts round down and ends round up, to include partly covered pixels. With 25 source columns
  // on 10 output columns, output column 3 covers 7.5 to 10 and asks for 7 to 10.
  int64_t sx2 = ((int64_t)box.x2 * c.srcSz.x + c.dstSz.x - 1) / c.dstSz.x;
  int64_t sy2 = ((int64_t)box.y2 * c.srcSz.y + c.dstSz.y - 1) / c.dstSz.y;
  // An empty source ends up here and is asked for an empty area.
  if (sx2 <= sx1 || sy2 <= sy1) {
    sx2 = sx1;
    sy2 = sy1;
  }
  const fb::Rect& s = source_->getRect();
  auto clamp = [](int64_t v) { return (int32_t)std::clamp<int64_t>(v, -32768, 32767); };
  // Comes before any scaling, as the source may itself produce pixels only on request. It is also
  // needed without scaling, because reads then go straight to the source.
  source_->prepareRegion(fb::Region(fb::Rect(clamp(s.x1 + sx1), clamp(s.y1 + sy1),
                                             clamp(s.x1 + sx2), clamp(s.y1 + sy2))));

  // An empty source leaves nothing to scale (the cache stays clear).
  if (!scalingNeeded() || c.srcSz.x <= 0 || c.srcSz.y <= 0) return;
  int stride = 0;
  // box is already relative to (0, 0), the origin that both the cache and the scaler's output use.
  uint8_t* dst = cache_.getPixelsRW(box, &stride);
  scaler_.getImage(dst, box, stride);
}

} // namespace zududi
