// Sliders without widgets: the automation action, the dump and the
// creation hook.

#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuSlider.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using mutest::LogObserver;
using mutest::recorder;
using mutest::RecordingCommon;
using mutest::TestContainer;

// Keeps the value the way a flavour would, without clamping.
class TestSlider : public mui::MuSlider {
public:
  TestSlider(mui::MuContainer* parent, const char* name, uint32_t style)
      : MuSlider(parent, name, style) {
    setCommon(std::make_unique<RecordingCommon>());
  }
  void setValue(int v) override { value_ = v; }
  int value() override { return value_; }
  void setRange(int lo, int hi) override {
    min_ = lo;
    max_ = hi;
  }
  int minimum() override { return min_; }
  int maximum() override { return max_; }

  // The start value 5 matches no argument in the action cases, so a 5 read back there means the
  // action left the slider alone. The range plays no part in storing: -7 is kept although min_ is
  // 0.
  int value_ = 5, min_ = 0, max_ = 100;
};

// Each row gets a fresh dialog, box and slider, so a state set by one prepare function can't leak
// into the next. A null prepare leaves the slider usable.
TEST(MuSlider, ClickSetsTheValueWhenUsable) {
  struct Case {
    const char* name;
    const char* action;
    const char* argument;
    std::function<void(TestContainer&, TestSlider&)> prepare;
    bool handled;
    int value;
  } cases[] = {
      {"click 40", "click", "40", nullptr, true, 40},
      {"negative", "click", "-7", nullptr, true, -7},
      {"disabled", "click", "40", [](TestContainer&, TestSlider& s) { s.setEnabled(false); },
       false, 5},
      {"locked", "click", "40", [](TestContainer&, TestSlider& s) { s.setLocked(true); }, false,
       5},
      {"hidden", "click", "40", [](TestContainer&, TestSlider& s) { s.setShown(false); }, false,
       5},
      {"hidden parent", "click", "40",
       [](TestContainer& p, TestSlider&) { recorder(&p)->shown = false; }, false, 5},
      {"no argument", "click", nullptr, nullptr, false, 5},
      {"empty argument", "click", "", nullptr, false, 5},
      {"not a number", "click", "4x", nullptr, false, 5},
      {"out of range", "click", "99999999999", nullptr, false, 5},
      {"another action", "select", "40", nullptr, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContainer root(nullptr, "dlg");
    TestContainer* box = root.add<TestContainer>("box");
    TestSlider* slider = box->add<TestSlider>("volume", 0u);
    std::string events;
    LogObserver o("o", &events);
    slider->attachObserver(&o, true);
    // Runs after the observer is attached, so an event caused by disabling, locking or hiding
    // would land in the log too and fail the row.
    if (c.prepare) c.prepare(*box, *slider);
    EXPECT_EQ(c.handled, slider->automationAction(c.action, c.argument));
    EXPECT_EQ(c.value, slider->value());
    // A handled action must notify exactly once, and a refused one must leave the log empty. The
    // entry holds the observer's name, the event number and the element's name.
    EXPECT_EQ(c.handled ? "o:0:volume" : "", events);
  }
}

TEST(MuSlider, DumpAndCreate) {
  TestContainer root(nullptr, "dlg");
  mui::muSliderFactory = [](mui::MuContainer* parent, const char* name, uint32_t style) {
    return static_cast<mui::MuSlider*>(new TestSlider(parent, name, style));
  };
  mui::MuSlider* slider = mui::MuSlider::create(&root, "volume", 1);
  // The hook is global, so it is cleared as soon as the slider exists. The death check at the end
  // of this test relies on it being null.
  mui::muSliderFactory = nullptr;
  ASSERT_EQ(1, root.childCount());
  EXPECT_EQ(slider, root.childAt(0));
  EXPECT_EQ(1u, slider->sliderStyle());
  slider->setRange(-10, 30);
  slider->setValue(12);
  EXPECT_STREQ("slider", slider->typeName());
  std::string dump = slider->stateDump().get();
  // Only the end of the dump is compared, which leaves the lines before the slider's own part
  // open.
  std::string tail = "element Slider\nvalue 12\nmin -10\nmax 30\n";
  EXPECT_EQ(tail, dump.substr(dump.size() - tail.size())) << dump;
  EXPECT_DEATH(mui::MuSlider::create(&root, "s", 0), "Assertion 'muSliderFactory' failed");
}

} // namespace
