// Window images through MIT-SHM or plain XImages, on the fixture's Xvfb in
// every variant.

// gtest before any X header: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/tx/TXImage.h"
#include "zudadu/uilibs/tx/TXWindow.h"
#include "zudadu/uilibs/tx/tests/TxTestUtil.h"
#include "zudadu/uilibs/tx/tests/XTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sched.h>
#include <string>
#include <vector>

namespace {

using xtest::Variant;

bool sharedVariant() { return xtest::variant() != Variant::noShm; }

// The pixel of an exact colour in the buffer's format.
uint32_t pixelOf(const fb::PixelBuffer& pb, int r, int g, int b) {
  const fb::PixelFormat& pf = pb.getPF();
  if (!pf.trueColour) {
    fb::Colour c;
    c.r = r, c.g = g, c.b = b;
    return (uint32_t)pb.getColourMap()->lookup(c);
  }
  auto ch = [](int v, int max, int shift) { return (uint32_t)((v * max + 127) / 255) << shift; };
  return ch(r, pf.redMax, pf.redShift) | ch(g, pf.greenMax, pf.greenShift) |
         ch(b, pf.blueMax, pf.blueShift);
}

// Four quadrants: black, white / red, blue.
void drawQuadrants(fb::WritablePixelBuffer& pb) {
  int w = pb.width(), h = pb.height();
  fb::fillRect(pb, fb::Rect(0, 0, w / 2, h / 2), pixelOf(pb, 0, 0, 0));
  fb::fillRect(pb, fb::Rect(w / 2, 0, w, h / 2), pixelOf(pb, 255, 255, 255));
  fb::fillRect(pb, fb::Rect(0, h / 2, w / 2, h), pixelOf(pb, 255, 0, 0));
  fb::fillRect(pb, fb::Rect(w / 2, h / 2, w, h), pixelOf(pb, 0, 0, 255));
}

bool quadrantsShown(const xtest::Screenshot& s) {
  if (s.width == 0) return false;
  int w = s.width, h = s.height;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      xtest::Rgb want = y < h / 2 ? (x < w / 2 ? xtest::Rgb{0, 0, 0} : xtest::Rgb{255, 255, 255})
                                  : (x < w / 2 ? xtest::Rgb{255, 0, 0} : xtest::Rgb{0, 0, 255});
      if (!xtest::sameColour(s.at(x, y), want)) return false;
    }
  return true;
}

// Shows the whole image in a window of its size and takes its screenshot.
xtest::Screenshot show(tx::TXImage& img, const std::string& name) {
  tx::TXWindow w((uint32_t)img.width(), (uint32_t)img.height());
  w.setPosition(fb::Point(20, 20));
  txtest::mapAndWait(w);
  img.put(w.window(), img.getRect(), fb::Point(0, 0), tx::defaultGC());
  XSync(tx::display(), False);
  return xtest::screenshot(w.window(), name);
}

TEST(TXImage, FirstImageLogsFormatAndKindOnce) {
  xtest::displayName();
  IN_FRESH_PROCESS(([] {
    filetest::LogCapture log("TXImage", filetest::LogCapture::WithLevel);
    txtest::dpy();
    tx::TXImage a(fb::Size(10, 10));
    tx::TXImage b(fb::Size(20, 5));
    bool ok = log.countStartingWith("100 Native pixel format ") == 1 &&
              log.count("Using shared memory XImage") == (sharedVariant() ? 1 : 0) &&
              log.count("Using non-shm XImage") == (sharedVariant() ? 0 : 1) &&
              log.lines.size() == 2u && a.isShared() == sharedVariant();
    if (!ok)
      for (const std::string& l : log.lines) fprintf(stderr, "log: %s\n", l.c_str());
    return ok;
  }()));
}

// A client in its own IPC namespace: the server cannot see its segment,
// refuses the attachment, and the plain image shows the same picture.
TEST(TXImage, RefusedAttachmentFallsBackToAPlainImage) {
  if (!sharedVariant()) GTEST_SKIP() << "needs MIT-SHM";
  txtest::dpy();
  // The child (this test run again up to the statement) finds the file
  // name of its parent in the environment.
  std::unique_ptr<filetest::TempDir> dir;
  if (!getenv("ZZ_TEST_RGB_FILE")) {
    dir = std::make_unique<filetest::TempDir>("txim-");
    setenv("ZZ_TEST_RGB_FILE", (*dir / "plain.rgb").c_str(), 1);
  }
  const std::string rgbFile = getenv("ZZ_TEST_RGB_FILE");
  IN_FRESH_PROCESS(([] {
    if (unshare(CLONE_NEWIPC) != 0) {
      perror("unshare");
      return false;
    }
    filetest::LogCapture log("TXImage", filetest::LogCapture::WithLevel);
    txtest::dpy();
    tx::TXImage img(fb::Size(64, 48));
    bool logged = log.count("30 [XError] XShmAttach failed: BadAccess (attempt to access "
                            "private resource denied) (10)") == 1;
    drawQuadrants(img);
    xtest::Screenshot s = show(img, "image-own-ipc-namespace");
    std::ofstream(getenv("ZZ_TEST_RGB_FILE"), std::ios::binary)
        .write((const char*)s.rgb.data(), (std::streamsize)s.rgb.size());
    if (!logged)
      for (const std::string& l : log.lines) fprintf(stderr, "log: %s\n", l.c_str());
    return logged && !img.isShared() && log.count("Using non-shm XImage") == 1 &&
           quadrantsShown(s);
  }()));
  unsetenv("ZZ_TEST_RGB_FILE");

  tx::TXImage img(fb::Size(64, 48));
  EXPECT_TRUE(img.isShared());
  drawQuadrants(img);
  xtest::Screenshot s = show(img, "image-shared");
  EXPECT_TRUE(quadrantsShown(s));
  std::string plain = filetest::readFile(rgbFile);
  EXPECT_EQ(s.rgb.size(), plain.size());
  EXPECT_TRUE(plain == std::string(s.rgb.begin(), s.rgb.end()));
}

TEST(TXImage, StrideFollowsTheScanlinePad) {
  txtest::dpy();
  // Pixels per row for widths 1 and 5 at 32, 16 and 8 bits per pixel.
  int unit = xtest::variant() == Variant::depth16 ? 2 : xtest::variant() == Variant::pseudo8 ? 4 : 1;
  for (int width : {1, 5, 8}) {
    tx::TXImage img(fb::Size(width, 3));
    EXPECT_EQ((width + unit - 1) / unit * unit, img.imageStride()) << width;
    EXPECT_EQ(img.imageStride() * (img.nativePF().bpp / 8), img.ximage()->bytes_per_line);
    EXPECT_EQ(img.ximage()->bytes_per_line, img.imageBytesPerLine());
    EXPECT_EQ(img.ximage()->bytes_per_line,
              tx::TXImage::rowBytes(width, img.nativePF().bpp, 32));
  }
}

// A pixmap format of 24 bits per pixel (which Xvfb does not offer) pads
// its rows to 32 bits, so a row need not be a whole number of pixels: the
// image is then written row by row, and the padding is left alone.
TEST(TXImage, RowsOfA24BitFormat) {
  struct Case {
    int width, bpp, pad;
    int bytes, pixels;  // pixels 0: not a whole number
  } cases[] = {
    {1, 24, 32, 4, 0}, {4, 24, 32, 12, 4}, {5, 24, 32, 16, 0}, {7, 24, 32, 24, 8},
    {5, 24, 8, 15, 5}, {1, 8, 32, 4, 4},   {5, 16, 32, 12, 6}, {5, 32, 32, 20, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.bpp));
    EXPECT_EQ(c.bytes, tx::TXImage::rowBytes(c.width, c.bpp, c.pad));
    EXPECT_EQ(c.pixels, tx::TXImage::rowPixels(c.bytes, c.bpp));
  }

  fb::PixelFormat rgb24;
  rgb24.set(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  const int width = 5, height = 3;
  fb::ManagedPixelBuffer src(rgb24, fb::Rect(0, 0, width, height));
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      fb::fillRect(src, fb::Rect(x, y, x + 1, y + 1), (uint32_t)(0x10 * y + x + 1) * 0x010101);
  const int line = tx::TXImage::rowBytes(width, 24, 32);
  ASSERT_EQ(16, line);
  std::vector<uint8_t> image((size_t)line * height, 0xEE);
  tx::TXImage::writeRows(src, fb::Rect(1, 1, 5, 3), image.data(), line);
  for (int y = 0; y < height; y++)
    for (int i = 0; i < line; i++) {
      int x = i / 3;
      bool inside = y >= 1 && x >= 1 && x < 5;
      uint8_t want = inside ? (uint8_t)(0x10 * y + x + 1) : 0xEE;
      EXPECT_EQ(want, image[(size_t)y * line + i]) << "row " << y << " byte " << i;
    }
}

TEST(TXImage, ColourCubeOfTwoAllocatesEightColours) {
  if (xtest::variant() != Variant::pseudo8) GTEST_SKIP() << "colour maps only";
  Display* d = txtest::dpy();
  filetest::ParamScope size("ColorCubeSize", "2");
  tx::TXImage img(fb::Size(4, 4));
  ASSERT_NE(nullptr, img.colourCube());
  EXPECT_EQ(8, img.colourCube()->size());
  for (int i = 0; i < 8; i++) {
    XColor c;
    c.pixel = img.colourCube()->table()[i];
    XQueryColor(d, tx::colourMap(), &c);
    int r = (i >> 2) & 1, g = (i >> 1) & 1, b = i & 1;
    EXPECT_EQ(r ? 0xffff : 0, c.red) << i;
    EXPECT_EQ(g ? 0xffff : 0, c.green) << i;
    EXPECT_EQ(b ? 0xffff : 0, c.blue) << i;
  }
}

TEST(TXImage, ResizeKeepsTheTopLeftPixels) {
  txtest::dpy();
  for (bool translated : {false, true}) {
    SCOPED_TRACE(translated ? "rgb565 buffer" : "native buffer");
    tx::TXImage img(fb::Size(100, 100));
    if (translated) img.setPF(fb::PixelFormat::rgb565());
    uint32_t mask = img.getPF().bpp == 8 ? 0xff : 0xffff;
    auto value = [mask](int x, int y) { return (uint32_t)((x * 7 + y * 13) % 250 + 1) & mask; };
    for (int y = 0; y < 100; y++)
      for (int x = 0; x < 100; x++) img.setPixel(fb::Point(x, y), value(x, y));
    img.setSize(50, 200);
    EXPECT_EQ(fb::Rect(0, 0, 50, 200), img.getRect());
    int wrong = 0;
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 50; x++)
        wrong += img.getPixel(fb::Point(x, y)) != (y < 100 ? value(x, y) : 0u);
    EXPECT_EQ(0, wrong);
    img.setSize(50, 200);  // unchanged: nothing happens
    EXPECT_EQ(value(3, 4), img.getPixel(fb::Point(3, 4)));
  }
}

// An rgb565 buffer on the 24-bit display goes through the translator; the
// colours exact in 565 look the same as drawn natively.
TEST(TXImage, Rgb565BufferLooksLikeTheNativeDrawing) {
  if (xtest::variant() != Variant::depth24 && xtest::variant() != Variant::noShm)
    GTEST_SKIP() << "24-bit display only";
  txtest::dpy();
  tx::TXImage native(fb::Size(60, 40));
  tx::TXImage converted(fb::Size(60, 40));
  converted.setPF(fb::PixelFormat::rgb565());
  EXPECT_FALSE(converted.getPF().equal(converted.nativePF()));
  auto draw = [](tx::TXImage& img) {
    fb::fillRect(img, fb::Rect(0, 0, 60, 40), pixelOf(img, 255, 255, 255));
    fb::fillRect(img, fb::Rect(5, 5, 30, 35), pixelOf(img, 0, 0, 0));
    fb::fillRect(img, fb::Rect(30, 10, 55, 30), pixelOf(img, 255, 0, 0));
  };
  draw(native);
  draw(converted);
  xtest::Screenshot a = show(native, "image-native");
  xtest::Screenshot b = show(converted, "image-rgb565");
  ASSERT_EQ(60, a.width);
  EXPECT_TRUE(xtest::sameColour(a.at(40, 20), xtest::Rgb{255, 0, 0}));
  EXPECT_TRUE(xtest::sameColour(a.at(10, 10), xtest::Rgb{0, 0, 0}));
  EXPECT_TRUE(a.rgb == b.rgb);
}

TEST(TXImage, ColourMappedBufferFormatUsesTheDefaultCube) {
  txtest::dpy();
  tx::TXImage img(fb::Size(40, 30));
  img.setPF(fb::PixelFormat::pal8());
  ASSERT_NE(nullptr, img.getColourMap());
  EXPECT_EQ(216, img.getColourMap()->size());
  drawQuadrants(img);
  EXPECT_TRUE(quadrantsShown(show(img, "image-pal8")));
}

// A pixmap made of the picture holds every pixel of it: the server fills in
// the background it is told of, the rest is sent (spans of bands, a lone
// pixel at a corner, rows across a band's edge); told of a background the
// picture does not have, it is sent whole.
TEST(TXImage, PixmapCopyHoldsThePictureOrIsRefused) {
  Display* d = txtest::dpy();
  tx::TXImage img(fb::Size(70, 37));
  uint32_t bg = pixelOf(img, 216, 216, 216);
  fb::fillRect(img, img.getRect(), bg);
  fb::fillRect(img, fb::Rect(0, 0, 1, 1), pixelOf(img, 255, 0, 0));
  fb::fillRect(img, fb::Rect(69, 36, 70, 37), pixelOf(img, 0, 0, 255));
  fb::fillRect(img, fb::Rect(5, 7, 12, 10), pixelOf(img, 0, 0, 0));
  fb::fillRect(img, fb::Rect(30, 20, 40, 22), pixelOf(img, 255, 255, 255));
  fb::fillRect(img, fb::Rect(0, 30, 1, 31), pixelOf(img, 0, 255, 0));
  int depth = DefaultDepth(d, DefaultScreen(d));
  unsigned long mask = depth < 32 ? (1ul << depth) - 1 : 0xfffffffful;
  for (unsigned long told : {(unsigned long)bg, 0x123456ul & mask}) {
    Pixmap pm = img.makePixmap(tx::rootWindow(), told);
    ASSERT_NE(0u, pm);
    XImage* got = XGetImage(d, pm, 0, 0, 70, 37, AllPlanes, ZPixmap);
    ASSERT_NE(nullptr, got);
    int wrong = 0;
    for (int y = 0; y < 37; y++)
      for (int x = 0; x < 70; x++)
        if ((XGetPixel(got, x, y) & mask) != (XGetPixel(img.ximage(), x, y) & mask)) wrong++;
    XDestroyImage(got);
    XFreePixmap(d, pm);
    EXPECT_EQ(0, wrong) << "background told: " << std::hex << told;
  }
  // Refused by the server (here: a drawable it does not know): no pixmap,
  // and the program goes on.
  EXPECT_EQ(0u, img.makePixmap((Drawable)0x7ffff0, bg));
  XSync(d, False);
}

// A pixmap drawn a band at a time holds what the drawing paints over the
// whole extent, rows across a band's edge and a lone pixel in a corner
// included, whether the background it is told of is the picture's or not;
// the image's own pixels stay as they were. An image that keeps pixels of
// its own (a format not the server's) makes none, nor does a drawable the
// server does not know.
TEST(TXImage, DrawnPixmapHoldsWhatIsDrawnWithoutAnImage) {
  Display* d = txtest::dpy();
  // Bands of at most 64 KiB: rows of 280 bytes (32-bit pixels) end one in
  // row 233, rows of 140 bytes in row 467.
  const fb::Size size(70, 1000);
  tx::TXImage expected(size);
  uint32_t bg = pixelOf(expected, 216, 216, 216);
  std::vector<std::pair<fb::Rect, uint32_t>> rects = {
    {fb::Rect(0, 0, 70, 1000), bg},
    {fb::Rect(0, 0, 1, 1), pixelOf(expected, 255, 0, 0)},
    {fb::Rect(69, 999, 70, 1000), pixelOf(expected, 0, 0, 255)},
    {fb::Rect(5, 7, 12, 10), pixelOf(expected, 0, 0, 0)},
    {fb::Rect(30, 225, 40, 245), pixelOf(expected, 255, 255, 255)},
    {fb::Rect(0, 233, 70, 234), pixelOf(expected, 0, 255, 0)},
    {fb::Rect(20, 460, 50, 475), pixelOf(expected, 255, 0, 255)},
  };
  int calls = 0;
  auto paint = [&](fb::FullFramePixelBuffer& pb) {
    calls++;
    EXPECT_TRUE(pb.getPF().equal(expected.nativePF()));
    for (auto& [r, pixel] : rects) {
      fb::Rect c = r.intersect(pb.getRect());
      if (!c.isEmpty()) fb::fillRect(pb, c, pixel);
    }
  };
  for (auto& [r, pixel] : rects) fb::fillRect(expected, r, pixel);
  if (!expected.nativePF().trueColour) {
    // A colour-mapped display: its pictures need an image that translates.
    EXPECT_EQ(0u, tx::TXImage::drawnPixmap(tx::rootWindow(), size, bg, paint));
    return;
  }
  int depth = DefaultDepth(d, DefaultScreen(d));
  unsigned long mask = depth < 32 ? (1ul << depth) - 1 : 0xfffffffful;
  for (unsigned long told : {(unsigned long)bg, 0x123456ul & mask}) {
    calls = 0;
    Pixmap pm = tx::TXImage::drawnPixmap(tx::rootWindow(), size, told, paint);
    ASSERT_NE(0u, pm);
    EXPECT_GE(calls, 2) << "drawn in bands";
    XImage* got = XGetImage(d, pm, 0, 0, size.width, size.height, AllPlanes, ZPixmap);
    ASSERT_NE(nullptr, got);
    int wrong = 0;
    for (int y = 0; y < size.height; y++)
      for (int x = 0; x < size.width; x++)
        wrong += (XGetPixel(got, x, y) & mask) != (XGetPixel(expected.ximage(), x, y) & mask);
    XDestroyImage(got);
    XFreePixmap(d, pm);
    EXPECT_EQ(0, wrong) << "background told: " << std::hex << told;
  }

  // The server refuses (no such drawable): nothing, said in the log.
  filetest::LogCapture log("TXImage", filetest::LogCapture::WithLevel);
  EXPECT_EQ(0u, tx::TXImage::drawnPixmap((Drawable)0x7ffff0, size, bg, paint));
  XSync(d, False);
  EXPECT_EQ(1, log.countStartingWith("30 [XError] No pixmap of the picture: BadDrawable"));
  EXPECT_EQ(0u, tx::TXImage::drawnPixmap(tx::rootWindow(), fb::Size(0, 10), bg, paint));
}

// A shared picture reaches its pixmap in one request whatever it shows,
// not in bands of rows through the connection.
TEST(TXImage, PixmapOfASharedPictureIsOneRequest) {
  if (!sharedVariant()) GTEST_SKIP() << "needs MIT-SHM";
  Display* d = txtest::dpy();
  tx::TXImage img(fb::Size(300, 200));
  ASSERT_TRUE(img.isShared());
  for (int y = 0; y < 200; y += 2)
    fb::fillRect(img, fb::Rect(y % 7, y, 300 - y % 5, y + 1), pixelOf(img, y, 255 - y, 90));
  XSync(d, False);
  unsigned long before = NextRequest(d);
  Pixmap pm = img.makePixmap(tx::rootWindow(), pixelOf(img, 0, 0, 0));
  ASSERT_NE(0u, pm);
  // The pixmap, the put and the check's sync.
  EXPECT_LE(NextRequest(d) - before, 4u);
  XImage* got = XGetImage(d, pm, 0, 0, 300, 200, AllPlanes, ZPixmap);
  ASSERT_NE(nullptr, got);
  int depth = DefaultDepth(d, DefaultScreen(d));
  unsigned long mask = depth < 32 ? (1ul << depth) - 1 : 0xfffffffful;
  int wrong = 0;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 300; x++)
      wrong += (XGetPixel(got, x, y) & mask) != (XGetPixel(img.ximage(), x, y) & mask);
  XDestroyImage(got);
  XFreePixmap(d, pm);
  EXPECT_EQ(0, wrong);
}

// The shared pixmap is the segment itself: it shows the picture, and a
// change drawn after it was made shows in it too (no copy was taken).
// Without a shared image there is none.
TEST(TXImage, SharedPixmapShowsThePictureAsItIs) {
  Display* d = txtest::dpy();
  tx::TXImage img(fb::Size(60, 40));
  fb::fillRect(img, img.getRect(), pixelOf(img, 216, 216, 216));
  fb::fillRect(img, fb::Rect(3, 4, 20, 9), pixelOf(img, 200, 10, 10));
  if (!img.isShared() || XShmPixmapFormat(d) != ZPixmap) {
    EXPECT_EQ(0u, img.sharedPixmap(tx::rootWindow()));
    return;
  }
  Pixmap pm = img.sharedPixmap(tx::rootWindow());
  ASSERT_NE(0u, pm);
  int depth = DefaultDepth(d, DefaultScreen(d));
  unsigned long mask = depth < 32 ? (1ul << depth) - 1 : 0xfffffffful;
  auto wrong = [&] {
    XImage* got = XGetImage(d, pm, 0, 0, 60, 40, AllPlanes, ZPixmap);
    if (!got) return -1;
    int n = 0;
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 60; x++)
        n += (XGetPixel(got, x, y) & mask) != (XGetPixel(img.ximage(), x, y) & mask);
    XDestroyImage(got);
    return n;
  };
  EXPECT_EQ(0, wrong());
  fb::fillRect(img, fb::Rect(30, 10, 59, 39), pixelOf(img, 10, 10, 200));
  EXPECT_EQ(0, wrong()) << "the pixmap is a copy of the picture";
  XFreePixmap(d, pm);
  XSync(d, False);
}

TEST(TXImage, ShmPixmapOverTheSegment) {
  if (!sharedVariant()) GTEST_SKIP() << "needs MIT-SHM";
  Display* d = txtest::dpy();
  int major, minor;
  Bool pixmaps = False;
  XShmQueryVersion(d, &major, &minor, &pixmaps);
  if (!pixmaps) GTEST_SKIP() << "the server has no shared pixmaps";
  plat::SharedMemSysV seg(64 * 64 * 4);
  tx::ShmAttachment att(seg.getShmid(), seg.getAddress());
  Pixmap pm = 0;
  tx::createShmPixmap(&pm, &att, tx::rootWindow(), fb::Size(16, 16), DefaultDepth(d, 0));
  EXPECT_NE(0u, pm);
  XFreePixmap(d, pm);
  XSync(d, False);
}

} // namespace
