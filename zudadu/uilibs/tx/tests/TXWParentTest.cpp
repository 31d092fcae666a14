// The widget host window on the fixture's Xvfb: keys, focus loss, damage
// batching, exposures, motion compression, tooltips and drags.

#include <gtest/gtest.h>

#include "zudadu/uilibs/tx/TXWParent.h"
#include "zudadu/uilibs/tx/TXWRoot.h"
#include "zudadu/uilibs/tx/tests/HostTestUtil.h"

#include <X11/keysym.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

using hosttest::CountWidget;
using hosttest::runFor;
using hosttest::runUntil;

namespace {

struct HostFixture : ::testing::Test {
  HostFixture() : tm(true) {
    txtest::dpy();
    host = std::make_unique<tx::TXWParent>(&w, nullptr, false);
    host->resizeToChild();
  }
  ~HostFixture() override {
    host.reset();
    XSync(txtest::dpy(), False);
  }
  void showAndFocus() {
    ASSERT_TRUE(hosttest::showAt(*host, 100, 100));
    XSetInputFocus(txtest::dpy(), host->window(), RevertToPointerRoot, CurrentTime);
    ASSERT_TRUE(runUntil([&] { return host->isFocused() && w.draws > 0; }));
    w.keys.clear();
  }

  plat::TimerManager tm;
  CountWidget w;
  std::unique_ptr<tx::TXWParent> host;
};

TEST_F(HostFixture, ShiftTabArrivesAsTabWithShiftHeld) {
  showAndFocus();
  ASSERT_EQ(0, xtest::run("xdotool key --clearmodifiers shift+Tab"));
  ASSERT_TRUE(runUntil([&] { return w.keys.size() >= 23; }));
  // xdotool lets go of Shift before Tab; the Tab release still matches
  // its press.
  EXPECT_EQ("ffe1:1 ff09:1S ffe1:0 ff09:0", w.keys);
}

TEST_F(HostFixture, IsoLeftTabWithoutShiftIsWrappedInShift) {
  showAndFocus();
  // A spare keycode carrying ISO_Left_Tab alone.
  Display* c = xtest::client();
  int minCode, maxCode;
  XDisplayKeycodes(c, &minCode, &maxCode);
  KeyCode spare = (KeyCode)(maxCode - 2);
  KeySym sym = XK_ISO_Left_Tab;
  XChangeKeyboardMapping(c, spare, 1, &sym, 1);
  XSync(c, False);
  xtest::fakeKey(spare, true);
  xtest::fakeKey(spare, false);
  ASSERT_TRUE(runUntil([&] { return w.keys.size() >= 23; }));
  EXPECT_EQ("ffe1:1 ff09:1 ffe1:0 ff09:0", w.keys);
  KeySym none = NoSymbol;
  XChangeKeyboardMapping(c, spare, 1, &none, 1);
  XSync(c, False);
}

TEST_F(HostFixture, KeyReleasedAfterFocusLossIsReleasedOnce) {
  showAndFocus();
  KeyCode a = XKeysymToKeycode(xtest::client(), XK_a);
  xtest::fakeKey(a, true);
  ASSERT_TRUE(runUntil([&] { return w.keys == "61:1"; }));
  EXPECT_TRUE(host->isKeyDown(XK_a));
  XSetInputFocus(txtest::dpy(), PointerRoot, RevertToPointerRoot, CurrentTime);
  ASSERT_TRUE(runUntil([&] { return !host->isFocused(); }));
  EXPECT_EQ("61:1 61:0", w.keys);
  EXPECT_FALSE(host->isKeyDown(XK_a));
  XSetInputFocus(txtest::dpy(), host->window(), RevertToPointerRoot, CurrentTime);
  ASSERT_TRUE(runUntil([&] { return host->isFocused(); }));
  xtest::fakeKey(a, false);
  runFor(100);
  EXPECT_EQ("61:1 61:0", w.keys);
}

TEST_F(HostFixture, DamageWithinTenMillisecondsIsPaintedInOnePass) {
  ASSERT_TRUE(hosttest::showAt(*host, 100, 100));
  ASSERT_TRUE(runUntil([&] { return w.draws > 0; }));
  runFor(50);
  w.draws = 0;
  w.drawRects.clear();
  std::mt19937 rnd(7);
  fb::Region expected;
  for (int i = 0; i < 1000; i++) {
    int x = (int)(rnd() % 190), y = (int)(rnd() % 90);
    fb::Rect r(x, y, x + 1 + (int)(rnd() % 10), y + 1 + (int)(rnd() % 10));
    w.damageRegion(fb::Region(r));
    expected.unionWith(r);
  }
  // No loop turn between the reports: they all land in the batch the
  // first one opened.
  EXPECT_TRUE(host->isDamageTimerArmed());
  EXPECT_EQ(0, w.draws);
  EXPECT_TRUE(host->pendingDamage() == expected);
  ASSERT_TRUE(runUntil([&] { return !host->isDamageTimerArmed(); }));
  EXPECT_EQ(expected.numRects(), w.draws);
  EXPECT_TRUE(host->pendingDamage().isEmpty());
  fb::Region drawn;
  for (auto& r : w.drawRects) drawn.unionWith(r);
  EXPECT_TRUE(drawn == expected);
  runFor(50);
  EXPECT_EQ(expected.numRects(), w.draws) << "a second flush";
}

// An exposure of the top left width x height of win, sent by the test's
// other client (the server fills nothing for it).
void sendExpose(Window win, int width, int height) {
  Display* c = xtest::client();
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xexpose.type = Expose;
  ev.xexpose.window = win;
  ev.xexpose.width = width;
  ev.xexpose.height = height;
  XSendEvent(c, win, False, ExposureMask, &ev);
  XSync(c, False);
}

// The colour of a pixel value in 8-bit channels (true-colour visuals).
plat::Colour pixelColour(unsigned long p) {
  Display* d = txtest::dpy();
  const Visual* v = DefaultVisual(d, DefaultScreen(d));
  auto channel = [&](unsigned long mask) -> uint32_t {
    int shift = __builtin_ctzl(mask);
    unsigned long max = mask >> shift;
    return (uint32_t)(((p & mask) >> shift) * 255 / max);
  };
  return plat::Colour{channel(v->red_mask), channel(v->green_mask), channel(v->blue_mask)};
}

// The colour of a window pixel.
plat::Colour windowColour(Window win, int x, int y) {
  XImage* im = XGetImage(txtest::dpy(), win, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!im) return plat::Colour{999, 999, 999};
  unsigned long p = XGetPixel(im, 0, 0);
  XDestroyImage(im);
  return pixelColour(p);
}

bool near(const plat::Colour& a, const plat::Colour& b) {
  auto close = [](uint32_t x, uint32_t y) { return (x > y ? x - y : y - x) <= 8; };
  return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

std::string text(const plat::Colour& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// The page is drawn before the map and is the window's background: the
// server shows it as it maps the window, before the program has handled a
// single event (never black, never the bare background colour). The first
// exposure then paints nothing unless the page changed since (or another
// client sent it), and from it on the server no longer clears the window
// (exposures do not flicker).
TEST_F(HostFixture, MappedShowingItsPageAndRepaintedOnlyWhenItChanged) {
  Display* d = txtest::dpy();
  if (DefaultVisual(d, DefaultScreen(d))->c_class != TrueColor)
    GTEST_SKIP() << "colour-mapped visual: the window keeps no background";
  static wvw::WColours style = wvw::WColours::defaults();
  const plat::Colour green{10, 200, 30};
  style.background = green;
  w.setColours(&style);
  auto viewable = [&] {
    XWindowAttributes a;
    for (int i = 0; i < 500; i++) {
      if (XGetWindowAttributes(d, host->window(), &a) && a.map_state == IsViewable) return true;
      usleep(10000);
    }
    return false;
  };
  // The widget fills with a raw pixel value: its colour depends on the depth.
  auto shows = [&](uint32_t pixel) {
    int depth = DefaultDepth(d, DefaultScreen(d));
    const plat::Colour want = pixelColour(depth < 32 ? pixel & ((1ul << depth) - 1) : pixel);
    for (fb::Point p : {fb::Point(0, 0), fb::Point(120, 60), fb::Point(199, 99)})
      if (!near(want, windowColour(host->window(), p.x, p.y))) return false;
    return true;
  };
  XMoveWindow(d, host->window(), 100, 100);
  host->setVisible(true);
  // Drawn before the map, a band of rows at a time.
  const int page = w.draws;
  EXPECT_GE(page, 1) << "drawn before the map";
  // No event is dispatched: what shows is the server's doing.
  ASSERT_TRUE(viewable());
  EXPECT_TRUE(shows(0x3366cc)) << text(windowColour(host->window(), 120, 60));

  // Another client draws over a corner and sends an exposure of it, before
  // the map's own exposure is handled: the server filled nothing there, so
  // the corner is painted although the picture is current.
  {
    Display* c = xtest::client();
    GC gc = XCreateGC(c, host->window(), 0, nullptr);
    XSetForeground(c, gc, WhitePixel(c, DefaultScreen(c)));
    XFillRectangle(c, host->window(), gc, 0, 0, 4, 4);
    XFreeGC(c, gc);
    sendExpose(host->window(), 4, 4);
  }
  ASSERT_TRUE(runUntil([&] { return shows(0x3366cc); }))
    << text(windowColour(host->window(), 0, 0));
  const int corner = w.draws - page;
  EXPECT_EQ(1, corner);

  // The exposure of the map: the page on screen is the page as it is.
  XSync(d, False);
  runFor(100);
  EXPECT_EQ(page + corner, w.draws);
  // The page changes and is painted; a clear by the server then leaves it:
  // the picture made before the map (the old colour) is no longer the
  // window's background.
  w.setColour(0xcc6633);
  ASSERT_TRUE(runUntil([&] { return !host->isDamageTimerArmed() && shows(0xcc6633); }));
  EXPECT_EQ(page + corner + 1, w.draws);
  XClearArea(d, host->window(), 0, 0, 0, 0, False);
  XSync(d, False);
  EXPECT_TRUE(shows(0xcc6633)) << "background not dropped after the first exposure: "
                               << text(windowColour(host->window(), 120, 60));

  // Hidden and shown again, with a change between the picture and the
  // exposure: the exposure and the damage paint the change.
  host->setVisible(false);
  XSync(d, False);
  runFor(50);
  host->setVisible(true);
  EXPECT_EQ(2 * page + corner + 1, w.draws);
  ASSERT_TRUE(viewable());
  w.setColour(0x33cc66);
  XSync(d, False);
  ASSERT_TRUE(runUntil([&] { return !host->isDamageTimerArmed() && shows(0x33cc66); }));
  XClearArea(d, host->window(), 0, 0, 0, 0, False);
  XSync(d, False);
  runFor(50);
  EXPECT_TRUE(shows(0x33cc66));
  w.setColours(nullptr);
}

TEST_F(HostFixture, ExposeWhileUnmappedDrawsNothingAndMotionIsCompressed) {
  Display* c = xtest::client();
  sendExpose(host->window(), 50, 50);
  runFor(100);
  EXPECT_EQ(0, w.draws);
  EXPECT_EQ(nullptr, host->image());

  ASSERT_TRUE(hosttest::showAt(*host, 100, 100));
  ASSERT_TRUE(runUntil([&] { return w.draws > 0; }));
  w.states.clear();
  XEvent ev;
  for (int i = 0; i < 50; i++) {
    memset(&ev, 0, sizeof ev);
    ev.xmotion.type = MotionNotify;
    ev.xmotion.window = host->window();
    ev.xmotion.x = 10 + i;
    ev.xmotion.y = 20;
    XSendEvent(c, host->window(), False, PointerMotionMask, &ev);
  }
  XSync(c, False);
  XSync(txtest::dpy(), False);
  ASSERT_TRUE(runUntil([&] { return !w.states.empty(); }));
  runFor(50);
  ASSERT_EQ(1u, w.states.size());
  EXPECT_EQ(fb::Point(59, 20), w.states[0].p);
}

TEST_F(HostFixture, MotionIsMergedOnlyUpToTheNextButtonEvent) {
  ASSERT_TRUE(hosttest::showAt(*host, 100, 100));
  ASSERT_TRUE(runUntil([&] { return w.draws > 0; }));
  w.states.clear();
  Display* c = xtest::client();
  struct Step {
    int type, x, y;
  };
  // A quick press, move and release between motions: all of it is queued
  // before the host reads any of it.
  const Step steps[] = {{MotionNotify, 5, 20},  {MotionNotify, 10, 20},   {ButtonPress, 11, 20},
                        {MotionNotify, 20, 20}, {MotionNotify, 30, 20},   {ButtonRelease, 30, 20},
                        {MotionNotify, 35, 20}, {MotionNotify, 40, 20}};
  for (const Step& s : steps) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.type = s.type;
    if (s.type == MotionNotify) {
      ev.xmotion.window = host->window();
      ev.xmotion.x = s.x;
      ev.xmotion.y = s.y;
    } else {
      ev.xbutton.window = host->window();
      ev.xbutton.x = s.x;
      ev.xbutton.y = s.y;
      ev.xbutton.button = Button1;
      ev.xbutton.state = s.type == ButtonRelease ? Button1Mask : 0;
    }
    long mask = s.type == MotionNotify ? PointerMotionMask
                : s.type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
    XSendEvent(c, host->window(), False, mask, &ev);
  }
  XSync(c, False);
  XSync(txtest::dpy(), False);
  ASSERT_TRUE(runUntil([&] { return w.states.size() >= 5; }));
  runFor(50);
  std::vector<fb::Point> seen;
  for (auto& st : w.states) seen.push_back(st.p);
  const std::vector<fb::Point> expected = {fb::Point(10, 20), fb::Point(11, 20), fb::Point(30, 20),
                                           fb::Point(30, 20), fb::Point(40, 20)};
  EXPECT_EQ(expected, seen);
}

TEST_F(HostFixture, TooltipAfterRestingAndCancelledByKeysOrButtons) {
  w.setTooltip("Hint text");
  showAndFocus();
  fb::Point origin = host->screenPosition();
  tx::TXWRoot* root = tx::TXWRoot::instance();

  xtest::fakeMotion(origin.x + 30, origin.y + 20);
  ASSERT_TRUE(runUntil([&] { return root->popupWindow(&host->tooltipPopup()) != nullptr; }));
  tx::TXWParent* tip = root->popupWindow(&host->tooltipPopup());
  EXPECT_EQ(origin.translate(fb::Point(32, 36)), tip->screenPosition());
  xtest::screenshot(tip->window(), "host-tooltip");

  // A key or a button within the 500 ms cancels it.
  for (int round = 0; round < 2; round++) {
    xtest::fakeMotion(origin.x + 60 + round, origin.y + 40);
    ASSERT_TRUE(runUntil([&] { return root->popupWindow(&host->tooltipPopup()) == nullptr; }));
    if (round == 0) {
      KeyCode b = XKeysymToKeycode(xtest::client(), XK_b);
      xtest::fakeKey(b, true);
      xtest::fakeKey(b, false);
    } else {
      xtest::fakeButton(3, true);
      xtest::fakeButton(3, false);
    }
    runFor(700);
    EXPECT_EQ(nullptr, root->popupWindow(&host->tooltipPopup())) << "round " << round;
  }
}

TEST_F(HostFixture, DropOutsideAnAcceptingWidgetOnlyEndsTheDrag) {
  ASSERT_TRUE(hosttest::showAt(*host, 100, 100));
  for (bool accept : {false, true}) {
    w.acceptDrop = accept;
    w.dragEnds = 0;
    w.drops.clear();
    host->startDrag(std::make_unique<wvw::WDragDropData>("text/plain"));
    EXPECT_TRUE(host->dragSource().isActive());
    fb::Point origin = host->screenPosition();
    xtest::fakeMotion(origin.x + 20, origin.y + 20);
    xtest::fakeButton(1, true);
    xtest::fakeMotion(origin.x + 40, origin.y + 30);
    xtest::fakeButton(1, false);
    ASSERT_TRUE(runUntil([&] { return w.dragEnds == 1; }));
    EXPECT_FALSE(host->dragSource().isActive());
    if (accept) {
      ASSERT_EQ(1u, w.drops.size());
      EXPECT_EQ(fb::Point(40, 30), w.drops[0]);
    } else {
      EXPECT_TRUE(w.drops.empty());
    }
  }
}

} // namespace
