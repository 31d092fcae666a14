// Sliders, the discrete slider, scroll bars and scroll views.

#include "zudadu/uilibs/wvw/WDiscreteSlider.h"
#include "zudadu/uilibs/wvw/WScrollView.h"
#include "zudadu/uilibs/wvw/WSlider.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

using namespace wvwtest;

TEST(WSlider, ThumbSizeAndPosition) {
  struct Case {
    const char* name;
    int page, maximum, value;
    int thumb, x, clamped;
  } cases[] = {
      {"page 50 of 200", 50, 150, 75, 50, 75, 75},
      {"the floor of 8", 1, 10000, 10000, 8, 192, 10000},
      {"maximum 0 fills the track", 1, 0, 40, 200, 0, 0},
      {"value past the maximum", 50, 150, 400, 50, 150, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wvw::WSlider s(true);
    s.resize(fb::Size(200, 16));
    s.setRange(c.maximum, 0);
    s.setPage(c.page, 1);
    s.setValue(c.value, 0);
    EXPECT_EQ(s.thumbSize().width, c.thumb);
    EXPECT_EQ(s.thumbSize().height, 16);
    EXPECT_EQ(s.value().x, c.clamped);
    EXPECT_EQ(s.thumbRect().x1, c.x);
  }
  wvw::WSlider2D s;
  s.setRange(10, 0);
  HandlerLog log;
  log.name(&s, "s");
  s.setInputHandler(&log);
  s.setValue(-5, 3);
  EXPECT_EQ(s.value(), fb::Point(0, 0));
  EXPECT_EQ(log.log, "");  // unchanged: no notification
  s.setValue(4, 0);
  EXPECT_EQ(log.log, "valueChanged(s)");
  s.setRange(2, 0);
  EXPECT_EQ(s.value(), fb::Point(2, 0));
  EXPECT_EQ(wvw::WSlider2D::divRound(5, 2), 3);
  EXPECT_EQ(wvw::WSlider2D::divRound(-5, 2), -3);
  EXPECT_EQ(wvw::WSlider2D::divRound(7, 3), 2);
}

TEST(WSlider, PagingAndDragging) {
  TestHost host;
  wvw::WSlider s(true);
  s.resize(fb::Size(200, 16));
  s.setRange(150, 0);
  s.setPage(50, 1);
  host.host(&s);
  // A click behind the thumb: one page, clamped at the maximum.
  s.setMouseState(fb::Point(180, 8), 1);
  s.setMouseState(fb::Point(180, 8), 0);
  EXPECT_EQ(s.value().x, 50);
  s.setValue(120, 0);
  s.setMouseState(fb::Point(199, 8), 1);
  s.setMouseState(fb::Point(199, 8), 0);
  EXPECT_EQ(s.value().x, 150);
  s.setMouseState(fb::Point(10, 8), 1);
  s.setMouseState(fb::Point(10, 8), 0);
  EXPECT_EQ(s.value().x, 100);
  // A drag: the thumb follows, and stops at the end of the track.
  s.setValue(0, 0);
  s.setMouseState(fb::Point(10, 8), 1);
  EXPECT_TRUE(s.isDragging());
  s.setMouseState(fb::Point(40, 8), 1);
  EXPECT_EQ(s.value().x, 30);
  s.setMouseState(fb::Point(900, 8), 1);
  EXPECT_EQ(s.value().x, 150);
  s.setMouseState(fb::Point(900, 8), 0);
  EXPECT_FALSE(s.isDragging());
  // The thumb: a gradient from 238 grey inside a bevel whose dark ring
  // is inside while it rests.
  s.setValue(0, 0);
  auto pb = host.paint();
  EXPECT_EQ(str(colourAt(*pb, 20, 2)), "238,238,238");
  EXPECT_EQ(str(colourAt(*pb, 20, 0)), "238,238,238");
  EXPECT_EQ(str(colourAt(*pb, 20, 1)), "165,165,165");
  EXPECT_EQ(str(colourAt(*pb, 100, 8)), "0,0,0");  // no track of its own
}

TEST(WDiscreteSlider, KeysSizesAndTicks) {
  TestHost host;
  wvw::WLayout top;
  top.resize(fb::Size(200, 100));
  Box above(&top);
  wvw::WDiscreteSlider h(true);
  top.addChildAt(&h, fb::Rect(0, 20, 100, 46));
  Box below(&top);
  above.resize(fb::Size(5, 5));
  below.resize(fb::Size(5, 5));
  top.moveChild(&below, fb::Point(0, 60));
  host.host(&top);
  EXPECT_EQ(h.preferredSize(), fb::Size(10, 26));
  EXPECT_EQ(wvw::WDiscreteSlider(false).preferredSize(), fb::Size(26, 10));
  h.setRange(3, 0);
  h.setFocus();
  struct Step {
    uint32_t key;
    int value;
  } steps[] = {{wvw::keys::left, 0}, {wvw::keys::right, 1}, {wvw::keys::right, 2},
               {wvw::keys::right, 3}, {wvw::keys::right, 3}, {wvw::keys::left, 2}};
  for (const Step& st : steps) {
    top.deliverKey(st.key, true);
    EXPECT_EQ(h.value().x, st.value);
  }
  EXPECT_TRUE(h.hasFocus());
  top.deliverKey(wvw::keys::down, true);
  EXPECT_TRUE(below.hasFocus());
  EXPECT_EQ(h.value().x, 2);

  // Ticks: one per step, 6 pixels long from t + 2 to t + 8 below the
  // track, 1 wide, in bevelDark; t = min(26, 20).
  fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 100, 26));
  fb::fillRect(pb, pb.getRect(), 0x123456);
  h.setValue(0, 0);
  h.draw(pb);
  std::string ticks;
  for (int x = 0; x < 100; x++) ticks += str(colourAt(pb, x, 23)) == "165,165,165" ? '|' : '.';
  std::string want(100, '.');
  for (int step = 0; step <= 3; step++) want[wvw::WSlider2D::divRound((100 - 11) * step, 3) + 5] = '|';
  EXPECT_EQ(ticks, want);
  for (int y = 22; y < 26; y++) EXPECT_EQ(str(colourAt(pb, 5, y)), "165,165,165") << y;
  EXPECT_EQ(str(colourAt(pb, 5, 21)), "18,52,86");
  // The thumb at value 0: its bevel (dark outside at rest) over the track.
  EXPECT_EQ(str(colourAt(pb, 5, 0)), "165,165,165");
  EXPECT_EQ(str(colourAt(pb, 5, 1)), "238,238,238");
}

TEST(WDiscreteSlider, MaximumZeroDrawsTheThumbAtTheStart) {
  wvw::WDiscreteSlider s(true);
  s.resize(fb::Size(100, 26));
  s.setRange(0, 0);
  EXPECT_EQ(s.thumbOffset(), 0);
  fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 100, 26));
  fb::fillRect(pb, pb.getRect(), 0x123456);
  s.draw(pb);
  EXPECT_EQ(str(colourAt(pb, 5, 0)), "165,165,165");
  EXPECT_EQ(str(colourAt(pb, 5, 1)), "238,238,238");
  int ticks = 0;
  for (int x = 0; x < 100; x++) ticks += str(colourAt(pb, x, 23)) == "165,165,165";
  EXPECT_EQ(ticks, 1);
}

TEST(WScrollView, BarsAppearWhenTheContentDoesNotFit) {
  struct Case {
    const char* name;
    fb::Size content;
    bool h, v;
  } cases[] = {
      {"wider: both bars (100 no longer fits in 84)", {300, 100}, true, true},
      {"exact fit", {200, 100}, false, false},
      {"taller only", {150, 400}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    wvw::WScrollView view(10);
    view.resize(fb::Size(200, 100));
    Box content;
    content.resize(c.content);
    view.setContent(&content);
    host.host(&view);
    EXPECT_EQ(view.horizontalBar().isVisible(), c.h);
    EXPECT_EQ(view.verticalBar().isVisible(), c.v);
    EXPECT_EQ(view.viewport().size(), fb::Size(200 - (c.v ? 16 : 0), 100 - (c.h ? 16 : 0)));
    if (c.h) {
      EXPECT_EQ(view.childRect(&view.horizontalBar()), fb::Rect(0, 84, c.v ? 184 : 200, 100));
    }
  }
}

TEST(WScrollView, WheelAndScrollIntoView) {
  TestHost host;
  wvw::WScrollView view(10);
  view.resize(fb::Size(200, 100));
  wvw::WLayout content;
  content.resize(fb::Size(184, 1000));
  Box item(&content);
  item.resize(fb::Size(50, 300));
  content.moveChild(&item, fb::Point(0, 500));
  view.setContent(&content);
  host.host(&view);
  wvw::WScrollbar& v = view.verticalBar();
  ASSERT_TRUE(v.isVisible());
  EXPECT_EQ(v.maximum(), 900);
  // The wheel moves three steps, from anything inside the view.
  view.setMouseState(fb::Point(20, 20), 1 << 4);
  view.setMouseState(fb::Point(20, 20), 0);
  EXPECT_EQ(v.value(), 30);
  EXPECT_EQ(view.viewport().childPosition(&content), fb::Point(0, -30));
  v.setValue(895);
  view.setMouseState(fb::Point(20, 20), 1 << 4);
  view.setMouseState(fb::Point(20, 20), 0);
  EXPECT_EQ(v.value(), 900);
  view.setMouseState(fb::Point(20, 20), 1 << 3);
  view.setMouseState(fb::Point(20, 20), 0);
  EXPECT_EQ(v.value(), 870);
  // A rectangle taller than the viewport: its top at the viewport's top.
  host.ensured.clear();
  content.ensureVisible(&item, fb::Rect(0, 0, 50, 300));
  EXPECT_EQ(v.value(), 500);
  EXPECT_EQ(view.viewport().childPosition(&content), fb::Point(0, -500));
  // Already visible: nothing moves; the request goes no further.
  content.ensureVisible(&item, fb::Rect(0, 10, 50, 20));
  EXPECT_EQ(v.value(), 500);
  // Below the view: scrolled just far enough.
  content.ensureVisible(&item, fb::Rect(0, 150, 10, 160));
  EXPECT_EQ(v.value(), 500 + 160 - 100);
  EXPECT_TRUE(host.ensured.empty());
}

// A widget inside the content that takes the keyboard focus (by Tab, or
// given it) is scrolled into view, its top first when it is taller than
// the viewport; one already in view moves nothing.
TEST(WScrollView, FocusScrollsIntoView) {
  TestHost host;
  wvw::WScrollView view(10);
  view.resize(fb::Size(200, 100));
  wvw::WLayout content;
  content.resize(fb::Size(184, 1000));
  Box top(&content), tall(&content), low(&content);
  top.resize(fb::Size(50, 20));
  tall.resize(fb::Size(50, 300));
  content.moveChild(&tall, fb::Point(0, 200));
  low.resize(fb::Size(50, 30));
  content.moveChild(&low, fb::Point(0, 700));
  view.setContent(&content);
  host.host(&view);
  wvw::WScrollbar& v = view.verticalBar();
  ASSERT_TRUE(v.isVisible());
  content.setFocus(&top);
  ASSERT_TRUE(top.hasFocus());
  EXPECT_EQ(v.value(), 0);
  ASSERT_TRUE(content.focusNext());
  ASSERT_TRUE(tall.hasFocus());
  EXPECT_EQ(v.value(), 200);
  ASSERT_TRUE(content.focusNext());
  ASSERT_TRUE(low.hasFocus());
  EXPECT_EQ(v.value(), 700 + 30 - 100);
  EXPECT_EQ(view.viewport().childPosition(&content), fb::Point(0, -630));
  ASSERT_TRUE(content.focusPrev());
  EXPECT_EQ(v.value(), 200);
  // In view already: nothing moves.
  v.setValue(650);
  content.setFocus(&low);
  EXPECT_EQ(v.value(), 650);
  content.setFocus(&top);
  EXPECT_EQ(v.value(), 0);
  EXPECT_TRUE(host.ensured.empty());
}

TEST(WScrollbar, ArrowRepeat) {
  FakeClock clock;
  TestHost host;
  wvw::WScrollbar bar(true, 5);
  bar.resize(fb::Size(200, 16));
  bar.setRange(1000);
  host.host(&bar);
  EXPECT_EQ(bar.childRect(&bar.decrement()), fb::Rect(0, 0, 16, 16));
  EXPECT_EQ(bar.childRect(&bar.slider()), fb::Rect(16, 0, 184, 16));
  EXPECT_EQ(bar.childRect(&bar.increment()), fb::Rect(184, 0, 200, 16));
  fb::Point on(190, 8), off(100, 8);
  bar.setMouseState(on, 1);
  EXPECT_EQ(bar.value(), 0);  // no step at the press
  std::vector<int> periods;
  std::vector<int> values;
  for (int i = 0; i < 7; i++) {
    periods.push_back(bar.repeatTimer().period());
    clock.advance(periods.back());
    values.push_back(bar.value());
  }
  EXPECT_EQ(periods, (std::vector<int>{300, 240, 192, 153, 122, 100, 100}));
  EXPECT_EQ(values, (std::vector<int>{5, 10, 15, 20, 25, 30, 35}));
  // Release on the arrow: one more step (the click); the repeat stops.
  bar.setMouseState(on, 0);
  EXPECT_EQ(bar.value(), 40);
  clock.advance(1000);
  EXPECT_EQ(bar.value(), 40);
  EXPECT_FALSE(bar.repeatTimer().isStarted());
  // Release off the arrow: no step.
  bar.setMouseState(fb::Point(5, 8), 1);
  clock.advance(300);
  EXPECT_EQ(bar.value(), 35);
  bar.setMouseState(off, 1);
  bar.setMouseState(off, 0);
  clock.advance(1000);
  EXPECT_EQ(bar.value(), 35);
  // The bar: 184 grey behind its parts, never focused.
  EXPECT_FALSE(bar.acceptsFocus());
}
