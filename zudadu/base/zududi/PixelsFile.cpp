/*
 * Checks a block of stored pixels once, at construction, and afterwards copies its rows into a
 * buffer of the same format. Only a pointer into the caller's bytes is kept, so drawing allocates
 * nothing here and can be repeated.
 */
#include "zudadu/base/zududi/PixelsFile.h"

#include "zudadu/base/fb/PixelBuffer.h"

#include <cstring>

namespace zududi {

const char PixelsFile::Magic[4] = {'Z', 'Z', 'P', 'X'};

namespace {

// Copies through memcpy because the data need not be aligned for a 32-bit read.
uint32_t word(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

} // namespace

PixelsFile::PixelsFile(size_t length, const uint8_t* data, const char* name)
    : pixels_(nullptr), width_(0), height_(0) {
  bool good = data && length >= HeaderBytes && memcmp(data, Magic, sizeof Magic) == 0;
  if (good) {
    width_ = word(data + 4);
    height_ = word(data + 8);
    uint32_t alpha = word(data + 12);
    // The side limits are tested first and keep the product at or below 2^30. A 2x3 picture needs
    // exactly 16 + 24 = 40 bytes; longer data is refused as well as shorter.
    good = width_ >= 1 && width_ <= MaxSide && height_ >= 1 && height_ <= MaxSide &&
           alpha <= 1 && length - HeaderBytes == (size_t)width_ * height_ * 4;
    pf_ = alpha ? fb::PixelFormat::argb8888Native() : fb::PixelFormat::rgb888Native();
  }
  if (!good) throw plat::ExceptionFmt("Bad pixel data: %s", name ? name : "<unknown>");
  pixels_ = data + HeaderBytes;
}

PixelsFile::~PixelsFile() = default;

fb::Size PixelsFile::size() const { return fb::Size((int32_t)width_, (int32_t)height_); }

const fb::PixelFormat& PixelsFile::pixelFormat() const { return pf_; }

void PixelsFile::draw(fb::WritablePixelBuffer& pb, const fb::Point& pos) {
  PLAT_ASSERT_TEXT(pb.getPF().equal(pf_), "pb->getPf().equal(pf)");
  fb::Rect r(pos.x, pos.y, pos.x + (int32_t)width_, pos.y + (int32_t)height_);
  int stride = 0;
  uint8_t* dst = pb.getPixelsRW(r, &stride);
  size_t rowBytes = (size_t)width_ * 4;
  // Copied row by row, since the buffer's stride, counted in pixels, may exceed the picture's
  // width.
  for (uint32_t y = 0; y < height_; y++)
    memcpy(dst + (size_t)y * stride * 4, pixels_ + (size_t)y * rowBytes, rowBytes);
}

} // namespace zududi
