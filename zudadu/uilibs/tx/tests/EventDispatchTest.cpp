// The event pump and dispatcher on the fixture's Xvfb, with XTest input.

// gtest before any X header: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/tx/EventDispatch.h"
#include "zudadu/uilibs/tx/TXEventHandler.h"
#include "zudadu/uilibs/tx/TXWindow.h"
#include "zudadu/uilibs/tx/tests/TxTestUtil.h"
#include "zudadu/uilibs/tx/tests/XTestSupport.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using txtest::dispatchUntil;

// Dispatches whatever arrives within a short while (for "nothing more
// comes" checks after a synced round trip).
void drain() {
  // The round trip puts events caused by earlier requests into Xlib's queue before the wait
  // starts. The condition is never true, so the whole time is used.
  XSync(tx::display(), False);
  dispatchUntil([] { return false; }, 150);
}

// Records the events a window is given.
struct Recorder : tx::TXEventHandler {
  bool handleEvent(XEvent* ev) override {
    // Stores a copy, so a test can look at the event after dispatching has gone on to others.
    events.push_back(*ev);
    return false;
  }
  int count(int type) const {
    int n = 0;
    for (const XEvent& e : events) n += e.type == type;
    return n;
  }
  // The pointer leads into the events vector. It is good only until another event is recorded or
  // the vector is cleared.
  const XEvent* last(int type) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->type == type) return &*it;
    return nullptr;
  }
  std::vector<XEvent> events;
};

// A mapped override-redirect window at (x, y) that selects input.
struct InputWindow : tx::TXWindow {
  InputWindow(int x, int y, int w, int h) : tx::TXWindow((uint32_t)w, (uint32_t)h, nullptr, 0, true) {
    addEventMask(ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                 ExposureMask);
    setPosition(fb::Point(x, y));
    // Registered before the window is mapped, so events that mapping causes are recorded too.
    // Tests that count events clear the list first.
    addEventHandler(&rec, true);
    txtest::mapAndWait(*this);
  }
  // rec is destroyed before the TXWindow base is, so the handler has to be taken off here while it
  // still exists.
  ~InputWindow() override { addEventHandler(&rec, false); }
  Recorder rec;
};

TEST(EventDispatch, DebugEventsLogsOneLinePerEvent) {
  Display* d = txtest::dpy();
  filetest::ParamScope debug("_DebugEvents", "1");
  tx::TXWindow w(50, 50);
  w.addEventMask(ExposureMask);
  // The event mask has to be at the server before the other connection sends its Expose, because
  // XSendEvent delivers only to clients that selected the given mask.
  XSync(d, False);
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xexpose.type = Expose;
  ev.xexpose.window = w.window();
  ev.xexpose.x = 5;
  ev.xexpose.y = 6;
  ev.xexpose.width = 10;
  ev.xexpose.height = 20;
  XSendEvent(xtest::client(), w.window(), False, ExposureMask, &ev);
  XSync(xtest::client(), False);
  XEvent got;
  ASSERT_TRUE(w.waitForEvent(Expose, 5000, &got));
  testing::internal::CaptureStderr();
  tx::dispatchEvent(&got);
  std::string line = testing::internal::GetCapturedStderr();
  char id[32];
  snprintf(id, sizeof id, "%lx", (unsigned long)w.window());
  // The log gives corners instead of sizes: 5 + 10 = 15 and 6 + 20 = 26.
  EXPECT_TRUE(std::regex_match(
      line, std::regex(std::string("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} Expose window ") + id +
                       " 5,6 to 15,26\n")))
      << line;

  // These events go straight to the dispatcher. Type 40 lies above the core event types and is
  // logged as a number. Types without coordinates keep the space after the window id, and the
  // expected endings include it.
  struct Case {
    int type;
    std::string ends;
  } cases[] = {{ButtonPress, " ButtonPress window " + std::string(id) + " 7,9\n"},
               {40, " 40 window " + std::string(id) + " \n"},
               {FocusOut, " FocusOut window " + std::string(id) + " \n"}};
  for (const Case& c : cases) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.type = c.type;
    e.xany.window = w.window();
    e.xbutton.x = 7;
    e.xbutton.y = 9;
    testing::internal::CaptureStderr();
    tx::dispatchEvent(&e);
    std::string out = testing::internal::GetCapturedStderr();
    // Checked first because the subtraction in the next line is unsigned and would wrap if the
    // output were shorter than the expected ending.
    ASSERT_GE(out.size(), c.ends.size()) << out;
    EXPECT_EQ(c.ends, out.substr(out.size() - c.ends.size())) << out;
    EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n'));
  }
}

TEST(EventDispatch, EventsOfDestroyedWindowsAreDropped) {
  txtest::dpy();
  Recorder rec;
  Window id;
  {
    tx::TXWindow w(10, 10);
    w.addEventHandler(&rec, true);
    id = w.window();
  }
  // rec outlives the window and was never taken off it, so it would record this event if the old
  // id still led to a handler.
  XEvent e;
  memset(&e, 0, sizeof e);
  e.type = Expose;
  e.xany.window = id;
  tx::dispatchEvent(&e);
  EXPECT_TRUE(rec.events.empty());
}

TEST(EventDispatch, AModalWindowTakesInputButNotExposure) {
  Display* d = txtest::dpy();
  InputWindow owner(0, 0, 200, 200);
  InputWindow modal(400, 400, 100, 100);
  modal.addToModalList();
  // With the focus on the owner, the key presses would reach it if the modal window did not hold
  // them back.
  XSetInputFocus(d, owner.window(), RevertToParent, CurrentTime);
  drain();
  owner.rec.events.clear();

  xtest::click(50, 50);
  KeyCode a = XKeysymToKeycode(xtest::client(), XK_a);
  xtest::fakeKey(a, true);
  xtest::fakeKey(a, false);
  // The Expose follows the input and comes from the same connection. Once the owner has it, the
  // pump is known to work, and the drain gives late input time to show up before the zero counts
  // are checked.
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xexpose.type = Expose;
  ev.xexpose.window = owner.window();
  ev.xexpose.width = ev.xexpose.height = 5;
  XSendEvent(xtest::client(), owner.window(), False, ExposureMask, &ev);
  XSync(xtest::client(), False);
  EXPECT_TRUE(dispatchUntil([&] { return owner.rec.count(Expose) > 0; }));
  drain();
  EXPECT_EQ(0, owner.rec.count(ButtonPress));
  EXPECT_EQ(0, owner.rec.count(ButtonRelease));
  EXPECT_EQ(0, owner.rec.count(KeyPress));

  // Without the modal window the same input arrives.
  modal.unmap();
  drain();
  xtest::click(50, 50);
  xtest::fakeKey(a, true);
  xtest::fakeKey(a, false);
  // The owner's list is not cleared after the first round, so a count of exactly one also shows
  // that the blocked button release was not kept and delivered later.
  EXPECT_TRUE(dispatchUntil(
      [&] { return owner.rec.count(ButtonRelease) == 1 && owner.rec.count(KeyRelease) == 1; }));
}

TEST(EventDispatch, APointerGrabHolderGetsClicksOnOtherWindows) {
  Display* d = txtest::dpy();
  InputWindow other(0, 0, 80, 80);
  InputWindow holder(100, 100, 60, 60);
  holder.setGrab(true, false, 0, true);
  drain();
  holder.rec.events.clear();
  other.rec.events.clear();
  xtest::click(50, 50);
  EXPECT_TRUE(dispatchUntil([&] { return holder.rec.count(ButtonRelease) == 1; }));
  const XEvent* press = holder.rec.last(ButtonPress);
  ASSERT_NE(nullptr, press);
  EXPECT_EQ(holder.window(), press->xbutton.window);
  // Coordinates are relative to the grab holder, even outside it: the click at 50 minus the window
  // origin at 100 gives -50.
  EXPECT_EQ(-50, press->xbutton.x);
  EXPECT_EQ(-50, press->xbutton.y);
  EXPECT_EQ(0, other.rec.count(ButtonPress));
  holder.setGrab(false, false, 0, true);
  XSync(d, False);
}

TEST(EventDispatch, KeyboardMappingChangesAreSeenAtTheNextPress) {
  Display* d = txtest::dpy();
  InputWindow w(0, 0, 100, 100);
  XSetInputFocus(d, w.window(), RevertToParent, CurrentTime);
  XSync(d, False);
  // The mapping is changed through a second connection, so the one under test learns of it only
  // from the server's notification.
  Display* other = xtest::client();
  KeyCode key = XKeysymToKeycode(other, XK_q);
  int perCode = 0;
  KeySym* old = XGetKeyboardMapping(other, key, 1, &perCode);
  std::vector<KeySym> saved(old, old + perCode);
  XFree(old);
  // Gives the unshifted keysym of one press, or NoSymbol if the press does not arrive in time. The
  // event is copied because XLookupKeysym takes a non-const pointer.
  auto pressOnce = [&]() -> KeySym {
    w.rec.events.clear();
    xtest::fakeKey(key, true);
    xtest::fakeKey(key, false);
    if (!dispatchUntil([&] { return w.rec.count(KeyPress) == 1; })) return NoSymbol;
    XKeyEvent k = w.rec.last(KeyPress)->xkey;
    return XLookupKeysym(&k, 0);
  };
  EXPECT_EQ((KeySym)XK_q, pressOnce());
  // Keeps the number of keysyms per key code and fills the unused places with NoSymbol, so that
  // index 0, the one pressOnce looks up, is F13.
  std::vector<KeySym> remapped(saved.size(), NoSymbol);
  remapped[0] = XK_F13;
  // The first lookup made Xlib ask for keyboard-change events; that request
  // must reach the server before the change.
  XSync(d, False);
  XChangeKeyboardMapping(other, key, perCode, remapped.data(), 1);
  XSync(other, False);
  EXPECT_EQ((KeySym)XK_F13, pressOnce());
  // The mapping belongs to the whole server and would stay changed for later tests. Putting it
  // back also checks that a second change is noticed.
  XChangeKeyboardMapping(other, key, perCode, saved.data(), 1);
  XSync(other, False);
  EXPECT_EQ((KeySym)XK_q, pressOnce());
}

TEST(EventDispatch, GlobalAndRootHandlers) {
  Display* d = txtest::dpy();
  Recorder global, root;
  tx::addGlobalEventHandler(&global, true);
  tx::addRootEventHandler(&root, true, PropertyChangeMask);
  XWindowAttributes a;
  XGetWindowAttributes(d, tx::rootWindow(), &a);
  // your_event_mask holds only what this connection selected on the root window, so the exact
  // comparison is not disturbed by other clients.
  EXPECT_EQ(PropertyChangeMask, a.your_event_mask);
  Atom prop = XInternAtom(d, "ZZ_ROOT_TEST", False);
  // Xlib takes format 32 property data as an array of long, whatever the size of long is.
  long v = 1;
  XChangeProperty(xtest::client(), DefaultRootWindow(xtest::client().dpy()), prop, XA_CARDINAL,
                  32, PropModeReplace, (unsigned char*)&v, 1);
  XSync(xtest::client(), False);
  EXPECT_TRUE(dispatchUntil([&] { return root.count(PropertyNotify) > 0; }));
  EXPECT_GE(global.count(PropertyNotify), 1);
  // Both recorders are local, so they have to be unregistered before the test returns. Removing
  // the root handler with mask 0 also has to end the selection on the root window, which is
  // checked below.
  tx::addRootEventHandler(&root, false, 0);
  tx::addGlobalEventHandler(&global, false);
  XGetWindowAttributes(d, tx::rootWindow(), &a);
  EXPECT_EQ(0, a.your_event_mask);
  XDeleteProperty(xtest::client(), DefaultRootWindow(xtest::client().dpy()), prop);
  XSync(xtest::client(), False);
}

// The focus events are made by hand and dispatched directly, so the window needs neither to be
// mapped nor to hold the real input focus.
TEST(EventDispatch, FocusEventsSetTheApplicationFocus) {
  txtest::dpy();
  tx::TXWindow w(10, 10);
  XEvent e;
  memset(&e, 0, sizeof e);
  e.type = FocusIn;
  e.xany.window = w.window();
  tx::dispatchEvent(&e);
  EXPECT_TRUE(tx::appHasFocus());
  EXPECT_TRUE(w.isFocused());
  e.type = FocusOut;
  tx::dispatchEvent(&e);
  EXPECT_FALSE(tx::appHasFocus());
  EXPECT_FALSE(w.isFocused());
}

} // namespace
