/*
 * Builds the shared default style record, derives records from markup styles and converts colours
 * to pixel values. The default record sits in a function-level static and is filled by the first
 * call to defaults(), which reads the theme and system colours that one time. fromSpec() starts
 * from a copy of it, so later changes to the default do not reach records already derived.
 */
#include "zudadu/uilibs/wvw/WColours.h"

#include "zudadu/uilibs/wvw/WvwTestSeam.h"

namespace wvw {

namespace {

// Indexed by the value of FixedColour, so the order here must match that enum.
const plat::Colour palette[10] = {
    {255, 255, 255}, {200, 0, 0},     {200, 72, 0},    {56, 56, 200},   {0, 200, 0},
    {0, 0, 0},       {216, 216, 216}, {184, 184, 184}, {238, 238, 238}, {165, 165, 165},
};

struct DefaultRecord {
  WColours record;
  bool built = false;
  bool fontSet = false;
};

DefaultRecord& defaultRecord() {
  static DefaultRecord d;
  return d;
}

plat::Colour systemColour(const char* name) { return plat::getColor(name, plat::Colour{}); }

plat::Colour grey(uint32_t v) { return plat::Colour{v, v, v}; }

// Adding 127 rounds to the nearest step: 128 with a maximum of 31 gives 4095 / 255 = 16. The
// 64-bit product cannot overflow for large maxima.
uint32_t scale(uint32_t c, uint32_t max) { return (uint32_t)(((uint64_t)c * max + 127) / 255); }

} // namespace

const plat::Colour& fixedColour(FixedColour c) { return palette[(int)c]; }

void buildDefaultColours(WColours& r) {
  r.text = systemColour("contentText");
  r.disabledText = systemColour("disabledText");
  r.contentBg = systemColour("contentBg");
  if (plat::isDarkTheme()) {
    r.disabledBg = grey(48);
    r.background = grey(48);
    r.facePressed = grey(85);
    r.faceShadow = grey(102);
    r.bevelLight = grey(68);
    r.bevelDark = grey(119);
  } else {
    r.disabledBg = fixedColour(FixedColour::lightGrey);
    r.background = fixedColour(FixedColour::lightGrey);
    r.facePressed = fixedColour(FixedColour::lightGrey);
    r.faceShadow = fixedColour(FixedColour::midGrey);
    r.bevelLight = fixedColour(FixedColour::paleGrey);
    r.bevelDark = fixedColour(FixedColour::darkGrey);
  }
  r.selectedText = fixedColour(FixedColour::white);
  r.selectionBg = fixedColour(FixedColour::linkBlue);
  r.frame = fixedColour(FixedColour::black);
  r.cursorWidth = 2;
}

WColours& WColours::defaults() {
  DefaultRecord& d = defaultRecord();
  if (!d.built) {
    // A font may have been set before the colours were built; it is kept aside and put back in
    // place of the stock one.
    zududi::FontRef font = d.record.font;
    buildDefaultColours(d.record);
    d.record.font = d.fontSet ? font : zududi::Font::regular(120);
    d.built = true;
  }
  return d.record;
}

void WColours::setDefaultFont(zududi::FontRef font) {
  DefaultRecord& d = defaultRecord();
  // This also works after the build, since it writes into the live record that defaults() returns.
  d.record.font = std::move(font);
  d.fontSet = true;
}

void WColours::clear(WColours& record) { record = WColours(); }

void WColours::fromSpec(WColours& record, const plat::Markup::Style& style) {
  record = defaults();
  zududi::FontDesc desc;
  desc.style = (int)style.flags;
  desc.size = style.size;
  desc.weight = style.weight;
  record.font = zududi::Font::getFont(desc);
  // A colour the style does not name keeps the value copied from the default record.
  if (!style.color.isNull()) record.text = systemColour(style.color.get());
  if (!style.background.isNull()) record.background = systemColour(style.background.get());
}

uint32_t colourToPixel(const fb::PixelBuffer& pb, const plat::Colour& c) {
  const fb::PixelFormat& pf = pb.getPF();
  uint32_t v;
  if (!pf.trueColour) {
    fb::ColourMap* cm = pb.getColourMap();
    if (!cm) return 0;
    fb::Colour m;
    m.r = (int32_t)c.r;
    m.g = (int32_t)c.g;
    m.b = (int32_t)c.b;
    v = (uint32_t)cm->lookup(m);
  } else {
    // With maxima 31, 63, 31 and shifts 11, 5, 0, the colour (200, 72, 0) scales to 24, 18, 0 and
    // packs to 0xC240.
    v = scale(c.r, pf.redMax) << pf.redShift | scale(c.g, pf.greenMax) << pf.greenShift |
        scale(c.b, pf.blueMax) << pf.blueShift;
  }
  // The same 16-bit value becomes 0x40C2 here; other depths than 16 and 32 stay as they are.
  if (pf.bigEndian) {
    if (pf.bpp == 16)
      v = (uint32_t)__builtin_bswap16((uint16_t)v);
    else if (pf.bpp == 32)
      v = __builtin_bswap32(v);
  }
  return v;
}

} // namespace wvw
