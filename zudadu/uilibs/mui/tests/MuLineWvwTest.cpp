// Lines drawn off-screen: the widget each kind gets, what it wants and
// what it paints.

#include "zudadu/uilibs/mui/MuLineWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mutest::addTo;
using mutest::TestContainer;
using wvwtest::colourAt;
using wvwtest::str;

// Builds real line elements under a bare container and checks them in two ways. The first test
// hosts each line's widget off-screen, paints it over a plain background and reads single pixels
// back, mostly from the line's ends. The second needs no painting: it follows a thickness from the
// element to the widget's preferred size and the cached answers. Colour and size are set before
// painting, and the widget leaves the host before its container is destroyed.
TEST(MuLineWvw, EachKindPaintsItsLine) {
  const plat::Colour contentText = plat::getColor("contentText", plat::Colour{1, 2, 3});
  const wvw::WColours& c = wvw::WColours::defaults();
  struct Probe {
    fb::Point at;
    plat::Colour colour;
  };
  struct Case {
    const char* name;
    bool horizontal;
    uint32_t kind;
    int thickness;
    // Null means no colour is set at all, which for a filled line leads to the content text
    // colour.
    const char* colourName;  // the style's text colour
    fb::Size size;
    bool etchedWidget;
    std::vector<Probe> probes;
  } cases[] = {
      {"etched across: dark above light", true, 1, 7, nullptr, {20, 2}, true,
       {{{0, 0}, c.bevelDark},
        {{19, 0}, c.bevelDark},
        {{0, 1}, c.bevelLight},
        {{19, 1}, c.bevelLight}}},
      {"etched down: dark left of light", false, 1, 7, nullptr, {2, 20}, true,
       {{{0, 0}, c.bevelDark},
        {{0, 19}, c.bevelDark},
        {{1, 0}, c.bevelLight},
        {{1, 19}, c.bevelLight}}},
      {"colour by name", true, 0, 3, "#ff0000", {20, 3}, false,
       {{{0, 0}, {255, 0, 0}}, {{19, 2}, {255, 0, 0}}, {{10, 1}, {255, 0, 0}}}},
      {"no colour: content text", false, 0, 3, nullptr, {3, 20}, false,
       {{{0, 0}, contentText}, {{2, 19}, contentText}}},
      {"unknown colour: content text", true, 0, 2, "noSuchColour", {20, 2}, false,
       {{{0, 0}, contentText}, {{19, 1}, contentText}}},
      {"other kinds are two thick but filled", true, 2, 9, "#00ff00", {20, 2}, false,
       {{{0, 0}, {0, 255, 0}}, {{19, 1}, {0, 255, 0}}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    wvwtest::TestHost host;
    TestContainer root(nullptr, "dlg");
    auto* line = addTo<mui::MuLineWvw>(&root, "sep", k.horizontal, k.kind, k.thickness);
    EXPECT_EQ(k.etchedWidget, dynamic_cast<mui::WLineEtched*>(&line->widget()) != nullptr);
    // Only kind 0 keeps the thickness asked for: kind 2 asked for 9 still gives 2.
    int t = k.kind == 0 ? k.thickness : 2;
    // The widget wants 0 along its length, so whoever places it decides how long the line gets.
    EXPECT_EQ(k.horizontal ? fb::Size(0, t) : fb::Size(t, 0), line->widget().preferredSize());
    EXPECT_FALSE(line->widget().acceptsFocus());
    if (k.colourName) line->setStyleTextColour(k.colourName);
    line->resize(k.size);
    host.host(&line->widget());
    // The background differs from the red and green asked for, so a pixel left unpainted cannot
    // pass for one of them.
    auto pb = host.paint(0x123456);
    for (const Probe& p : k.probes)
      EXPECT_EQ(str(p.colour), str(colourAt(*pb, p.at.x, p.at.y))) << p.at.x << "," << p.at.y;
    // A new colour repaints the line.
    host.damageCalls = 0;
    line->setStyleTextColour("#0000ff");
    EXPECT_LT(0, host.damageCalls);
    // The root, declared after the host, is destroyed first; without this the host would still
    // hold a widget that is gone.
    host.unhost();
  }
}

TEST(MuLineWvw, ThicknessReachesTheLayoutThroughTheCache) {
  TestContainer root(nullptr, "dlg");
  auto* line = addTo<mui::MuLineWvw>(&root, "sep", true, 0u, 1);
  // Asked before the change so that an answer is already cached; the 4 expected below then proves
  // that setThickness drops it.
  EXPECT_EQ(1, line->cachedPreferredHeight(100));
  EXPECT_EQ(0, line->cachedPreferredWidth(1));
  line->setThickness(4);
  EXPECT_EQ(4, line->cachedPreferredHeight(100));
  EXPECT_EQ(fb::Size(0, 4), line->widget().preferredSize());
}

} // namespace
