#pragma once
// The pixel buffer family: rectangles of pixels in one fb::PixelFormat,
// addressed row by row with a stride counted in pixels. The extent need
// not start at (0, 0): pixel (x, y) lives at
//   data + ((x - rect.x1) + (y - rect.y1) * stride) * (bpp / 8).
//
//   ImageGetter              something that can copy out a rectangle
//   PixelBuffer              read-only interface (format, extent, colour map)
//   WritablePixelBuffer      adds write access
//   FullFramePixelBuffer     over memory someone else owns, or a clipped
//                            window onto another writable buffer
//   ConfigurablePixelBuffer  can change format and size
//   ManagedPixelBuffer       (ManagedPixelBuffer.h) owns its storage
//   SubPixelBuffer           (SubPixelBuffer.h) read-only window
//
// Asking for pixels outside the extent is a caller's error and ends the
// process through the fatal-assertion path; drawing code clips first.
// Buffers are used by one thread at a time. Reading methods are const;
// implementations that compute pixels on demand keep their caches mutable.

#include "zudadu/base/fb/ColourMap.h"
#include "zudadu/base/fb/PixelFormat.h"
#include "zudadu/base/fb/Rect.h"

#include <cstdint>

namespace fb {

class Region;

class ImageGetter {
public:
  virtual ~ImageGetter();
  // Copies rectangle r into dst, whose rows are dstStride pixels apart (0:
  // the rectangle's width).
  virtual void getImage(void* dst, const Rect& r, int dstStride = 0) const = 0;
};

class PixelBuffer : public ImageGetter {
public:
  ~PixelBuffer() override;

  // Default: getPixelsR, then the rows one by one.
  void getImage(void* dst, const Rect& r, int dstStride = 0) const override;
  virtual ColourMap* getColourMap() const;
  // Read access to rectangle r (which must lie inside the extent); the row
  // stride in pixels goes to *stride when asked for. Null for an empty r.
  virtual const uint8_t* getPixelsR(const Rect& r, int* stride = nullptr) const = 0;
  // Tells a buffer that computes pixels on demand which area is about to
  // be read. Does nothing by default.
  virtual void prepareRegion(const Region& region) const;
  // No meaning is attached to it: every buffer answers false and no code
  // depends on the answer.
  virtual bool reservedQuery() const;

  // prepareRegion over the whole extent (clamped to the 16-bit range).
  void prepareAll() const;

  const PixelFormat& getPF() const { return pf; }
  const Rect& getRect() const { return rect; }
  int width() const { return rect.width(); }
  int height() const { return rect.height(); }
  // width * height * bpp / 8 of the extent, computed in 64 bits; above
  // 2^31 - 1 bytes throws plat::Exception.
  int sizeBytes() const;
  static int sizeBytes(const Rect& r, const PixelFormat& pf);

protected:
  PixelBuffer();
  PixelBuffer(const PixelFormat& pf, const Rect& rect, ColourMap* colourMap);
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  // For windows onto r of a buffer with extent e: *clipped := the part of
  // r inside e (x1 lowered to x2, y1 to y2, when they miss each other);
  // returns that part relative to r's top-left corner.
  static Rect windowExtent(const Rect& r, const Rect& e, Rect* clipped);

  PixelFormat pf;
  Rect rect;
  ColourMap* colourMap;  // not owned, may be null
};

class WritablePixelBuffer : public PixelBuffer {
public:
  ~WritablePixelBuffer() override;
  // Calls getPixelsRW.
  const uint8_t* getPixelsR(const Rect& r, int* stride = nullptr) const override;
  // Write access to rectangle r, which must lie inside the extent.
  virtual uint8_t* getPixelsRW(const Rect& r, int* stride = nullptr) = 0;

protected:
  using PixelBuffer::PixelBuffer;
};

class FullFramePixelBuffer : public WritablePixelBuffer {
public:
  // Over data the caller owns, pointing at the extent's top-left pixel;
  // stride 0 means the extent's width.
  FullFramePixelBuffer(const PixelFormat& pf, const Rect& rect, ColourMap* colourMap,
                       uint8_t* data, int stride = 0);
  // A window onto r of the parent: r's top-left corner is (0, 0) in the
  // window and its extent is the part of r inside the parent. A window
  // wholly outside the parent is empty and has no data.
  FullFramePixelBuffer(WritablePixelBuffer& parent, const Rect& r);
  ~FullFramePixelBuffer() override;

  uint8_t* getPixelsRW(const Rect& r, int* stride = nullptr) override;

  // Unchecked single-pixel access (8, 16 and 32 bpp as one host-order
  // integer, 24 bpp as three bytes lowest first).
  uint32_t getPixel(const Point& p) const;
  void setPixel(const Point& p, uint32_t value);

  uint8_t* getData() const { return data; }
  int getStride() const { return stride; }

protected:
  FullFramePixelBuffer();
  uint8_t* pixelAddress(int x, int y) const;

  uint8_t* data;  // not owned
  int stride;     // pixels per row
};

class ConfigurablePixelBuffer : public FullFramePixelBuffer {
public:
  ~ConfigurablePixelBuffer() override;
  virtual void setPF(const PixelFormat& pf) = 0;
  virtual void setSize(int width, int height) = 0;
  virtual void setColourMap(ColourMap* colourMap);

protected:
  ConfigurablePixelBuffer();

  bool keepContentsOnResize = false;
};

// "%s out of bounds: %s outside %s" as a fatal assertion unless the
// extent encloses r.
void checkPixelsInBounds(const char* what, const Rect& extent, const Rect& r, const char* file,
                         int line);

} // namespace fb
