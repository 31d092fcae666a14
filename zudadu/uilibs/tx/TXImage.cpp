#include "zudadu/uilibs/tx/TXImage.h"

#include "zudadu/base/fb/Blit.h"
#include "zudadu/base/os/Prefault.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/tx/ErrorCatcher.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>

namespace tx {

namespace {

plat::LogSrc vlog("TXImage");

bool loggedFormat = false;
bool loggedShared = false;
bool loggedPlain = false;

// Resizes a byte buffer to n bytes, keeping its allocation when n fits and
// either the allocation is small (below 128 bytes) or n is at least half
// of it; otherwise a fresh allocation of exactly n. Contents are not kept.
void sizeBuffer(std::vector<uint8_t>& buf, size_t n) {
  size_t cap = buf.capacity();
  if (n <= cap && (cap < 128 || n >= cap / 2)) {
    buf.resize(n);
    return;
  }
  std::vector<uint8_t> fresh;
  fresh.reserve(n);
  fresh.resize(n);
  buf.swap(fresh);
}

} // namespace

// ---------------------------------------------------------------- MIT-SHM

ShmAttachment::ShmAttachment(int shmid, void* address) {
  memset(&info, 0, sizeof info);
  info.shmid = shmid;
  info.shmaddr = (char*)address;
  info.readOnly = False;
  ErrorCatcher catcher(plat::LogLevelDebug);
  XShmAttach(display(), &info);
  catcher.check("XShmAttach failed", false);
}

ShmAttachment::~ShmAttachment() {
  XShmDetach(display(), &info);
  XSync(display(), False);
}

void createShmImage(XImage** out, ShmAttachment* attachment, Visual* visual,
                    const fb::Size& size, int depth) {
  *out = XShmCreateImage(display(), visual, (unsigned)depth, ZPixmap, attachment->info.shmaddr,
                         &attachment->info, (unsigned)size.width, (unsigned)size.height);
}

void createShmPixmap(Pixmap* out, ShmAttachment* attachment, Drawable d, const fb::Size& size,
                     int depth) {
  if (XShmPixmapFormat(display()) != ZPixmap)
    throw plat::Exception("XShmPixmapFormat != ZPixmap");
  *out = XShmCreatePixmap(display(), d, attachment->info.shmaddr, &attachment->info,
                          (unsigned)size.width, (unsigned)size.height, (unsigned)depth);
}

// ---------------------------------------------------------------- TXImage

TXImage::TXImage(const fb::Size& size, Visual* visual, int depth)
    : visual_(visual ? visual : DefaultVisual(display(), DefaultScreen(display()))),
      depth_(depth ? depth : DefaultDepth(display(), DefaultScreen(display()))),
      defaultCube_(6, 6, 6) {
  nativePF_ = pixelFormatFromVisual(visual_, depth_, &scanlinePad_);
  if (!loggedFormat) {
    loggedFormat = true;
    char text[fb::PixelFormat::PrintSize] = "";
    nativePF_.print(text);
    vlog.debug("Native pixel format %s", text);
  }
  if (!nativePF_.trueColour) makeCube();
  rect = fb::Rect(0, 0, size.width, size.height);
  createXImage();
  pf = nativePF_;
  colourMap = effectiveColourMap();
  setupData();
}

TXImage::~TXImage() {
  translator_.reset();
  destroyXImage(xim_);
  xim_ = nullptr;
  shm_.reset();
  segment_.reset();
}

namespace {

// pm when the server made it and everything drawn into it, as catcher
// (made before pm was asked for) tells; otherwise 0, said in the log, and
// pm freed.
Pixmap madeOrNothing(ErrorCatcher& catcher, Pixmap pm) {
  try {
    catcher.check("No pixmap of the picture", true);
  } catch (plat::Exception& e) {
    char text[256];
    vlog.info("%s", plat::formatException(text, e));
    XFreePixmap(display(), pm);
    return 0;
  }
  return pm;
}

} // namespace

void TXImage::makeCube() {
  int n = colorCubeSizeParam;
  auto cube = std::make_unique<fb::ColorCubePlusTable>(n, n, n);
  std::vector<XColor> colours((size_t)n * n * n);
  auto level = [n](int l) -> unsigned short {
    if (n == 1) return 0;
    return (unsigned short)(((l * 255 + (n - 1) / 2) / (n - 1)) * 257);
  };
  for (int r = 0; r < n; r++)
    for (int g = 0; g < n; g++)
      for (int b = 0; b < n; b++) {
        XColor& c = colours[(size_t)((r * n + g) * n + b)];
        c.red = level(r);
        c.green = level(g);
        c.blue = level(b);
        c.flags = DoRed | DoGreen | DoBlue;
        c.pixel = 0;
      }
  allocColours(colours.data(), (int)colours.size());
  for (size_t i = 0; i < colours.size(); i++) cube->table()[i] = (uint32_t)colours[i].pixel;
  cube_ = std::move(cube);
}

void TXImage::destroyXImage(XImage* xim) {
  if (!xim) return;
  xim->data = nullptr;  // never Xlib's to free
  XDestroyImage(xim);
}

int TXImage::rowBytes(int width, int bitsPerPixel, int scanlinePad) {
  int64_t bits = (int64_t)width * bitsPerPixel;
  int64_t pad = scanlinePad > 0 ? scanlinePad : 8;
  return (int)((bits + pad - 1) / pad * (pad / 8));
}

int TXImage::rowPixels(int bytesPerLine, int bitsPerPixel) {
  int bytes = bitsPerPixel / 8;
  return bytes > 0 && bytesPerLine % bytes == 0 ? bytesPerLine / bytes : 0;
}

void TXImage::writeRows(const fb::PixelBuffer& src, const fb::Rect& r, uint8_t* data,
                        int bytesPerLine) {
  int bytes = src.getPF().bpp / 8;
  int pixels = rowPixels(bytesPerLine, src.getPF().bpp);
  uint8_t* dst = data + (size_t)r.y1 * bytesPerLine + (size_t)r.x1 * bytes;
  if (pixels > 0) {
    src.getImage(dst, r, pixels);
    return;
  }
  for (int y = r.y1; y < r.y2; y++, dst += bytesPerLine)
    src.getImage(dst, fb::Rect(r.x1, y, r.x2, y + 1));
}

void TXImage::setRows(int bytesPerLine) {
  imBytesPerLine_ = bytesPerLine;
  imStride_ = rowPixels(bytesPerLine, nativePF_.bpp);
}

void TXImage::createXImage() {
  Display* dpy = display();
  int w = rect.width(), h = rect.height();
  // The rows of the image Xlib makes for the native pixmap format; its own
  // bytes_per_line is what the rows are written with.
  size_t bytes = (size_t)rowBytes(w, nativePF_.bpp, scanlinePad_) * (size_t)h;

  if (XShmQueryExtension(dpy)) {
    try {
      segment_.reset();
      shm_.reset();
      // Nothing of the segment outlives the process and the server, so no
      // marker has to be written for it.
      auto segment = std::make_unique<plat::SharedMemSysV>(
        (uint32_t)(bytes ? bytes : 1), plat::SharedMemSysV::Removal::WhenDetached);
      auto attachment = std::make_unique<ShmAttachment>(segment->getShmid(), segment->getAddress());
      segment_ = std::move(segment);
      shm_ = std::move(attachment);
      XImage* xim = nullptr;
      createShmImage(&xim, shm_.get(), visual_, fb::Size(w, h), depth_);
      if (!xim) throw plat::Exception("XShmCreateImage failed");
      if ((size_t)xim->bytes_per_line * (size_t)h > bytes) {
        destroyXImage(xim);
        throw plat::Exception("XShmCreateImage made rows longer than the segment holds");
      }
      destroyXImage(xim_);
      xim_ = xim;
      setRows(xim_->bytes_per_line);
      std::vector<uint8_t>().swap(imageData_);
      freshSegment_ = true;
      if (!loggedShared) {
        loggedShared = true;
        vlog.debug("Using shared memory XImage");
      }
      return;
    } catch (plat::Exception& e) {
      char text[256];
      vlog.info("%s", plat::formatException(text, e));
    }
  }

  shm_.reset();
  segment_.reset();
  freshSegment_ = false;
  XImage* xim = XCreateImage(dpy, visual_, (unsigned)depth_, ZPixmap, 0, nullptr, (unsigned)w,
                             (unsigned)h, scanlinePad_, 0);
  PLAT_ASSERT_TEXT(xim, "XCreateImage");
  size_t imageBytes = (size_t)xim->bytes_per_line * (size_t)h;
  sizeBuffer(imageData_, imageBytes ? imageBytes : 1);
  xim->data = (char*)imageData_.data();
  destroyXImage(xim_);
  xim_ = xim;
  setRows(xim_->bytes_per_line);
  if (!loggedPlain) {
    loggedPlain = true;
    vlog.debug("Using non-shm XImage");
  }
}

fb::ColourMap* TXImage::effectiveColourMap() {
  if (requestedColourMap_) return requestedColourMap_;
  return pf.trueColour ? nullptr : &defaultCube_;
}

void TXImage::setupData() {
  translator_.reset();
  if (pf.equal(nativePF_) && pf.trueColour && imStride_ > 0) {
    std::vector<uint8_t>().swap(ownPixels_);
    data = (uint8_t*)xim_->data;
    stride = imStride_;
  } else {
    translator_ = std::make_unique<fb::TransPixelBuffer>();
    translator_->setPF(nativePF_);
    translator_->setColourMap(cube_.get());
    sizeBuffer(ownPixels_, (size_t)rect.width() * rect.height() * (pf.bpp / 8));
    data = ownPixels_.data();
    stride = rect.width();
    translator_->setSource(this);
  }
  size_t rowBytes = (size_t)stride * (pf.bpp / 8);
  size_t bytes = rowBytes * (size_t)rect.height();
  bool fresh = freshSegment_ && segment_ && data == (uint8_t*)segment_->getAddress();
  freshSegment_ = false;
  faulting_ = false;
  faultedY1_ = faultedY2_ = 0;
  if (!data) return;
  // A new segment is all pixel 0 already; its pages are faulted in as its
  // rows are first drawn.
  if (fresh) {
    faulting_ = true;
    return;
  }
  memset(data, 0, bytes);
}

uint8_t* TXImage::getPixelsRW(const fb::Rect& r, int* stride_) {
  if (faulting_ && !r.isEmpty()) faultInRows(r.y1, r.y2);
  return ConfigurablePixelBuffer::getPixelsRW(r, stride_);
}

void TXImage::faultInRows(int y1, int y2) {
  y1 = std::max(y1, 0);
  y2 = std::min(y2, rect.height());
  if (y1 >= y2 || (y1 >= faultedY1_ && y2 <= faultedY2_)) return;
  // The faulted rows stay one span: a gap between two drawn areas is
  // faulted in with them (pages already in cost the call next to nothing).
  if (faultedY1_ < faultedY2_) {
    y1 = std::min(y1, faultedY1_);
    y2 = std::max(y2, faultedY2_);
  }
  size_t rowBytes = (size_t)stride * (pf.bpp / 8);
  // Where the kernel cannot, pages fault in as they are drawn.
  bool done = !os::prefault(data + (size_t)y1 * rowBytes, (size_t)(y2 - y1) * rowBytes, true);
  faultedY1_ = y1;
  faultedY2_ = y2;
  if (done || (y1 == 0 && y2 == rect.height())) faulting_ = false;
}

void TXImage::setPF(const fb::PixelFormat& newPF) {
  if (newPF.equal(pf)) return;
  pf = newPF;
  translator_.reset();
  std::vector<uint8_t>().swap(ownPixels_);
  colourMap = effectiveColourMap();
  setupData();
}

void TXImage::setColourMap(fb::ColourMap* cm) {
  requestedColourMap_ = cm;
  colourMap = effectiveColourMap();
  // The translator reads the source's colour map when it is rebuilt,
  // which a new source makes it do.
  if (translator_) {
    translator_->setSource(nullptr);
    translator_->setSource(this);
  }
}

void TXImage::setSize(int width, int height) {
  if (width == rect.width() && height == rect.height()) return;
  fb::Rect old = rect;
  int oldStride = stride;
  int bpp = pf.bpp / 8;
  std::vector<uint8_t> oldPixels(data, data + (size_t)oldStride * bpp * old.height());
  rect = fb::Rect(0, 0, width, height);
  createXImage();
  setupData();
  fb::Rect keep(0, 0, std::min(old.width(), width), std::min(old.height(), height));
  if (!keep.isEmpty()) fb::imageRect(*this, keep, oldPixels.data(), oldStride);
}

Pixmap TXImage::makePixmap(Drawable d, unsigned long background) {
  int w = rect.width(), h = rect.height();
  if (w <= 0 || h <= 0) return 0;
  if (translator_) writeRows(*translator_, rect, (uint8_t*)xim_->data, imBytesPerLine_);
  Display* dpy = display();
  // A server short of memory refuses the pixmap: that is said and 0 given.
  ErrorCatcher catcher(plat::LogLevelDebug);
  Pixmap pm = XCreatePixmap(dpy, d, (unsigned)w, (unsigned)h, (unsigned)depth_);
  if (shm_) {
    // One request: the server copies the picture out of the segment it
    // has attached already.
    XShmPutImage(dpy, pm, defaultGC(), xim_, 0, 0, 0, 0, (unsigned)w, (unsigned)h, False);
  } else {
    putBands(pm, background);
  }
  return madeOrNothing(catcher, pm);
}

Pixmap TXImage::sharedPixmap(Drawable d) {
  int w = rect.width(), h = rect.height();
  if (!shm_ || w <= 0 || h <= 0 || xim_->format != ZPixmap) return 0;
  Display* dpy = display();
  // The server's answer does not change while the connection lasts.
  static Display* askedOf = nullptr;
  static int format = 0;
  if (askedOf != dpy) {
    format = XShmPixmapFormat(dpy);
    askedOf = dpy;
  }
  if (format != ZPixmap) return 0;
  if (translator_) writeRows(*translator_, rect, (uint8_t*)xim_->data, imBytesPerLine_);
  ErrorCatcher catcher(plat::LogLevelDebug);
  Pixmap pm = XShmCreatePixmap(dpy, d, xim_->data, &shm_->info, (unsigned)w, (unsigned)h,
                               (unsigned)depth_);
  try {
    catcher.check("No shared pixmap of the picture", true);
  } catch (plat::Exception& e) {
    char text[256];
    vlog.info("%s", plat::formatException(text, e));
    return 0;
  }
  return pm;
}

namespace {

// Fills pm (width by height) with background when its rows can be compared
// with it (32 bits a pixel, true colour); false when they cannot.
bool fillBackground(Pixmap pm, int width, int height, int bitsPerPixel, const Visual* visual,
                    unsigned long background) {
  if (bitsPerPixel != 32 || visual->c_class != TrueColor) return false;
  Display* dpy = display();
  XGCValues old;
  XGetGCValues(dpy, defaultGC(), GCForeground, &old);
  XSetForeground(dpy, defaultGC(), background);
  XFillRectangle(dpy, pm, defaultGC(), 0, 0, (unsigned)width, (unsigned)height);
  XSetForeground(dpy, defaultGC(), old.foreground);
  return true;
}

// Puts the rows [y, y + rows) of src (an image w pixels wide in visual's
// format) at dstY in pm, leaving out what equals background when
// scan, in requests of at most 64 KiB.
void putDiffering(Pixmap pm, XImage* src, int w, const Visual* visual, int y, int rows, int dstY,
                  bool scan, unsigned long background) {
  Display* dpy = display();
  uint32_t mask = (uint32_t)(visual->red_mask | visual->green_mask | visual->blue_mask);
  uint32_t bg = (uint32_t)background & mask;
  // From the band's first to its last pixel that differs.
  int x1 = 0, x2 = w;
  if (scan) {
    x1 = w;
    x2 = 0;
    for (int r = y; r < y + rows; r++) {
      const uint32_t* row =
        reinterpret_cast<const uint32_t*>(src->data + (size_t)r * src->bytes_per_line);
      int a = 0;
      while (a < x1 && (row[a] & mask) == bg) a++;
      if (a == w) continue;
      int b = w;
      while (b > x2 && (row[b - 1] & mask) == bg) b--;
      x1 = std::min(x1, a);
      x2 = std::max(x2, b);
    }
    if (x1 >= x2) return;
  }
  int maxRows = std::max(1, 65536 / std::max(1, src->bytes_per_line));
  for (int r = y; r < y + rows; r += maxRows)
    XPutImage(dpy, pm, defaultGC(), src, x1, r, x1, dstY + (r - y), (unsigned)(x2 - x1),
              (unsigned)std::min(maxRows, y + rows - r));
}

} // namespace

void TXImage::putBands(Pixmap pm, unsigned long background) {
  // Without a shared segment the picture goes through the connection. The
  // server fills the pixmap with the background; what differs from it is
  // sent, a band of rows at a time.
  const int bandRows = 8;
  int w = rect.width(), h = rect.height();
  bool scan = fillBackground(pm, w, h, xim_->bits_per_pixel, visual_, background);
  for (int y = 0; y < h; y += bandRows)
    putDiffering(pm, xim_, w, visual_, y, std::min(bandRows, h - y), y, scan, background);
}

Pixmap TXImage::drawnPixmap(Drawable d, const fb::Size& size, unsigned long background,
                            const std::function<void(fb::FullFramePixelBuffer& band)>& draw,
                            Visual* visual, int depth) {
  Display* dpy = display();
  if (!visual) visual = DefaultVisual(dpy, DefaultScreen(dpy));
  if (!depth) depth = DefaultDepth(dpy, DefaultScreen(dpy));
  int w = size.width, h = size.height;
  if (w <= 0 || h <= 0) return 0;
  int scanlinePad = 32;
  fb::PixelFormat pf = pixelFormatFromVisual(visual, depth, &scanlinePad);
  if (!pf.trueColour) return 0;
  int bytesPerLine = rowBytes(w, pf.bpp, scanlinePad);
  int stride = rowPixels(bytesPerLine, pf.bpp);
  if (stride <= 0) return 0;
  // Bands of about 64 KiB: what is drawn of one is still in the cache as
  // it is compared and sent, and the same few pages serve every band.
  int bandRows = std::max(1, std::min(h, 65536 / std::max(1, bytesPerLine)));
  std::vector<uint8_t> pixels((size_t)bytesPerLine * (size_t)bandRows);
  XImage* band = XCreateImage(dpy, visual, (unsigned)depth, ZPixmap, 0, (char*)pixels.data(),
                              (unsigned)w, (unsigned)bandRows, scanlinePad, bytesPerLine);
  if (!band) return 0;
  ErrorCatcher catcher(plat::LogLevelDebug);
  Pixmap pm = XCreatePixmap(dpy, d, (unsigned)w, (unsigned)h, (unsigned)depth);
  bool scan = fillBackground(pm, w, h, pf.bpp, visual, background);
  try {
    for (int y = 0; y < h; y += bandRows) {
      int rows = std::min(bandRows, h - y);
      fb::FullFramePixelBuffer view(pf, fb::Rect(0, y, w, y + rows), nullptr, pixels.data(),
                                    stride);
      draw(view);
      putDiffering(pm, band, w, visual, 0, rows, y, scan, background);
    }
  } catch (...) {
    destroyXImage(band);
    XFreePixmap(dpy, pm);
    throw;
  }
  destroyXImage(band);
  return madeOrNothing(catcher, pm);
}

void TXImage::put(Window w, const fb::Rect& r, const fb::Point& offset, GC gc) {
  if (r.isEmpty()) return;
  if (translator_) writeRows(*translator_, r, (uint8_t*)xim_->data, imBytesPerLine_);
  if (shm_)
    XShmPutImage(display(), w, gc, xim_, r.x1, r.y1, r.x1 + offset.x, r.y1 + offset.y,
                 (unsigned)r.width(), (unsigned)r.height(), False);
  else
    XPutImage(display(), w, gc, xim_, r.x1, r.y1, r.x1 + offset.x, r.y1 + offset.y,
              (unsigned)r.width(), (unsigned)r.height());
}

} // namespace tx
