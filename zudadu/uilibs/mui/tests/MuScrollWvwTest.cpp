// Scroll areas over their widget, off-screen: the scroll view inside the
// frame, the child sized by the fitting, the bars, scrolling, the
// background and replacing the child.

#include "zudadu/uilibs/mui/MuScrollWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetShots.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mutest::addTo;
using mutest::BoxElement;
using mutest::TestContainer;
using wvwtest::colourAt;
using wvwtest::str;

TEST(MuScrollWvw, PlacesTheViewAndSizesTheChild) {
  enum : uint32_t {
    V = mui::MuScroll::vertical,
    H = mui::MuScroll::horizontal,
    F = mui::MuScroll::framed
  };
  struct Case {
    const char* name;
    uint32_t style;
    fb::Size child;  // what the child wants
    fb::Point view;  // the scroll view's place
    fb::Size viewSize;
    fb::Size childSize;
    bool hbar, vbar;
  } cases[] = {
      {"fits", V | H, {50, 40}, {0, 0}, {200, 100}, {200, 100}, false, false},
      {"tall", V, {50, 400}, {0, 0}, {200, 100}, {184, 400}, false, true},
      {"tall, framed", V | F, {50, 400}, {2, 2}, {196, 96}, {180, 400}, false, true},
      {"wide", H, {300, 40}, {0, 0}, {200, 100}, {300, 84}, true, false},
      {"both", V | H | F, {300, 400}, {2, 2}, {196, 96}, {300, 400}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContainer root(nullptr, "dlg");
    auto* scroll = addTo<mui::MuScrollWvw>(&root, "scroll", c.style);
    EXPECT_EQ((c.style & F) != 0, scroll->widget().border());
    EXPECT_EQ(fb::Size(16, 16),
              fb::Size(scroll->verticalBarWidth(), scroll->horizontalBarHeight()));
    auto* child = addTo<BoxElement>(scroll, "c", plat::Colour{255, 0, 0}, c.child);
    EXPECT_EQ(&child->box, scroll->scrollView().content());
    scroll->resize(fb::Size(200, 100));
    EXPECT_EQ(c.view, scroll->widget().childPosition(&scroll->scrollView()));
    EXPECT_EQ(c.viewSize, scroll->scrollView().size());
    EXPECT_EQ(c.childSize, child->box.size());
    EXPECT_EQ(c.hbar, scroll->scrollView().horizontalBar().isVisible());
    EXPECT_EQ(c.vbar, scroll->scrollView().verticalBar().isVisible());
    if (c.vbar) {
      EXPECT_EQ(16, scroll->scrollView().verticalBar().width());
    }
    if (c.hbar) {
      EXPECT_EQ(16, scroll->scrollView().horizontalBar().height());
    }
  }
}

TEST(MuScrollWvw, ScrollsReplacesAndPaints) {
  wvwtest::TestHost host;
  TestContainer root(nullptr, "dlg");
  const uint32_t style = mui::MuScroll::vertical | mui::MuScroll::framed;
  auto* scroll = addTo<mui::MuScrollWvw>(&root, "scroll", style);
  auto* child = addTo<BoxElement>(scroll, "c", plat::Colour{255, 0, 0}, fb::Size(50, 400));
  scroll->resize(fb::Size(200, 100));
  host.host(&scroll->widget());

  // Scrolling moves the child up in the view.
  EXPECT_EQ(fb::Point(0, 0), scroll->scrollPosition());
  scroll->scrollTo(fb::Point(0, 120));
  EXPECT_EQ(fb::Point(0, 120), scroll->scrollPosition());
  EXPECT_EQ(fb::Point(0, -120), scroll->scrollView().viewport().childPosition(&child->box));
  EXPECT_EQ(fb::Point(0, -120), child->position());

  // The background shows once a style names it (the default grey when the
  // name is unknown); the frame around it.
  EXPECT_FALSE(scroll->widget().hasBackground());
  scroll->setStyleBackgroundColour("noSuchColour");
  EXPECT_TRUE(scroll->widget().hasBackground());
  EXPECT_EQ(str(plat::Colour{216, 216, 216}), str(scroll->widget().background()));
  scroll->setStyleBackgroundColour("#102030");
  EXPECT_EQ(str(plat::Colour{16, 32, 48}), str(scroll->widget().background()));
  auto pb = host.paint();
  wvwtest::saveShot(*pb, "MuScrollWvw.framed");
  const wvw::WColours& c = wvw::WColours::defaults();
  EXPECT_EQ(str(c.bevelDark), str(colourAt(*pb, 0, 50)));
  EXPECT_EQ(str(c.bevelLight), str(colourAt(*pb, 1, 50)));
  // The view keeps a ring free for the focus frame of a text in it.
  const int ring = wvw::WScrollView::ringWidth;
  EXPECT_EQ(str(plat::Colour{16, 32, 48}), str(colourAt(*pb, 2 + ring - 1, 50)));
  EXPECT_EQ(str(plat::Colour{255, 0, 0}), str(colourAt(*pb, 2 + ring, 50)));

  // A new child replaces the old one in the view; removing empties it.
  auto* second = addTo<BoxElement>(scroll, "d", plat::Colour{0, 0, 255}, fb::Size(20, 20));
  EXPECT_EQ(1, scroll->childCount());
  EXPECT_EQ(&second->box, scroll->scrollView().content());
  EXPECT_EQ(1u, scroll->scrollView().viewport().children().size());
  scroll->removeChild(second);
  EXPECT_EQ(nullptr, scroll->scrollView().content());
  EXPECT_TRUE(scroll->scrollView().viewport().children().empty());
  pb = host.paint();
  EXPECT_EQ(str(plat::Colour{16, 32, 48}), str(colourAt(*pb, 100, 50)));
  EXPECT_EQ(str(c.bevelDark), str(colourAt(*pb, 199, 99)));
  host.unhost();
}

} // namespace
