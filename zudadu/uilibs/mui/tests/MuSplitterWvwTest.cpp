// Splitters over their widget, off-screen: the panes' widgets in the
// custom layout, the gap drawing of each divider kind, and divider drags
// with the pointer.

#include "zudadu/uilibs/mui/MuSplitterWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetShots.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mutest::addTo;
using mutest::BoxElement;
using mutest::LogObserver;
using mutest::TestContainer;
using wvwtest::colourAt;
using wvwtest::str;

const plat::Colour red{255, 0, 0}, blue{0, 0, 255};

TEST(MuSplitterWvw, PanesWidgetsLiveInTheCustomLayout) {
  TestContainer root(nullptr, "dlg");
  auto* s = addTo<mui::MuSplitterWvw>(&root, "split", false, 0u, false);
  auto* a = addTo<BoxElement>(s, "a", red, fb::Size(50, 10));
  auto* b = addTo<BoxElement>(s, "b", blue, fb::Size(30, 10));
  ASSERT_EQ(2u, s->widget().children().size());
  EXPECT_EQ(&a->box, s->widget().children()[0]);
  s->resize(fb::Size(200, 40));
  EXPECT_EQ(fb::Rect(0, 0, 50, 40), s->widget().childRect(&a->box));
  EXPECT_EQ(fb::Rect(55, 0, 200, 40), s->widget().childRect(&b->box));
  // The widget resized from outside arranges too.
  s->widget().resize(fb::Size(300, 30));
  EXPECT_EQ(fb::Rect(55, 0, 300, 30), s->widget().childRect(&b->box));
  s->removeChild(a);
  ASSERT_EQ(1u, s->widget().children().size());
  EXPECT_EQ(&b->box, s->widget().children()[0]);
  EXPECT_EQ(fb::Rect(0, 0, 300, 30), s->widget().childRect(&b->box));
  s->deleteChildren();
  EXPECT_TRUE(s->widget().children().empty());
}

TEST(MuSplitterWvw, GapsAreDrawnByDividerKind) {
  const plat::Colour black{0, 0, 0};
  const plat::Colour gap = plat::getColor("disabledText", black);
  const plat::Colour light = plat::getColor("contentBg", black);
  ASSERT_EQ(str(plat::Colour{128, 128, 128}), str(gap));
  struct Case {
    const char* name;
    const char* shot;
    bool vertical;
    uint32_t thin;
    // Colours along the axis from 49 to 55: the end of pane a, the gap,
    // the start of pane b.
    std::vector<plat::Colour> along;
  } cases[] = {
      {"thick", "thick", false, 0, {red, gap, gap, gap, gap, gap, blue}},
      {"thin", "thin", false, 1, {red, gap, gap, gap, blue, blue, blue}},
      {"light: one line down the middle", "light", false, 2,
       {red, light, gap, light, blue, blue, blue}},
      {"stacked, light", "stackedLight", true, 2, {red, light, gap, light, blue, blue, blue}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wvwtest::TestHost host;
    TestContainer root(nullptr, "dlg");
    auto* s = addTo<mui::MuSplitterWvw>(&root, "split", c.vertical, c.thin, false);
    addTo<BoxElement>(s, "a", red, fb::Size(50, 50));
    addTo<BoxElement>(s, "b", blue, fb::Size(50, 50));
    s->resize(c.vertical ? fb::Size(40, 200) : fb::Size(200, 40));
    host.host(&s->widget());
    auto pb = host.paint();
    wvwtest::saveShot(*pb, std::string("MuSplitterWvw.") + c.shot);
    for (int i = 0; i < (int)c.along.size(); i++) {
      int at = 49 + i;
      // Across the whole extent: both edges and the middle.
      for (int across : {0, 20, 39}) {
        fb::Point p = c.vertical ? fb::Point(across, at) : fb::Point(at, across);
        EXPECT_EQ(str(c.along[i]), str(colourAt(*pb, p.x, p.y))) << p.x << "," << p.y;
      }
    }
    host.unhost();
  }
}

TEST(MuSplitterWvw, DraggingTheGapWithThePointer) {
  wvwtest::FakeClock clock;
  wvwtest::TestHost host;
  TestContainer root(nullptr, "dlg");
  auto* s = addTo<mui::MuSplitterWvw>(&root, "split", false, 0u, false);
  auto* a = addTo<BoxElement>(s, "a", red, fb::Size(50, 10));
  addTo<BoxElement>(s, "b", blue, fb::Size(30, 10));
  s->resize(fb::Size(200, 40));
  host.host(&s->widget());
  std::string events;
  LogObserver o("o", &events);
  s->attachObserver(&o, true);
  wvw::WCustom& w = s->widget();

  w.setMouseState(fb::Point(52, 20), 0);
  EXPECT_EQ(0, s->hoverDivider());
  host.damageCalls = 0;
  w.setMouseState(fb::Point(52, 20), 1);
  EXPECT_TRUE(s->isDragging());
  // The layout keeps the pointer while the button is held, over a pane
  // too.
  w.setMouseState(fb::Point(90, 20), 1);
  EXPECT_EQ(88, s->paneSize(0));  // 90 - 52 + 50
  EXPECT_EQ(fb::Size(88, 40), a->box.size());
  EXPECT_EQ("o:0:split", events);
  EXPECT_LT(0, host.damageCalls);
  // Below the minimum it stops at the minimum.
  w.setMouseState(fb::Point(5, 20), 1);
  EXPECT_EQ(50, s->paneSize(0));
  w.setMouseState(fb::Point(5, 20), 0);
  EXPECT_FALSE(s->isDragging());
  EXPECT_EQ(-1, s->hoverDivider());
  EXPECT_EQ("o:0:split o:0:split", events);
  // A press on a pane starts nothing.
  events.clear();
  w.setMouseState(fb::Point(120, 20), 1);
  w.setMouseState(fb::Point(150, 20), 1);
  w.setMouseState(fb::Point(150, 20), 0);
  EXPECT_FALSE(s->isDragging());
  EXPECT_EQ(50, s->paneSize(0));
  EXPECT_EQ("", events);
  host.unhost();
}

} // namespace
