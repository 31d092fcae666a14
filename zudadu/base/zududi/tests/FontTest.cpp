#include "zudadu/base/zududi/Font.h"
#include "zudadu/base/zududi/FontZizBm.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/zududi/tests/FontTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zududi {
namespace {

using test::Canvas;
using test::capHeight;
using test::fixture;
using test::registerFixture;

std::string loadError(const char* name) {
  try {
    Font::load(name);
  } catch (plat::Exception& e) {
    return e.what();
  }
  return "loaded";
}

TEST(FontZizBm, BuiltInFontsLoadWithTheirMetrics) {
  struct {
    const char* name;
    int lineHeight;
  } fonts[] = {{"helv15", 14},  {"helv16", 16},  {"helv21", 21},
               {"helvB15", 14}, {"helvB16", 16}, {"helvB21", 21}};
  for (auto& f : fonts) {
    SCOPED_TRACE(f.name);
    FontRef font = Font::load(f.name);
    ASSERT_TRUE(font);
    EXPECT_EQ(f.lineHeight, font->getLineHeight());
    auto* bm = dynamic_cast<FontZizBm*>(font.get());
    ASSERT_TRUE(bm);
    EXPECT_EQ(13, bm->pageCount());
    // The ellipsis, the euro sign, the trade mark sign and e-acute have glyphs
    // of their own.
    for (uint32_t c : {0x2026u, 0x20ACu, 0x2122u, 0xE9u}) {
      EXPECT_GT(font->glyphAdvance(c), 0) << std::hex << c;
      Canvas a(40, 30), b(40, 30);
      font->drawGlyph(a.pb, c, fb::Point(5, 2), 1);
      font->drawGlyph(b.pb, 0x10FFFF, fb::Point(5, 2), 1);
      EXPECT_GT(a.inked(), 0);
      EXPECT_NE(a.picture(), b.picture()) << std::hex << c;
    }
  }
  // A code point without a glyph in a page that exists draws the default
  // glyph, as one in a page that does not exist does.
  FontRef f = Font::load("helv15");
  EXPECT_EQ(f->glyphAdvance(0), f->glyphAdvance(0x3A9));
  EXPECT_EQ(f->glyphAdvance(0), f->glyphAdvance(0x416));
  EXPECT_NE(nullptr, plat::getResource("fonts-copyright.txt").data);
}

TEST(FontZizBm, GlyphLookupAndDrawing) {
  registerFixture("mono.gz");
  registerFixture("duppage.gz");
  registerFixture("latin.gz");
  FontRef mono = Font::load("mono");
  EXPECT_EQ(10, mono->getLineHeight());
  EXPECT_EQ(8, mono->getAscent());
  EXPECT_EQ(10, mono->glyphAdvance('x'));
  EXPECT_EQ(10, mono->glyphAdvance(0x2026));
  EXPECT_EQ(6, mono->glyphAdvance(0x100));         // no such page: glyph 0
  EXPECT_EQ(6, mono->glyphAdvance(0xFFFFFFFF));    // invalid UTF-8
  EXPECT_EQ(4, mono->glyphAdvance('A'));

  // The first listing of a page is used.
  EXPECT_EQ(7, Font::load("duppage")->glyphAdvance(0x100));

  // Without extra pages, U+0100 is glyph 0.
  FontRef latin = Font::load("latin");
  EXPECT_EQ(0, dynamic_cast<FontZizBm&>(*latin).pageCount());
  EXPECT_EQ(latin->glyphAdvance(0), latin->glyphAdvance(0x100));
  EXPECT_EQ(latin->glyphAdvance(0), latin->glyphAdvance(0xE9));
  Canvas g0(30, 20), g100(30, 20);
  latin->drawGlyph(g0.pb, 0, fb::Point(3, 2), 1);
  latin->drawGlyph(g100.pb, 0x100, fb::Point(3, 2), 1);
  EXPECT_EQ(g0.picture(), g100.picture());

  // An empty glyph draws nothing; 'B' starts 3 rows above the line's top
  // and is clipped by the buffer; others fill their 8x10 box.
  Canvas c(12, 12);
  mono->drawGlyph(c.pb, 'A', fb::Point(0, 0), 1);
  EXPECT_EQ(0, c.inked());
  mono->drawGlyph(c.pb, 'B', fb::Point(2, 0), 1);
  EXPECT_EQ(8 * 7, c.inked());
  EXPECT_EQ(1u, c.at(2, 0));
  EXPECT_EQ(1u, c.at(9, 6));
  EXPECT_EQ(0u, c.at(9, 7));
  Canvas d(30, 12);
  mono->drawText(d.pb, "xAx", fb::Point(-4, 1), 7);
  // x at -4..3 (clipped to 0..3), A empty, x at 10..17; rows 1..10.
  EXPECT_EQ(7u, d.at(0, 1));
  EXPECT_EQ(7u, d.at(3, 10));
  EXPECT_EQ(0u, d.at(4, 5));
  EXPECT_EQ(7u, d.at(10, 5));
  EXPECT_EQ(0u, d.at(18, 5));
  EXPECT_EQ(0u, d.at(10, 0));
  EXPECT_EQ(0u, d.at(10, 11));
  // Far outside the coordinate range: nothing, and no overflow.
  mono->drawGlyph(d.pb, 'x', fb::Point(INT32_MAX - 2, INT32_MIN), 1);
}

TEST(FontZizBm, TextDrawsAsItsGlyphsOneByOne) {
  // Drawn in batches, a line gives the pixels of its glyphs drawn one by
  // one (the base class's way): long lines, several pages, invalid
  // sequences, tabs, CRLF, a cut end, positions partly or wholly outside
  // and pens running into the coordinate limit.
  std::string longLine;
  for (int i = 0; i < 15; i++) longLine += "Setup step \xc3\xa9t\xc3\xa9 \xe2\x82\xac\tWMW ";
  const char* texts[] = {longLine.c_str(), "a\xff\xfe b\r\nc\xe2\x80\xa6", "", "x"};
  const fb::Point places[] = {{0, 0}, {-7, -5}, {150, 20}, {-3000, 4}, {3, -40},
                              {INT32_MAX - 30, 2}, {INT32_MIN + 2, 2}};
  for (const char* name : {"helv15", "helvB16", "helv21"}) {
    FontRef font = Font::load(name);
    for (const char* text : texts)
      for (const fb::Point& at : places)
        for (int cut : {-1, 5}) {
          const char* end = cut < 0 || (int)strlen(text) < cut ? nullptr : text + cut;
          Canvas a(300, 40), b(300, 40);
          font->drawText(a.pb, text, at, 0x123456, end);
          font->Font::drawText(b.pb, text, at, 0x123456, end);
          ASSERT_EQ(a.picture(), b.picture()) << name << " at " << at.x << "," << at.y;
          ASSERT_EQ(a.inked(), b.inked());
        }
  }
}

TEST(FontZizBm, LoadFailuresAndLimits) {
  for (const char* f : {"maxarea.gz", "overarea.gz", "badmagic.gz", "pages1024.gz",
                        "truncated.gz", "corrupt.gz"})
    registerFixture(f);
  EXPECT_EQ("loaded", loadError("maxarea"));
  auto& maxFont = dynamic_cast<FontZizBm&>(*Font::load("maxarea"));
  EXPECT_EQ(0x400000u, maxFont.bitmapBytes());
  Canvas c(10, 5);
  maxFont.drawGlyph(c.pb, 'x', fb::Point(0, 0), 1);
  EXPECT_EQ(8, c.inked());

  EXPECT_EQ("Failed to read font overarea: Bad font data", loadError("overarea"));
  EXPECT_EQ("Failed to read font badmagic: Bad font data", loadError("badmagic"));
  EXPECT_EQ("Failed to read font pages1024: Bad font data", loadError("pages1024"));
  EXPECT_EQ("Failed to read font x: resource not found", loadError("x"));
  std::string truncated = loadError("truncated");
  EXPECT_EQ(0u, truncated.find("Failed to read font truncated: ")) << truncated;
  std::string corrupt = loadError("corrupt");
  EXPECT_EQ(0u, corrupt.find("Failed to read font corrupt: ")) << corrupt;

  // A failed load leaves nothing cached: once the resource is there, the
  // next request loads it.
  EXPECT_EQ("Failed to read font late: resource not found", loadError("late"));
  const auto& mono = fixture("mono.gz");
  plat::registerResource("late.gz", (unsigned)mono.size(), mono.data());
  EXPECT_EQ("loaded", loadError("late"));
}

TEST(FontZizBm, LoadingANameTwiceDecodesItOnce) {
  registerFixture("mono.gz");
  FontRef a = Font::load("mono");
  // The resource goes away; the cached font is still served.
  plat::registerResource("mono.gz", 0, nullptr);
  FontRef b = Font::load("mono");
  EXPECT_EQ(a.get(), b.get());
  registerFixture("mono.gz");
}

TEST(FontZizBm, ReadsRawFontData) {
  const auto& raw = fixture("mono.raw");
  rdr::MemInStream in(raw.data(), (int)raw.size());
  FontZizBm font(in);
  EXPECT_TRUE(in.atEnd());
  EXPECT_EQ(10, font.glyphAdvance('x'));
  EXPECT_EQ(1, font.pageCount());
}

TEST(FontChoice, SizeAndWeightPickTheFont) {
  auto* ppmm = plat::Configuration::global()->getIntParam("ppmm");
  ASSERT_EQ(4, ppmm->getValue());
  EXPECT_EQ(Font::load("helv15"), Font::regular(120));
  EXPECT_EQ(Font::load("helv16"), Font::regular(121));
  EXPECT_EQ(Font::load("helv16"), Font::regular(239));
  EXPECT_EQ(Font::load("helv21"), Font::regular(240));
  EXPECT_EQ(Font::load("helvB21"), Font::bold(240));
  EXPECT_EQ(Font::load("helvB16"), Font::bold(239));
  EXPECT_EQ(Font::load("helvB15"), Font::bold(100));
  EXPECT_EQ(Font::load("helvB21"), Font::getFont({0, 240, 550}));
  EXPECT_EQ(Font::load("helv21"), Font::getFont({0, 240, 549}));
  ppmm->setParamInt(8, 10);
  EXPECT_EQ(Font::load("helv21"), Font::regular(120));
  EXPECT_EQ(Font::load("helv16"), Font::regular(61));
  EXPECT_EQ(Font::load("helvB21"), Font::bold(140));
  ppmm->unsetParam(10);
}

TEST(FontChoice, BoldHeadingsAreNoSmallerThanTheBody) {
  // The wizard's headings (140, bold) and buttons (120, bold) against its
  // body text (120) and small print (100), at the two densities it is
  // drawn at: the bold text is at least as tall as the regular text of
  // the same or a smaller size.
  auto* ppmm = plat::Configuration::global()->getIntParam("ppmm");
  for (int density : {4, 8}) {
    SCOPED_TRACE("ppmm " + std::to_string(density));
    ppmm->setParamInt(density, 10);
    for (int bold : {100, 120, 140})
      for (int body : {100, 120}) {
        if (body > bold) continue;
        SCOPED_TRACE(std::to_string(bold) + " bold against " + std::to_string(body));
        EXPECT_GE(capHeight(*Font::bold(bold)), capHeight(*Font::regular(body)));
        EXPECT_GE(Font::bold(bold)->getLineHeight(), Font::regular(body)->getLineHeight());
      }
  }
  ppmm->unsetParam(10);
}

} // namespace
} // namespace zududi
