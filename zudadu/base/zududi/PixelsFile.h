#pragma once
// A picture stored as its pixels, ready to copy: what the build makes of a
// named image at an exact size (see NamedImage.h), so that the program
// draws it at start without decoding. The bytes: "ZZPX", then width,
// height and an alpha flag as 32-bit numbers, then the rows, top first,
// each pixel a 32-bit number of PixelFormat::argb8888Native (alpha flag 1,
// colours already multiplied by alpha) or rgb888Native (flag 0). Numbers
// are in the byte order of the machine that made the file, which is the
// one that runs it: data of another order fails the size check.

#include "zudadu/base/fb/ImageLoader.h"
#include "zudadu/base/plat/Exception.h"

#include <cstddef>
#include <cstdint>

namespace zududi {

class PixelsFile : public fb::ImageLoader {
public:
  enum { MaxSide = 16384 };
  static const char Magic[4];
  enum { HeaderBytes = 16 };

  // data stays valid and unchanged while the object lives; name (may be
  // null) names the image in messages. Throws plat::Exception "Bad pixel
  // data: <name>" unless the bytes are such a file, whole.
  PixelsFile(size_t length, const uint8_t* data, const char* name);
  ~PixelsFile() override;

  fb::Size size() const override;
  const fb::PixelFormat& pixelFormat() const override;
  // The buffer's format must equal pixelFormat() (fatal assertion).
  void draw(fb::WritablePixelBuffer& pb, const fb::Point& pos) override;

private:
  const uint8_t* pixels_;  // not owned
  uint32_t width_, height_;
  fb::PixelFormat pf_;
};

} // namespace zududi
