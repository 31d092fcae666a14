// The widget base: high-level mouse events and double clicks, keys,
// damage, notification routing (also when a handler destroys the widget)
// and bevels.

#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace wvwtest;

namespace {

// Runs a script of pointer and key steps on a widget hosted at a screen
// origin: "m x,y" moves, "d" / "u" press / release the left button, "r"
// clicks the right button, "c+" / "c-" hold / let go of Control, "w n"
// waits n ms.
void runScript(TestHost& host, wvw::Widget& w, FakeClock& clock, const std::string& script) {
  std::istringstream in(script);
  std::string step;
  // Steps that name no position act where the pointer was last, starting from the widget's own
  // record.
  fb::Point at = w.pointer();
  uint8_t buttons = 0;
  while (in >> step) {
    if (step == "m") {
      char comma;
      in >> at.x >> comma >> at.y;
      // The buttons stay as the last "d" or "u" left them, so a move after "d" is a drag.
      w.setMouseState(at, buttons);
    } else if (step == "d" || step == "u") {
      buttons = step == "d" ? 1 : 0;
      w.setMouseState(at, buttons);
    } else if (step == "r") {
      // Bit 2 is the right button. It is added to the held buttons and dropped again, so a left
      // button that is down stays down.
      w.setMouseState(at, buttons | 4);
      w.setMouseState(at, buttons);
    } else if (step == "c+" || step == "c-") {
      // Control is set as state on the host, which is why the script needs a host as well as the
      // widget.
      host.setKeyDown(wvw::keys::controlL, step == "c+");
    } else if (step == "w") {
      int ms;
      in >> ms;
      clock.advance(ms);
    } else {
      ADD_FAILURE() << "bad step " << step;
    }
  }
}

} // namespace

// The numbers are event types in the order they arrive. A lone click gives 0 and 1 at once and 3
// when the double-click time has run out; a second click in time and at the same place adds 0 2 1
// and no 3 follows. The time ends at exactly 500 ms: a gap of 499 still makes a double click,
// while at 500 the 3 has already come.
TEST(Widget, MouseCallbackEventsAndDoubleClicks) {
  struct Case {
    const char* name;
    fb::Point origin;
    const char* script;
    const char* events;       // right after the script
    const char* eventsLater;  // after another 600 ms
  } cases[] = {
      {"double click", {0, 0}, "m 5,5 d u w 100 d u", "0 1 0 2 1", "0 1 0 2 1"},
      {"double click off the origin", {130, 140}, "m 5,5 d u w 499 d u", "0 1 0 2 1",
       "0 1 0 2 1"},
      {"single click", {0, 0}, "m 5,5 d u", "0 1", "0 1 3"},
      {"second click too late", {0, 0}, "m 5,5 d u w 500 d u", "0 1 3 0 1", "0 1 3 0 1 3"},
      // A move between the clicks makes two single clicks wherever the
      // window sits.
      {"move between clicks at the origin", {0, 0}, "m 5,5 d u m 6,5 m 5,5 d u", "0 1 0 1",
       "0 1 0 1 3"},
      {"move between clicks off the origin", {130, 140}, "m 5,5 d u m 6,5 m 5,5 d u",
       "0 1 0 1", "0 1 0 1 3"},
      {"clicks at two places", {0, 0}, "m 5,5 d u m 7,7 d u", "0 1 0 1", "0 1 0 1 3"},
      {"right click", {0, 0}, "m 5,5 r", "6", "6"},
      {"control + left", {0, 0}, "m 5,5 c+ d u c-", "0 6", "0 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    TestHost host(c.origin);
    Box w;
    w.resize(fb::Size(20, 20));
    host.host(&w);
    MouseLog events;
    w.setMouseCallback(&events);
    runScript(host, w, clock, c.script);
    EXPECT_EQ(events.types, c.events);
    // 600 ms is longer than the double-click time, so a click still waiting for its 3 gets it
    // here. After two single clicks in quick succession one 3 arrives, not two, because the second
    // click replaces the wait of the first.
    clock.advance(600);
    EXPECT_EQ(events.types, c.eventsLater);
  }
}

// A click at (35, 45) in the layout is (5, 5) in the widget. The delayed event must add up the
// host's origin, the widget's place in the layout and that local point: 130 + 30 + 5 = 165 and 140
// + 40 + 5 = 185.
TEST(Widget, ClickConfirmedCarriesTheRootPosition) {
  FakeClock clock;
  TestHost host(fb::Point(130, 140));
  wvw::WLayout top;
  Box w(&top);
  top.resize(fb::Size(100, 100));
  w.resize(fb::Size(20, 20));
  top.moveChild(&w, fb::Point(30, 40));
  host.host(&top);
  MouseLog events;
  w.setMouseCallback(&events);
  top.setMouseState(fb::Point(35, 45), 1);
  top.setMouseState(fb::Point(35, 45), 0);
  clock.advance(500);
  EXPECT_EQ(events.types, "0 1 3");
  EXPECT_EQ(events.last.x, 130 + 30 + 5);
  EXPECT_EQ(events.last.y, 140 + 40 + 5);
  EXPECT_EQ(events.last.widget, &w);
  // Without a parent there are no high-level events.
  Box loose;
  // The same log is attached to the loose widget, so an event from it would be appended to "0 1
  // 3".
  loose.setMouseCallback(&events);
  loose.setMouseState(fb::Point(1, 1), 1);
  loose.setMouseState(fb::Point(1, 1), 0);
  EXPECT_EQ(events.types, "0 1 3");
}

// The attached handler sees the raw key first, logged in hex ('v' is 76), and a true answer there
// ends the matter. Otherwise Control with v or c in either table case becomes paste or copy. Such
// a key counts as handled even when nobody takes the paste; the bell tells the user instead.
TEST(Widget, KeysClipboardAndFocusMoves) {
  struct Case {
    const char* name;
    uint32_t keysym;
    bool control;
    const char* take;  // what the attached handler answers true for
    bool handled;
    int bells;
    const char* log;
  } cases[] = {
      {"control+v, paste declined", 'v', true, "", true, 1, "key+76(w) paste(w)"},
      {"control+V, paste taken", 'V', true, "paste", true, 0, "key+56(w) paste(w)"},
      {"plain v", 'v', false, "", false, 0, "key+76(w)"},
      {"control+c, copy declined", 'c', true, "", true, 1, "key+63(w) copy(w)"},
      {"key taken by the handler", 'v', true, "key", true, 0, "key+76(w)"},
      {"escape", wvw::keys::escape, false, "", false, 0, "key+ff1b(w)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    Box w;
    host.host(&w);
    HandlerLog h;
    h.name(&w, "w");
    h.take = c.take;
    w.setInputHandler(&h);
    // The right Control key is used here and the left one in the pointer scripts, so both have to
    // count.
    host.setKeyDown(wvw::keys::controlR, c.control);
    EXPECT_EQ(w.keyEvent(c.keysym, true, &w), c.handled);
    EXPECT_EQ(host.bells, c.bells);
    EXPECT_EQ(h.log, c.log);
  }

  // Tab, Shift+Tab, Up and Down move the focus among siblings.
  TestHost host;
  wvw::WLayout top;
  Box a(&top), b(&top), c(&top);
  host.host(&top);
  // The focus order is a, b, c, and each move starts where the one before ended: b, c, b, a, b, c,
  // and then Tab on the last child wraps to a.
  ASSERT_TRUE(top.setFocusChild(&b, false));
  struct Move {
    uint32_t keysym;
    bool shift;
    wvw::Widget* to;
  } moves[] = {{wvw::keys::tab, false, &c}, {wvw::keys::tab, true, &b},
               {wvw::keys::up, false, &a},  {wvw::keys::down, false, &b},
               {wvw::keys::tab, false, &c}, {wvw::keys::tab, false, &a}};
  for (const Move& m : moves) {
    // Set on every round, so Shift is let go again after the one move that holds it.
    host.setKeyDown(wvw::keys::shiftL, m.shift);
    top.deliverKey(m.keysym, true);
    EXPECT_EQ(top.focusChild(), m.to);
    EXPECT_TRUE(m.to->hasFocus());
  }
}

// A resize damages the smallest rectangle that covers both the old and the new size: 20x10 to
// 10x30 gives 20x30. The damage is cut off at 32767 while the widget itself keeps its 40000. The
// same size again causes neither damage nor a notification.
TEST(Widget, Damage) {
  struct Case {
    const char* name;
    fb::Size from, to;
    const char* damage;
    bool resizedNotified;
  } cases[] = {
      {"same size", {20, 10}, {20, 10}, "", false},
      {"grow", {20, 10}, {10, 30}, "0,0,20,30", true},
      {"from empty", {0, 0}, {40000, 10}, "0,0,32767,10", true},
      {"to empty", {20, 10}, {0, 10}, "0,0,20,10", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    Box w;
    w.resize(c.from);
    // Hosted after the first resize, so the setup leaves no damage in the host's record.
    host.host(&w);
    HandlerLog h;
    w.setInputHandler(&h);
    w.resize(c.to);
    EXPECT_EQ(str(host.damaged), c.damage);
    // The log prints "?" because this widget was given no name.
    EXPECT_EQ(h.log, c.resizedNotified ? "resized(?)" : "");
    EXPECT_EQ(w.size(), c.to);
  }

  // Hidden or unparented: no damage, no bell.
  TestHost host;
  Box w;
  w.resize(fb::Size(10, 10));
  w.repaint();
  w.bell();
  host.host(&w);
  w.setVisible(false);
  w.repaint();
  w.bell();
  w.resize(fb::Size(30, 30));
  EXPECT_EQ(host.damageCalls, 0);
  EXPECT_EQ(host.bells, 0);
  // Showing the widget damages its whole area in the size it was given while hidden, 30x30, so
  // resizes made in the meantime need no damage of their own.
  w.setVisible(true);
  w.bell();
  EXPECT_EQ(str(host.damaged), "0,0,30,30");
  EXPECT_EQ(host.bells, 1);
}

TEST(Widget, NotificationsClimbAttachedHandlersFirst) {
  TestHost host;
  wvw::WLayout top;
  wvw::WLayout inner(&top);
  Box w(&inner);
  host.host(&top);
  std::string log;
  HandlerLog own, innerH, topH;
  // All three handlers write to one string, which makes the order between them visible; the prefix
  // tells who wrote.
  for (HandlerLog* h : {&own, &innerH, &topH}) {
    h->sink = &log;
    h->name(&w, "w");
    h->name(&inner, "inner");
  }
  own.prefix = "own:";
  innerH.prefix = "inner:";
  topH.prefix = "top:";
  w.setInputHandler(&own);
  inner.setInputHandler(&innerH);
  top.setInputHandler(&topH);
  EXPECT_FALSE(w.activated(&w));
  EXPECT_EQ(log, "own:activated(w) inner:activated(w) top:activated(w)");
  log.clear();
  // A true answer from the middle handler ends the climb, so the top one is not asked and the
  // caller gets true.
  innerH.take = "valueChanged";
  EXPECT_TRUE(w.valueChanged(&w));
  EXPECT_EQ(log, "own:valueChanged(w) inner:valueChanged(w)");
  // The mouse chain climbs the same way.
  log.clear();
  w.setMouseHandler(&own);
  top.setMouseHandler(&topH);
  // The widgets need an area for the pointer to hit. The resizes notify the handlers too, so the
  // log is cleared once more before the press.
  w.resize(fb::Size(5, 5));
  inner.resize(fb::Size(5, 5));
  top.resize(fb::Size(5, 5));
  log.clear();
  // One call changes both position and button, and the move is reported before the press. `inner`
  // has no mouse handler and is skipped in the mouse chain, yet it still hears of the focus
  // through its input handler.
  top.setMouseState(fb::Point(1, 2), 1);
  // The press focuses the widget: it and then its layout hear of it once.
  EXPECT_EQ(log, "own:move1,2(w) top:move1,2(w) own:focus(w) inner:focus(w) top:focus(w) "
                 "inner:focus(inner) top:focus(inner) own:down0(w) top:down0(w)");
}

// A handler that destroys a widget (or its whole tree) in the middle of
// a notification; ASan watches the rest of the chain.
namespace {
// Answers false after the kill, because a true answer would end the climb and the code that goes
// on after the widget is gone would not run.
class Destroyer : public wvw::WInputHandler, public wvw::WMouseInputHandler {
public:
  // Must be set before an event arrives: calling an empty std::function throws.
  std::function<void()> kill;
  bool activated(wvw::Widget*) override {
    kill();
    return false;
  }
  bool paste(wvw::Widget*) override {
    kill();
    return false;
  }
  bool buttonUp(uint8_t, wvw::Widget*) override {
    kill();
    return false;
  }
};
} // namespace

// A widget destroyed in the middle of its own event must count as handled: `activated` returns
// true although the handler said false, so callers stop there. The cases cross what is destroyed
// (the widget or the whole tree) with where the handler sits (on the widget or on its layout), and
// each runs through a direct call, a key and a pointer release.
TEST(Widget, HandlerMayDestroyTheWidgetOrTheTreeMidEvent) {
  struct Case {
    const char* name;
    bool killTree;
    bool onLayout;  // the destroying handler sits on the layout
  } cases[] = {{"widget, own handler", false, false},
               {"tree, own handler", true, false},
               {"widget, layout's handler", false, true},
               {"tree, layout's handler", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    TestHost host;
    auto top = std::make_unique<wvw::WLayout>();
    auto w = std::make_unique<Box>(top.get());
    top->resize(fb::Size(10, 10));
    w->resize(fb::Size(10, 10));
    host.host(top.get());
    MouseLog events;
    w->setMouseCallback(&events);
    Destroyer d;
    // Captures by reference, so it destroys whichever widget and layout the pointers hold at that
    // moment, including those rebuilt in the loop below. The widget goes first, and the host lets
    // go of the layout before it is freed.
    d.kill = [&] {
      w.reset();
      if (c.killTree) {
        host.unhost();
        top.reset();
      }
    };
    // Used for the call because the owning pointer becomes null while the call is still running.
    wvw::Widget* raw = w.get();
    if (c.onLayout) {
      top->setInputHandler(&d);
      top->setMouseHandler(&d);
    } else {
      raw->setInputHandler(&d);
      raw->setMouseHandler(&d);
    }
    EXPECT_TRUE(raw->activated(raw));
    EXPECT_FALSE(w);
    // Again through a key (paste) and through the pointer (a release).
    for (int step = 0; step < 2; step++) {
      // Where the widget alone was destroyed, the old layout is used again, which also tests that
      // it forgot the dead child.
      if (!top) {
        top = std::make_unique<wvw::WLayout>();
        top->resize(fb::Size(10, 10));
        host.host(top.get());
      }
      w = std::make_unique<Box>(top.get());
      w->resize(fb::Size(10, 10));
      raw = w.get();
      if (c.onLayout) {
        top->setInputHandler(&d);
        top->setMouseHandler(&d);
      } else {
        raw->setInputHandler(&d);
        raw->setMouseHandler(&d);
      }
      if (step == 0) {
        // Keys delivered to the layout go to its focus child, so without this the paste would not
        // reach the new widget.
        ASSERT_TRUE(top->setFocusChild(raw, false));
        host.setKeyDown(wvw::keys::controlL, true);
        top->deliverKey('v', true);
        host.setKeyDown(wvw::keys::controlL, false);
      } else {
        // The release is what destroys the tree, so `t` is not touched after the second call.
        wvw::WLayout* t = top.get();
        t->setMouseState(fb::Point(3, 3), 1);
        t->setMouseState(fb::Point(3, 3), 0);
      }
      EXPECT_FALSE(w);
      // A declined paste rings the bell, but here the widget that would ring it is gone.
      EXPECT_EQ(host.bells, 0);
      if (top) {
        // The press made the layout send the pointer to the widget; a layout that survives must
        // have dropped that reference.
        EXPECT_EQ(top->grabChild(), nullptr);
      }
    }
    // Lets the double-click time pass, so a timer left behind by a destroyed widget would go off
    // here.
    clock.advance(600);
  }
}

// A handler on a widget that closes the pop-up holding it (the widget
// itself lives on) and answers false: the event climbs no further, and
// never into the pop-up that is gone (ASan watches).
TEST(Widget, HandlerMayCloseItsPopupAndAnswerFalse) {
  TestHost host;
  Box w;
  w.resize(fb::Size(10, 10));
  std::unique_ptr<wvw::WLayout> popup;
  Destroyer d;
  // The pop-up leaves the host before it is freed. The widget is not owned by it and is added to a
  // new pop-up on the next round.
  d.kill = [&] {
    host.unhost();
    popup.reset();
  };
  w.setInputHandler(&d);
  w.setMouseHandler(&d);
  for (const char* event : {"activated", "paste", "buttonUp"}) {
    SCOPED_TRACE(event);
    popup = std::make_unique<wvw::WLayout>();
    popup->resize(fb::Size(10, 10));
    popup->addChild(&w);
    host.host(popup.get());
    HandlerLog popupH;
    popup->setInputHandler(&popupH);
    popup->setMouseHandler(&popupH);
    std::string e = event;
    // Called on the widget directly, so `buttonUp` needs no press before it. The result stays
    // false, unlike for a destroyed widget, since this one is still there to pass on the handler's
    // answer.
    bool taken = e == "activated" ? w.activated(&w) : e == "paste" ? w.paste(&w)
                                                                   : w.buttonUp(0, &w);
    EXPECT_FALSE(taken);
    EXPECT_FALSE(popup);
    EXPECT_EQ(nullptr, w.parentLayout());
  }
}

TEST(Widget, TooltipAndPlainOperations) {
  Box w;
  EXPECT_STREQ(w.tooltip(), "");
  w.setTooltip("hint");
  EXPECT_STREQ(w.tooltip(), "hint");
  // Null clears the text, and the getter then gives an empty string and not null.
  w.setTooltip(nullptr);
  EXPECT_STREQ(w.tooltip(), "");
  EXPECT_EQ(wvw::Widget::grow(fb::Rect(5, 5, 10, 10), -2), fb::Rect(7, 7, 8, 8));

  TestHost host(fb::Point(100, 200));
  wvw::WLayout top;
  Box a(&top), b(&top);
  top.moveChild(&a, fb::Point(10, 20));
  top.moveChild(&b, fb::Point(50, 60));
  host.host(&top);
  fb::Point off;
  EXPECT_EQ(a.rootOffset(off), host.root);
  // The host's origin plus the place in the layout: 100 + 10 and 200 + 20. The call returns the
  // root and fills in the offset.
  EXPECT_EQ(off, fb::Point(110, 220));
  // The point goes through the shared root: 1 + 10 - 50 = -39 and 1 + 20 - 60 = -39.
  EXPECT_EQ(a.mapTo(fb::Point(1, 1), &b), fb::Point(-39, -39));
}

// Each death runs in a child process, so `w` is still hosted for the next check. The patterns
// quote the asserted expressions, so renaming a variable in one of them means changing it here
// too.
TEST(WidgetDeathTest, MisuseIsFatal) {
  TestHost host, other;
  Box w;
  host.host(&w);
  EXPECT_DEATH(w.setParent(&other, nullptr, nullptr), "Assertion '!parent' failed");
  // A host is a parent but not a layout, so a hosted widget has no position to change.
  EXPECT_DEATH(w.move(fb::Point(1, 1)), "Assertion 'parentLayout' failed");
  Box loose;
  fb::Point p;
  EXPECT_DEATH(loose.rootOffset(p), "Assertion 'parent' failed");
  TestRoot otherRoot;
  TestHost elsewhere(fb::Point(), &otherRoot);
  Box far;
  elsewhere.host(&far);
  EXPECT_DEATH(w.mapTo(fb::Point(), &far), "Assertion 'myRoot && myRoot == theirRoot' failed");
}

// The expected picture is drawn by hand as two one-pixel rings, the inner one inset by a pixel
// with its corner value one less. With `lightInside` the outer ring is dark and the inner light,
// otherwise the reverse. The round cases use 10 and 9, half the sides of the 20- and 18-pixel
// squares.
TEST(Widget, Bevels) {
  struct Case {
    bool lightInside, round;
    int outer, inner;
  } cases[] = {{true, false, 3, 2}, {false, false, 3, 2}, {true, true, 10, 9}, {false, true, 10, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lightInside) + std::to_string(c.round));
    Box w;
    fb::ManagedPixelBuffer got(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 24, 24));
    fb::ManagedPixelBuffer want(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 24, 24));
    fb::Rect r(2, 2, 22, 22);
    w.drawBevel(got, r, c.lightInside, c.round);
    uint32_t light = wvw::colourToPixel(want, {238, 238, 238});
    uint32_t dark = wvw::colourToPixel(want, {165, 165, 165});
    fb::drawRoundRect(want, r, c.outer, c.lightInside ? dark : light);
    fb::drawRoundRect(want, fb::Rect(3, 3, 21, 21), c.inner, c.lightInside ? light : dark);
    // Compares the whole buffers, so a pixel drawn outside the two rings fails as well.
    EXPECT_EQ(0, memcmp(got.getData(), want.getData(), want.sizeBytes()));
    // The top edge's middle: outer ring, then inner ring.
    EXPECT_EQ(str(colourAt(got, 12, 2)), c.lightInside ? "165,165,165" : "238,238,238");
    EXPECT_EQ(str(colourAt(got, 12, 3)), c.lightInside ? "238,238,238" : "165,165,165");
  }
  // Boxes: a plain frame, or one with rounded corners.
  Box w;
  fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 10, 10));
  fb::fillRect(pb, pb.getRect(), 0x808080);
  w.drawBox(pb, pb.getRect(), false);
  EXPECT_EQ(str(colourAt(pb, 0, 0)), "0,0,0");
  // Still the grey fill, which shows that the frame is one pixel thick and the inside is left
  // alone.
  EXPECT_EQ(str(colourAt(pb, 1, 1)), "128,128,128");
  fb::fillRect(pb, pb.getRect(), 0x808080);
  w.drawBox(pb, pb.getRect(), true);
  // Rounding leaves the corner pixel undrawn, while the middle of the top edge is still framed.
  EXPECT_EQ(str(colourAt(pb, 0, 0)), "128,128,128");
  EXPECT_EQ(str(colourAt(pb, 5, 0)), "0,0,0");
}

TEST(WDragDropData, TypedBytes) {
  wvw::WDragDropData d("text/plain");
  EXPECT_STREQ(d.type(), "text/plain");
  EXPECT_FALSE(d.hasData());
  // A length of zero or less means there is no data, whatever the pointer holds.
  d.setData(0, (const uint8_t*)"x");
  EXPECT_FALSE(d.hasData());
  d.setData(-3, (const uint8_t*)"x");
  EXPECT_FALSE(d.hasData());
  d.setData(3, (const uint8_t*)"abc", true);
  EXPECT_TRUE(d.hasData());
  plat::MBuf<uint8_t> out;
  d.getData(out);
  ASSERT_EQ(out.length(), 3);
  EXPECT_EQ(0, memcmp(out.data(), "abc", 3));
  // The flag given to `setData` must travel with the bytes into the receiver's buffer.
  EXPECT_TRUE(out.secure());
}
