// Panels: caption and content placement, the preferred size, the frame,
// and enabling.

#include "zudadu/uilibs/wvw/WPanel.h"
#include "zudadu/uilibs/wvw/tests/WidgetShots.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

using namespace wvwtest;

// Runs each case through one real panel: the unhosted panel gives the size checks, then it is
// resized, hosted and painted so single pixels can be checked. Expectations derive from the
// caption's measured size, so they hold for any font.
TEST(WPanel, PlacesCaptionAndContentAndDrawsTheFrame) {
  struct Case {
    const char* name;
    const char* title;
    fb::Size box;    // the grouped widget
    int width;       // the panel's
  } cases[] = {
      {"wide content", "Proxy", fb::Size(120, 40), 140},
      {"narrower than its caption", "A rather long caption for a panel", fb::Size(30, 20), 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    wvw::WPanel panel(c.title);
    Box box(&panel.content(), plat::Colour{255, 0, 0}, c.box);
    box.resize(c.box);
    wvw::WLabel& caption = panel.caption();
    fb::Size cap = caption.preferredSize();
    // The caption already has its preferred size before the panel is resized or hosted.
    EXPECT_EQ(cap, caption.size());
    EXPECT_EQ(cap.height / 2, panel.frameTop());
    // The wider of caption and box sets the width, plus 6 pixels each side. A 120 x 40 box under a
    // narrower caption gives 132 by 52 plus the caption's height.
    EXPECT_EQ(fb::Size(std::max(cap.width, c.box.width) + 12, 12 + c.box.height + cap.height),
              panel.preferredSize());

    int height = panel.preferredSize().height;
    panel.resize(fb::Size(c.width, height));
    host.host(&panel);
    EXPECT_EQ(fb::Point(10, 0), panel.childPosition(&caption));
    EXPECT_EQ(fb::Rect(6, 6 + cap.height, 6 + c.width, 6 + cap.height + c.box.height),
              panel.childRect(&panel.content()));

    auto pb = host.paint();
    saveShot(*pb, std::string("WPanel.") + (c.width < cap.width ? "narrow" : "wide"));
    const wvw::WColours& colours = panel.colours();
    // Halfway down the frame's sides, below the caption. With a caption 16 high, the first case
    // gives frameTop 8, height 68 and midY 38.
    int midY = (panel.frameTop() + height) / 2;
    // The outer frame runs along the panel's own edges, the inner one a
    // pixel inside, whatever the caption's width.
    EXPECT_EQ(str(colours.bevelDark), str(colourAt(*pb, c.width - 1, midY)));
    EXPECT_EQ(str(colours.bevelLight), str(colourAt(*pb, c.width - 2, midY)));
    EXPECT_EQ(str(colours.bevelDark), str(colourAt(*pb, 0, midY)));
    EXPECT_EQ(str(colours.bevelDark), str(colourAt(*pb, c.width / 2 + 20, height - 1)));
    // The caption covers the frame's top edge where it crosses it.
    EXPECT_EQ(str(colours.background), str(colourAt(*pb, 11, panel.frameTop())));
    // Pixel 5 lies left of the caption, which starts at 10, so the frame shows.
    EXPECT_EQ(str(colours.bevelDark), str(colourAt(*pb, 5, panel.frameTop())));
    // The host is declared first and so outlives the panel; the panel is taken out while still
    // alive.
    host.unhost();
  }
}

// Checks only the enabled flags; nothing is painted.
TEST(WPanel, DisablingGreysTheCaptionOnly) {
  TestHost host;
  wvw::WPanel panel("Group");
  Box box(&panel.content());
  host.host(&panel);
  panel.setEnabled(false);
  EXPECT_FALSE(panel.isEnabled());
  EXPECT_FALSE(panel.caption().isEnabled());
  // The panel passes its state to the caption but not to the content, so grouped widgets must be
  // disabled separately.
  EXPECT_TRUE(panel.content().isEnabled());
  EXPECT_TRUE(box.isEnabled());
  panel.setEnabled(true);
  EXPECT_TRUE(panel.caption().isEnabled());
}
