// Sliders over their widget: range and value mapping, inversion, and
// which changes notify.

#include "zudadu/uilibs/mui/MuSliderWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mutest::addTo;
using mutest::LogObserver;
using mutest::TestContainer;

TEST(MuSliderWvw, MapsValuesOntoTheWidget) {
  struct Case {
    const char* name;
    uint32_t kind;
    int minimum, maximum, value;
    bool horizontal;
    int position;  // on the widget's axis
    int readBack;
  } cases[] = {
      {"plain", 0, 10, 50, 30, true, 20, 30},
      {"negative range", 0, -20, 20, -5, true, 15, -5},
      {"clamped above", 0, 10, 50, 80, true, 40, 50},
      {"clamped below", 0, 10, 50, 0, true, 0, 10},
      // Upright, the largest value at the top (position 0).
      {"inverted", 1, 10, 50, 40, false, 10, 40},
      {"inverted at its maximum", 1, 10, 50, 50, false, 0, 50},
      {"inverted at its minimum", 1, 10, 50, 10, false, 40, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContainer root(nullptr, "dlg");
    auto* slider = addTo<mui::MuSliderWvw>(&root, "volume", c.kind);
    std::string events;
    LogObserver o("o", &events);
    slider->attachObserver(&o, true);
    slider->setRange(c.minimum, c.maximum);
    slider->setValue(c.value);
    EXPECT_EQ(c.horizontal, slider->widget().isHorizontal());
    EXPECT_EQ(c.maximum - c.minimum, slider->widget().axisMaximum());
    EXPECT_EQ(c.position, slider->widget().axisValue());
    EXPECT_EQ(c.minimum, slider->minimum());
    EXPECT_EQ(c.maximum, slider->maximum());
    EXPECT_EQ(c.readBack, slider->value());
    EXPECT_EQ("", events);  // the program's changes notify nobody
  }
}

TEST(MuSliderWvw, MovingTheThumbNotifies) {
  wvwtest::FakeClock clock;
  wvwtest::TestHost host;
  TestContainer root(nullptr, "dlg");
  auto* slider = addTo<mui::MuSliderWvw>(&root, "volume", 0u);
  slider->setRange(0, 100);
  slider->resize(fb::Size(200, 20));
  host.host(&slider->widget());
  std::string events;
  LogObserver o("o", &events);
  slider->attachObserver(&o, true);
  // A click on the track beside the thumb moves it by a page.
  slider->widget().setMouseState(fb::Point(150, 10), 1);
  slider->widget().setMouseState(fb::Point(150, 10), 0);
  EXPECT_EQ("o:0:volume", events);
  EXPECT_LT(0, slider->value());
  // The automation action goes through the same value, once.
  events.clear();
  EXPECT_TRUE(slider->automationAction("click", "40"));
  EXPECT_EQ(40, slider->value());
  EXPECT_EQ("o:0:volume", events);
  host.unhost();
}

} // namespace
