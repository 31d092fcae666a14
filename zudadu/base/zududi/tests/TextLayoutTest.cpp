#include "zudadu/base/zududi/Font.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/zududi/tests/FontTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zududi {
namespace {

using test::Canvas;

// The fixture font "mono": every glyph advances 10 ('A' 4, glyph 0 6).
FontRef mono() {
  test::registerFixture("mono.gz");
  return Font::load("mono");
}

std::vector<std::string> wrap(const Font& f, const char* text, int width, int* widest = nullptr) {
  std::vector<plat::String> lines;
  int w = f.wrapText(text, width, lines);
  if (widest) *widest = w;
  std::vector<std::string> out;
  for (auto& l : lines) out.push_back(l.c_str());
  return out;
}

using Lines = std::vector<std::string>;

TEST(TextLayout, WrapsAtBlanksAndNewlines) {
  FontRef f = Font::load("helv15");
  int holds = f->textWidth("hello w");
  int tooWide = f->textWidth("hello wo");
  ASSERT_LT(holds, tooWide);
  for (int width : {holds, tooWide - 1}) {
    int widest;
    EXPECT_EQ((Lines{"hello ", "world"}), wrap(*f, "hello world", width, &widest));
    EXPECT_EQ(f->textWidth("hello "), widest);
  }
  EXPECT_EQ((Lines{"hello world"}), wrap(*f, "hello world", tooWide + 100));

  FontRef m = mono();
  struct Case {
    const char* text;
    int width;
    Lines lines;
    int widest;
  } cases[] = {
      {"a\n\nb", 100, {"a", "", "b"}, 10},
      {"", 100, {""}, 0},
      {"ab\n", 100, {"ab", ""}, 20},
      {"abcdef", 30, {"abcdef"}, 60},                  // a word is never split
      {"ab cd ef gh", 0, {"ab cd ef gh"}, 110},       // no limit
      {"ab cd ef gh", -5, {"ab cd ef gh"}, 110},
      {"ab cd ef\ngh ij", 0, {"ab cd ef", "gh ij"}, 80},
      {"ab cd ef gh", 55, {"ab ", "cd ", "ef gh"}, 50},  // a blank may cut too
      {"ab cd ef gh", 60, {"ab cd ", "ef gh"}, 60},
      {"ab  \tcd", 45, {"ab  \t", "cd"}, 50},
      {"ab cd\nef", 30, {"ab ", "cd", "ef"}, 30},
      {"  ab", 25, {"  ", "ab"}, 20},
      {"abcdef gh", 30, {"abcdef ", "gh"}, 70},
      {"ab\xff" "cd ef", 50, {"ab\xff" "cd ", "ef"}, 56},  // glyph 0 for the bad byte
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    int widest;
    EXPECT_EQ(c.lines, wrap(*m, c.text, c.width, &widest));
    EXPECT_EQ(c.widest, widest);
  }
  std::vector<plat::String> none;
  EXPECT_EQ(0, m->wrapText(nullptr, 10, none));
  EXPECT_TRUE(none.empty());
}

TEST(TextLayout, MeasuringFittingAndCaretPositions) {
  FontRef m = mono();
  // a b c (10 each), A (4), e-acute (no page: glyph 0, 6)
  const char* t = "abcA\xc3\xa9";
  EXPECT_EQ(40, m->textWidth(t));
  EXPECT_EQ(20, m->textWidth(t, t + 2));
  EXPECT_EQ(20, m->textWidth("ab\0cd"));
  EXPECT_EQ(t, m->fitText(t, 9));
  EXPECT_EQ(t + 1, m->fitText(t, 10));
  EXPECT_EQ(t + 3, m->fitText(t, 33));
  EXPECT_EQ(t + 4, m->fitText(t, 34));
  EXPECT_EQ(t + 6, m->fitText(t, 1000));
  EXPECT_EQ(t, m->fitText(t, -1));
  EXPECT_EQ(t + 2, m->fitText(t, 1000, t + 2));

  EXPECT_EQ(t, m->charAtX(0, t));
  EXPECT_EQ(t, m->charAtX(5, t));      // left half of 'a'
  EXPECT_EQ(t + 1, m->charAtX(6, t));  // right half
  EXPECT_EQ(t + 2, m->charAtX(24, t));
  EXPECT_EQ(t + 4, m->charAtX(37, t));  // left half of the e-acute
  EXPECT_EQ(t + 6, m->charAtX(38, t));  // right half
  EXPECT_EQ(t + 6, m->charAtX(500, t));
  EXPECT_EQ(t + 2, m->charAtX(500, t, t + 2));
}

TEST(TextLayout, ElideCutsAndAddsAnEllipsis) {
  FontRef m = mono();
  int w = 100;
  EXPECT_EQ(nullptr, m->elide("abc", &w).get());
  EXPECT_EQ(30, w);
  w = 29;
  plat::String e = m->elide("abc", &w);
  ASSERT_NE(nullptr, e.get());
  EXPECT_STREQ("a\xE2\x80\xA6", e.c_str());
  EXPECT_EQ(20, w);
  w = 5;
  EXPECT_STREQ("\xE2\x80\xA6", m->elide("abc", &w).c_str());
  EXPECT_EQ(10, w);

  // The same with a real font: one pixel too narrow.
  FontRef f = Font::load("helv15");
  const char* text = "Install the server";
  int full = f->textWidth(text);
  w = full - 1;
  plat::String cut = f->elide(text, &w);
  ASSERT_NE(nullptr, cut.get());
  size_t n = strlen(cut.c_str());
  ASSERT_GT(n, 3u);
  EXPECT_EQ(0, memcmp(cut.c_str() + n - 3, "\xE2\x80\xA6", 3));
  EXPECT_LE(w, full - 1);
  EXPECT_EQ(w, f->textWidth(cut.c_str()));
}

TEST(TextLayout, DrawsAlignedLinesAndBlocks) {
  FontRef m = mono();
  // A line that fits, centred horizontally and at the bottom.
  Canvas c(60, 20);
  m->drawTextLine(c.pb, "ab", fb::Rect(0, 0, 60, 20), 1, 1, 2);
  // Width 20 in 60: x = 20; height 10 in 20: y = 10.
  EXPECT_EQ(0u, c.at(19, 15));
  EXPECT_EQ(1u, c.at(20, 10));
  EXPECT_EQ(1u, c.at(37, 19));
  EXPECT_EQ(0u, c.at(38, 15));
  EXPECT_EQ(0u, c.at(25, 9));

  // Too wide: elided ("a" and the ellipsis), right-aligned.
  Canvas d(40, 10);
  m->drawTextLine(d.pb, "abcd", fb::Rect(0, 0, 39, 10), 1, 2, 0);
  // Result width 30 in 39: x = 9.
  EXPECT_EQ(0u, d.at(8, 5));
  EXPECT_EQ(1u, d.at(9, 5));
  EXPECT_EQ(1u, d.at(36, 5));
  EXPECT_EQ(0u, d.at(37, 5));

  // A block: two lines, centred in both directions.
  Canvas b(60, 40);
  fb::Rect r = m->drawTextBlock(b.pb, "abc de", fb::Rect(0, 0, 50, 40), 1, 1, 1);
  // Lines "abc " (40) and "de" (20); W 40, H 20: x0 = 5, y0 = 10.
  EXPECT_EQ(fb::Rect(5, 10, 45, 30).x1, r.x1);
  EXPECT_EQ(10, r.y1);
  EXPECT_EQ(45, r.x2);
  EXPECT_EQ(30, r.y2);
  EXPECT_EQ(1u, b.at(5, 10));    // "abc " starts at x0
  EXPECT_EQ(1u, b.at(15, 20));   // "de" centred: 5 + (40 - 20) / 2
  EXPECT_EQ(0u, b.at(14, 25));
  EXPECT_EQ(0u, b.at(35, 25));

  // Rectangles spanning the whole coordinate range: no overflow.
  Canvas e(10, 10);
  m->drawTextLine(e.pb, "ab", fb::Rect(INT32_MIN, 0, INT32_MAX, 10), 1, 2, 1);
  r = m->drawTextBlock(e.pb, "ab cd", fb::Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 1,
                       2, 2);
  EXPECT_EQ(INT32_MAX, r.y2);
  EXPECT_EQ(0, e.inked());
}

// Tabs and line ends in the built-in fonts: a tab takes a space's room and
// a carriage return before a line feed is passed over, so neither shows
// the hollow default glyph; other control characters are blank glyphs.
TEST(TextLayout, TabsAndLineEndsInTheBuiltInFonts) {
  FontRef f = Font::load("helv15");
  ASSERT_GT(f->glyphAdvance(' '), 0);
  // Control characters have no ink and no advance, unlike a missing glyph.
  for (uint32_t c : {0x01u, 0x09u, 0x0Au, 0x0Du, 0x1Fu, 0x7Fu, 0x85u, 0x9Fu}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(0, f->glyphAdvance(c));
    Canvas g(30, 20);
    f->drawGlyph(g.pb, c, fb::Point(5, 2), 1);
    EXPECT_EQ(0, g.inked());
  }
  EXPECT_GT(f->glyphAdvance(0x10FFFF), 0);

  // Each text measures, fits, wraps and draws as its plain counterpart.
  struct Case {
    const char* text;
    const char* same;
  } cases[] = {
      {"a\tb", "a b"},
      {"tab\t\tend", "tab  end"},
      {"one\r\ntwo", "one\ntwo"},
      {"end\r\n", "end\n"},
      {"x\r\n\r\ny", "x\n\ny"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f->textWidth(c.same), f->textWidth(c.text));
    Canvas a(120, 60), b(120, 60);
    f->drawText(a.pb, c.text, fb::Point(2, 2), 1);
    f->drawText(b.pb, c.same, fb::Point(2, 2), 1);
    EXPECT_EQ(b.picture(), a.picture());
    Canvas ba(120, 60), bb(120, 60);
    f->drawTextBlock(ba.pb, c.text, fb::Rect(0, 0, 120, 60), 1, 0, 0);
    f->drawTextBlock(bb.pb, c.same, fb::Rect(0, 0, 120, 60), 1, 0, 0);
    EXPECT_EQ(bb.picture(), ba.picture());
    EXPECT_GT(ba.inked(), 0);
  }
  // A line's text ends before the CR LF; the tab stays in the line.
  EXPECT_EQ((Lines{"one", "two\tthree", ""}), wrap(*f, "one\r\ntwo\tthree\r\n", 0));
  // A tab is a break opportunity as wide as a space.
  int holds = f->textWidth("hello w");
  EXPECT_EQ((Lines{"hello\t", "world"}), wrap(*f, "hello\tworld", holds));
  // The caret and the fitting count a tab as a space.
  const char* tabbed = "ab\tcd";
  EXPECT_EQ(tabbed + 3, f->fitText(tabbed, f->textWidth("ab ")));
  EXPECT_EQ(tabbed + 3, f->charAtX(f->textWidth("ab ") + 1, tabbed));
  // With an end pointer right after a CR, the CR is the text's last
  // character and nothing follows it to pass over to.
  const char* cr = "ab\r\n";
  EXPECT_EQ(f->textWidth("ab"), f->textWidth(cr, cr + 3));
}

TEST(TextLayout, CatalogueHasEveryKeyInFiveLanguages) {
  mono();  // the font code registers the catalogue
  const char* keys[] = {"zududi_editmenu_copy",       "zududi_editmenu_cut",
                        "zududi_editmenu_paste",      "zududi_editmenu_select_all",
                        "zududi_param_leftcmdkey",    "zududi_param_leftoptkey",
                        "zududi_param_rightcmdkey",   "zududi_param_rightoptkey"};
  ASSERT_NE(nullptr, loc::findTranslation("zududi_editmenu_copy"));
  loc::Localize& l = loc::Localize::instance();
  for (const char* lang : {"en", "de", "es", "fr", "pt"}) {
    const loc::KeyMap* map = l.findLanguage(lang);
    ASSERT_NE(nullptr, map) << lang;
    for (const char* key : keys) EXPECT_TRUE(map->count(key)) << lang << " " << key;
  }
  EXPECT_STREQ("Einsetzen", l.findLanguage("de")->at("zududi_editmenu_paste").peek());
  EXPECT_STREQ("Selecionar Tudo", l.findLanguage("pt")->at("zududi_editmenu_select_all").peek());
  EXPECT_STREQ(
      "Spécifiez le mappage de la touche Option droite : Alt_L, Alt_R, Super_L (touche "
      "Windows), Super_R, caractères étendus (AltGr).",
      l.findLanguage("fr")->at("zududi_param_rightoptkey").peek());
}

} // namespace
} // namespace zududi
