// Tooltips: sizing around the wrapped text, placement on the screen,
// literal text against markup, and the look.

#include "zudadu/uilibs/wvw/WTooltip.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

using namespace wvwtest;

// The tooltip's size is checked from the inside out: the text widget is the text's own width plus
// 8, and the tooltip adds a 2-pixel border on each side, which gives the +4 in width and height
// and puts the child at (2, 2).
TEST(WTooltip, SizeFollowsTheText) {
  const zududi::Font& f = *wvw::WColours::defaults().font;
  int lh = f.getLineHeight();
  wvw::WTooltip tip(200, nullptr);
  tip.setText("Short");
  wvw::WRichText& text = tip.textWidget();
  EXPECT_EQ(text.width(), f.textWidth("Short") + 8);
  EXPECT_EQ(tip.size(), fb::Size(text.preferredWidth() + 4, lh + 4));
  EXPECT_EQ(tip.childPosition(&text), fb::Point(2, 2));

  // Twelve repeats are too long for one line of 200, so the text must wrap. The width may reach
  // 200 + 4 for the border, and the lower bound of 150 catches a wrap that is far too narrow.
  std::string longText;
  for (int i = 0; i < 12; i++) longText += "several words of help ";
  tip.setText(longText.c_str());
  EXPECT_LE(tip.width(), 204);
  EXPECT_GT(tip.width(), 150);
  EXPECT_GT(tip.height(), 3 * lh);
  // The 8 extra pixels of the text widget are split between its sides, so a run may end at 196 at
  // most.
  for (const auto& r : text.runs()) EXPECT_LE(r.rect.x2, 200 - 4);
  // The text is not set again here: changing the maximum width has to wrap the existing text anew.
  tip.setMaxWidth(100);
  EXPECT_LE(tip.width(), 104);
}

TEST(WTooltip, PlainTextIsLiteralMarkupIsParsed) {
  wvw::WTooltip tip(300, nullptr);
  tip.setText("a < b & c");
  std::string shown;
  for (const auto& r : tip.textWidget().runs()) shown += r.text;
  EXPECT_EQ(shown, "a < b & c");
  tip.setMarkup("a <b>bold</b> word");
  shown.clear();
  // The bar after each run shows where the markup split the text, which a plain join would hide.
  for (const auto& r : tip.textWidget().runs()) shown += r.text + "|";
  EXPECT_EQ(shown, "a |bold| word|");
}

TEST(WTooltip, PlacementAndLook) {
  struct Case {
    const char* name;
    fb::Point anchorOrigin, point;
    fb::Point expected;  // relative to the anchor's origin; x/y < 0: moved
  } cases[] = {
      {"room to the right and below", {100, 100}, {10, 20}, {110, 120}},
      {"near the right edge", {950, 100}, {30, 5}, {0, 105}},
      {"near the bottom edge", {100, 740}, {5, 20}, {105, 0}},
  };
  // Each case gets its own root, so its pop-up log starts empty and entry 0 is this tooltip's.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRoot root;
    TestHost host(c.anchorOrigin, &root);
    Box anchor;
    anchor.resize(fb::Size(40, 20));
    host.host(&anchor);
    wvw::WTooltip tip(200, nullptr);
    tip.setText("A tooltip text");
    tip.showAt(c.point, &anchor);
    ASSERT_EQ(root.popups.size(), 1u);
    const TestRoot::Popup& p = root.popups[0];
    EXPECT_EQ(p.widget, &tip);
    EXPECT_TRUE(p.show);
    EXPECT_FALSE(p.grab);
    fb::Point want = c.expected;
    // A zero in the table marks an axis on which the tooltip goes to the other side of the anchor.
    // That position is counted from the anchor's origin and not from the point: 950 - width - 2 in
    // the second case.
    if (want.x == 0) want.x = c.anchorOrigin.x - tip.width() - 2;
    if (want.y == 0) want.y = c.anchorOrigin.y - tip.height() - 2;
    EXPECT_EQ(p.position, want);
    tip.hide();
    ASSERT_EQ(root.popups.size(), 2u);
    EXPECT_FALSE(root.popups[1].show);
    // A second hide of a tooltip that is already down must not reach the root again.
    tip.hide();
    EXPECT_EQ(root.popups.size(), 2u);
  }

  // Drawn on the help background with a one-pixel frame.
  TestRoot root;
  TestHost host(fb::Point(), &root);
  wvw::WTooltip tip(200, nullptr);
  tip.setText("Help");
  host.host(&tip);
  // The backdrop differs from both the frame and the help colour, so an unpainted pixel cannot
  // pass.
  auto pb = host.paint(0x123456);
  int w = tip.width(), h = tip.height();
  for (fb::Point p : {fb::Point(0, 0), fb::Point(w - 1, 0), fb::Point(0, h - 1),
                      fb::Point(w - 1, h - 1), fb::Point(w / 2, 0)})
    EXPECT_EQ(str(colourAt(*pb, p.x, p.y)), "0,0,0");
  for (fb::Point p : {fb::Point(1, 1), fb::Point(w - 2, h - 2), fb::Point(w - 3, 2)})
    EXPECT_EQ(str(colourAt(*pb, p.x, p.y)), "255,255,211");
  // The destructor takes a shown tooltip down.
  {
    wvw::WTooltip shown(200, nullptr);
    shown.setText("x");
    shown.showAt(fb::Point(1, 1), &tip);
  }
  // One entry for showing and one for the destructor; hosting `tip` for the paint adds none.
  ASSERT_EQ(root.popups.size(), 2u);
  EXPECT_FALSE(root.popups[1].show);
}
