// The display connection and its utilities on the fixture's Xvfb (every
// variant), and on servers of their own where a case needs one.

// gtest before any X header: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/tx/TXWindow.h"
#include "zudadu/uilibs/tx/tests/TxTestUtil.h"
#include "zudadu/uilibs/tx/tests/XTestSupport.h"

#include <X11/Xatom.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

using xtest::Variant;

// Checks the tx display layer by comparing its answers with what Xlib, the fixture or a second
// client reports. Most tests share the connection from txtest::dpy(), and expectations that depend
// on the visual branch on xtest::variant(). The two cases that call openDisplay themselves run
// under IN_FRESH_PROCESS and reduce their outcome to one bool. Where two connections are involved,
// XSync or polling puts their effects in order before anything is compared.
TEST(Display, UnreachableDisplayThrowsAfterRetryingWithLocalhost) {
  IN_FRESH_PROCESS(([] {
    // Cleared first, so that the value found after the failure can only have been set during
    // openDisplay.
    unsetenv("XAUTHLOCALHOSTNAME");
    setenv("DISPLAY", ":987", 1);
    try {
      tx::openDisplay(nullptr);
    } catch (plat::Exception& e) {
      const char* host = getenv("XAUTHLOCALHOSTNAME");
      // The lambda returns only a bool, so a wrong message is printed here or it would be lost.
      if (strcmp(e.what(), "unable to open display \":987\"") != 0)
        fprintf(stderr, "message: %s\n", e.what());
      return !strcmp(e.what(), "unable to open display \":987\"") && host &&
             !strcmp(host, "localhost") && !tx::display();
    }
    // Reached only when openDisplay returned without throwing, which fails the test.
    return false;
  }()));
}

TEST(Display, NameSetsDisplayAndTheStateIsFilled) {
  Display* d = txtest::dpy();
  ASSERT_NE(nullptr, d);
  EXPECT_STREQ(xtest::displayName().c_str(), getenv("DISPLAY"));
  EXPECT_EQ(DefaultRootWindow(d), tx::rootWindow());
  EXPECT_EQ(DefaultColormap(d, DefaultScreen(d)), tx::colourMap());
  EXPECT_NE(nullptr, tx::defaultGC());
  EXPECT_NE(nullptr, tx::defaultFont());
  // The + 1 skips the colon: ":5" must give display number 5.
  EXPECT_EQ(atoi(xtest::displayName().c_str() + 1), tx::displayNumber());

  // The greys, in their order, as the colour map holds them, and the very
  // pixels the server allocates for them (worked out without asking on a
  // true-colour visual).
  const unsigned short levels[6] = {0x0000, 0xbbbb, 0xeeee, 0x5555, 0x8888, 0xffff};
  // The index is cast to tx::Grey, so levels must keep the order of that enum.
  for (int i = 0; i < 6; i++) {
    XColor c;
    c.pixel = tx::greyPixel((tx::Grey)i);
    XQueryColor(d, tx::colourMap(), &c);
    // At 16 bits the server rounds to 5 bits its own way.
    int tolerance = xtest::variant() == Variant::depth16 ? 0x0900 : 0x00ff;
    EXPECT_NEAR(levels[i], c.red, tolerance) << i;
    EXPECT_NEAR(levels[i], c.blue, tolerance) << i;
    XColor alloc = {};
    alloc.red = alloc.green = alloc.blue = levels[i];
    alloc.flags = DoRed | DoGreen | DoBlue;
    ASSERT_TRUE(XAllocColor(d, tx::colourMap(), &alloc)) << i;
    EXPECT_EQ(alloc.pixel, tx::greyPixel((tx::Grey)i)) << i;
    // Gives back only the reference taken by the XAllocColor above, so repeated runs of the loop
    // leave the colour map as it was.
    XFreeColors(d, tx::colourMap(), &alloc.pixel, 1, 0);
  }
  // The font, loaded on first use, is the GC's.
  XGCValues gcv;
  ASSERT_TRUE(XGetGCValues(d, tx::defaultGC(), GCFont, &gcv));
  EXPECT_EQ(tx::defaultFont()->fid, gcv.font);
}

TEST(Display, PixelFormatOfTheVisual) {
  Display* d = txtest::dpy();
  int pad = 0;
  fb::PixelFormat pf =
      tx::pixelFormatFromVisual(DefaultVisual(d, 0), DefaultDepth(d, 0), &pad);
  switch (xtest::variant()) {
  case Variant::depth24:
  case Variant::noShm:
    EXPECT_EQ(32, pf.bpp);
    EXPECT_EQ(24, pf.depth);
    EXPECT_TRUE(pf.trueColour);
    EXPECT_EQ(255, pf.redMax);
    EXPECT_EQ(255, pf.greenMax);
    EXPECT_EQ(255, pf.blueMax);
    EXPECT_EQ(16, pf.redShift);
    EXPECT_EQ(8, pf.greenShift);
    EXPECT_EQ(0, pf.blueShift);
    break;
  case Variant::depth16:
    EXPECT_EQ(16, pf.bpp);
    EXPECT_EQ(16, pf.depth);
    EXPECT_TRUE(pf.trueColour);
    // The 5-6-5 layout: red fills bits 11 to 15, green 5 to 10 and blue 0 to 4, so white is 31 <<
    // 11 | 63 << 5 | 31 = 0xffff.
    EXPECT_EQ(31, pf.redMax);
    EXPECT_EQ(63, pf.greenMax);
    EXPECT_EQ(31, pf.blueMax);
    EXPECT_EQ(11, pf.redShift);
    EXPECT_EQ(5, pf.greenShift);
    EXPECT_EQ(0, pf.blueShift);
    break;
  // Pixels are colour map indices here, so there are no channel maxima or shifts to compare.
  case Variant::pseudo8:
    EXPECT_EQ(8, pf.bpp);
    EXPECT_EQ(8, pf.depth);
    EXPECT_FALSE(pf.trueColour);
    break;
  }
  EXPECT_EQ(32, pad);
  EXPECT_FALSE(pf.bigEndian);

  // Depth 1 exists on every server, at 1 bit per pixel.
  try {
    // The depth is found, so the exception must come from rejecting its 1 bit per pixel, not from
    // a missing format.
    tx::pixmapFormatBpp(1, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("Error: couldn't find suitable pixmap format", e.what());
  }
}

TEST(Display, AtomGettersInternTheirNames) {
  txtest::dpy();
  struct Case {
    Atom (*getter)();
    const char* name;
  } cases[] = {
      {tx::wmProtocolsAtom, "WM_PROTOCOLS"},
      {tx::wmDeleteWindowAtom, "WM_DELETE_WINDOW"},
      {tx::wmTakeFocusAtom, "WM_TAKE_FOCUS"},
      {tx::wmChangeStateAtom, "WM_CHANGE_STATE"},
      {tx::wmStateAtom, "WM_STATE"},
      {tx::timestampAtom, "TIMESTAMP"},
      {tx::targetsAtom, "TARGETS"},
      {tx::selectionStringAtom, "SELECTION_STRING"},
      {tx::clipboardAtom, "CLIPBOARD"},
      {tx::incrAtom, "INCR"},
      {tx::utf8StringAtom, "UTF8_STRING"},
      {tx::netWmNameAtom, "_NET_WM_NAME"},
      {tx::netWmIconAtom, "_NET_WM_ICON"},
      {tx::netWmIconNameAtom, "_NET_WM_ICON_NAME"},
      {tx::netWmPidAtom, "_NET_WM_PID"},
      {tx::netWmStateAtom, "_NET_WM_STATE"},
      {tx::netWmStateAboveAtom, "_NET_WM_STATE_ABOVE"},
      {tx::netWmStateHiddenAtom, "_NET_WM_STATE_HIDDEN"},
      {tx::netWmStateFullscreenAtom, "_NET_WM_STATE_FULLSCREEN"},
      {tx::netWmMoveResizeAtom, "_NET_WM_MOVERESIZE"},
      {tx::netActiveWindowAtom, "_NET_ACTIVE_WINDOW"},
      {tx::netCurrentDesktopAtom, "_NET_CURRENT_DESKTOP"},
      {tx::netSupportingWmCheckAtom, "_NET_SUPPORTING_WM_CHECK"},
      {tx::netSupportedAtom, "_NET_SUPPORTED"},
      {tx::netWorkareaAtom, "_NET_WORKAREA"},
      {tx::motifWmHintsAtom, "_MOTIF_WM_HINTS"},
      {tx::mitPriorityColorsAtom, "_MIT_PRIORITY_COLORS"},
      {tx::motifWmInfoAtom, "_MOTIF_WM_INFO"},
  };
  std::set<Atom> seen;
  for (const Case& c : cases) {
    Atom a = c.getter();
    // A second call must give the same atom, whether it is remembered or interned again.
    EXPECT_EQ(a, c.getter()) << c.name;
    EXPECT_STREQ(c.name, tx::atomName(a));
    seen.insert(a);
  }
  // One distinct atom for each row of the table; a new row needs this count raised.
  EXPECT_EQ(28u, seen.size());
  // STRING is predefined by the X protocol, so atomName is also tried on an atom that no getter
  // supplied.
  EXPECT_STREQ("STRING", tx::atomName(XA_STRING));
}

TEST(Display, PropertiesRoundTrip) {
  Display* d = txtest::dpy();
  tx::TXWindow w(10, 10);
  Atom prop = XInternAtom(d, "ZZ_TEST_PROP", False);
  // Format 32 data is passed to Xlib as long, whatever the size of long.
  long values[3] = {7, 8, 9};
  tx::changeProperty(w.window(), prop, XA_CARDINAL, 32, values, 3);
  uint32_t first = 0;
  EXPECT_TRUE(tx::getProperty32(w.window(), prop, XA_CARDINAL, &first));
  EXPECT_EQ(7u, first);
  // The property exists but as a CARDINAL, so asking for another type must fail rather than return
  // the value.
  EXPECT_FALSE(tx::getProperty32(w.window(), prop, XA_ATOM, &first));

  tx::PropertyData p;
  // Type 0 is AnyPropertyType, so the stored type is reported back; the final true deletes the
  // property once read.
  tx::getProperty(p, w.window(), prop, 0, true);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ((Atom)XA_CARDINAL, p.type);
  EXPECT_EQ(32, p.format);
  EXPECT_EQ(3u, p.items);
  tx::getProperty(p, w.window(), prop, 0, false);  // deleted by the read before
  EXPECT_EQ(0u, p.items);
  EXPECT_EQ((Atom)None, p.type);
}

TEST(Display, ChildWindowsAreVisitedBottomToTopDepthFirst) {
  txtest::dpy();
  tx::TXWindow top(50, 50);
  // A new window is stacked above its siblings, so a lies below b and must be visited first.
  tx::TXWindow a(10, 10, &top), b(10, 10, &top);
  tx::TXWindow a1(5, 5, &a);
  std::vector<Window> seen;
  auto collect = [&](Window w) {
    seen.push_back(w);
    return true;
  };
  EXPECT_TRUE(tx::forEachChildWindow(collect, top.window(), true));
  // The child a1 comes straight after its parent a and before the sibling b, which is what depth
  // first means here.
  EXPECT_EQ((std::vector<Window>{a.window(), a1.window(), b.window()}), seen);
  seen.clear();
  EXPECT_TRUE(tx::forEachChildWindow(collect, top.window(), false));
  EXPECT_EQ((std::vector<Window>{a.window(), b.window()}), seen);
  seen.clear();
  // A visitor that returns false ends the whole walk: one window is seen out of three, and the
  // result is false.
  EXPECT_FALSE(tx::forEachChildWindow(
      [&](Window w) {
        seen.push_back(w);
        return false;
      },
      top.window(), true));
  EXPECT_EQ(1u, seen.size());
  // A window that is gone: no children, no failure.
  Window gone = XCreateSimpleWindow(tx::display(), tx::rootWindow(), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(tx::display(), gone);
  EXPECT_TRUE(tx::forEachChildWindow(collect, gone, true));
}

TEST(Display, PointerPosition) {
  txtest::dpy();
  xtest::fakeMotion(300, 200);
  fb::Point p = tx::pointerPosition();
  EXPECT_EQ(300, p.x);
  EXPECT_EQ(200, p.y);
}

TEST(Display, PointerOnAnotherScreen) {
  IN_FRESH_PROCESS(([] {
    xtest::Xvfb two({"-screen", "0", "640x480x24", "-screen", "1", "640x480x24"});
    tx::openDisplay(two.name().c_str());
    xtest::Client other(two.name());
    // With no source window the warp is unconditional, and 20, 30 are relative to the root of
    // screen 1.
    XWarpPointer(other, None, RootWindow(other.dpy(), 1), 0, 0, 0, 0, 20, 30);
    // Requests on different connections have no fixed order, so the warp must be finished before
    // the tx connection asks for the position.
    XSync(other, False);
    fb::Point p = tx::pointerPosition();
    XWarpPointer(other, None, RootWindow(other.dpy(), 0), 0, 0, 0, 0, 20, 30);
    XSync(other, False);
    fb::Point back = tx::pointerPosition();
    // While the pointer is on the other screen the position is -1, -1; once it is back on screen 0
    // the real coordinates return.
    return p.x == -1 && p.y == -1 && back.x == 20 && back.y == 30;
  }()));
}

TEST(Display, ServerTimeGrowsAndIsNeverBelowAnEventsTime) {
  Display* d = txtest::dpy();
  tx::TXWindow w(10, 10);
  XSync(d, False);
  Atom prop = XInternAtom(d, "ZZ_TEST_TIME", False);
  long v = 1;
  tx::changeProperty(w.window(), prop, XA_CARDINAL, 32, &v, 1);
  // The window selects PropertyChange when created, so this round trip brings the PropertyNotify
  // into the queue; the check below does not wait for events.
  XSync(d, False);
  XEvent ev;
  ASSERT_TRUE(XCheckTypedWindowEvent(d, w.window(), PropertyNotify, &ev));
  Time first = tx::serverTime();
  EXPECT_GE(first, ev.xproperty.time);
  // Server time counts milliseconds, so two quick reads may be equal; polling gives the clock time
  // to advance.
  EXPECT_TRUE(xtest::waitUntil([&] { return tx::serverTime() > first; }));
}

// x8: a second client has taken every free cell read-only; each request
// still gets the nearest cell that can be shared, and cells nobody took
// are given back.
TEST(Display, AllocColoursOnAFullColourMapTakesTheNearestCell) {
  if (xtest::variant() != Variant::pseudo8) GTEST_SKIP() << "colour maps only";
  Display* d = txtest::dpy();
  // The cells somebody holds: those a fresh client cannot allocate.
  auto heldCells = [] {
    xtest::Client probe;
    std::set<unsigned long> held;
    // Starts with all 256 cells and strikes out each one the probe can get; private cells are
    // granted only from free ones, so what remains is held by somebody.
    for (unsigned long i = 0; i < 256; i++) held.insert(i);
    unsigned long pixel;
    while (XAllocColorCells(probe, DefaultColormap(probe.dpy(), 0), False, nullptr, 0, &pixel, 1))
      held.erase(pixel);
    return held;
  };
  std::set<unsigned long> heldBefore = heldCells();
  auto other = std::make_unique<xtest::Client>();
  Colormap cmap = DefaultColormap(other->dpy(), 0);
  // Distinct colours until the map is full: red in steps of 4 per cell.
  int taken = 0;
  for (int j = 0; j < 1024; j++) {
    XColor c;
    // For j = 0 to 63 red runs 0, 4, ... 252 at green 0; at j = 64 red starts again and green
    // becomes 40. The factor 257 widens 8 bits to 16: 255 * 257 = 65535.
    c.red = (unsigned short)(((j * 4) % 256) * 257);
    c.green = (unsigned short)((j / 64) * 40 * 257);
    c.blue = 200 * 257;
    c.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(*other, cmap, &c)) break;
    taken++;
  }
  XSync(*other, False);
  ASSERT_GT(taken, 100);
  XColor probe;
  probe.red = 1234;
  probe.green = 4321;
  probe.blue = 999;
  probe.flags = DoRed | DoGreen | DoBlue;
  // A colour outside the series above can only be had from a free cell, so this refusal shows that
  // none is left.
  ASSERT_FALSE(XAllocColor(*other, cmap, &probe)) << "the map is not full";

  std::vector<XColor> cells(256);
  for (int i = 0; i < 256; i++) {
    cells[i].pixel = (unsigned long)i;
    cells[i].flags = DoRed | DoGreen | DoBlue;
  }
  // Taken while the map is full and before the requests, so nearest() works on the same cells that
  // allocColours has to choose from.
  XQueryColors(d, cmap, cells.data(), 256);
  auto nearest = [&](const XColor& want) {
    long long best = -1, bestD = 0;
    for (int i = 0; i < 256; i++) {
      long long dr = ((long long)cells[i].red - want.red) / 2;
      long long dg = ((long long)cells[i].green - want.green) / 2;
      long long db = ((long long)cells[i].blue - want.blue) / 2;
      long long dist = dr * dr + dg * dg + db * db;
      // The strict comparison keeps the first of equally near cells, that is the lowest pixel.
      if (best < 0 || dist < bestD) best = i, bestD = dist;
    }
    return (unsigned long)best;
  };
  // Exactly between two cells (red 8 and 12 at green 0, blue 200): the
  // lower pixel wins.
  unsigned long c8 = 0, c12 = 0;
  for (int i = 0; i < 256; i++) {
    if (cells[i].green == 0 && cells[i].blue == 200 * 257) {
      if (cells[i].red == 8 * 257) c8 = (unsigned long)i;
      if (cells[i].red == 12 * 257) c12 = (unsigned long)i;
    }
  }
  // Both start at 0, so finding neither cell also fails here.
  ASSERT_NE(c8, c12);
  XColor req[3];
  memset(req, 0, sizeof req);
  // Red 10 * 257 = 2570 lies 514 from both 8 * 257 = 2056 and 12 * 257 = 3084, an exact tie.
  req[0].red = 10 * 257, req[0].green = 0, req[0].blue = 200 * 257;
  req[1].red = 0x1234, req[1].green = 0xfedc, req[1].blue = 0x0101;
  req[2].red = 0xffff, req[2].green = 0xffff, req[2].blue = 0xffff;
  // Copied before the call, so that nearest() works from the colours asked for even if
  // allocColours changes req.
  std::vector<XColor> want(req, req + 3);
  for (XColor& r : req) r.flags = DoRed | DoGreen | DoBlue;
  tx::allocColours(req, 3);
  XSync(d, False);
  EXPECT_EQ(std::min(c8, c12), req[0].pixel);
  EXPECT_EQ(nearest(want[1]), req[1].pixel);
  EXPECT_EQ(nearest(want[2]), req[2].pixel);

  // When the other client lets go, every cell is free again but those held
  // before and those our requests kept.
  other.reset();
  std::set<unsigned long> expectHeld = heldBefore;
  // Each granted request made this connection a sharer of its cell, which therefore stays held
  // after the other client has gone.
  for (const XColor& r : req) expectHeld.insert(r.pixel);
  // The server frees the closed client's cells once it notices the close.
  std::set<unsigned long> held;
  // The assignment keeps the last sample for the checks below, so a time-out still shows which
  // cells differ. Polling also allows for the previous probe, whose own cells are freed only when
  // the server notices that it has closed.
  xtest::waitUntil([&] { return (held = heldCells()) == expectHeld; }, 3000);
  EXPECT_EQ(expectHeld.size(), held.size());
  EXPECT_EQ(expectHeld, held);
}

} // namespace
