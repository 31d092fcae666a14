// Fuzzes the bitmap font reader: the first byte picks raw or gzip input.
// A font that loads has every glyph of every page drawn into a small
// buffer at positions that clip on each side; glyph bitmaps must lie within
// the bytes read (the sanitizers catch a read past them), and measuring
// and wrapping must not fail.

#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/fb/PixelFormat.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/ZlibInStream.h"
#include "zudadu/base/zududi/FontZizBm.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

void exercise(const zududi::FontZizBm& font) {
  static fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 16, 16));
  const fb::Point at[] = {{0, 0}, {-5, 9}, {12, -4}, {INT32_MAX - 3, INT32_MIN + 1}};
  std::vector<uint32_t> bases = {0};
  for (int k = 1; k <= font.pageCount(); k++) bases.push_back(font.pageBase(k));
  for (uint32_t base : bases) {
    for (uint32_t c = base; c < base + 128 && c >= base; c++) {
      for (const fb::Point& p : at) font.drawGlyph(pb, c, p, 0xFFFFFF);
      font.glyphAdvance(c);
    }
  }
  font.drawGlyph(pb, 0xFFFFFFFF, fb::Point(1, 1), 1);
  std::vector<plat::String> lines;
  font.wrapText("ab cd\xff\n e\xe2\x80\xa6", 7, lines);
  int w = 5;
  font.elide("abcdef", &w);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  rdr::MemInStream mem(data + 1, (int)(size - 1));
  try {
    std::unique_ptr<zududi::FontZizBm> font;
    if (data[0] & 1) {
      rdr::ZlibInStream zlib(0, true);
      zlib.setUnderlying(&mem);
      font = std::make_unique<zududi::FontZizBm>(zlib);
    } else {
      font = std::make_unique<zududi::FontZizBm>(mem);
    }
    exercise(*font);
  } catch (plat::Exception&) {
  }
  return 0;
}
