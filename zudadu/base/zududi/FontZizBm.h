#pragma once
// zududi::FontZizBm: a proportional bitmap font read from the program's
// font file format (big-endian):
//   u32 magic 0x7CCF0C72, u16 ascent, u16 descent, u16 pageCount (< 1024),
//   pageCount x u32 first code point of the extra pages,
//   (pageCount + 1) x 128 glyph records (u32 bitmapOffset, u16 advance,
//   i8 xOffset, i8 yOffset, u8 width, u8 height),
//   then the bitmap area: rows of ceil(width / 8) bytes, MSB first, sized
//   by the largest bitmapOffset + ceil(width / 8) * height (at most 4 MiB).
// Code points below 128 use page 0; others the first extra page whose base
// matches, else glyph 0.

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/zududi/Font.h"

#include <vector>

namespace rdr {
class InStream;
}

namespace zududi {

class FontZizBm : public Font {
public:
  enum : uint32_t { Magic = 0x7CCF0C72, MaxPages = 1024, MaxBitmapBytes = 0x400000 };

  // Reads one font file. Throws plat::Exception "Bad font data" or the
  // stream's own failure.
  explicit FontZizBm(rdr::InStream& in);
  ~FontZizBm() override;

  void drawGlyph(fb::WritablePixelBuffer& pb, uint32_t codePoint, const fb::Point& pos,
                 uint32_t pixel) const override;
  // The glyphs' pixels asked for a few dozen at a time.
  void drawText(fb::WritablePixelBuffer& pb, const char* text, const fb::Point& pos,
                uint32_t pixel, const char* end = nullptr) const override;
  int glyphAdvance(uint32_t codePoint) const override;
  // Each glyph's bitmap.
  void glyphBoxes(const char* text, const fb::Point& pos, std::vector<fb::Rect>& out,
                  const char* end = nullptr) const override;

  int pageCount() const { return (int)pages_.size() - 2; }
  // The first code point of extra page k (1 <= k <= pageCount()).
  uint32_t pageBase(int k) const { return pages_[(size_t)k]; }
  size_t bitmapBytes() const { return bitmap_.size(); }

private:
  struct Glyph {
    uint32_t bitmapOffset;
    uint16_t advance;
    int8_t xOffset, yOffset;
    uint8_t width, height;
  };
  const Glyph& glyph(uint32_t codePoint) const;
  // The glyph's mask at pos; false when it has none or lies beyond the
  // coordinate range.
  bool glyphMask(const Glyph& g, const fb::Point& pos, fb::MaskRect* out) const;

  // 0, the pages' bases, 0xFFFFFFFF.
  std::vector<uint32_t> pages_;
  std::vector<Glyph> glyphs_;
  std::vector<uint8_t> bitmap_;
};

} // namespace zududi
