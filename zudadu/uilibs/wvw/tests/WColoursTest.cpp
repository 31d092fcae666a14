// The style record: the default light and dark records, style records
// from text styles, inheritance through layouts, and colours to pixels.

#include "zudadu/base/fb/ColorCube.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/wvw/WColours.h"
#include "zudadu/uilibs/wvw/WvwTestSeam.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

using namespace wvwtest;
using plat::Colour;

namespace {

// The generic provider follows "_DarkMode"; installed once per process.
void installGenericProvider() {
  // The initialiser of a function-local static runs on the first call only, so each test that
  // checks system colours can call this itself and pass alone or in any order.
  static bool installed = [] {
    plat::setSysColors(std::make_unique<plat::SysColorsGeneric>());
    return true;
  }();
  (void)installed;
}

// Joins nine colours and the cursor width into one string, so a single comparison covers them and
// a failure prints the whole record. The order of the fields is fixed by the literals in the tests
// below.
std::string palette(const wvw::WColours& c) {
  return str(c.disabledBg) + " " + str(c.background) + " " + str(c.facePressed) + " " +
         str(c.faceShadow) + " " + str(c.bevelLight) + " " + str(c.bevelDark) + " | " +
         str(c.selectedText) + " " + str(c.selectionBg) + " " + str(c.frame) + " " +
         std::to_string(c.cursorWidth);
}

} // namespace

// The provider goes in before defaults() is called here, because a record that is already built
// does not pick up a later change.
TEST(WColours, DefaultRecordLightAndDark) {
  installGenericProvider();
  const wvw::WColours& d = wvw::WColours::defaults();
  EXPECT_EQ(palette(d), "216,216,216 216,216,216 216,216,216 184,184,184 238,238,238 "
                        "165,165,165 | 255,255,255 56,56,200 0,0,0 2");
  // The system colours come from the built-in table for the names it holds.
  EXPECT_EQ(str(d.text), "0,0,0");
  EXPECT_EQ(str(d.disabledText), "128,128,128");
  EXPECT_EQ(str(d.contentBg), "255,255,255");
  ASSERT_TRUE(d.font);
  EXPECT_GT(d.font->getLineHeight(), 0);
  // Built once: the same record, unchanged by a later theme change.
  {
    filetest::ParamScope dark("_DarkMode", "1");
    // The address shows that no second record was made, and the value that the first was not
    // refilled: 238 is the light bevelLight, where a dark build gives 68.
    EXPECT_EQ(&wvw::WColours::defaults(), &d);
    EXPECT_EQ(str(wvw::WColours::defaults().bevelLight), "238,238,238");

    wvw::WColours fresh;
    // Filling a separate record shows the dark colours without touching the shared one. The part
    // after the bar is the same in both themes.
    wvw::buildDefaultColours(fresh);
    EXPECT_EQ(palette(fresh), "48,48,48 48,48,48 85,85,85 102,102,102 68,68,68 "
                              "119,119,119 | 255,255,255 56,56,200 0,0,0 2");
    EXPECT_EQ(str(fresh.text), "255,255,255");
    EXPECT_EQ(str(fresh.contentBg), "0,0,0");
  }
}

TEST(WColours, FromSpecAndClear) {
  installGenericProvider();
  struct Case {
    const char* color;
    const char* background;
    int weight;
    const char* text;
    const char* bg;
  } cases[] = {
      {nullptr, nullptr, 400, "0,0,0", "216,216,216"},      // neither: the defaults
      {"red", "helpBg", 700, "255,0,0", "255,255,211"},     // names from the table
      {"noSuchColour", "#102030", 400, "0,0,0", "16,32,48"}, // unknown name: black
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    plat::Markup::Style style;
    style.color.assign(c.color);
    style.background.assign(c.background);
    style.weight = c.weight;
    wvw::WColours r;
    wvw::WColours::fromSpec(r, style);
    EXPECT_EQ(str(r.text), c.text);
    EXPECT_EQ(str(r.background), c.bg);
    // The style says nothing about bevels, so this field must still hold the light default.
    EXPECT_EQ(str(r.bevelDark), "165,165,165");
    zududi::FontDesc desc;
    // The style sets no size either, so 120 is the size fromSpec uses by itself; only the weight
    // comes from the style.
    desc.size = 120;
    desc.weight = c.weight;
    EXPECT_EQ(r.font, zududi::Font::getFont(desc));
  }
  // A copy is cleared, since defaults() hands out the shared record. It starts with white
  // selectedText and a cursor width of 2, so the zeros below come from clear().
  wvw::WColours r = wvw::WColours::defaults();
  wvw::WColours::clear(r);
  EXPECT_FALSE(r.font);
  EXPECT_EQ(str(r.selectedText), "0,0,0");
  EXPECT_EQ(r.cursorWidth, 0u);
}

TEST(WColours, LayoutRecordReachesDescendantsWithoutTheirOwn) {
  TestHost host;
  wvw::WLayout outer;
  wvw::WLayout inner(&outer);
  Box plain(&inner), own(&inner);
  outer.resize(fb::Size(50, 50));
  inner.resize(fb::Size(40, 40));
  plain.resize(fb::Size(10, 10));
  own.resize(fb::Size(10, 10));
  inner.moveChild(&own, fb::Point(20, 0));
  host.host(&outer);

  wvw::WColours mine = wvw::WColours::defaults(), theirs = wvw::WColours::defaults();
  mine.frame = Colour{1, 2, 3};
  theirs.frame = Colour{4, 5, 6};
  own.setColours(&mine);
  // Neither layout has a record yet, so the lookup ends at the defaults. The checks compare
  // addresses: a widget refers to the caller's record, not to a copy.
  EXPECT_EQ(&plain.colours(), &wvw::WColours::defaults());

  // Drops the damage from hosting and from own.setColours(), so what is recorded next comes from
  // the outer layout alone.
  host.damaged.clear();
  outer.setColours(&theirs);
  EXPECT_EQ(&plain.colours(), &theirs);
  EXPECT_EQ(&inner.colours(), &theirs);
  EXPECT_EQ(&own.colours(), &mine);
  // Every descendant repaints.
  EXPECT_EQ(str(host.damaged), "0,0,50,50");
}

TEST(WColours, ColourToPixel) {
  fb::PixelFormat bigEndian565 = fb::PixelFormat::rgb565(), bigEndian888 = fb::PixelFormat::rgb888();
  // The swap covers the whole pixel: red in 16 bits goes from 0xF800 to 0x00F8, and 0x00123456 in
  // 32 bits becomes 0x56341200.
  bigEndian565.bigEndian = 1;
  bigEndian888.bigEndian = 1;
  struct Case {
    const char* name;
    fb::PixelFormat pf;
    Colour c;
    uint32_t pixel;
  } cases[] = {
      {"rgb888 shifted", fb::PixelFormat::rgb888(), {0x12, 0x34, 0x56}, 0x123456},
      {"bgr888 shifted", fb::PixelFormat::bgr888(), {0x12, 0x34, 0x56}, 0x563412},
      // (c * max + 127) / 255: 200 -> 24 of 31, 100 -> 25 of 63, 56 -> 7 of 31
      {"rgb565 scaled", fb::PixelFormat::rgb565(), {200, 100, 56}, 24u << 11 | 25u << 5 | 7u},
      {"rgb565 white", fb::PixelFormat::rgb565(), {255, 255, 255}, 0xFFFF},
      {"rgb565 big-endian", bigEndian565, {255, 0, 0}, 0x00F8},
      {"rgb888 big-endian", bigEndian888, {0x12, 0x34, 0x56}, 0x56341200},
      {"bgr233 scaled", fb::PixelFormat(), {255, 128, 0}, 0},
  };
  // Fills in the last case from the format's own maxima and shifts; blue is 0 and adds nothing.
  // With a maximum of 7, green 128 gives (896 + 127) / 255 = 4. The index must follow if cases are
  // added before it.
  cases[6].pixel = [] {
    fb::PixelFormat pf;
    return (uint32_t)((255 * pf.redMax + 127) / 255) << pf.redShift |
           (uint32_t)((128 * pf.greenMax + 127) / 255) << pf.greenShift;
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fb::ManagedPixelBuffer pb(c.pf, fb::Rect(0, 0, 1, 1));
    EXPECT_EQ(wvw::colourToPixel(pb, c.c), c.pixel);
  }
  // Colour-mapped: the nearest entry of a 2 x 2 x 2 cube.
  fb::ColorCubeOrth cube(2, 2, 2);
  fb::ManagedPixelBuffer pal(fb::PixelFormat::pal8(), fb::Rect(0, 0, 1, 1), &cube);
  // Red counts 4, green 2 and blue 1 in the index. 250, 10, 200 rounds to 1, 0, 1, which is entry
  // 5; 10, 250, 10 rounds to 0, 1, 0, entry 2.
  EXPECT_EQ(wvw::colourToPixel(pal, Colour{250, 10, 200}), (uint32_t)((1 * 2 + 0) * 2 + 1));
  EXPECT_EQ(wvw::colourToPixel(pal, Colour{10, 250, 10}), 2u);
}
