#pragma once
// wvw::WColours: the style record every widget draws with - a font, the
// named colours and the text cursor's width. A widget uses its own record,
// else the nearest enclosing layout's, else the process-wide default built
// here from the desktop's system colours and a light or dark palette.
// Records are plain values shared by pointer: widgets never own them, and
// whoever sets one keeps it alive as long as the widgets that use it.
// Main thread only.

#include "zudadu/base/fb/PixelBuffer.h"
#include "zudadu/base/plat/Colours.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/zududi/Font.h"

#include <cstdint>

namespace wvw {

// The library's fixed colours, drawn by value where a widget's look does
// not follow the palette (hovered links, scroll bars, sliders, tabs).
enum class FixedColour : int {
  white = 0,
  linkRed = 1,
  orange = 2,
  linkBlue = 3,
  green = 4,
  black = 5,
  lightGrey = 6,
  midGrey = 7,
  paleGrey = 8,
  darkGrey = 9,
};
const plat::Colour& fixedColour(FixedColour c);

struct WColours {
  zududi::FontRef font;
  plat::Colour text;          // text of enabled widgets
  plat::Colour disabledText;  // text of disabled widgets
  plat::Colour contentBg;     // edit fields, check squares, tables, slider tracks
  plat::Colour disabledBg;    // the same areas when disabled
  plat::Colour background;    // canvases, opaque labels, menus, tab sheets
  plat::Colour facePressed;   // bottom of a pressed button's face
  plat::Colour faceShadow;    // bottom of a button's face, top of a pressed one
  plat::Colour bevelLight;    // light bevel edge, top of a face, disabled face
  plat::Colour bevelDark;     // dark bevel edge, slider and menu lines
  plat::Colour selectedText;
  plat::Colour selectionBg;
  plat::Colour frame;  // outlines, check marks
  uint32_t cursorWidth = 0;

  // The default record: built on first use (dark palette when the desktop
  // is dark then), unchanged afterwards for the life of the process.
  static WColours& defaults();
  // Replaces the default record's font; set before the first build, the
  // build keeps it.
  static void setDefaultFont(zududi::FontRef font);
  // Every field zero: no font, black colours, cursor width 0.
  static void clear(WColours& record);
  // record := the default record with the style's font, and its text and
  // background colours when the style names them (black for unknown names).
  static void fromSpec(WColours& record, const plat::Markup::Style& style);
};

// The pixel value of a colour in the buffer's format: channels scaled to
// the format's maxima ((c * max + 127) / 255, exact for 8-bit channels),
// the nearest colour-map entry for a colour-map format (0 without a map),
// 16- and 32-bit values byte-swapped for a big-endian format.
uint32_t colourToPixel(const fb::PixelBuffer& pb, const plat::Colour& c);

} // namespace wvw
