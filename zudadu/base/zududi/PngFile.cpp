#include "zudadu/base/zududi/PngFile.h"

#include "zudadu/base/fb/Compose.h"
#include "zudadu/base/fb/PixelBuffer.h"
#include "zudadu/base/plat/strUtil.h"

#include <png.h>

#include <cstdarg>
#include <cstring>
#include <memory>

namespace zududi {

PngException::PngException(const char* fmt, ...) {
  setTypeName("PngException");
  va_list ap;
  va_start(ap, fmt);
  plat::strCatVPrintf(message, sizeof(message), fmt, ap);
  va_end(ap);
}

struct PngFile::Png {
  png_structp pp = nullptr;
  png_infop ip = nullptr;
  ~Png() {
    if (pp) png_destroy_read_struct(&pp, ip ? &ip : nullptr, nullptr);
  }
};

// libpng reports errors through fail, which jumps back to the setjmp of
// readHeader or readRows. Those two frames hold no object with a
// destructor, so the jump skips nothing; the exception is thrown only
// after they have returned.

void PngFile::readData(png_struct_def* png, uint8_t* out, size_t n) {
  PngFile* self = (PngFile*)png_get_io_ptr(png);
  if (n > self->length_ - self->pos_) png_error(png, "Bad PNG data");
  memcpy(out, self->data_ + self->pos_, n);
  self->pos_ += n;
}

void PngFile::fail(png_struct_def* png, const char* message) {
  PngFile* self = (PngFile*)png_get_error_ptr(png);
  self->message_[0] = 0;
  plat::strCatBounded(self->message_, sizeof(self->message_), message ? message : "");
  longjmp(self->jump_, 1);
}

void PngFile::throwError() const {
  // Formatted from the object's own copies, before anything is released.
  throw PngException("%s: %s", message_, name_.c_str());
}

PngFile::PngFile(size_t length, const uint8_t* data, bool premultiply, const char* name)
    : length_(length), data_(data), pos_(0), width_(0), height_(0), passes_(1),
      name_(name ? name : "<unknown>"), premultiply_(premultiply), png_(new Png) {
  message_[0] = 0;
  createStructs();
  PLAT_ASSERT_TEXT(png_->pp, "pp");
  PLAT_ASSERT_TEXT(png_->ip, "ip");

  int colourType = -1, bitDepth = 0;
  size_t rowBytes = 0;
  if (!readHeader(&colourType, &bitDepth, &rowBytes))
    throwError();  // png_ is released as the exception leaves
  if (colourType == PNG_COLOR_TYPE_RGB) {
    pf_ = fb::PixelFormat::rgb888Native();
  } else if (colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
    pf_ = fb::PixelFormat::argb8888Native();
  } else {
    throw PngException("PNG color type %d not supported: %s", colourType, name_.c_str());
  }
  // Every row must come out as exactly four bytes a pixel: png_read_row
  // writes rowBytes into the target.
  if (bitDepth != 8 || rowBytes != (size_t)width_ * 4)
    throw PngException("PNG bit depth %d not supported: %s", bitDepth, name_.c_str());
}

void PngFile::createStructs() {
  // libpng may report a failure to allocate through the error function
  // while it creates its structures; the structure is then null.
  if (setjmp(jump_)) return;
  png_->pp = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, (png_error_ptr)fail, nullptr);
  if (png_->pp) png_->ip = png_create_info_struct(png_->pp);
}

bool PngFile::readHeader(int* colourType, int* bitDepth, size_t* rowBytes) {
  png_structp pp = png_->pp;
  png_infop ip = png_->ip;
  if (setjmp(jump_)) return false;
  // libpng's own bound is a million pixels a side.
  png_set_user_limits(pp, MaxSide, MaxSide);
  png_set_read_fn(pp, this, (png_rw_ptr)readData);
  png_read_info(pp, ip);
  png_set_bgr(pp);
  png_set_expand(pp);
  png_set_strip_16(pp);
  png_set_gray_to_rgb(pp);
  png_set_filler(pp, 0, PNG_FILLER_AFTER);
  passes_ = png_set_interlace_handling(pp);
  png_read_update_info(pp, ip);
  width_ = png_get_image_width(pp, ip);
  height_ = png_get_image_height(pp, ip);
  *colourType = png_get_color_type(pp, ip);
  *bitDepth = png_get_bit_depth(pp, ip);
  *rowBytes = png_get_rowbytes(pp, ip);
  return true;
}

PngFile::~PngFile() = default;

fb::Size PngFile::size() const { return fb::Size((int32_t)width_, (int32_t)height_); }

const fb::PixelFormat& PngFile::pixelFormat() const { return pf_; }

bool PngFile::readRows(uint8_t* dst, ptrdiff_t rowStep) {
  png_structp pp = png_->pp;
  if (setjmp(jump_)) return false;
  // Interlaced images: every pass walks all rows; libpng fills in the
  // pixels of that pass and leaves the others.
  for (int pass = 0; pass < passes_; pass++) {
    uint8_t* row = dst;
    for (uint32_t y = 0; y < height_; y++) {
      png_read_row(pp, row, nullptr);
      row += rowStep;
    }
  }
  return true;
}

void PngFile::draw(fb::WritablePixelBuffer& pb, const fb::Point& pos) {
  PLAT_ASSERT_TEXT(pb.getPF().equal(pf_), "pb->getPf().equal(pf)");
  fb::Rect r(pos.x, pos.y, pos.x + (int32_t)width_, pos.y + (int32_t)height_);
  int stride = 0;
  uint8_t* dst = pb.getPixelsRW(r, &stride);
  if (!readRows(dst, (ptrdiff_t)stride * 4)) throwError();
  if (premultiply_ && pf_.alphaMax) fb::copyRect(pb, pos, pb, r, fb::composePremultiply);
}

} // namespace zududi
