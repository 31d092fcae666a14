/*
 * Checks how named images are cached, how a scaled buffer serves or prepares its source's pixels,
 * and how an image is drawn with fixed borders and a stretched middle. Input comes from the
 * registered PNG fixtures or from small buffers filled in place. Buffer addresses are compared
 * where sharing is the point, pixel bytes where drawing is. Failed lookups are cached too, so a
 * name whose first failure is to be counted in the log must not be looked up before the capture
 * starts.
 */
#include "zudadu/base/zududi/NamedImagePixelBuffer.h"
#include "zudadu/base/zududi/NineSlice.h"
#include "zudadu/base/zududi/ScaledPixelBuffer.h"

#include "ImageFixtures.h"

#include "zudadu/base/fb/Region.h"
#include "zudadu/base/plat/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using namespace imgtest;
using zududi::getNamedImage;
using zududi::NamedImageRef;

namespace {

// A managed buffer that records what it is asked to prepare.
class PreparedBuffer : public fb::ManagedPixelBuffer {
public:
  using fb::ManagedPixelBuffer::ManagedPixelBuffer;
  // Keeps the bounding box alone, so a region of several rectangles would be recorded as one.
  void prepareRegion(const fb::Region& r) const override { prepared.push_back(r.extents()); }
  mutable std::vector<fb::Rect> prepared;
};

// The same seed gives the same bytes on each run. The fourth byte of a pixel is random too, so a
// caller that needs opaque pixels must set alpha afterwards.
void randomFill(fb::ManagedPixelBuffer& pb, unsigned seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < pb.sizeBytes(); i++) pb.getData()[i] = (uint8_t)rng();
}

} // namespace

TEST(NamedImagePixelBuffer, CacheSharesOneBufferPerNameAndSize) {
  registerFixtures();
  NamedImageRef a = getNamedImage("x");
  ASSERT_EQ(48, a->width());
  EXPECT_TRUE(a->isNaturalSize());
  EXPECT_EQ(premultiplied(expected("x")), pixelsOf(*a));
  EXPECT_EQ(a.get(), getNamedImage("x").get());
  // Asking for the natural size, 48 x 48, finds the entry made without a size, so the two requests
  // do not load the image twice.
  EXPECT_EQ(a.get(), getNamedImage("x", fb::Size(48, 48)).get());
  NamedImageRef b = getNamedImage("x", fb::Size(16, 16));
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(16, b->width());
  EXPECT_EQ(b.get(), getNamedImage("x", fb::Size(16, 16)).get());
  // Without the cache, a buffer of its own.
  NamedImageRef c = getNamedImage("x", fb::Size(), false);
  // Both references are still held here, so different addresses do prove two separate buffers.
  EXPECT_NE(a.get(), c.get());
  EXPECT_EQ(pixelsOf(*a), pixelsOf(*c));
}

TEST(NamedImagePixelBuffer, FailuresAreLoggedOnceAndStayEmpty) {
  registerFixtures();
  // Must exist before the first lookup of "nothere", whose failure is logged just once.
  LogCapture log("NamedImagePixelBuffer");
  NamedImageRef a = getNamedImage("nothere");
  EXPECT_EQ(0, a->width());
  // The empty buffer is cached like a loaded one, which is why the second lookup adds no line to
  // the log.
  EXPECT_EQ(a.get(), getNamedImage("nothere").get());
  ASSERT_EQ(1u, log.lines.size());
  // The leading number is the log level: 100 for a missing name, 0 for the bad size below.
  EXPECT_EQ("100 [NamedImageNotFound] Bad image name 'nothere'", log.lines[0]);

  // A badly sized variant is an error; the failed size is not retried, and
  // does not stand for the image's natural size.
  NamedImageRef w = getNamedImage("wrong", fb::Size(16, 16));
  EXPECT_EQ(0, w->width());
  EXPECT_EQ(w.get(), getNamedImage("wrong", fb::Size(16, 16)).get());
  ASSERT_EQ(2u, log.lines.size());
  EXPECT_EQ("0 [NamedImageBadSize] Badly sized image 'wrong16x16'", log.lines[1]);
  EXPECT_EQ(48, getNamedImage("wrong")->width());
  EXPECT_EQ(2u, log.lines.size());

  // A null name gives an empty buffer instead of an exception.
  zududi::NamedImagePixelBuffer none(nullptr, fb::Size());
  EXPECT_EQ(0, none.width());
}

TEST(ScaledPixelBuffer, CacheOnlyWhenScaling) {
  PreparedBuffer src(fb::PixelFormat::argb8888Native(), fb::Rect(0, 0, 32, 32));
  randomFill(src, 1);
  zududi::ScaledPixelBuffer same;
  same.setSource(&src, true);  // never sized: takes the source's size
  EXPECT_EQ(fb::Rect(0, 0, 32, 32), same.getRect());
  // With equal size and format nothing has to be converted, so the cache stays empty and reads go
  // straight to the source.
  EXPECT_EQ(0, same.cacheBuffer().width());
  int stride = 0;
  // The address lies inside the source's own memory: row 5 of 32 pixels plus column 3, at 4 bytes
  // each, is byte 652.
  EXPECT_EQ(src.getData() + (5 * 32 + 3) * 4,
            same.getPixelsR(fb::Rect(3, 5, 4, 6), &stride));

  zududi::ScaledPixelBuffer big;
  big.setSize(fb::Size(64, 64));
  big.setSource(&src, true);
  EXPECT_EQ(fb::Rect(0, 0, 64, 64), big.getRect());
  EXPECT_EQ(fb::Rect(0, 0, 64, 64), big.cacheBuffer().getRect());
  // Drops whatever was recorded during set-up, so that the count below covers this one
  // prepareRegion call.
  src.prepared.clear();
  big.prepareRegion(fb::Region(fb::Rect(10, 10, 20, 20)));
  ASSERT_EQ(1u, src.prepared.size());
  // At a scale of 2 the box 10..20 needs just 5..10 of the source, and no more than that is asked
  // for.
  EXPECT_EQ(fb::Rect(5, 5, 10, 10), src.prepared[0]);
  // Doubling: each source pixel becomes a 2 x 2 block, in the prepared box.
  for (int y = 10; y < 20; y++)
    for (int x = 10; x < 20; x++) {
      const uint8_t* p = big.getPixelsR(fb::Rect(x, y, x + 1, y + 1));
      EXPECT_EQ(0, memcmp(p, src.getPixelsR(fb::Rect(x / 2, y / 2, x / 2 + 1, y / 2 + 1)), 4));
    }

  // Another format needs the cache even at the same size.
  fb::ManagedPixelBuffer opaque(fb::PixelFormat::rgb888Native(), fb::Rect(0, 0, 32, 32));
  randomFill(opaque, 2);
  zududi::ScaledPixelBuffer conv;
  conv.setSource(&opaque, false);
  conv.setPF(fb::PixelFormat::argb8888Native(), nullptr);
  EXPECT_EQ(32, conv.cacheBuffer().width());
  // Fills the cache; the converted pixels are read from there afterwards.
  conv.prepareAll();
  const uint8_t* p = conv.getPixelsR(fb::Rect(7, 7, 8, 8));
  const uint8_t* q = opaque.getPixelsR(fb::Rect(7, 7, 8, 8));
  // The fourth byte is left out: in the source it is random filler, while the converted pixel must
  // be opaque.
  EXPECT_EQ(0, memcmp(p, q, 3));
  EXPECT_EQ(255, p[3]);
}

TEST(NineSlice, BordersStayAndTheRestStretches) {
  // A 3 x 3 image with a border of 1: corners copied, edges stretched one
  // way, the centre both.
  const fb::PixelFormat& pf = fb::PixelFormat::argb8888Native();
  fb::ManagedPixelBuffer img(pf, fb::Rect(0, 0, 3, 3));
  // Numbers the pixels 1 to 9 row by row, so a wrong piece shows by its value; the centre is 5.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 3; x++) img.setPixel(fb::Point(x, y), 0xff000000u | (uint32_t)(y * 3 + x + 1));
  fb::ManagedPixelBuffer dst(pf, fb::Rect(0, 0, 9, 8));
  // The target is 7 x 6 and leaves a frame one pixel wide in the buffer, which must stay 0.
  zududi::drawImageNineSlice({1, 1, 1, 1}, img, dst, fb::Rect(1, 1, 8, 7), fb::composeCopy);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 9; x++) {
      bool in = x >= 1 && x < 8 && y >= 1 && y < 7;
      // Maps a target position back to its source column and row: the first and last keep their
      // own, all between use the middle. For (7, 3) that is column 2, row 1, so pixel 1 * 3 + 2 +
      // 1 = 6.
      int ix = x == 1 ? 0 : x == 7 ? 2 : 1, iy = y == 1 ? 0 : y == 6 ? 2 : 1;
      uint32_t want = in ? 0xff000000u | (uint32_t)(iy * 3 + ix + 1) : 0;
      EXPECT_EQ(want, dst.getPixel(fb::Point(x, y))) << x << "," << y;
    }
}

TEST(NineSlice, SpecialSizes) {
  const fb::PixelFormat& pf = fb::PixelFormat::argb8888Native();
  fb::ManagedPixelBuffer img(pf, fb::Rect(0, 0, 12, 10));
  randomFill(img, 5);
  // Makes every pixel opaque, so that drawing with composeOver gives the same bytes as a copy.
  for (int i = 0; i < img.sizeBytes(); i += 4) img.getData()[i + 3] = 255;

  // The image's own size: a plain copy.
  fb::ManagedPixelBuffer dst(pf, fb::Rect(0, 0, 12, 10));
  zududi::drawImageNineSlice({3, 2, 4, 1}, img, dst, dst.getRect(), fb::composeOver);
  EXPECT_EQ(pixelsOf(img), pixelsOf(dst));

  // Border 0: the whole image stretched, as the scaler stretches it.
  fb::ManagedPixelBuffer whole(pf, fb::Rect(0, 0, 29, 7));
  zududi::drawImageNineSlice({}, img, whole, whole.getRect(), fb::composeCopy);
  fb::ManagedPixelBuffer want(pf, fb::Rect(0, 0, 29, 7));
  zududi::Scaler s;
  s.coords_.dstSz = fb::Point(29, 7);
  s.setSource(&img, true);
  s.getImage(want.getData(), want.getRect());
  EXPECT_EQ(pixelsOf(want), pixelsOf(whole));

  // An empty image draws nothing.
  fb::ManagedPixelBuffer empty(pf, fb::Rect(0, 0, 0, 0));
  fb::ManagedPixelBuffer untouched(pf, fb::Rect(0, 0, 8, 8));
  zududi::drawImageNineSlice({1, 1, 1, 1}, empty, untouched, untouched.getRect(), fb::composeCopy);
  EXPECT_EQ(Bytes(8 * 8 * 4, 0), pixelsOf(untouched));

  // An image smaller than its border, a rectangle smaller than the border,
  // a rectangle partly outside: the pieces that exist, nothing else.
  fb::ManagedPixelBuffer small(pf, fb::Rect(0, 0, 4, 4));
  randomFill(small, 6);
  fb::ManagedPixelBuffer out(pf, fb::Rect(0, 0, 20, 20));
  // The borders need 6 pixels each way but the image has 4. The top left corner is still copied
  // whole.
  zududi::drawImageNineSlice({3, 3, 3, 3}, small, out, fb::Rect(0, 0, 20, 20), fb::composeCopy);
  EXPECT_EQ(pixelsOf(small, fb::Rect(0, 0, 3, 3)), pixelsOf(out, fb::Rect(0, 0, 3, 3)));
  zududi::drawImageNineSlice({5, 5, 5, 5}, img, out, fb::Rect(2, 2, 8, 6), fb::composeCopy);
  // Just rows 15 to 19 of this rectangle fall inside the buffer. This call and the one before it
  // must return without throwing; their pixels are not compared.
  zududi::drawImageNineSlice({2, 2, 2, 2}, img, out, fb::Rect(-30, 15, 40, 60), fb::composeCopy);
}

TEST(NineSlice, ScalerErrorPassesOnAfterTheCorners) {
  fb::PixelFormat rgb999;
  ASSERT_TRUE(rgb999.parse("rgb999"));
  fb::ManagedPixelBuffer img(rgb999, fb::Rect(0, 0, 6, 6));
  randomFill(img, 9);
  fb::ManagedPixelBuffer dst(fb::PixelFormat::rgb888Native(), fb::Rect(0, 0, 10, 10));
  try {
    zududi::drawImageNineSlice({2, 2, 2, 2}, img, dst, dst.getRect(), fb::composeCopy);
    // Reached if no exception came, which would mean the scaler accepted the 27-bit format.
    ADD_FAILURE();
  } catch (plat::Exception& e) {
    // Compares the first 31 characters, so the text after the source format may vary.
    EXPECT_EQ(0, strncmp(e.message, "Scaler error: depth 27 (32 bpp)", 31)) << e.message;
  }
  // The corner is converted by a plain copyRect, which does accept rgb999. Finding the same pixels
  // in dst shows that corners are drawn before the scaler is used and stay there after it fails.
  fb::ManagedPixelBuffer corner(fb::PixelFormat::rgb888Native(), fb::Rect(0, 0, 2, 2));
  fb::copyRect(img, fb::Point(0, 0), corner, corner.getRect(), fb::composeCopy);
  EXPECT_EQ(pixelsOf(corner), pixelsOf(dst, fb::Rect(0, 0, 2, 2)));
}
