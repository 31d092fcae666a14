// Labels: text and sizes, wrapping, alignment, underline, selection and
// copying; mnemonic labels.

#include "zudadu/uilibs/wvw/WLabel.h"
#include "zudadu/uilibs/wvw/WLabelWithMnemonic.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

using namespace wvwtest;

namespace {

// Exercises the label widgets through their public calls and, for painting and input, through a
// test host. A label is built, configured and resized, then its lines, line positions, preferred
// sizes, copied text or painted pixels are read back. Expected text positions are computed from
// the metrics of the default font, fetched here, so they follow its real glyph widths and line
// height. The pointer tests put the label into a layout, because the events enter at the layout
// and reach the label by position or focus.
const zududi::Font& defaultFont() { return *wvw::WColours::defaults().font; }

std::vector<std::string> linesOf(const wvw::WLabel& l) {
  std::vector<std::string> out;
  for (const plat::String& s : l.lines()) out.push_back(s.c_str());
  return out;
}

const char* longText = "the quick brown fox jumps over the lazy dog and then over the fence";

} // namespace

TEST(WLabel, SetTextRepaintsOnlyOnChange) {
  TestHost host;
  wvw::WLabel l("hello");
  l.resize(fb::Size(100, 30));
  host.host(&l);
  l.setText("hello");
  EXPECT_EQ(host.damageCalls, 0);
  l.setText("world");
  EXPECT_EQ(str(host.damaged), "0,0,100,30");
  // Null text leaves no lines. The preferred size still holds the two side margins of 4, hence 8 x
  // 0, while preferredWidth counts the text alone and gives 0.
  l.setText(nullptr);
  EXPECT_TRUE(l.lines().empty());
  EXPECT_EQ(l.preferredSize(), fb::Size(8, 0));
  EXPECT_EQ(l.preferredWidth(), 0);
  // The earlier text changes raised the counter, so it starts again from 0; null over null must
  // count as no change.
  host.damageCalls = 0;
  l.setText(nullptr);
  EXPECT_EQ(host.damageCalls, 0);
}

TEST(WLabel, Wrapping) {
  struct Case {
    const char* name;
    const char* text;
    bool wrap;
    int width;
    int wrapWidth;  // what the lines must equal wrapText at; 0: unlimited
  } cases[] = {
      {"wraps at width - 2 x margin", longText, true, 100, 92},
      {"narrower than the margins: no wrapping", longText, true, 7, 0},
      {"line feeds still split when wrapping", "a\nb", true, 100, 92},
  };
  const zududi::Font& f = defaultFont();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wvw::WLabel l(c.text);
    l.setWrap(c.wrap);
    l.resize(fb::Size(c.width, 50));
    std::vector<plat::String> want;
    // The font's own wrapText is the reference for where lines break. At width 100 the margins
    // take 2 x 4 and leave 92; width 7 is less than the margins, and the label must then behave as
    // with 0, no limit.
    f.wrapText(c.text, c.wrapWidth, want);
    std::vector<std::string> got = linesOf(l);
    // Stops the test on a mismatch, since the loop below indexes want by the size of got.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], want[i].c_str());
    int lh = f.getLineHeight();
    // The preferred height is the line count times the line height, with no vertical margin added.
    EXPECT_EQ(l.preferredHeight(c.width), (int)want.size() * lh);
  }
  // The wrapped lines really fit in 92 pixels (trailing blanks aside).
  wvw::WLabel l(longText);
  // There is no setWrap call here, so getting more than two lines also shows that wrapping is on
  // by default.
  l.resize(fb::Size(100, 50));
  EXPECT_GT(l.lines().size(), 2u);
  for (const std::string& line : linesOf(l)) {
    // For a line of blanks only, find_last_not_of gives npos, and npos + 1 is 0, so the trimmed
    // line is empty.
    std::string trimmed = line.substr(0, line.find_last_not_of(' ') + 1);
    EXPECT_LE(f.textWidth(trimmed.c_str()), 92) << trimmed;
  }
  // The preferred width is that of the unwrapped text, even though the label is now wrapped at
  // 100.
  EXPECT_EQ(l.preferredWidth(), f.textWidth(longText));
  // Without wrapping a line feed does not split.
  wvw::WLabel one("a\nb");
  one.setWrap(false);
  one.resize(fb::Size(100, 50));
  EXPECT_EQ(linesOf(one), std::vector<std::string>{"a\nb"});
  EXPECT_EQ(one.preferredHeight(5), f.getLineHeight());
}

TEST(WLabel, VerticalAlignmentAndUnderline) {
  const zududi::Font& f = defaultFont();
  int lh = f.getLineHeight();
  struct Case {
    int vAlign;
    // With a line height of 16, the two lines take 32 of the 100 rows: top alignment starts at the
    // margin, 4, centre at 68 / 2 = 34 and bottom at 100 - 32 - 4 = 64.
    int y;
  } cases[] = {{0, 4}, {1, (100 - 2 * lh) / 2}, {2, 100 - 2 * lh - 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vAlign);
    wvw::WLabel l("one\ntwo");
    l.setAlignment(0, c.vAlign);
    l.resize(fb::Size(80, 100));
    EXPECT_EQ(l.linePosition(0), fb::Point(4, c.y));
    EXPECT_EQ(l.linePosition(1), fb::Point(4, c.y + lh));
  }
  // End and centre alignment of a line.
  wvw::WLabel r("abc", 2);
  r.resize(fb::Size(80, 30));
  EXPECT_EQ(r.linePosition(0).x, 80 - f.textWidth("abc") - 4);
  r.setAlignment(1, 1);
  EXPECT_EQ(r.linePosition(0).x, (80 - f.textWidth("abc")) / 2);

  // Underline: a line in the text colour under each text line.
  TestHost host;
  wvw::WLabel u("one\ntwo");
  u.setAlignment(0, 0);
  u.setUnderline(true);
  u.resize(fb::Size(80, 60));
  host.host(&u);
  auto pb = host.paint();
  for (int i = 0; i < 2; i++) {
    fb::Point at = u.linePosition(i);
    int w = f.textWidth(i == 0 ? "one" : "two");
    EXPECT_EQ(str(colourAt(*pb, at.x, at.y + lh - 2)), "0,0,0");
    EXPECT_EQ(str(colourAt(*pb, at.x + w - 1, at.y + lh - 2)), "0,0,0");
    // The underline covers the half-open range from at.x to at.x + w, so the column at at.x + w is
    // already background.
    EXPECT_EQ(str(colourAt(*pb, at.x + w, at.y + lh - 2)), "216,216,216");
  }
}

TEST(WLabel, SelectAndCopy) {
  const zududi::Font& f = defaultFont();
  int lh = f.getLineHeight();
  TestHost host;
  wvw::WLayout top;
  top.resize(fb::Size(200, 100));
  wvw::WLabel l("first line\nsecond line");
  l.setAlignment(0, 0);
  l.setSelectable(true);
  top.addChildAt(&l, fb::Rect(0, 0, 200, 100));
  host.host(&top);
  ASSERT_EQ(l.lines().size(), 2u);
  // Each point lies one pixel past a character boundary, so the hit must resolve to that boundary:
  // a to offset 6, before "line", and b to just after "second".
  fb::Point a(4 + f.textWidth("first ") + 1, 4 + lh / 2);
  fb::Point b(4 + f.textWidth("second") + 1, 4 + lh + lh / 2);
  // Control stays down for the rest of the test, which turns each delivered 'c' into Control+C.
  host.setKeyDown(wvw::keys::controlL, true);

  // A click without a drag selects nothing: Control+C leaves the
  // clipboard alone and rings no bell.
  top.setMouseState(a, 1);
  top.setMouseState(a, 0);
  EXPECT_TRUE(l.hasFocus());
  top.deliverKey('c', true);
  EXPECT_TRUE(host.cutTexts.empty());
  EXPECT_EQ(host.bells, 0);

  // A drag across the two lines.
  top.setMouseState(a, 1);
  top.setMouseState(b, 1);
  top.setMouseState(b, 0);
  int lo, hi;
  l.selectionRange(lo, hi);
  EXPECT_EQ(lo, 6);
  // Offsets leave out the line feed: 10 characters of "first line" plus the 6 of "second" give 16.
  // The copied text does contain the line feed.
  EXPECT_EQ(hi, 10 + 6);
  top.deliverKey('c', true);
  EXPECT_EQ(host.cutTexts, std::vector<std::string>{"line\nsecond"});
  // The selection shows while the label has the focus.
  auto pb = host.paint();
  // Row 4 is the top of the first line and a.x lies in the first selected character; x = 2 is in
  // the left margin, which the selection does not colour.
  EXPECT_EQ(str(colourAt(*pb, a.x, 4)), "56,56,200");
  EXPECT_EQ(str(colourAt(*pb, 2, 4)), "216,216,216");

  // Select all through the menu command.
  l.editMenuCommand(wvw::WEditMenu::selectAllCommand);
  l.editMenuCommand(wvw::WEditMenu::copyCommand);
  EXPECT_EQ(host.cutTexts.back(), "first line\nsecond line");
}

TEST(WLabel, NotSelectableCopiesNothingAndTakesNoFocus) {
  TestHost host;
  wvw::WLayout top;
  top.resize(fb::Size(100, 40));
  wvw::WLabel l("some text");
  top.addChildAt(&l, fb::Rect(0, 0, 100, 40));
  host.host(&top);
  EXPECT_FALSE(l.acceptsFocus());
  top.setMouseState(fb::Point(10, 10), 1);
  top.setMouseState(fb::Point(60, 30), 1);
  top.setMouseState(fb::Point(60, 30), 0);
  EXPECT_FALSE(l.hasFocus());
  host.setKeyDown(wvw::keys::controlL, true);
  // The label has no focus, so the key is handed to it directly instead of through the layout.
  EXPECT_TRUE(l.keyEvent('c', true, &l));
  l.selectAll();
  EXPECT_FALSE(l.copy(&l));
  EXPECT_TRUE(host.cutTexts.empty());
}

TEST(WLabelWithMnemonic, MarkersAndUnderline) {
  // One '&' is dropped and marks the next character, "&&" shows a single '&', and an '&' at the
  // end vanishes. In "&&&A" the first two give '&' and the third marks 'A', now at byte offset 1
  // of "&A". The mnemonic is the whole decoded character, so the two bytes C3 A9 give 0xE9.
  struct Case {
    const char* text;
    const char* shown;
    uint32_t mnemonic;
    uint32_t offset;
  } cases[] = {
      {"&File", "File", 0x46, 0},
      {"Save && Exit", "Save & Exit", 0, wvw::WLabelWithMnemonic::noOffset},
      {"E&xit", "Exit", 'x', 1},
      {"&&&A", "&A", 'A', 1},
      {"ab&", "ab", 0, wvw::WLabelWithMnemonic::noOffset},
      {"&\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", 0xE9, 0},
  };
  const zududi::Font& f = defaultFont();
  int lh = f.getLineHeight();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestHost host;
    wvw::WLabelWithMnemonic l(c.text);
    l.setAlignment(0, 0);
    l.resize(fb::Size(100, 2 * lh + 8));
    host.host(&l);
    EXPECT_STREQ(l.text(), c.shown);
    EXPECT_EQ(l.mnemonic, c.mnemonic);
    EXPECT_EQ(l.mnemonicOffset, c.offset);
    auto pb = host.paint();
    // The underline row F - 2 below the first line's top: set exactly over
    // the marked character's glyph.
    fb::Point o = l.linePosition(0);
    std::string shown = c.shown;
    // With both ends at -1 no x satisfies x >= x1 and x < x2, so want stays all dots for a text
    // without a mnemonic.
    int x1 = -1, x2 = -1;
    if (c.offset != wvw::WLabelWithMnemonic::noOffset) {
      // n is the byte length of the marked UTF-8 character: bytes of the form 10xxxxxx continue
      // it, so the two-byte case ends with n = 2.
      size_t n = 1;
      while (c.offset + n < shown.size() && ((unsigned char)shown[c.offset + n] & 0xC0) == 0x80) n++;
      x1 = o.x + f.textWidth(c.shown, c.shown + c.offset);
      x2 = o.x + f.textWidth(c.shown, c.shown + c.offset + n);
    }
    std::string row, want;
    for (int x = 0; x < 100; x++) {
      bool set = str(colourAt(*pb, x, o.y + lh - 2)) == "0,0,0";
      row += set ? '#' : '.';
      want += x >= x1 && x < x2 ? '#' : '.';
    }
    // Glyph pixels on that row may be set too; the underline must be whole.
    for (int x = 0; x < 100; x++) {
      if (want[x] == '#') {
        EXPECT_EQ(row[x], '#') << x;
      }
    }
    if (x1 < 0) {
      // Without a mnemonic, the row must hold no text colour to the right of the text.
      EXPECT_EQ(row.find('#', (size_t)(o.x + f.textWidth(c.shown))), std::string::npos);
    }
    // The row below the underline (F - 1) is background past the glyphs.
    EXPECT_EQ(str(colourAt(*pb, 99, o.y + lh - 2)), "216,216,216");
  }
}
