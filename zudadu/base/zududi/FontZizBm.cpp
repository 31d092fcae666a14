/*
 * Reads a bitmap font from a stream into three tables and draws text by turning glyphs into mask
 * rectangles. The constructor fills the tables once and the other methods only read them: glyph
 * finds the record, glyphMask places its bitmap at the pen, and the fb mask functions paint it.
 * drawText and glyphBoxes each advance their own pen, so a change to how one moves must be made in
 * the other.
 */
#include "zudadu/base/zududi/FontZizBm.h"

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/rdr/InStream.h"

#include <algorithm>
#include <climits>

namespace zududi {

namespace {
// The bitmap area is read in chunks, each after a checkpoint, so that a
// rewinding stream (an inflater) never has to hold more than one chunk.
constexpr int ReadChunk = 4096;
} // namespace

FontZizBm::FontZizBm(rdr::InStream& in) {
  in.checkpoint();
  if (in.readU32() != Magic) throw plat::Exception("Bad font data");
  int asc = in.readU16();
  int desc = in.readU16();
  ascent = asc;
  lineHeight = asc + desc;
  uint32_t nPages = in.readU16();
  if (nPages >= MaxPages) throw plat::Exception("Bad font data");
  pages_.reserve(nPages + 2);
  // The leading 0 stands for page 0, so index k means the same page in pages_ and glyphs_; the
  // closing 0xFFFFFFFF stops the search in glyph.
  pages_.push_back(0);
  for (uint32_t i = 0; i < nPages; i++) {
    in.checkpoint();
    pages_.push_back(in.readU32());
  }
  pages_.push_back(0xFFFFFFFF);

  size_t nGlyphs = (size_t)(nPages + 1) * 128;
  glyphs_.resize(nGlyphs);
  uint64_t area = 0;
  for (Glyph& g : glyphs_) {
    in.checkpoint();
    g.bitmapOffset = in.readU32();
    g.advance = in.readU16();
    g.xOffset = in.readS8();
    g.yOffset = in.readS8();
    g.width = in.readU8();
    g.height = in.readU8();
    // A glyph 10 wide and 12 high takes 2 bytes a row, 24 in all. The area covers the largest end,
    // so each glyph's bitmap lies inside bitmap_ and glyphMask can point into it unchecked.
    uint64_t end = (uint64_t)g.bitmapOffset + (uint64_t)((g.width + 7) / 8) * g.height;
    area = std::max(area, end);
  }
  // Tested before the resize, so a wild offset in the file can't ask for a huge allocation.
  if (area > MaxBitmapBytes) throw plat::Exception("Bad font data");

  bitmap_.resize((size_t)area);
  for (size_t done = 0; done < bitmap_.size();) {
    in.checkpoint();
    int n = (int)std::min<size_t>(ReadChunk, bitmap_.size() - done);
    in.readBytes(bitmap_.data() + done, n);
    done += (size_t)n;
  }
  in.checkpoint();
}

FontZizBm::~FontZizBm() = default;

const FontZizBm::Glyph& FontZizBm::glyph(uint32_t c) const {
  if (c < 128) return glyphs_[c];
  // For U+2026 the base is 0x2000 and the low bits are 38; if that base is at k = 2, the record is
  // 2 * 128 + 38 = 294.
  uint32_t base = c & ~127u;
  for (size_t k = 1; pages_[k] != 0xFFFFFFFF; k++)
    if (pages_[k] == base) return glyphs_[k * 128 + (c & 127)];
  return glyphs_[0];
}

bool FontZizBm::glyphMask(const Glyph& g, const fb::Point& pos, fb::MaskRect* out) const {
  // Glyphs without pixels have no mask, but callers still add their advance.
  if (g.width == 0 || g.height == 0) return false;
  int64_t left = (int64_t)pos.x + g.xOffset;
  int64_t top = (int64_t)pos.y + g.yOffset;
  // A glyph reaching beyond the coordinate range cannot meet any buffer.
  if (left < INT32_MIN || top < INT32_MIN || left + g.width > INT32_MAX ||
      top + g.height > INT32_MAX)
    return false;
  out->r = fb::Rect((int32_t)left, (int32_t)top, (int32_t)(left + g.width),
                    (int32_t)(top + g.height));
  out->mask = bitmap_.data() + g.bitmapOffset;
  out->maskStride = 0;
  return true;
}

void FontZizBm::drawGlyph(fb::WritablePixelBuffer& pb, uint32_t c, const fb::Point& pos,
                          uint32_t pixel) const {
  fb::MaskRect m;
  if (glyphMask(glyph(c), pos, &m)) fb::maskRect(pb, m.r, pixel, m.mask);
}

void FontZizBm::drawText(fb::WritablePixelBuffer& pb, const char* text, const fb::Point& pos,
                         uint32_t pixel, const char* end) const {
  if (!text) return;
  constexpr int Batch = 64;
  fb::MaskRect masks[Batch];
  int n = 0;
  fb::Point pen = pos;
  for (const char* p = text;;) {
    uint32_t c;
    // At the end b becomes 0, which sends the loop to nextCodePoint to report the end; control
    // characters and multi-byte sequences go there too.
    unsigned char b = end && p >= end ? 0 : (unsigned char)*p;
    if (b >= 0x20 && b < 0x80) {
      c = b;  // printable ASCII, most text: no decoding
      p++;
    } else if (!nextCodePoint(p, end, c)) {
      break;
    }
    const Glyph& g = c < 128 ? glyphs_[c] : glyph(c);
    // n grows only when a mask was made, so a glyph without one leaves its slot to the next.
    if (glyphMask(g, pen, &masks[n]) && ++n == Batch) {
      fb::maskRects(pb, pixel, masks, n);
      n = 0;
    }
    pen.x = (int32_t)((int64_t)pen.x + g.advance);
  }
  // Paints the last batch, which is seldom full.
  if (n) fb::maskRects(pb, pixel, masks, n);
}

void FontZizBm::glyphBoxes(const char* text, const fb::Point& pos, std::vector<fb::Rect>& out,
                           const char* end) const {
  if (!text) return;
  fb::Point pen = pos;
  uint32_t c;
  for (const char* p = text; nextCodePoint(p, end, c);) {
    const Glyph& g = glyph(c);
    fb::MaskRect m;
    if (glyphMask(g, pen, &m)) out.push_back(m.r);
    pen.x = (int32_t)((int64_t)pen.x + g.advance);
  }
}

int FontZizBm::glyphAdvance(uint32_t c) const { return glyph(c).advance; }

} // namespace zududi
