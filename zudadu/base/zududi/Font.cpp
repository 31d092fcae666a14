/*
 * Lays out and draws UTF-8 text on top of two operations a concrete font supplies, drawGlyph and
 * glyphAdvance. The loops here take their code points from the one nextCodePoint, so widths, cut
 * points and pixels agree on tabs, CRLF and invalid bytes. drawTextBlock runs wrapText and then
 * drawText for each line; drawTextLine runs elide, which relies on textWidth and fitText. The rest
 * chooses a font name by scaled size and loads it through a process-wide map that takes no lock.
 */
#include "zudadu/base/zududi/Font.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/ZlibInStream.h"
#include "zudadu/base/zududi/FontZizBm.h"

#include <algorithm>
#include <climits>
#include <map>
#include <string>

namespace zududi {

namespace {

// The module's message catalogue (resources/catalogues/zududi.msgs).
const bool messagesRegistered = loc::registerMessages("zududi");

constexpr uint32_t Ellipsis = 0x2026;

// The next code point of [p, end) (end null: up to the NUL) as text is
// measured and drawn; false at the end of the text. Invalid sequences give
// 0xFFFFFFFF. A tab is laid out as a space, and a carriage return right
// before a line feed is passed over (the line feed is what ends the line).
bool nextCodePoint(const char*& p, const char* end, uint32_t& c) {
  // The end is tested before *p is read, since a bounded text need not have a NUL after it.
  if (end && p >= end) return false;
  unsigned char lead = (unsigned char)*p;
  if (lead == 0) return false;
  p++;
  if (lead == '\r' && (!end || p < end) && *p == '\n') lead = (unsigned char)*p++;
  if (lead < 0x80) {
    c = lead == '\t' ? ' ' : lead;
    return true;
  }
  // p has already passed the lead byte, so the + 1 counts it back into the length; -1 stands for
  // NUL-terminated text.
  c = plat::utf8Decode(lead, &p, end ? (int)(end - p + 1) : -1);
  return true;
}

bool isBlank(uint32_t c) { return c == ' ' || c == '\t' || c == '\r'; }

std::map<std::string, FontRef>& fontCache() {
  static std::map<std::string, FontRef> cache;
  return cache;
}

// Tries the names in order; the last failure reaches the caller.
FontRef loadFirst(std::initializer_list<const char*> names) {
  // The last name is loaded outside the try, so its exception is the one that gets out.
  const char* const* last = names.end() - 1;
  for (const char* const* n = names.begin(); n != last; ++n) {
    try {
      return Font::load(*n);
    } catch (plat::Exception&) {
    }
  }
  return Font::load(*last);
}

int scaledSize(int size) {
  int64_t d = plat::displayPpmm();
  int64_t s = (int64_t)size * d;
  return (int)std::clamp<int64_t>(s, INT_MIN, INT_MAX);
}

// r's width, held within the int range.
int widthOf(const fb::Rect& r) {
  return (int)std::clamp<int64_t>((int64_t)r.x2 - r.x1, INT_MIN, INT_MAX);
}

} // namespace

Font::~Font() = default;

bool Font::nextCodePoint(const char*& p, const char* end, uint32_t& c) {
  return ::zududi::nextCodePoint(p, end, c);
}

void Font::drawText(fb::WritablePixelBuffer& pb, const char* text, const fb::Point& pos,
                    uint32_t pixel, const char* end) const {
  if (!text) return;
  fb::Point pen = pos;
  uint32_t c;
  for (const char* p = text; nextCodePoint(p, end, c);) {
    drawGlyph(pb, c, pen, pixel);
    pen.x = (int32_t)((int64_t)pen.x + glyphAdvance(c));
  }
}

int Font::textWidth(const char* text, const char* end) const {
  if (!text) return 0;
  int64_t w = 0;
  uint32_t c;
  for (const char* p = text; nextCodePoint(p, end, c);) w += glyphAdvance(c);
  return (int)std::min<int64_t>(w, INT_MAX);
}

void Font::glyphBoxes(const char* text, const fb::Point& pos, std::vector<fb::Rect>& out,
                      const char* end) const {
  if (!text) return;
  int64_t x = pos.x;
  uint32_t c;
  for (const char* p = text; nextCodePoint(p, end, c);) {
    int64_t next = x + glyphAdvance(c);
    // Boxes of zero width, or ending beyond the 32-bit range, are left out, but x still moves on.
    if (next > x && next <= INT32_MAX)
      out.push_back(fb::Rect((int)x, pos.y, (int)next, pos.y + lineHeight));
    x = next;
  }
}

const char* Font::fitText(const char* text, int maxWidth, const char* end) const {
  if (!text) return text;
  int64_t m = maxWidth;
  uint32_t c;
  const char* p = text;
  // start is kept from before each decode, so the cut falls between code points and never inside a
  // sequence or a CRLF pair. With advances of 6 and maxWidth 15, m goes 9, 3, -3 and the result is
  // the start of the third glyph.
  for (const char* start = p; nextCodePoint(p, end, c); start = p) {
    m -= glyphAdvance(c);
    if (m < 0) return start;
  }
  return p;
}

const char* Font::charAtX(int x, const char* text, const char* end) const {
  if (!text) return text;
  int64_t rest = x;
  uint32_t c;
  const char* p = text;
  for (const char* start = p; nextCodePoint(p, end, c); start = p) {
    int a = glyphAdvance(c);
    // x lies within this glyph, so the nearer side wins: with an advance of 7, a rest of 3 gives
    // the position before it and 4 the one after. A negative x ends here on the first glyph and
    // gives the start of the text.
    if (a > rest) return rest > a / 2 ? p : start;
    rest -= a;
  }
  return p;
}

// Greedy wrapping in one pass: a line grows until the next glyph would pass the limit, then is cut
// at the last remembered break. With advances of 5 and maxWidth 20, "ab cd" breaks when d would
// make 25: "ab " is emitted with width 15, "cd" follows with 10, and 15 is returned. A newline
// belongs to neither line, and an empty text or one ending in a newline still gives a final empty
// line.
int Font::wrapText(const char* text, int maxWidth, std::vector<plat::String>& lines) const {
  if (!text) return 0;
  const int64_t limit = maxWidth < 1 ? INT64_MAX : maxWidth;
  int64_t widest = 0;
  const char* lineStart = text;
  int64_t lineWidth = 0;
  const char* brk = nullptr;  // the line's break opportunity
  int64_t brkWidth = 0;
  bool prevBlank = false;

  auto emit = [&](const char* from, const char* to, int64_t width) {
    lines.emplace_back(from, (int)(to - from));
    widest = std::max(widest, width);
  };
  auto cutAtBreak = [&] {
    emit(lineStart, brk, brkWidth);
    lineStart = brk;
    // What was measured after the break moves to the new line, so nothing is measured twice.
    lineWidth -= brkWidth;
    brk = nullptr;
  };

  const char* p = text;
  uint32_t c;
  for (const char* start = p; nextCodePoint(p, nullptr, c); start = p) {
    if (c == '\n') {
      if (lineWidth > limit && brk) cutAtBreak();
      emit(lineStart, start, lineWidth);
      lineStart = p;
      lineWidth = 0;
      brk = nullptr;
      prevBlank = false;
      continue;
    }
    bool blank = isBlank(c);
    // A break lies where a word starts after blanks, so brkWidth includes those blanks.
    if (!blank && prevBlank && start != lineStart) {
      brk = start;
      brkWidth = lineWidth;
    }
    prevBlank = blank;
    int64_t a = glyphAdvance(c);
    // Blanks count towards the limit too, so a blank that doesn't fit moves the word before it to
    // the next line. Without a break, as in one long word, the line runs past the limit.
    if (lineWidth + a > limit && brk) cutAtBreak();
    lineWidth += a;
  }
  emit(lineStart, p, lineWidth);
  return (int)std::min<int64_t>(widest, INT_MAX);
}

plat::String Font::elide(const char* text, int* width, const char* end) const {
  int tw = textWidth(text, end);
  if (tw <= *width) {
    *width = tw;
    return plat::String();
  }
  // Room is set aside for the ellipsis first: a width of 50 with an ellipsis of 12 leaves 38,
  // which holds five glyphs of 7, and *width becomes 47. When room is negative, fitText keeps
  // nothing and the ellipsis alone may be wider than asked.
  int64_t room = (int64_t)*width - glyphAdvance(Ellipsis);
  const char* cut = fitText(text, (int)std::max<int64_t>(room, INT_MIN), end);
  plat::DString out;
  out.append(text, (int)(cut - text));
  out.appendChars(Ellipsis);
  *width = textWidth(out.c_str());
  return out.toString();
}

fb::Rect Font::drawTextBlock(fb::WritablePixelBuffer& pb, const char* text, const fb::Rect& r,
                             uint32_t pixel, int hAlign, int vAlign) const {
  std::vector<plat::String> lines;
  // A rectangle without positive width makes wrapText break only at newlines.
  int64_t w = wrapText(text, widthOf(r), lines);
  int64_t h = (int64_t)lineHeight * (int64_t)lines.size();
  // The spare space times the factor, halved: 40 spare pixels shift the block by 0, 20 or 40. A
  // block larger than r has negative spare space, so centring or right alignment starts it left of
  // r.
  int64_t x0 = r.x1 + (((int64_t)r.x2 - r.x1 - w) * hAlign) / 2;
  int64_t y0 = r.y1 + (((int64_t)r.y2 - r.y1 - h) * vAlign) / 2;
  int64_t y = y0;
  for (const plat::String& line : lines) {
    // Each line is aligned again within the block, whose width is that of the widest line.
    int64_t x = x0 + ((w - textWidth(line.c_str())) * hAlign) / 2;
    if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX)
      drawText(pb, line.c_str(), fb::Point((int32_t)x, (int32_t)y), pixel);
    y += lineHeight;
  }
  auto clamp32 = [](int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); };
  return fb::Rect(clamp32(x0), clamp32(y0), clamp32(x0 + w), clamp32(y0 + h));
}

void Font::drawTextLine(fb::WritablePixelBuffer& pb, const char* text, const fb::Rect& r,
                        uint32_t pixel, int hAlign, int vAlign, const char* end) const {
  if (!text) return;
  int w = widthOf(r);
  // w goes in as the room available and comes back as the width to be drawn, which the alignment
  // below needs.
  plat::String elided = elide(text, &w, end);
  int64_t x = r.x1 + (((int64_t)r.x2 - r.x1 - w) * hAlign) / 2;
  int64_t y = r.y1 + (((int64_t)r.y2 - r.y1 - lineHeight) * vAlign) / 2;
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
  fb::Point pos((int32_t)x, (int32_t)y);
  if (elided.get())
    drawText(pb, elided.c_str(), pos, pixel);
  else
    drawText(pb, text, pos, pixel, end);
}

// Only a successful load enters the cache, so a failed name is tried again on the next call.
FontRef Font::load(const char* name) {
  (void)messagesRegistered;
  auto& cache = fontCache();
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  try {
    plat::DString resName("%s.gz", name);
    plat::Resource res = plat::getResource(resName.c_str());
    if (!res.data) throw plat::Exception("resource not found");
    rdr::MemInStream mem(res.data, (int)res.size);
    rdr::ZlibInStream zlib(0, true);
    zlib.setUnderlying(&mem);
    // The constructor copies all it needs into the font's own vectors, so the streams may end with
    // this block.
    FontRef font = std::make_shared<FontZizBm>(zlib);
    cache.emplace(name, font);
    return font;
  } catch (plat::Exception& e) {
    throw plat::ExceptionFmt("Failed to read font %s: %s", name, e.what());
  }
}

// The limits apply to size times density: at density 4, size 120 gives 480 and helv15, 121 gives
// 484 and helv16, and 240 gives 960 and helv21.
FontRef Font::regular(int size) {
  int s = scaledSize(size);
  if (s > 959) return loadFirst({"helv21", "helv16", "helv15"});
  if (s >= 484) return loadFirst({"helv16", "helv15"});
  return loadFirst({"helv15"});
}

// Same limits as regular, whose smallest font is the last resort here: text then loses its weight
// but still shows.
FontRef Font::bold(int size) {
  int s = scaledSize(size);
  if (s > 959) return loadFirst({"helvB21", "helvB16", "helvB15", "helv15"});
  if (s >= 484) return loadFirst({"helvB16", "helvB15", "helv15"});
  return loadFirst({"helvB15", "helv15"});
}

FontRef Font::getFont(const FontDesc& desc) {
  return desc.weight >= 550 ? bold(desc.size) : regular(desc.size);
}

} // namespace zududi
