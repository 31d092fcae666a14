// The root window: popups and the click outside them, and the questions
// asked of the window manager (root properties set by the test, and
// openbox with a dock).

#include <gtest/gtest.h>

#include "zudadu/uilibs/tx/tests/HostTestUtil.h"

#include "zudadu/uilibs/tx/TXEventHandler.h"
#include "zudadu/uilibs/tx/TXWRoot.h"

#include <X11/Xatom.h>

#include <memory>
#include <vector>

using hosttest::CountWidget;
using hosttest::runFor;
using hosttest::runUntil;

namespace {

// Counts the button presses its window gets.
struct PressCounter : tx::TXEventHandler {
  bool handleEvent(XEvent* ev) override {
    // Returning false leaves the event to further handlers, so counting does not change who gets
    // the press.
    if (ev->type == ButtonPress) presses++;
    return false;
  }
  int presses = 0;
};

// The window below covers x 300 to 899 and y 300 to 699. The menu takes 350 to 469 by 350 to 499
// and the submenu 470 to 569 by 380 to 459. A click at 480,390 is therefore in the submenu, and
// one at 700,600 is over the lower window but outside both popups.
TEST(TXWRoot, ClickOutsideClosesMenuAndSubmenuAndIsSwallowed) {
  plat::TimerManager tm(true);
  txtest::dpy();
  // A window below that would see a click that got through.
  tx::TXWindow below(600, 400);
  PressCounter counter;
  below.addEventHandler(&counter, true);
  // The server reports button presses only to clients that select them; without this mask the
  // count would stay 0 whatever the popups did.
  below.addEventMask(ButtonPressMask);
  XMoveWindow(txtest::dpy(), below.window(), 300, 300);
  ASSERT_TRUE(txtest::mapAndWait(below));

  CountWidget menu(0xcc3333, fb::Size(120, 150)), submenu(0x33cc33, fb::Size(100, 80));
  tx::TXWRoot* root = tx::TXWRoot::instance();
  root->popup(&menu, true, true, fb::Point(350, 350));
  root->popup(&submenu, true, true, fb::Point(470, 380));
  ASSERT_TRUE(runUntil([&] { return menu.draws > 0 && submenu.draws > 0; }));
  EXPECT_EQ(2u, root->popupCount());

  // A click inside the submenu is the submenu's own.
  xtest::click(480, 390);
  ASSERT_TRUE(runUntil([&] { return !submenu.states.empty() && submenu.states.back().buttons == 0; }));
  EXPECT_EQ(2u, root->popupCount());
  // The newest state has no button held, so the press has to be looked for among the earlier ones.
  bool pressed = false;
  for (auto& s : submenu.states) pressed = pressed || s.buttons == 1;
  EXPECT_TRUE(pressed);

  // A click on neither: both go, nothing below hears of it.
  xtest::click(700, 600);
  ASSERT_TRUE(runUntil([&] { return root->popupCount() == 0; }));
  // A press that got through could still be on its way when the popups close; the extra loop time
  // lets it arrive before the count is checked.
  runFor(100);
  EXPECT_EQ(0, counter.presses);
  EXPECT_EQ(nullptr, root->popupWindow(&menu));

  // Once the popups are gone, the window below gets clicks again.
  xtest::click(700, 600);
  // Same spot as the swallowed click: this shows that the 0 above came from the popups and not
  // from a wrong position or mask.
  ASSERT_TRUE(runUntil([&] { return counter.presses == 1; }));
}

TEST(TXWRoot, ShowingAgainMovesAndHidingTwiceIsHarmless) {
  plat::TimerManager tm(true);
  txtest::dpy();
  CountWidget menu(0xcc3333, fb::Size(50, 40));
  tx::TXWRoot* root = tx::TXWRoot::instance();
  root->popup(&menu, true, false, fb::Point(10, 10));
  tx::TXWParent* first = root->popupWindow(&menu);
  ASSERT_NE(nullptr, first);
  // The size changes while the menu is up. The second popup call must keep the same host window
  // and give it both the new place and the new size.
  menu.resize(fb::Size(70, 30));
  root->popup(&menu, true, false, fb::Point(200, 100));
  EXPECT_EQ(first, root->popupWindow(&menu));
  ASSERT_TRUE(runUntil([&] { return first->screenPosition() == fb::Point(200, 100); }));
  EXPECT_EQ(70u, first->width());
  EXPECT_EQ(30u, first->height());
  root->popup(&menu, false, false, fb::Point());
  // The menu is no longer shown here; hiding it again must leave the count at 0.
  root->popup(&menu, false, false, fb::Point());
  EXPECT_EQ(0u, root->popupCount());
}

// Root properties of the window manager, set by the test (no WM runs).
struct RootProps : ::testing::Test {
  RootProps() { txtest::dpy(); }
  // Root properties outlive the test that set them, so they are deleted here or the next test
  // would read them.
  ~RootProps() override {
    Display* c = xtest::client();
    for (Atom a : {tx::netSupportingWmCheckAtom(), tx::netWorkareaAtom(),
                   tx::netCurrentDesktopAtom(), tx::netSupportedAtom()})
      XDeleteProperty(c, xtest::client().root(), a);
    XSync(c, False);
  }
  // Xlib takes format 32 data as an array of long, even where long has 64 bits, hence the element
  // type of values.
  void set(Window w, Atom prop, Atom type, const std::vector<long>& values) {
    Display* c = xtest::client();
    XChangeProperty(c, w, prop, type, 32, PropModeReplace, (const unsigned char*)values.data(),
                    (int)values.size());
    // The test writes on one connection and the library reads on another. Only a sync guarantees
    // that the server has handled the write before the read.
    XSync(c, False);
  }
};

TEST_F(RootProps, StaleCheckWindowMeansNoWindowManager) {
  Display* c = xtest::client();
  Window check = XCreateSimpleWindow(c, xtest::client().root(), 0, 0, 1, 1, 0, 0, 0);
  set(xtest::client().root(), tx::netSupportingWmCheckAtom(), XA_WINDOW, {(long)check});
  set(xtest::client().root(), tx::netSupportedAtom(), XA_ATOM, {(long)tx::netWorkareaAtom()});
  // The window exists but does not name itself, so neither the root's reference to it nor the
  // root's list of supported atoms counts.
  EXPECT_EQ(0u, tx::ewmhCheckWindow());
  EXPECT_FALSE(tx::hasWindowManager());
  EXPECT_FALSE(tx::wmSupports(tx::netWorkareaAtom()));

  // The check window naming itself makes it a window manager.
  set(check, tx::netSupportingWmCheckAtom(), XA_WINDOW, {(long)check});
  EXPECT_EQ(check, tx::ewmhCheckWindow());
  EXPECT_TRUE(tx::hasWindowManager());
  EXPECT_TRUE(tx::wmSupports(tx::netWorkareaAtom()));
  EXPECT_FALSE(tx::wmSupports(tx::netWmPidAtom()));

  // A check window that is gone.
  XDestroyWindow(c, check);
  XSync(c, False);
  // The root property still names the destroyed window; asking that window for its property must
  // end in 0, not in a fatal X error.
  EXPECT_EQ(0u, tx::ewmhCheckWindow());
}

TEST_F(RootProps, WorkAreaOfTheCurrentDesktop) {
  Window root = xtest::client().root();
  fb::Rect screen(0, 0, DisplayWidth(txtest::dpy(), 0), DisplayHeight(txtest::dpy(), 0));
  EXPECT_EQ(screen, tx::currentWorkArea());
  set(root, tx::netWorkareaAtom(), XA_CARDINAL, {0, 0, 1280, 1000, 5, 40, 1000, 900});
  // Each desktop has four values: x, y, width and height. With no current desktop set, the first
  // four are used.
  EXPECT_EQ(fb::Rect(0, 0, 1280, 1000), tx::currentWorkArea());
  set(root, tx::netCurrentDesktopAtom(), XA_CARDINAL, {1});
  // Desktop 1 uses values 4 to 7. fb::Rect takes corners, so x 5 with width 1000 ends at 1005, and
  // y 40 with height 900 at 940.
  EXPECT_EQ(fb::Rect(5, 40, 1005, 940), tx::currentWorkArea());
  // Too short for desktop 1: the whole screen.
  set(root, tx::netWorkareaAtom(), XA_CARDINAL, {0, 0, 1280, 1000, 5, 40, 1000});
  EXPECT_EQ(screen, tx::currentWorkArea());
  set(root, tx::netCurrentDesktopAtom(), XA_CARDINAL, {2});
  // Desktop 2 would need values 8 to 11, and the property holds only seven.
  EXPECT_EQ(screen, tx::currentWorkArea());
}

TEST(TXWRoot, WorkAreaUnderOpenboxWithADock) {
  txtest::dpy();
  xtest::Openbox wm;
  EXPECT_TRUE(tx::hasWindowManager());
  EXPECT_NE(0u, tx::ewmhCheckWindow());
  EXPECT_TRUE(tx::wmSupports(tx::netWorkareaAtom()));

  Display* c = xtest::client();
  Window dock = XCreateSimpleWindow(c, xtest::client().root(), 0, 0, 1280, 40, 0, 0, 0);
  Atom type = XInternAtom(c, "_NET_WM_WINDOW_TYPE", False);
  Atom dockType = XInternAtom(c, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(c, dock, type, XA_ATOM, 32, PropModeReplace, (unsigned char*)&dockType, 1);
  // Index 2 reserves 40 pixels at the top edge; indexes 8 and 9 say that the strip runs from x 0
  // to 1279.
  long strut[12] = {0, 0, 40, 0, 0, 0, 0, 0, 0, 1279, 0, 0};
  XChangeProperty(c, dock, XInternAtom(c, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                  PropModeReplace, (unsigned char*)strut, 12);
  // Type and strut are set before the map, so the window manager finds them when it takes on the
  // window.
  XMapWindow(c, dock);
  XSync(c, False);
  int w = DisplayWidth(txtest::dpy(), 0), h = DisplayHeight(txtest::dpy(), 0);
  // Openbox updates the work area in its own time, so the value is polled.
  EXPECT_TRUE(xtest::waitUntil([&] { return tx::currentWorkArea() == fb::Rect(0, 40, w, h); }))
      << "work area stayed at the whole screen";
  XDestroyWindow(c, dock);
  XSync(c, False);
}

} // namespace
