// Background layouts: what each flag paints and in which order, the
// background in other pixel formats, and repaints only on changes.

#include "zudadu/uilibs/wvw/WBgLayout.h"
#include "zudadu/uilibs/wvw/tests/WidgetShots.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace wvwtest;

namespace {

// Distinct colours, so that every probe tells which part painted it.
wvw::WColours probeColours() {
  wvw::WColours c = wvw::WColours::defaults();
  c.bevelDark = {1, 2, 3};
  c.bevelLight = {4, 5, 6};
  c.frame = {7, 8, 9};
  return c;
}

} // namespace

TEST(WBgLayout, FlagsPaintBackgroundChildrenLinesAndBorderInOrder) {
  // Probes of a 20x10 layout with a red 4x4 child at (0, 4): corner,
  // one in, two in, top middle, bottom middle, the child's bottom-left
  // pixel (on the border's rows when the border is on), middle.
  const fb::Point probes[] = {{0, 0}, {1, 1}, {2, 2}, {10, 0}, {10, 9}, {0, 7}, {10, 5}};
  // H host, B background, C child, D bevelDark, L bevelLight, F frame.
  struct Case {
    const char* name;
    const char* shot;
    bool border, top, bottom, background;
    const char* expected;
  } cases[] = {
      {"nothing", "none", false, false, false, false, "HHHHHCH"},
      {"background", "background", false, false, false, true, "BBBBBCB"},
      {"border without background", "border", true, false, false, false, "DLHDDDH"},
      {"border and background", "borderBackground", true, false, false, true, "DLBDDDB"},
      {"top line over the background", "topLine", false, true, false, true, "DBBDBCB"},
      {"bottom line", "bottomLine", false, false, true, true, "BBBBFCB"},
      {"all: the border covers the lines", "all", true, true, true, true, "DLBDDDB"},
  };
  wvw::WColours colours = probeColours();
  const plat::Colour host{50, 60, 70}, bg{200, 100, 56}, red{255, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost testHost;
    wvw::WBgLayout layout;
    layout.setColours(&colours);
    Box child(&layout, red);
    child.resize(fb::Size(4, 4));
    layout.moveChild(&child, fb::Point(0, 4));
    layout.resize(fb::Size(20, 10));
    layout.setBorder(c.border);
    layout.setTopLine(c.top);
    layout.setBottomLine(c.bottom);
    layout.setHasBackground(c.background);
    layout.setBackground(bg);
    EXPECT_EQ(c.border ? fb::Size(2, 2) : fb::Size(0, 0), layout.borderSize());
    testHost.host(&layout);
    fb::ManagedPixelBuffer format(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 1, 1));
    auto pb = testHost.paint(wvw::colourToPixel(format, host));
    saveShot(*pb, std::string("WBgLayout.") + c.shot);
    std::string got;
    for (const fb::Point& p : probes) {
      std::string at = str(colourAt(*pb, p.x, p.y));
      got += at == str(host)               ? 'H'
             : at == str(bg)               ? 'B'
             : at == str(red)              ? 'C'
             : at == str(colours.bevelDark)  ? 'D'
             : at == str(colours.bevelLight) ? 'L'
             : at == str(colours.frame)      ? 'F'
                                             : '?';
    }
    EXPECT_EQ(c.expected, got);
    testHost.unhost();
  }
}

TEST(WBgLayout, BackgroundFollowsTheBufferFormat) {
  // At 16 bits the channels scale to the format's maxima, as every
  // widget colour does.
  wvw::WBgLayout layout;
  layout.resize(fb::Size(6, 4));
  layout.setHasBackground(true);
  layout.setBackground(plat::Colour{200, 100, 56});
  fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb565(), fb::Rect(0, 0, 6, 4));
  layout.draw(pb);
  EXPECT_EQ(24u << 11 | 25u << 5 | 7u, pb.getPixel(fb::Point(3, 2)));
}

TEST(WBgLayout, SettersRepaintOnlyOnChange) {
  TestHost host;
  wvw::WBgLayout layout;
  layout.resize(fb::Size(8, 8));
  host.host(&layout);
  struct Step {
    const char* name;
    std::function<void()> change;
    int repaints;
  } steps[] = {
      {"border on", [&] { layout.setBorder(true); }, 1},
      {"border on again", [&] { layout.setBorder(true); }, 0},
      {"top line", [&] { layout.setTopLine(true); }, 1},
      {"bottom line", [&] { layout.setBottomLine(true); }, 1},
      {"colour without background shows nothing new", [&] { layout.setBackground({1, 2, 3}); }, 0},
      {"background on", [&] { layout.setHasBackground(true); }, 1},
      {"new colour", [&] { layout.setBackground({4, 5, 6}); }, 1},
      {"same colour", [&] { layout.setBackground({4, 5, 6}); }, 0},
      {"background off", [&] { layout.setHasBackground(false); }, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    host.damageCalls = 0;
    s.change();
    EXPECT_EQ(s.repaints, host.damageCalls);
  }
  host.unhost();
}
