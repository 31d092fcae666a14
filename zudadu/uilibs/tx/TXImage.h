#pragma once
// tx::TXImage: the off-screen picture of a window. A writable pixel buffer
// that widgets draw into, backed by an XImage in the X server's native
// pixel format, in a MIT-SHM segment when the server lets us (else a plain
// XImage sent through the socket). When its users set another pixel format
// it keeps pixels of its own and translates each rectangle into the XImage
// just before put() shows it. On colour-mapped (8-bit) displays it
// allocates a colour cube of "ColorCubeSize" levels a side.
//
// Also the MIT-SHM helpers: tx::ShmAttachment, tx::createShmImage and
// tx::createShmPixmap.
//
// Main thread only; needs the open display (tx::openDisplay).

#include "zudadu/base/fb/ColorCube.h"
#include "zudadu/base/fb/PixelBuffer.h"
#include "zudadu/base/fb/TransPixelBuffer.h"
#include "zudadu/base/plat/SharedMem.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tx {

// A System V segment attached to the X server for the life of the object
// (XShmAttach at construction, XShmDetach and XSync at destruction).
// Throws XErrorException "XShmAttach failed: ..." when the server refuses.
class ShmAttachment {
public:
  ShmAttachment(int shmid, void* address);
  ~ShmAttachment();
  ShmAttachment(const ShmAttachment&) = delete;
  ShmAttachment& operator=(const ShmAttachment&) = delete;

  XShmSegmentInfo info;
};

// A ZPixmap XImage over the attached segment.
void createShmImage(XImage** out, ShmAttachment* attachment, Visual* visual,
                    const fb::Size& size, int depth);
// A pixmap over the attached segment. Throws plat::Exception
// "XShmPixmapFormat != ZPixmap" when the server's shared pixmaps have
// another format.
void createShmPixmap(Pixmap* out, ShmAttachment* attachment, Drawable d, const fb::Size& size,
                     int depth);

class TXImage : public fb::ConfigurablePixelBuffer {
public:
  // visual null and depth 0: the default screen's. Throws what
  // tx::pixelFormatFromVisual throws for an unsupported visual.
  explicit TXImage(const fb::Size& size, Visual* visual = nullptr, int depth = 0);
  ~TXImage() override;

  // Nothing for an equal format; otherwise the picture is cleared.
  void setPF(const fb::PixelFormat& pf) override;
  // Keeps what fits of the old picture at the top left; the rest is
  // pixel 0.
  void setSize(int width, int height) override;
  // null: none (a colour-mapped buffer format then uses a 6x6x6 cube).
  void setColourMap(fb::ColourMap* colourMap) override;
  // As the buffer's, after faulting in the pages of r's rows of a fresh
  // segment that are not yet.
  uint8_t* getPixelsRW(const fb::Rect& r, int* stride = nullptr) override;

  // Shows rectangle r of the picture in window w at r's origin + offset.
  void put(Window w, const fb::Rect& r, const fb::Point& offset, GC gc);
  // A pixmap of the image's size and depth on d's screen holding a copy of
  // the picture as it is now (0 for an empty image); the caller frees it.
  // A shared image is copied by the server in one request; otherwise the
  // picture is sent through the connection, where background, the pixel
  // most of the picture has, is filled in by the server. 0 also when the
  // server refuses (logged).
  Pixmap makePixmap(Drawable d, unsigned long background);
  // A pixmap over the image's shared segment itself, for d's screen: the
  // server shows the picture from the segment as it is at each use, with
  // no copy and no storage of its own, so it suits a use that ends before
  // the picture next changes (a window's background until its first
  // exposure is painted). The caller frees it. 0 when the image is not
  // shared, the server has no shared pixmaps in the image's format, or it
  // refuses one (logged).
  Pixmap sharedPixmap(Drawable d);
  // A pixmap of size on d's screen, in the native format of visual and
  // depth (null and 0: the default screen's), holding the picture draw
  // paints: draw is given, in turn, views of that format over a small
  // buffer, each a band of rows of size's extent, and what of each band
  // differs from background is sent through the connection into the
  // pixmap, which the server has filled with background. No image is
  // needed, so a window's first picture costs no segment and no round trip
  // but the one that tells the pixmap was made. The caller frees it. 0
  // when the format is not true colour in rows of whole pixels (such a
  // picture needs an image that translates pixels of its own) or the
  // server refuses (logged).
  static Pixmap drawnPixmap(Drawable d, const fb::Size& size, unsigned long background,
                            const std::function<void(fb::FullFramePixelBuffer& band)>& draw,
                            Visual* visual = nullptr, int depth = 0);

  const fb::PixelFormat& nativePF() const { return nativePF_; }
  // Pixels per XImage row; 0 when a row is not a whole number of pixels
  // (padded rows of a 24-bit format), and the buffer then keeps pixels of
  // its own.
  int imageStride() const { return imStride_; }
  // Bytes per XImage row, as Xlib made the image.
  int imageBytesPerLine() const { return imBytesPerLine_; }
  bool isShared() const { return shm_ != nullptr; }
  int depth() const { return depth_; }
  // The allocated cube on a colour-mapped display; null otherwise.
  const fb::ColorCubePlusTable* colourCube() const { return cube_.get(); }
  XImage* ximage() const { return xim_; }

  // The bytes of an XImage row of width pixels for a pixmap format of
  // bitsPerPixel with rows padded to scanlinePad bits (Xlib's rule).
  static int rowBytes(int width, int bitsPerPixel, int scanlinePad);
  // The pixels a row of bytesPerLine bytes holds, or 0 when that is not a
  // whole number.
  static int rowPixels(int bytesPerLine, int bitsPerPixel);
  // Writes rectangle r of src (in src's format) into image rows of
  // bytesPerLine bytes starting at data, at r's place.
  static void writeRows(const fb::PixelBuffer& src, const fb::Rect& r, uint8_t* data,
                        int bytesPerLine);

private:
  void setRows(int bytesPerLine);
  void putBands(Pixmap pm, unsigned long background);
  // Faults in the pages of the image's rows [y1, y2) not faulted in yet
  // (one call for all); see faultedY1_.
  void faultInRows(int y1, int y2);
  void makeCube();
  void createXImage();
  static void destroyXImage(XImage* xim);
  void setupData();
  fb::ColourMap* effectiveColourMap();

  XImage* xim_ = nullptr;
  Visual* visual_;
  int depth_;
  int scanlinePad_ = 32;
  int imStride_ = 0;
  int imBytesPerLine_ = 0;
  std::unique_ptr<fb::TransPixelBuffer> translator_;
  fb::PixelFormat nativePF_;
  fb::ColourMap* requestedColourMap_ = nullptr;
  fb::ColorCubeOrth defaultCube_;
  std::unique_ptr<fb::ColorCubePlusTable> cube_;
  std::unique_ptr<ShmAttachment> shm_;
  std::unique_ptr<plat::SharedMemSysV> segment_;
  // The segment was made since the data pointer was last set up: the
  // kernel handed it over zero-filled.
  bool freshSegment_ = false;
  // The rows of a fresh segment whose pages are faulted in: the pages are
  // faulted in with one call when first drawn rather than one fault per
  // page (each fault costs a trap), and not before, so an image only
  // partly drawn (or drawn for the first time well after it was made)
  // costs nothing it does not use. Empty once all are.
  int faultedY1_ = 0;
  int faultedY2_ = 0;
  bool faulting_ = false;
  std::vector<uint8_t> imageData_;
  std::vector<uint8_t> ownPixels_;
};

} // namespace tx
