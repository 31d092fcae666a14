// Fuzzes the PNG decoder: the input is a PNG file. What decodes is drawn,
// premultiplied, into a buffer of its own format with a border of guard
// pixels that must stay untouched, then scaled by the area-averaging
// scaler to a smaller and a larger size. Failures must be PngExceptions.

#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/zududi/PngFile.h"
#include "zudadu/base/zududi/Scaler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok) {
  if (!ok) abort();
}

// Bigger pictures decode the same way and only cost memory and time.
const int64_t MaxPixels = 1 << 22;

void scale(const fb::PixelBuffer& src, int w, int h) {
  fb::ManagedPixelBuffer out(src.getPF(), fb::Rect(0, 0, w, h));
  zududi::Scaler s;
  s.outputFormat = src.getPF();
  s.coords_.dstSz = fb::Point(w, h);
  s.setSource(&src, false);
  s.getImage(out.getData(), out.getRect());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    zududi::PngFile png(size, data, true, "fuzz");
    fb::Size s = png.size();
    check(s.width > 0 && s.height > 0 && s.width <= zududi::PngFile::MaxSide &&
          s.height <= zududi::PngFile::MaxSide);
    const fb::PixelFormat& pf = png.pixelFormat();
    check(pf.equal(fb::PixelFormat::rgb888Native()) || pf.equal(fb::PixelFormat::argb8888Native()));
    if ((int64_t)(s.width + 2) * (s.height + 2) > MaxPixels) return 0;
    fb::ManagedPixelBuffer pb(pf, fb::Rect(0, 0, s.width + 2, s.height + 2));
    memset(pb.getData(), 0x5a, (size_t)pb.sizeBytes());
    bool drawn = true;
    try {
      png.draw(pb, fb::Point(1, 1));
    } catch (zududi::PngException&) {
      drawn = false;  // the rows decoded so far stay
    }
    for (int x = 0; x < pb.width(); x++) {
      check(pb.getPixel(fb::Point(x, 0)) == 0x5a5a5a5a);
      check(pb.getPixel(fb::Point(x, pb.height() - 1)) == 0x5a5a5a5a);
    }
    for (int y = 0; y < pb.height(); y++) {
      check(pb.getPixel(fb::Point(0, y)) == 0x5a5a5a5a);
      check(pb.getPixel(fb::Point(pb.width() - 1, y)) == 0x5a5a5a5a);
    }
    if (!drawn) return 0;
    // Premultiplied: no colour channel above its alpha.
    if (pf.alphaMax) {
      for (int y = 1; y <= s.height; y++)
        for (int x = 1; x <= s.width; x++) {
          uint32_t v = pb.getPixel(fb::Point(x, y)), a = v >> 24;
          check((v & 255) <= a && (v >> 8 & 255) <= a && (v >> 16 & 255) <= a);
        }
    }
    if ((int64_t)s.width * s.height <= 1 << 16) {
      scale(pb, s.width / 3 + 1, s.height / 2 + 1);
      scale(pb, s.width * 2 + 1, s.height + 3);
    }
  } catch (zududi::PngException&) {
  }
  return 0;
}
