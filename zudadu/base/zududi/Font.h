#pragma once
// zududi::Font: the abstract font of the graphics layer. A concrete font
// draws and measures one glyph; everything else (measuring, cut points,
// caret positions, eliding with an ellipsis, wrapping and aligned drawing)
// is built on those two here.
//
// Text is UTF-8 given as (start, end); a null end means NUL-terminated.
// Decoding stops at the end or at a NUL; an invalid sequence is one code
// point 0xFFFFFFFF, drawn and measured as glyph 0. A tab is measured and
// drawn as a space, and a carriage return right before a line feed is
// passed over, so CRLF line ends wrap as LF. The y of a text position
// is the top of the line. Alignment factors: 0 left/top, 1 centred, 2
// right/bottom.
//
// Fonts are shared: load, regular, bold and getFont hand out handles to
// fonts kept in a process-wide cache until the process ends. The cache and
// the fonts belong to the UI thread.

#include "zudadu/base/fb/PixelBuffer.h"
#include "zudadu/base/fb/Rect.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zududi {

class Font;
using FontRef = std::shared_ptr<Font>;

// What the widget library asks for: a size (scaled by "ppmm") and a weight
// (550 or more is bold). The style is the widget library's and plays no
// part in the choice.
struct FontDesc {
  int style = 0;
  int size = 0;
  int weight = 0;
};

class Font {
public:
  virtual void drawGlyph(fb::WritablePixelBuffer& pb, uint32_t codePoint, const fb::Point& pos,
                         uint32_t pixel) const = 0;
  // One line, glyph after glyph from pos.
  virtual void drawText(fb::WritablePixelBuffer& pb, const char* text, const fb::Point& pos,
                        uint32_t pixel, const char* end = nullptr) const;
  // Wraps the text to r's width and draws the lines aligned in r; returns
  // the rectangle of the block.
  virtual fb::Rect drawTextBlock(fb::WritablePixelBuffer& pb, const char* text, const fb::Rect& r,
                                 uint32_t pixel, int hAlign, int vAlign) const;
  // One line, elided to r's width, aligned in r.
  virtual void drawTextLine(fb::WritablePixelBuffer& pb, const char* text, const fb::Rect& r,
                            uint32_t pixel, int hAlign, int vAlign,
                            const char* end = nullptr) const;
  virtual int glyphAdvance(uint32_t codePoint) const = 0;
  // The box each glyph of one line drawn at pos may set pixels in, in
  // order (glyphs that set none are left out): by default its advance by
  // the line height.
  virtual void glyphBoxes(const char* text, const fb::Point& pos, std::vector<fb::Rect>& out,
                          const char* end = nullptr) const;
  // The sum of the advances.
  virtual int textWidth(const char* text, const char* end = nullptr) const;
  // The end of the longest prefix no wider than maxWidth.
  virtual const char* fitText(const char* text, int maxWidth, const char* end = nullptr) const;
  // The caret position nearest to x.
  virtual const char* charAtX(int x, const char* text, const char* end = nullptr) const;
  virtual ~Font();

  // Appends the lines (each with its trailing blanks) to lines; returns
  // the widest line's width. maxWidth below 1: wrap only at newlines. A
  // null text gives no lines.
  int wrapText(const char* text, int maxWidth, std::vector<plat::String>& lines) const;
  // Null when the text fits in *width (which becomes the text's width);
  // otherwise the text cut to fit with U+2026 after it, *width its width.
  plat::String elide(const char* text, int* width, const char* end = nullptr) const;

  int getLineHeight() const { return lineHeight; }
  int getAscent() const { return ascent; }

  // The cached font of that name, loaded from the resource "<name>.gz" on
  // first use. Throws plat::Exception "Failed to read font %s: %s".
  static FontRef load(const char* name);
  // By size scaled by "ppmm": regular helv15 / helv16 / helv21, bold
  // helvB15 / helvB16 / helvB21, falling back to smaller fonts when one
  // fails.
  static FontRef regular(int size);
  static FontRef bold(int size);
  static FontRef getFont(const FontDesc& desc);

protected:
  Font() = default;

  // The next code point of [p, end) as text is measured and drawn (tabs
  // as spaces, CR before LF passed over, invalid sequences 0xFFFFFFFF);
  // false at the end of the text.
  static bool nextCodePoint(const char*& p, const char* end, uint32_t& c);

  int lineHeight = 0;
  int ascent = 0;
};

} // namespace zududi
