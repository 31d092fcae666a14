/*
 * Checks the bridge that lets a toolkit element drive a widget: repaint, visibility, enabling,
 * size, position, focus, tooltip and mouse reports. A small element with a plain box as its widget
 * sits in a layout inside a test host, and the calls made on the element are checked on the box,
 * the layout or the host's records. Elements outside any layout, or without this bridge, show
 * which calls are tolerated and which stop on an assertion.
 */
#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/wvw/WLayout.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mutest::TestContainer;
using wvwtest::str;

// An element flavour as the widget flavours build them: the widget is a
// member, built without a parent, and the bridge comes last.
class BoxElement : public mui::MuElement {
public:
  // The base class is built before the box member, so it gets a null bridge first; the bridge is
  // set in the body, where the box it points to exists.
  BoxElement(mui::MuContainer* parent, const char* name) : MuElement(parent, name, nullptr) {
    setCommon(std::make_unique<mui::MuCommonWvw>(this, &box));
  }
  wvwtest::Box box{nullptr, {0, 0, 255}, fb::Size(30, 12)};
};

// host > WLayout (at the host's origin) > the element's box.
struct Bench {
  // The element is made by its member initializer, so it exists before this body runs. The damage
  // records are reset last, so that hosting and placing the widgets does not count in the tests.
  Bench() {
    host.host(&layout);
    layout.resize(fb::Size(200, 100));
    layout.addChildAt(&e->box, fb::Rect(0, 0, 40, 30));
    host.damaged.clear();
    host.damageCalls = 0;
  }
  // Runs before the members are destroyed, so the layout leaves the host while both still exist.
  ~Bench() { host.unhost(); }
  wvwtest::TestHost host;
  wvw::WLayout layout;
  TestContainer root{nullptr, "dlg"};
  BoxElement* e = root.add<BoxElement>("box");
};

TEST(MuCommonWvw, DamageIsClampedToSixteenBits) {
  Bench b;
  b.e->repaint(fb::Rect(-40000, 10, 70000, 20));
  EXPECT_EQ(1, b.host.damageCalls);
  // Cut down to 16 bits without clamping, -40000 would wrap to 25536 and 70000 to 4464, an
  // inverted rectangle. The box and the layout both sit at the origin, so the coordinates arrive
  // unshifted.
  EXPECT_EQ("-32768,10,32767,20", str(b.host.damaged));
}

TEST(MuCommonWvw, EmptyRectanglesAndHiddenOrLooseWidgetsDamageNothing) {
  Bench b;
  // The last two have an extent until they are clamped: 40000 and 50000 both become 32767.
  // Emptiness therefore has to be judged after clamping.
  const fb::Rect empty[] = {
      {5, 5, 5, 10},          // no width
      {10, 0, 5, 5},          // inverted
      {0, 10, 5, 10},         // no height
      {0, 9, 5, 3},           // inverted vertically
      {40000, 0, 50000, 5},   // both right of the 16-bit range
      {0, -50000, 5, -40000}, // both above it
  };
  for (const fb::Rect& r : empty) b.e->repaint(r);
  EXPECT_EQ(0, b.host.damageCalls);

  b.e->setShown(false);
  // Hiding may itself damage the host, so the records are reset before the repaint that is tested.
  b.host.damageCalls = 0;
  b.host.damaged.clear();
  b.e->repaint(fb::Rect(0, 0, 5, 5));
  EXPECT_EQ(0, b.host.damageCalls);

  TestContainer root(nullptr, "loose");
  BoxElement* loose = root.add<BoxElement>("l");
  loose->repaint(fb::Rect(0, 0, 5, 5));  // no parent widget: nothing to tell
  EXPECT_EQ(0, b.host.damageCalls);
}

TEST(MuCommonWvw, ForwardsToTheWidget) {
  Bench b;
  mui::MuElement* e = b.e;
  EXPECT_TRUE(e->isShown());
  e->setShown(false);
  EXPECT_FALSE(b.e->box.isVisible());
  EXPECT_FALSE(e->isShown());
  e->setShown(true);

  e->setLocked(true);
  e->setEnabled(true);
  // The lock wins: enabling a locked element leaves its widget disabled, and unlocking then brings
  // the enabled state through.
  EXPECT_FALSE(b.e->box.isEnabled());
  e->setLocked(false);
  EXPECT_TRUE(b.e->box.isEnabled());

  e->resize(fb::Size(33, 14));
  EXPECT_EQ(fb::Size(33, 14), b.e->box.size());
  EXPECT_EQ(fb::Size(33, 14), e->size());
  EXPECT_EQ(30, e->preferredWidth(999));  // the height is not used
  EXPECT_EQ(12, e->preferredHeight(5));
  // This widget has no separate caption, and the label width equals its preferred width.
  EXPECT_EQ(30, e->labelWidth());

  e->move(fb::Point(7, 9));
  EXPECT_EQ(fb::Point(7, 9), b.layout.childPosition(&b.e->box));
  EXPECT_EQ(fb::Point(7, 9), e->position());
  b.root.origin = fb::Point(5, -3);  // the parent element's child origin is added
  // The widget's place (7, 9) plus the parent's origin (5, -3); only the reported position shifts,
  // as the widget is not moved.
  EXPECT_EQ(fb::Point(12, 6), e->position());

  EXPECT_FALSE(e->hasFocus());
  e->setFocus();
  ASSERT_EQ(1u, b.host.focusRequests.size());  // the layout asks its host
  e->ensureVisible(fb::Rect(1, 2, 3, 4));
  ASSERT_EQ(1u, b.host.ensured.size());
}

TEST(MuCommonWvw, TooltipIsCopiedOnceAndNullClears) {
  Bench b;
  char text[] = "tip";
  b.e->setTooltip(text);
  const char* copy = b.e->box.tooltip();
  EXPECT_STREQ("tip", copy);
  EXPECT_NE(text, copy);
  b.e->setTooltip("tip");
  // Setting an equal text keeps the stored copy, so a pointer obtained earlier still holds.
  EXPECT_EQ(copy, b.e->box.tooltip());
  b.e->setTooltip(nullptr);
  EXPECT_STREQ("", b.e->box.tooltip());
}

TEST(MuCommonWvw, MouseReportsReachTheElement) {
  wvwtest::FakeClock clock;  // clicks start the double-click timer
  Bench b;
  wvwtest::MouseLog delegate;
  b.e->setMouseDelegate(&delegate);
  b.e->box.setMouseState(fb::Point(3, 3), 1);
  b.e->box.setMouseState(fb::Point(3, 3), 0);
  // Button state 1 and then 0 at the same point give one press and one release, logged as types 0
  // and 1.
  EXPECT_EQ("0 1", delegate.types);
  EXPECT_EQ(&b.e->box, delegate.last.widget);
}

TEST(MuCommonWvw, WidgetOf) {
  Bench b;
  EXPECT_EQ(&b.e->box, mui::MuCommonWvw::widgetOf(b.e, true));
  mui::MuElement bare(nullptr, "bare", nullptr);
  EXPECT_EQ(nullptr, mui::MuCommonWvw::widgetOf(&bare, false));
  EXPECT_EQ(nullptr, mui::MuCommonWvw::widgetOf(&b.root, false));  // another bridge
}

TEST(MuCommonWvwDeathTest, MisuseStops) {
  mui::MuElement bare(nullptr, "bare", nullptr);
  // With true the caller demands a bridge, so its absence stops the program instead of giving
  // null. A null element stops it even with false.
  EXPECT_DEATH(mui::MuCommonWvw::widgetOf(&bare, true), "Assertion '!assertCommon \\|\\| c' failed");
  EXPECT_DEATH(mui::MuCommonWvw::widgetOf(nullptr, false), "Assertion 'element' failed");
  TestContainer root(nullptr, "loose");
  BoxElement* loose = root.add<BoxElement>("l");
  // Reading the position without a parent layout is tolerated and gives the origin, but moving
  // needs a layout to store the new place.
  EXPECT_EQ(fb::Point(0, 0), loose->position());
  EXPECT_DEATH(loose->move(fb::Point(1, 1)), "Assertion 'parentLayout' failed");
}

} // namespace
