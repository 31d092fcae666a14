/*
 * Checks pixel buffers by filling them with values that encode their coordinates, so that a read
 * through a window, a copy or a resize shows exactly which pixel arrived. The cases run from
 * clipping and raw access, through bounds failures, to the memory handling of ManagedPixelBuffer:
 * when a block is reused, replaced, handed over or refused. Small subclasses stand in for loaders,
 * colour maps and buffers that prepare regions. Strides are counted in pixels throughout, not
 * bytes.
 */
#include "zudadu/base/fb/ImageLoader.h"
#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/fb/Region.h"
#include "zudadu/base/fb/SubPixelBuffer.h"
#include "zudadu/base/plat/Exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace fb;

namespace {

// Pixel value of (x, y) for filling test pictures.
uint32_t tag(int x, int y) { return (uint32_t)(y * 1000 + x); }

// The rectangle is half-open, so x2 and y2 are not written. In narrow formats just the low bits of
// a tag survive, which is why readers of such buffers mask the expected value.
void fill(FullFramePixelBuffer& pb) {
  const Rect& r = pb.getRect();
  for (int y = r.y1; y < r.y2; y++)
    for (int x = r.x1; x < r.x2; x++) pb.setPixel(Point(x, y), tag(x, y));
}

TEST(PixelBuffer, WindowsClipToTheParent) {
  ManagedPixelBuffer parent(PixelFormat::rgb888(), Rect(0, 0, 100, 100));
  fill(parent);

  // The window's coordinates are measured from the requested corner, not the clipped one. Clipping
  // removes 10 pixels at the left and top, so the window starts at (10,10), and that point is the
  // parent's (0,0).
  FullFramePixelBuffer w(parent, Rect(-10, -10, 20, 20));
  EXPECT_EQ(w.getRect(), Rect(10, 10, 30, 30));
  EXPECT_EQ(w.getPixel(Point(10, 10)), tag(0, 0));
  EXPECT_EQ(w.getPixel(Point(29, 29)), tag(19, 19));
  // The rows still lie in the parent's memory, so the stride is the parent's 100 although the
  // window is 20 wide.
  EXPECT_EQ(w.getStride(), 100);
  EXPECT_TRUE(w.getPF().equal(parent.getPF()));
  // Window (12,11) less the offset of 10 is parent (2,1); the write goes straight through to
  // shared pixels.
  w.setPixel(Point(12, 11), 77);
  EXPECT_EQ(parent.getPixel(Point(2, 1)), 77u);

  FullFramePixelBuffer outside(parent, Rect(200, 200, 300, 300));
  EXPECT_TRUE(outside.getRect().isEmpty());
  EXPECT_EQ(outside.getData(), nullptr);

  // A read-only window onto a window.
  SubPixelBuffer sub(w, Rect(15, 15, 40, 40));
  // The window ends at 30, so 15 to 40 is cut to 15 pixels each way. Nothing is cut at the top
  // left, hence the origin (0,0). Point (1,1) here is (16,16) in the window and (6,6) in the
  // parent.
  EXPECT_EQ(sub.getRect(), Rect(0, 0, 15, 15));
  int stride = 0;
  const uint8_t* p = sub.getPixelsR(Rect(1, 1, 2, 2), &stride);
  uint32_t v;
  memcpy(&v, p, 4);
  EXPECT_EQ(v, tag(6, 6));
  EXPECT_EQ(stride, 100);
  SubPixelBuffer none(parent, Rect(-50, 0, -10, 10));
  EXPECT_TRUE(none.getRect().isEmpty());
  EXPECT_EQ(none.getData(), nullptr);
}

TEST(PixelBuffer, PixelAccessAtEveryWidthAndGetImage) {
  for (const PixelFormat* pf :
       {&PixelFormat::rgb222(), &PixelFormat::rgb565(), &PixelFormat::rgb888()}) {
    // An extent that does not start at the origin.
    ManagedPixelBuffer pb(*pf, Rect(-3, 5, 7, 9));
    fill(pb);
    // Shifting a 32-bit 1 by 32 is undefined, so the full mask is written out for 32 bpp.
    uint32_t mask = pf->bpp == 32 ? 0xffffffffu : (1u << pf->bpp) - 1;
    EXPECT_EQ(pb.getPixel(Point(-3, 5)), tag(-3, 5) & mask);
    EXPECT_EQ(pb.getPixel(Point(6, 8)), tag(6, 8) & mask);
    int p = pf->bpp / 8;
    // The 0xEE filler marks bytes that the copy must leave alone.
    std::vector<uint8_t> out(4 * 3 * 8, 0xEE);
    // The rectangle is 3 pixels wide but rows are 4 apart, which leaves one gap pixel at the end
    // of each row.
    pb.getImage(out.data(), Rect(0, 6, 3, 8), 4);  // destination stride 4 pixels
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 4; x++) {
        uint32_t v = 0;
        // Copying p bytes into the low end of a zeroed integer relies on a little-endian host.
        memcpy(&v, &out[(size_t)(y * 4 + x) * p], p);
        if (x < 3)
          EXPECT_EQ(v, tag(x, 6 + y) & mask);
        else
          EXPECT_EQ(out[(size_t)(y * 4 + x) * p], 0xEE);  // gap untouched
      }
  }
  uint8_t raw[12] = {};
  PixelFormat pf24;
  pf24.set(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  FullFramePixelBuffer b24(pf24, Rect(0, 0, 2, 2), nullptr, raw);
  // Pixel (1,1) with stride 2 starts at byte (1 * 2 + 1) * 3 = 9, and its lowest byte is stored
  // first.
  b24.setPixel(Point(1, 1), 0x123456);
  EXPECT_EQ(raw[9], 0x56);
  EXPECT_EQ(raw[10], 0x34);
  EXPECT_EQ(raw[11], 0x12);
  EXPECT_EQ(b24.getPixel(Point(1, 1)), 0x123456u);
  EXPECT_EQ(b24.getStride(), 2);
}

TEST(PixelBuffer, EmptyRectangleGivesNullAndTheStride) {
  ManagedPixelBuffer pb(PixelFormat::rgb565(), Rect(0, 0, 10, 10));
  int stride = -1;
  // An empty rectangle is answered before bounds matter: this one has zero width and lies far
  // outside, yet it is not fatal. The stride is still filled in, so callers may use it without
  // checking the pointer.
  EXPECT_EQ(pb.getPixelsRW(Rect(500, 500, 500, 600), &stride), nullptr);
  EXPECT_EQ(stride, 10);
  stride = -1;
  // x2 below x1 also counts as empty.
  EXPECT_EQ(pb.getPixelsR(Rect(-5, 0, -6, 3), &stride), nullptr);
  EXPECT_EQ(stride, 10);
}

// googletest runs suites whose names end in DeathTest before the others. Each fatal call runs in a
// child process, so the parent's buffers stay as they were.
TEST(PixelBufferDeathTest, OutOfBoundsRequestsAreFatal) {
  ManagedPixelBuffer pb(PixelFormat::rgb888(), Rect(0, 0, 100, 100));
  EXPECT_DEATH(pb.getPixelsRW(Rect(0, 0, 101, 1)),
               "Assertion 'rect.encloses\\(r\\)' failed at .*: getPixelsRW out of bounds: 0,0 to "
               "101,1 outside 0,0 to 100,100");
  SubPixelBuffer sub(pb, Rect(10, 10, 20, 20));
  EXPECT_DEATH(sub.getPixelsR(Rect(-1, 0, 5, 5)),
               "getPixelsR out of bounds: -1,0 to 5,5 outside 0,0 to 10,10");
  // Extents must survive the conversion to RgnRect and back unchanged; 40000 is beyond its 16-bit
  // coordinates.
  EXPECT_DEATH(ManagedPixelBuffer(PixelFormat::rgb222(), Rect(0, 0, 40000, 1)),
               "Assertion 'Rect\\(RgnRect\\(rect\\)\\) == rect' failed");
  // The picture needs 100 * 100 * 4 = 40000 bytes, so a claimed capacity of 16 is refused.
  EXPECT_DEATH(pb.setBuffer((uint8_t*)malloc(16), 16), "Assertion 'capacity_ >= sizeBytes\\(\\)' failed");
}

TEST(ManagedPixelBuffer, ResizeAndReformat) {
  ManagedPixelBuffer pb(PixelFormat::rgb888(), Rect(0, 0, 20, 20));
  EXPECT_EQ(pb.capacity(), 1600);
  fill(pb);
  pb.setPF(PixelFormat::rgb888Native());  // equal: the picture stays
  EXPECT_EQ(pb.getPixel(Point(3, 4)), tag(3, 4));

  // The new format needs 20 * 20 * 2 = 800 bytes, which fits in the 1600 already held. Old pixels
  // would mean nothing in the new format, so they read as zero.
  pb.setPF(PixelFormat::rgb565());  // smaller need: same block, cleared
  EXPECT_EQ(pb.capacity(), 1600);
  EXPECT_EQ(pb.getStride(), 20);
  EXPECT_EQ(pb.getPixel(Point(3, 4)), 0u);

  pb.setPF(PixelFormat::rgb888());
  pb.setSize(10, 10);  // always a fresh block of exactly the new size
  EXPECT_EQ(pb.capacity(), 400);
  EXPECT_EQ(pb.getRect(), Rect(0, 0, 10, 10));
  EXPECT_EQ(pb.getStride(), 10);

  pb.setSize(0, 0);
  EXPECT_EQ(pb.capacity(), 0);
  EXPECT_EQ(pb.getData(), nullptr);

  // The top-left corner is kept.
  ManagedPixelBuffer moved(PixelFormat::rgb565(), Rect(5, 6, 7, 8));
  moved.setSize(3, 4);
  EXPECT_EQ(moved.getRect(), Rect(5, 6, 8, 10));
  EXPECT_EQ(moved.capacity(), 24);
}

// A buffer that keeps its picture when resized.
class KeepingBuffer : public ManagedPixelBuffer {
public:
  // The flag is set after the base constructor has run, so it governs later resizes and not the
  // first allocation.
  KeepingBuffer(const Rect& r) : ManagedPixelBuffer(PixelFormat::rgb888(), r) {
    keepContentsOnResize = true;
  }
};

TEST(ManagedPixelBuffer, KeepContentsWritesOldPixelsBack) {
  KeepingBuffer pb(Rect(2, 3, 8, 7));
  fill(pb);
  // The buffer goes from 6x4 to 4x6 with its corner fixed, so old and new share 4x4 pixels. (5,6)
  // is the last shared pixel, and row 7 is the first new one.
  pb.setSize(4, 6);
  EXPECT_EQ(pb.getRect(), Rect(2, 3, 6, 9));
  EXPECT_EQ(pb.getPixel(Point(5, 6)), tag(5, 6));
  EXPECT_EQ(pb.getPixel(Point(2, 3)), tag(2, 3));
  EXPECT_EQ(pb.getPixel(Point(3, 7)), 0u);  // new area is zero
}

TEST(ManagedPixelBuffer, OversizedPicturesAreRefusedWithoutChange) {
  // 32767 x 32767 at 32 bpp passes the 16-bit check but not 2^31 - 1 bytes.
  ManagedPixelBuffer pb(PixelFormat::rgb888(), Rect(0, 0, 10, 10));
  fill(pb);
  try {
    pb.setSize(32767, 32767);
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.message, "Pixel buffer too large: 32767x32767 at 32 bpp");
  }
  // The size is checked before anything is altered, so after the exception the old extent and
  // pixels are still in use.
  EXPECT_EQ(pb.getRect(), Rect(0, 0, 10, 10));
  EXPECT_EQ(pb.getPixel(Point(9, 9)), tag(9, 9));
  EXPECT_THROW(ManagedPixelBuffer(PixelFormat::rgb888(), Rect(-32768, -32768, 32767, 32767)),
               plat::Exception);
  // This is 32767 * 16384 * 4, just under the limit of 2147483647. One more row adds 131068 bytes
  // and goes over, as the case with 16385 rows shows.
  EXPECT_EQ(PixelBuffer::sizeBytes(Rect(0, 0, 32767, 16384), PixelFormat::rgb888()), 2147418112);
  EXPECT_EQ(PixelBuffer::sizeBytes(Rect(0, 0, 32767, 32767), PixelFormat::rgb565()), 2147352578);
  EXPECT_THROW(PixelBuffer::sizeBytes(Rect(0, 0, 32767, 16385), PixelFormat::rgb888()),
               plat::Exception);
  // An inverted rectangle needs 0 bytes; the plain product would be negative.
  EXPECT_EQ(PixelBuffer::sizeBytes(Rect(10, 0, 5, 100), PixelFormat::rgb888()), 0);

  // A format change that would pass the limit changes nothing either (the
  // block is only claimed, never touched).
  ManagedPixelBuffer pal(PixelFormat::pal8(), Rect(0, 0, 1, 1));
  // At 8 bpp the size is 1073676289 bytes, equal to the claimed capacity, so the capacity
  // assertion holds. At 32 bpp it would be four times that. With one real byte behind it, no pixel
  // of this buffer may be read or written.
  pal.setBuffer(Rect(0, 0, 32767, 32767), (uint8_t*)malloc(1), 32767 * 32767);
  EXPECT_THROW(pal.setPF(PixelFormat::rgb888()), plat::Exception);
  EXPECT_TRUE(pal.getPF().equal(PixelFormat::pal8()));
  EXPECT_EQ(pal.capacity(), 32767 * 32767);
  free(pal.releaseBuffer());
}

TEST(ManagedPixelBuffer, SetBufferAndReleaseBuffer) {
  ManagedPixelBuffer pb(PixelFormat::rgb565(), Rect(1, 1, 5, 5));
  uint8_t* mine = (uint8_t*)calloc(64, 1);
  // 4 * 8 pixels of 2 bytes fill the 64 bytes exactly. The extent passed in replaces the old one,
  // corner included.
  pb.setBuffer(Rect(0, 0, 4, 8), mine, 64);
  EXPECT_EQ(pb.getData(), mine);
  EXPECT_EQ(pb.capacity(), 64);
  EXPECT_EQ(pb.getStride(), 4);
  // Releasing gives the same block back and leaves the buffer empty, so the caller must free it,
  // once.
  uint8_t* back = pb.releaseBuffer();
  EXPECT_EQ(back, mine);
  EXPECT_EQ(pb.getRect(), Rect(0, 0, 0, 0));
  EXPECT_EQ(pb.getData(), nullptr);
  EXPECT_EQ(pb.capacity(), 0);
  free(back);
}

class StripeLoader : public ImageLoader {
public:
  Size size() const override { return Size(3, 2); }
  const PixelFormat& pixelFormat() const override { return PixelFormat::rgb565(); }
  void draw(WritablePixelBuffer& pb, const Point& pos) override {
    int stride;
    // The pointer is already at pos, so the loops count from 0. The stride comes back in pixels,
    // hence the factor 2 for 16-bit pixels below.
    uint8_t* p = pb.getPixelsRW(Rect(pos.x, pos.y, pos.x + 3, pos.y + 2), &stride);
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 3; x++) {
        uint16_t v = (uint16_t)(y * 10 + x);
        memcpy(p + (y * stride + x) * 2, &v, 2);
      }
  }
};

TEST(ManagedPixelBuffer, LoaderConstructor) {
  ManagedPixelBuffer empty;
  EXPECT_EQ(empty.getRect(), Rect(0, 0, 0, 0));
  EXPECT_EQ(empty.getData(), nullptr);
  EXPECT_TRUE(empty.getPF().equal(PixelFormat()));

  StripeLoader loader;
  // Format and size come from the loader, and the drawing is done by the time the constructor
  // returns: pixel (2,1) holds 1 * 10 + 2 = 12.
  ManagedPixelBuffer pb(&loader);
  EXPECT_TRUE(pb.getPF().equal(PixelFormat::rgb565()));
  EXPECT_EQ(pb.getRect(), Rect(0, 0, 3, 2));
  EXPECT_EQ(pb.getPixel(Point(2, 1)), 12u);
}

// Records the region it was asked to prepare.
class PreparingBuffer : public FullFramePixelBuffer {
public:
  // No pixel memory is given, as the test looks at the requested region and not at pixels.
  PreparingBuffer(const Rect& r) : FullFramePixelBuffer(PixelFormat::rgb888(), r, nullptr, nullptr) {}
  void prepareRegion(const Region& r) const override { prepared = r; }
  mutable Region prepared;
};

TEST(PixelBuffer, PrepareAllCoversTheExtentClamped) {
  // The left edge does not fit in 16 bits and is clamped to -32768. This base class accepts such
  // an extent, where ManagedPixelBuffer stops on one.
  PreparingBuffer pb(Rect(-40000, 5, 10, 20));
  pb.prepareAll();
  EXPECT_EQ(pb.prepared.extents(), Rect(-32768, 5, 10, 20));
  EXPECT_FALSE(pb.reservedQuery());
}

class TableMap : public ColourMapRW {
public:
  explicit TableMap(int n) : colours(n) {}
  // An index out of range leaves *c as the caller had it, while setColour throws through at().
  void getColour(int i, Colour* c) const override {
    if (i >= 0 && i < (int)colours.size()) *c = colours[i];
  }
  int size() const override { return (int)colours.size(); }
  void setColour(int i, const Colour& c) override { colours.at(i) = c; }
  std::vector<Colour> colours;
};

TEST(ColourMap, NearestColourAndCopy) {
  TableMap map(4);
  map.setColour(0, Colour{255, 255, 255});
  map.setColour(1, Colour{0, 0, 0});
  map.setColour(2, Colour{0, 0, 0});
  map.setColour(3, Colour{200, 10, 10});
  EXPECT_EQ(map.lookup(Colour{1, 2, 3}), 1);  // black twice: the first wins
  // The squared distance to entry 3 is 400 + 100 + 400 = 900, against 33300 to black.
  EXPECT_EQ(map.lookup(Colour{180, 0, 30}), 3);
  EXPECT_EQ(map.lookup(Colour{250, 250, 240}), 0);
  EXPECT_FALSE(map.isOrthogonal());
  TableMap none(0);
  EXPECT_EQ(none.lookup(Colour{1, 2, 3}), 0);

  TableMap copy(4);
  copy.copyFrom(map);
  EXPECT_EQ(copy.colours[3].r, 200);
  EXPECT_EQ(copy.colours[0].b, 255);

  ManagedPixelBuffer pb(PixelFormat::pal8(), Rect(0, 0, 2, 2), &map);
  EXPECT_EQ(pb.getColourMap(), &map);
  // Window and parent hold a pointer to the same map, not a copy, so the map has to outlive both.
  FullFramePixelBuffer w(pb, Rect(0, 0, 1, 1));
  EXPECT_EQ(w.getColourMap(), &map);
  pb.setColourMap(nullptr);
  EXPECT_EQ(pb.getColourMap(), nullptr);
}

} // namespace
