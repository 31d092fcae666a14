#pragma once
// zududi::PngFile: one PNG image lying in memory (an embedded resource),
// decoded through libpng into one of two 32-bit formats: rgb888Native
// (blue, green, red, then a zero byte) or argb8888Native (blue, green, red,
// alpha). Palette, grey, grey-with-alpha and true-colour images of any bit
// depth, interlaced or not, all come out in that form: 16-bit channels keep
// their high byte, palettes and grey expand, a transparency chunk gives
// alpha.
//
// The header is read at construction; draw decodes the rows once, straight
// into the target buffer, so a PngFile is drawn only once. Images wider or
// taller than MaxSide pixels are refused.

#include "zudadu/base/fb/ImageLoader.h"
#include "zudadu/base/fb/PixelFormat.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/String.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <memory>

struct png_struct_def;

namespace zududi {

class PngException : public plat::Exception {
public:
  explicit PngException(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

class PngFile : public fb::ImageLoader {
public:
  enum { MaxSide = 16384 };

  // data stays valid and unchanged while the object lives. Colour channels
  // are multiplied by alpha in draw when premultiply is set. name (may be
  // null: "<unknown>") names the image in messages. Throws PngException
  // ("Bad PNG data: <name>" for data that ends too early, libpng's message
  // and the name for anything libpng refuses).
  PngFile(size_t length, const uint8_t* data, bool premultiply, const char* name);
  ~PngFile() override;
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;

  fb::Size size() const override;
  const fb::PixelFormat& pixelFormat() const override;
  // Writes the image with its top-left corner at pos; the buffer's format
  // must equal pixelFormat() (fatal assertion otherwise). Throws
  // PngException on damaged image data, leaving the rows decoded so far.
  void draw(fb::WritablePixelBuffer& pb, const fb::Point& pos) override;

private:
  struct Png;
  static void readData(png_struct_def* png, uint8_t* out, size_t n);
  [[noreturn]] static void fail(png_struct_def* png, const char* message);
  void createStructs();
  bool readHeader(int* colourType, int* bitDepth, size_t* rowBytes);
  bool readRows(uint8_t* dst, ptrdiff_t rowStep);
  [[noreturn]] void throwError() const;

  size_t length_;
  const uint8_t* data_;  // not owned
  size_t pos_;
  fb::PixelFormat pf_;
  uint32_t width_, height_;
  int passes_;
  jmp_buf jump_;
  char message_[200];    // libpng's last error
  plat::String name_;
  bool premultiply_;
  std::unique_ptr<Png> png_;  // libpng's read and info structures
};

} // namespace zududi
