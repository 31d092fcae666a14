// The progress bar off-screen: the fill for each value and width, when it
// repaints, what it draws, its natural size, its dumps and its indifference
// to keys and the pointer.

#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/libs/muimisc/ProgressBarWvw.h"
#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using muimisc::ProgressBar;
using muimisc::ProgressBarWvw;
using wvwtest::colourAt;
using wvwtest::str;

// Colours in the "r,g,b" text that str() gives, so that they can be compared with sampled pixels
// and joined into run descriptions.
const std::string fill = "40,140,244", track = "208,208,208";

// A bar made through its hook in a plain tree, its widget hosted
// off-screen, observed from the root.
struct Bench {
  // The factory has to be set before create(), and the cast holds because this very factory is the
  // one that makes the bar.
  explicit Bench(fb::Size size = fb::Size(300, 4)) {
    muimisc::progressBarFactory = ProgressBarWvw::factory;
    bar = static_cast<ProgressBarWvw*>(ProgressBar::create(&root, "bar"));
    bar->resize(size);
    host.host(&bar->widget());
    root.attachObserver(&observer, true);
  }
  // Takes apart what the constructor joined while the root and the bar still exist: the observer
  // leaves the root, the host lets go of the widget, and the hook is cleared so that the next test
  // starts without one.
  ~Bench() {
    root.attachObserver(&observer, false);
    host.unhost();
    muimisc::progressBarFactory = nullptr;
  }
  // The colours of the columns of row 0, run-length coded:
  // "40,140,244 x150 | 208,208,208 x150".
  std::string columns() {
    // Each column must have one colour from top to bottom, so row 0 can speak for the whole bar.
    // The inner loop reports a pixel in a lower row that differs from it.
    auto pb = host.paint(0x123456);
    std::string out, last;
    int run = 0;
    // Closes the current run. Before the first column run is 0, so the empty initial colour leaves
    // no entry.
    auto flush = [&] {
      if (run) out += (out.empty() ? "" : " | ") + last + " x" + std::to_string(run);
    };
    for (int x = 0; x < pb->width(); x++) {
      for (int y = 1; y < pb->height(); y++)
        EXPECT_EQ(str(colourAt(*pb, x, 0)), str(colourAt(*pb, x, y))) << x << "," << y;
      std::string c = str(colourAt(*pb, x, 0));
      if (c != last) {
        flush();
        last = c;
        run = 0;
      }
      run++;
    }
    flush();
    return out;
  }

  // Members die in reverse order, so the host outlasts the root, and log is declared before the
  // observer that holds its address.
  wvwtest::TestHost host;
  mutest::TestContainer root{nullptr, "dlg"};
  std::string log;
  mutest::LogObserver observer{"o", &log};
  ProgressBarWvw* bar = nullptr;
};

// The fill is value x width / 65535, truncated. At width 300, 218 gives 65400 / 65535, still 0,
// while 219 gives 65700 / 65535, which is 1. A repaint is expected just when this whole number
// changes, and it then covers the whole bar.
TEST(ProgressBar, FillMovesAndRepaintsOnlyByWholePixels) {
  Bench b;
  struct Step {
    uint16_t value;
    int fillWidth;
    int repaints;  // whole-bar damages this step causes
  };
  // The steps run in order on one bar, so a repaint count depends on the row before it: 65535
  // repaints when it follows 65534 (299 to 300) and not when it is set again.
  const Step steps[] = {
      {0, 0, 0},     {1, 0, 0},       {218, 0, 0},     {219, 1, 1},   {220, 1, 0},
      {436, 1, 0},   {437, 2, 1},     {32768, 150, 1}, {65534, 299, 1}, {65535, 300, 1},
      {65535, 300, 0}, {0, 0, 1},
  };
  for (const Step& s : steps) {
    // Both records are cleared before each step, so that the counts belong to this one setValue.
    b.host.damaged.clear();
    b.host.damageCalls = 0;
    b.bar->setValue(s.value);
    EXPECT_EQ(s.value, b.bar->value());
    EXPECT_EQ(s.fillWidth, b.bar->fillWidth()) << s.value;
    EXPECT_EQ(s.repaints, b.host.damageCalls) << s.value;
    if (s.repaints) {
      EXPECT_EQ("0,0,300,4", str(b.host.damaged)) << s.value;
    }
  }
  // Every value below the first pixel costs nothing.
  b.host.damageCalls = 0;
  for (int v = 0; v <= 218; v++) b.bar->setValue((uint16_t)v);
  EXPECT_EQ(0, b.host.damageCalls);
  EXPECT_EQ(0, b.bar->fillWidth());
}

TEST(ProgressBar, DrawsFillThenTrack) {
  Bench b;
  struct Case {
    uint16_t value;
    std::string columns;
  };
  const Case cases[] = {
      {0, track + " x300"},
      {219, fill + " x1 | " + track + " x299"},
      {32768, fill + " x150 | " + track + " x150"},
      {65535, fill + " x300"},
  };
  for (const Case& c : cases) {
    b.bar->setValue(c.value);
    EXPECT_EQ(c.columns, b.columns()) << c.value;
  }
  // The last case left the bar at 65535. The rectangles are written as x1,y1,x2,y2, so the track
  // "300,0,300,4" has no width.
  EXPECT_EQ("0,0,300,4", str(b.bar->fillRect()));
  EXPECT_EQ("300,0,300,4", str(b.bar->trackRect()));
}

TEST(ProgressBar, ResizeRecomputesTheFillAndRepaints) {
  Bench b;
  b.bar->setValue(32768);
  b.host.damageCalls = 0;
  b.host.damaged.clear();
  // The value stays at 32768 while the width changes: 32768 x 100 / 65535 truncates to 50.
  b.bar->resize(fb::Size(100, 6));
  EXPECT_EQ(50, b.bar->fillWidth());
  EXPECT_LE(1, b.host.damageCalls);
  EXPECT_EQ("0,0,300,6", str(b.host.damaged));  // the old extent and the new
  EXPECT_EQ(fill + " x50 | " + track + " x50", b.columns());
  EXPECT_EQ("0,0,50,6", str(b.bar->fillRect()));
  EXPECT_EQ("50,0,100,6", str(b.bar->trackRect()));

  // With no width both rectangles are empty, whatever the value.
  b.bar->resize(fb::Size(0, 6));
  EXPECT_EQ(0, b.bar->fillWidth());
  EXPECT_TRUE(b.bar->fillRect().isEmpty());
  EXPECT_TRUE(b.bar->trackRect().isEmpty());
}

TEST(ProgressBar, NaturalSizeIsOneMillimetre) {
  Bench b;
  // The expected size is the value of "ppmm" itself, in both directions, and the width offered to
  // preferredHeight makes no difference. The scope confines the setting to one turn of the loop.
  for (const char* ppmm : {"4", "8", "12"}) {
    filetest::ParamScope scope("ppmm", ppmm);
    int s = std::stoi(ppmm);
    EXPECT_EQ(s, b.bar->preferredWidth(-1)) << ppmm;
    EXPECT_EQ(s, b.bar->preferredHeight(300)) << ppmm;
    EXPECT_EQ(s, b.bar->preferredHeight(-1)) << ppmm;
  }
}

TEST(ProgressBar, TypeDumpsAndAutomation) {
  Bench b;
  EXPECT_STREQ("progressBar", b.bar->typeName());
  EXPECT_EQ(nullptr, b.bar->label());
  struct Case {
    uint16_t value;
    const char* items;
  };
  // value x 100 / 65535, truncated.
  const Case cases[] = {{0, "0%"},       {655, "0%"},    {656, "1%"},
                        {32767, "49%"},  {32768, "50%"}, {65534, "99%"},
                        {65535, "100%"}};
  // Truncation puts the steps just above the exact fractions: 655 x 100 / 65535 is 0.9995 and
  // shows 0%, 656 gives 1.001 and shows 1%, and 100% appears at 65535 alone.
  for (const Case& c : cases) {
    b.bar->setValue(c.value);
    EXPECT_STREQ(c.items, b.bar->itemsDump().get()) << c.value;
  }
  for (const char* action : {"click", "settext", "setvalue", ""})
    EXPECT_FALSE(b.bar->automationAction(action, "10")) << action;
  // The state dump is the element's: no value in it.
  std::string state = b.bar->stateDump().get();
  EXPECT_NE(std::string::npos, state.find("size 300,4")) << state;
  EXPECT_EQ(std::string::npos, state.find("65535")) << state;
}

TEST(ProgressBar, KeysAndPointerDoNothing) {
  // Declared before the bench, so that the clock is there before the widget is made and is still
  // there when it goes.
  wvwtest::FakeClock clock;  // the widget's click timer
  Bench b;
  b.bar->setValue(32768);
  b.host.damageCalls = 0;
  wvw::WCustom& w = b.bar->widget();
  EXPECT_FALSE(w.acceptsFocus());
  b.bar->setFocus();
  w.deliverKey(0xFF0D, true);
  w.deliverKey(0xFF0D, false);
  w.deliverKey(' ', true);
  // With the fill at 150 pixels, x 10 lies in the fill and x 200 in the track. The first press is
  // released, while the second is still down when the pointer leaves.
  w.setMouseState(fb::Point(10, 2), 1);
  w.setMouseState(fb::Point(10, 2), 0);
  w.setMouseState(fb::Point(200, 2), 4);
  w.pointerLeft();
  EXPECT_EQ("", b.log);
  EXPECT_EQ(32768, b.bar->value());
  EXPECT_EQ(150, b.bar->fillWidth());
  EXPECT_EQ(0, b.host.damageCalls);
}

TEST(ProgressBarDeathTest, MissingHookStops) {
  // The "threadsafe" style runs the test again from its start in a new process, so the hook is
  // cleared inside the test and does not rely on what ran earlier.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  mutest::TestContainer root(nullptr, "dlg");
  muimisc::progressBarFactory = nullptr;
  EXPECT_DEATH(ProgressBar::create(&root, "bar"), "Assertion 'progressBarFactory' failed");
}

TEST(ProgressBar, CreateAddsTheBarToItsParent) {
  Bench b;
  ASSERT_EQ(1, b.root.childCount());
  EXPECT_EQ(b.bar, b.root.childAt(0));
  EXPECT_EQ(&b.root, b.bar->parent());
  EXPECT_EQ(b.bar, b.root.findElement("bar"));
  EXPECT_EQ(&b.bar->widget(), mui::MuCommonWvw::widgetOf(b.bar, true));
}

} // namespace
