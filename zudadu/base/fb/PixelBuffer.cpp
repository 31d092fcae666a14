/*
 * Supplies the shared behaviour of the buffer family: byte sizes, window clipping, bounds checks
 * and pixel addressing. Reads from a writable buffer go through getPixelsR to getPixelsRW, which
 * hands back a pointer and a stride, and getImage copies rows from there. A window holds only a
 * pointer into its parent's memory, so it must not be used after the parent frees or replaces that
 * storage.
 */
#include "zudadu/base/fb/PixelBuffer.h"

#include "zudadu/base/fb/Blit.h"
#include "zudadu/base/fb/ImageLoader.h"
#include "zudadu/base/fb/PixelRules.h"
#include "zudadu/base/fb/Region.h"
#include "zudadu/base/plat/Exception.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace fb {


ImageGetter::~ImageGetter() = default;
ImageLoader::~ImageLoader() = default;

PixelBuffer::PixelBuffer() : colourMap(nullptr) {}

PixelBuffer::PixelBuffer(const PixelFormat& pf_, const Rect& rect_, ColourMap* colourMap_)
    : pf(pf_), rect(rect_), colourMap(colourMap_) {}

PixelBuffer::~PixelBuffer() = default;

void PixelBuffer::getImage(void* dst, const Rect& r, int dstStride) const {
  int srcStride = 0;
  const uint8_t* src = getPixelsR(r, &srcStride);
  // An empty rectangle yields null, and there is nothing to copy.
  if (!src) return;
  copyRows(src, (uint8_t*)dst, Size(r.width(), r.height()), pf.bpp / 8, srcStride, dstStride);
}

ColourMap* PixelBuffer::getColourMap() const { return colourMap; }

void PixelBuffer::prepareRegion(const Region&) const {}

bool PixelBuffer::reservedQuery() const { return false; }

void PixelBuffer::prepareAll() const { prepareRegion(Region(rect)); }

// For r from (-10, 5) to (50, 40) and e from (0, 0) to (30, 30), clipped is (0, 5) to (30, 30) and
// the result is (10, 0) to (40, 25).
Rect PixelBuffer::windowExtent(const Rect& r, const Rect& e, Rect* clipped) {
  Rect c(r.x1 > e.x1 ? r.x1 : e.x1, r.y1 > e.y1 ? r.y1 : e.y1, r.x2 < e.x2 ? r.x2 : e.x2,
         r.y2 < e.y2 ? r.y2 : e.y2);
  // When the two miss each other, x1 ends up above x2; lowering it gives an empty rectangle
  // instead of a negative width.
  if (c.x1 > c.x2) c.x1 = c.x2;
  if (c.y1 > c.y2) c.y1 = c.y2;
  *clipped = c;
  // Differences without signed overflow (the corners of one window are
  // close to each other).
  auto diff = [](int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); };
  return Rect(diff(c.x1, r.x1), diff(c.y1, r.y1), diff(c.x2, r.x1), diff(c.y2, r.y1));
}

int PixelBuffer::sizeBytes(const Rect& r, const PixelFormat& pf) {
  int64_t w = (int64_t)r.x2 - r.x1, h = (int64_t)r.y2 - r.y1;
  if (w <= 0 || h <= 0) return 0;
  // Each side can come close to 2^32, so the area alone can exceed a signed 64-bit integer.
  // 1920x1080 at 32 bpp gives 8294400 bytes.
  __int128 bytes = (__int128)w * h * pf.bpp / 8;
  if (bytes > INT_MAX) {
    throw plat::ExceptionFmt("Pixel buffer too large: %lldx%lld at %d bpp", (long long)w,
                             (long long)h, pf.bpp);
  }
  return (int)bytes;
}

int PixelBuffer::sizeBytes() const { return sizeBytes(rect, pf); }

// The file and line come from the calling method, so the report points there and not at this
// helper.
void checkPixelsInBounds(const char* what, const Rect& extent, const Rect& r, const char* file,
                         int line) {
  if (extent.encloses(r)) return;
  char want[64], have[64];
  plat::AssertionFail a("rect.encloses(r)", file, line);
  a.appendMessage("%s out of bounds: %s outside %s", what, formatRect(want, r),
                  formatRect(have, extent));
  plat::handleAssertionFail(a);
}

WritablePixelBuffer::~WritablePixelBuffer() = default;

const uint8_t* WritablePixelBuffer::getPixelsR(const Rect& r, int* stride) const {
  // The cast lets a derived class implement one accessor for both reading and writing; the const
  // pointer returned keeps readers from changing pixels.
  return const_cast<WritablePixelBuffer*>(this)->getPixelsRW(r, stride);
}

FullFramePixelBuffer::FullFramePixelBuffer() : data(nullptr), stride(0) {}

FullFramePixelBuffer::FullFramePixelBuffer(const PixelFormat& pf_, const Rect& rect_,
                                           ColourMap* colourMap_, uint8_t* data_, int stride_)
    : WritablePixelBuffer(pf_, rect_, colourMap_), data(data_),
      stride(stride_ ? stride_ : rect_.width()) {}

FullFramePixelBuffer::FullFramePixelBuffer(WritablePixelBuffer& parent, const Rect& r)
    : WritablePixelBuffer(parent.getPF(), Rect(), parent.getColourMap()), data(nullptr),
      stride(0) {
  Rect c;
  rect = windowExtent(r, parent.getRect(), &c);
  // The parent is asked in its own coordinates (c), while rect is relative to r's corner. Both
  // name the same top-left pixel, which pixelAddress relies on. The stride is the parent's, so
  // stepping a row skips the pixels outside the window.
  data = parent.getPixelsRW(c, &stride);
}

FullFramePixelBuffer::~FullFramePixelBuffer() = default;

uint8_t* FullFramePixelBuffer::pixelAddress(int x, int y) const {
  // Widening to ptrdiff_t first avoids int overflow. With the extent starting at (10, 0), stride
  // 100 and 32 bpp, pixel (12, 3) lies at (2 + 300) * 4 = 1208 bytes.
  return data + ((ptrdiff_t)x - rect.x1 + ((ptrdiff_t)y - rect.y1) * stride) * (pf.bpp / 8);
}

uint8_t* FullFramePixelBuffer::getPixelsRW(const Rect& r, int* stride_) {
  if (stride_) *stride_ = stride;
  // This test precedes the bounds check, so an empty rectangle is accepted wherever it lies, and
  // the stride is still reported.
  if (r.isEmpty()) return nullptr;
  checkPixelsInBounds("getPixelsRW", rect, r, __FILE__, __LINE__);
  return pixelAddress(r.x1, r.y1);
}

uint32_t FullFramePixelBuffer::getPixel(const Point& pt) const {
  return detail::loadAny(pixelAddress(pt.x, pt.y), pf.bpp / 8);
}

void FullFramePixelBuffer::setPixel(const Point& pt, uint32_t value) {
  detail::storeAny(pixelAddress(pt.x, pt.y), pf.bpp / 8, value);
}

ConfigurablePixelBuffer::ConfigurablePixelBuffer() = default;
ConfigurablePixelBuffer::~ConfigurablePixelBuffer() = default;

void ConfigurablePixelBuffer::setColourMap(ColourMap* cm) { colourMap = cm; }

} // namespace fb
