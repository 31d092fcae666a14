// The layout container: preferred size, drawing order, pointer routing
// with grabs and leaves, focus moves across nested layouts, attachment and
// damage, and removing children.

#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace wvwtest;

namespace {

// A layout at the top of a host with children placed by rectangle.
struct Scene {
  TestHost host;
  wvw::WLayout top;
  HandlerLog log;
  std::vector<std::unique_ptr<Box>> boxes;

  explicit Scene(fb::Size size = fb::Size(100, 100)) {
    top.resize(size);
    log.name(&top, "top");
  }
  Box& add(const char* name, const fb::Rect& r, plat::Colour c = {255, 0, 0},
           wvw::WLayout* into = nullptr) {
    boxes.push_back(std::make_unique<Box>(nullptr, c));
    Box& b = *boxes.back();
    (into ? into : &top)->addChildAt(&b, r);
    b.setInputHandler(&log);
    b.setMouseHandler(&log);
    log.name(&b, name);
    return b;
  }
  void show() {
    host.host(&top);
    log.log.clear();
  }
};

} // namespace

TEST(WLayout, PreferredSize) {
  struct Case {
    const char* name;
    std::vector<fb::Rect> children;
    fb::Size padding, expected;
  } cases[] = {
      {"one child", {{10, 20, 40, 60}}, {5, 5}, {45, 65}},
      {"empty", {}, {5, 5}, {5, 5}},
      {"empty children do not count", {{10, 20, 10, 60}, {0, 0, 3, 0}}, {5, 5}, {5, 5}},
      {"union's right and bottom", {{50, 0, 60, 10}, {0, 70, 10, 80}}, {0, 0}, {60, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wvw::WLayout l;
    std::vector<std::unique_ptr<Box>> kids;
    for (const fb::Rect& r : c.children) {
      kids.push_back(std::make_unique<Box>());
      l.addChildAt(kids.back().get(), r);
    }
    if (!kids.empty()) kids.back()->setVisible(false);  // hidden ones count too
    l.setPadding(c.padding.width, c.padding.height);
    EXPECT_EQ(l.preferredSize(), c.expected);
  }
}

TEST(WLayout, OverlappingChildrenDrawAndPointer) {
  Scene s;
  s.add("a", fb::Rect(10, 10, 50, 50), {255, 0, 0});
  Box& b = s.add("b", fb::Rect(30, 30, 70, 70), {0, 0, 255});
  Box& hidden = s.add("hidden", fb::Rect(35, 35, 45, 45), {0, 255, 0});
  hidden.setVisible(false);
  s.show();
  auto pb = s.host.paint(0x808080);
  EXPECT_EQ(str(colourAt(*pb, 5, 5)), "128,128,128");  // no background of its own
  EXPECT_EQ(str(colourAt(*pb, 15, 15)), "255,0,0");
  EXPECT_EQ(str(colourAt(*pb, 40, 40)), "0,0,255");  // the later one on top
  EXPECT_EQ(str(colourAt(*pb, 69, 69)), "0,0,255");

  struct Step {
    fb::Point at;
    uint8_t buttons;
    const char* log;
    wvw::Widget* grab;
  } steps[] = {
      {{40, 40}, 0, "move10,10(b)", nullptr},              // the overlap is b's
      {{15, 15}, 0, "leave(b) move5,5(a)", nullptr},       // leave before the move
      {{15, 15}, 1, "focus(a) down0(a)", s.boxes[0].get()},
      // Held: a keeps the pointer (it is told the pointer left its area).
      {{60, 60}, 1, "leave(a) move50,50(a)", s.boxes[0].get()},
      {{95, 95}, 1, "move85,85(a)", s.boxes[0].get()},
      {{60, 60}, 0, "move50,50(a) up0(a)", nullptr},       // released over b
      {{61, 61}, 0, "move31,31(b)", nullptr},
      {{95, 95}, 0, "leave(b)", nullptr},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(std::to_string(st.at.x) + "," + std::to_string(st.at.y));
    s.log.log.clear();
    s.top.setMouseState(st.at, st.buttons);
    EXPECT_EQ(s.log.log, st.log);
    EXPECT_EQ(s.top.grabChild(), st.grab);
  }
  (void)b;
}

// Runs an action the first time it is drawn.
class DrawHook : public Box {
public:
  using Box::Box;
  void draw(fb::WritablePixelBuffer& pb) override {
    Box::draw(pb);
    if (onDraw) std::exchange(onDraw, nullptr)();
  }
  std::function<void()> onDraw;
};

TEST(WLayout, ADrawThatChangesTheChildrenIsFollowed) {
  // A child's draw takes a later sibling away, destroys another and moves
  // a third: the rest of the draw skips the first two and puts the third
  // where it is now.
  Scene s;
  DrawHook hook(nullptr, {0, 0, 255});
  s.top.addChildAt(&hook, fb::Rect(0, 0, 10, 10));
  Box& gone = s.add("gone", fb::Rect(20, 0, 30, 10), {0, 255, 0});
  auto doomed = std::make_unique<Box>(&s.top, plat::Colour{0, 255, 255});
  s.top.setChildRect(doomed.get(), fb::Rect(40, 0, 50, 10));
  Box& moved = s.add("moved", fb::Rect(60, 0, 70, 10), {255, 255, 0});
  s.show();
  hook.onDraw = [&] {
    s.top.removeChild(&gone);
    doomed.reset();
    s.top.moveChild(&moved, fb::Point(60, 20));
  };
  auto pb = s.host.paint(0x808080);
  EXPECT_EQ(str(colourAt(*pb, 5, 5)), "0,0,255");
  EXPECT_EQ(str(colourAt(*pb, 25, 5)), "128,128,128");
  EXPECT_EQ(str(colourAt(*pb, 45, 5)), "128,128,128");
  EXPECT_EQ(str(colourAt(*pb, 65, 5)), "128,128,128");
  EXPECT_EQ(str(colourAt(*pb, 65, 25)), "255,255,0");
}

TEST(WLayout, DisabledChildIsPassedOverWhileAButtonIsHeld) {
  Scene s;
  s.add("below", fb::Rect(0, 0, 50, 50));
  Box& off = s.add("off", fb::Rect(10, 10, 40, 40));
  off.setEnabled(false);
  s.show();
  s.top.setMouseState(fb::Point(20, 20), 0);
  EXPECT_EQ(s.log.log, "leave(below) move10,10(off)");
  s.log.log.clear();
  s.top.setMouseState(fb::Point(20, 20), 1);
  EXPECT_EQ(s.log.log, "move20,20(below) focus(below) down0(below)");
  EXPECT_EQ(s.top.grabChild(), s.boxes[0].get());
  // Nothing there at all while held: the layout itself takes the press.
  s.top.setMouseState(fb::Point(80, 80), 0);
  s.log.log.clear();
  s.top.setMouseState(fb::Point(80, 80), 1);
  EXPECT_EQ(s.top.grabChild(), &s.top);
  s.top.setMouseState(fb::Point(20, 20), 1);
  EXPECT_EQ(s.log.log, "");  // still the layout's
  s.top.setMouseState(fb::Point(20, 20), 0);
  EXPECT_EQ(s.top.grabChild(), nullptr);
}

TEST(WLayout, TabLeavesAnInnerLayoutForTheNextSiblingAndWraps) {
  Scene s;
  wvw::WLayout inner;
  s.top.addChildAt(&inner, fb::Rect(0, 0, 50, 50));
  Box& a = s.add("a", fb::Rect(0, 0, 10, 10), {}, &inner);
  Box& b = s.add("b", fb::Rect(10, 0, 20, 10), {}, &inner);
  Box& skipped = s.add("skipped", fb::Rect(20, 0, 30, 10), {}, &inner);
  skipped.focusable = false;
  Box& c = s.add("c", fb::Rect(60, 0, 70, 10));
  Box& d = s.add("d", fb::Rect(70, 0, 80, 10));
  s.show();
  b.setFocus();
  ASSERT_TRUE(b.hasFocus());
  struct Step {
    bool shift;
    wvw::Widget* to;
  } steps[] = {{false, &c}, {false, &d}, {false, &a}, {false, &b}, {true, &a},
               {true, &d},  {true, &c},  {true, &b}};
  for (const Step& st : steps) {
    s.host.setKeyDown(wvw::keys::shiftR, st.shift);
    s.top.deliverKey(wvw::keys::tab, true);
    EXPECT_TRUE(st.to->hasFocus()) << s.log.nameOf(st.to);
    for (Box* other : {&a, &b, &c, &d}) {
      if (other != st.to) {
        EXPECT_FALSE(other->hasFocus()) << s.log.nameOf(other);
      }
    }
  }
  // Leaving the inner layout clears its focus child.
  EXPECT_EQ(inner.focusChild(), &b);
  s.host.setKeyDown(wvw::keys::shiftR, false);
  s.top.deliverKey(wvw::keys::tab, true);
  EXPECT_EQ(inner.focusChild(), nullptr);
}

TEST(WLayout, AttachmentAndDamage) {
  TestHost host;
  wvw::WLayout l;
  HandlerLog log;
  Box a, b;
  log.name(&a, "a");
  log.name(&b, "b");
  a.setInputHandler(&log);
  b.setInputHandler(&log);
  l.addChildAt(&a, fb::Rect(0, 0, 10, 10));
  l.addChildAt(&b, fb::Rect(20, 0, 30, 10));
  l.moveChild(&b, fb::Point(20, 5));
  EXPECT_EQ(log.log, "resized(a) resized(b)");  // no parent: nothing attached
  log.log.clear();
  // Attaching the layout repaints every child (the layout itself is 0 x 0).
  host.child = &l;
  l.setParent(&host, &host, &host);
  EXPECT_EQ(str(host.damaged), "0,0,10,5 0,5,10,10 20,5,30,10 20,10,30,15");
  EXPECT_EQ(log.log, "parentSet(a) parentSet(b)");
  log.log.clear();

  // Moving damages the old and the new place; an unchanged position nothing.
  host.damaged.clear();
  l.moveChild(&a, fb::Point(5, 0));
  EXPECT_EQ(str(host.damaged), "0,0,15,10");
  host.damaged.clear();
  l.moveChild(&a, fb::Point(5, 0));
  EXPECT_EQ(str(host.damaged), "");
  // A child's damage arrives translated and clipped to 16 bits.
  l.moveChild(&a, fb::Point(32760, 0));
  host.damaged.clear();
  a.repaint();
  EXPECT_EQ(str(host.damaged), "32760,0,32767,10");
  // A hidden layout passes nothing on.
  host.damaged.clear();
  l.setVisible(false);
  a.repaint();
  EXPECT_EQ(str(host.damaged), "");
  l.setVisible(true);

  // Removing a child damages its old place and detaches it.
  host.damaged.clear();
  l.removeChild(&b);
  EXPECT_EQ(str(host.damaged), "20,5,30,15");
  EXPECT_EQ(log.log, "parentCleared(b)");
  EXPECT_EQ(b.parentLayout(), nullptr);
  EXPECT_EQ(b.parent(), nullptr);
  // Clearing the layout's parent detaches the rest.
  log.log.clear();
  l.clearParent();
  EXPECT_EQ(log.log, "parentCleared(a)");
  EXPECT_EQ(a.parent(), nullptr);
}

TEST(WLayout, RemovingAWidgetThatIsNotAChildLeavesItAlone) {
  Scene s;
  wvw::WLayout layoutA, layoutB;
  s.top.addChildAt(&layoutA, fb::Rect(0, 0, 40, 40));
  s.top.addChildAt(&layoutB, fb::Rect(50, 0, 90, 40));
  wvw::WColours bStyle = wvw::WColours::defaults();
  bStyle.frame = plat::Colour{9, 9, 9};
  layoutB.setColours(&bStyle);
  Box& w = s.add("w", fb::Rect(7, 8, 17, 18), {}, &layoutB);
  s.show();
  w.setFocus();
  s.log.log.clear();
  layoutA.removeChild(&w);
  EXPECT_EQ(w.position(), fb::Point(7, 8));
  EXPECT_EQ(&w.colours(), &bStyle);
  EXPECT_EQ(w.parentLayout(), &layoutB);
  EXPECT_TRUE(w.hasFocus());
  EXPECT_EQ(s.log.log, "");
  // Moving it still works; removing it from its own layout works too.
  w.move(fb::Point(1, 2));
  EXPECT_EQ(w.position(), fb::Point(1, 2));
  layoutB.removeChild(&w);
  EXPECT_EQ(w.parentLayout(), nullptr);
  EXPECT_EQ(layoutB.focusChild(), nullptr);
}

TEST(WLayout, RemovingTheFocusOrGrabChild) {
  Scene s;
  Box& a = s.add("a", fb::Rect(0, 0, 10, 10));
  Box& b = s.add("b", fb::Rect(20, 0, 30, 10));
  s.show();
  a.setFocus();
  s.top.setMouseState(fb::Point(25, 5), 1);
  ASSERT_EQ(s.top.grabChild(), &b);
  ASSERT_TRUE(b.hasFocus());
  s.top.removeChild(&b);
  EXPECT_EQ(s.top.grabChild(), nullptr);
  EXPECT_EQ(s.top.focusChild(), &a);  // the focus moved on
  s.top.removeChild(&a);
  EXPECT_EQ(s.top.focusChild(), nullptr);
  // A child destroyed while still in the layout leaves it quietly.
  {
    Box gone;
    s.top.addChildAt(&gone, fb::Rect(0, 0, 5, 5));
    gone.setFocus();
    s.top.setMouseState(fb::Point(1, 1), 1);
    EXPECT_EQ(s.top.grabChild(), &gone);
  }
  EXPECT_EQ(s.top.children().size(), 0u);
  EXPECT_EQ(s.top.focusChild(), nullptr);
  EXPECT_EQ(s.top.grabChild(), nullptr);
  s.top.setMouseState(fb::Point(2, 2), 0);
}

TEST(WLayout, EnablingPropagatesWhenAsked) {
  Scene s;
  Box& a = s.add("a", fb::Rect(0, 0, 10, 10));
  s.show();
  s.top.setEnabled(false);
  EXPECT_TRUE(a.isEnabled());
  s.top.setEnabled(true);
  s.top.setPropagateEnabled(true);
  s.top.setEnabled(false);
  EXPECT_FALSE(a.isEnabled());
  EXPECT_FALSE(s.top.acceptsFocus());
}

TEST(WLayout, DragAndDropReachesTheChildrenUnderThePoint) {
  struct Target : Box {
    using Box::Box;
    bool wantsDragTypes(const std::vector<std::string>& t) override {
      return !t.empty() && t[0] == "x";
    }
    bool dragOver(wvw::WDragDropData*, const fb::Point& p) override {
      seen += "over" + std::to_string(p.x) + "," + std::to_string(p.y) + " ";
      return true;
    }
    void drop(wvw::WDragDropData*, const fb::Point& p) override {
      seen += "drop" + std::to_string(p.x) + "," + std::to_string(p.y) + " ";
    }
    void dragEnded() override { seen += "end "; }
    std::string seen;
  };
  wvw::WLayout l;
  l.resize(fb::Size(100, 100));
  Target t;
  l.addChildAt(&t, fb::Rect(10, 10, 20, 20));
  wvw::WDragDropData data("x");
  EXPECT_TRUE(l.acceptsDragTypes({"x"}));
  EXPECT_FALSE(l.acceptsDragTypes({"y"}));
  EXPECT_FALSE(l.dragOver(&data, fb::Point(150, 5)));
  EXPECT_TRUE(l.dragOver(&data, fb::Point(15, 16)));
  l.drop(&data, fb::Point(50, 50));
  l.drop(&data, fb::Point(12, 13));
  l.dragEnded();
  EXPECT_EQ(t.seen, "over5,6 drop2,3 end ");
}

TEST(WLayoutDeathTest, UnknownChildIsFatal) {
  wvw::WLayout l;
  Box stranger;
  EXPECT_DEATH(l.moveChild(&stranger, fb::Point(1, 1)), "Assertion 'i != ws.end\\(\\)' failed");
  EXPECT_DEATH(l.childPosition(&stranger), "Assertion 'i != ws.end\\(\\)' failed");
}
