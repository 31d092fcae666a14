// X windows on the fixture's Xvfb, with openbox where a window manager
// matters.

// gtest before any X header: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/tx/TXEventHandler.h"
#include "zudadu/uilibs/tx/TXWindow.h"
#include "zudadu/uilibs/tx/tests/TxTestUtil.h"

#include <X11/Xatom.h>

#include <deque>
#include <string>
#include <unistd.h>
#include <vector>

#include <dlfcn.h>

// Every wait of this program for a reply of the server passes here: Xlib
// calls its reply function through the symbol table, so this definition
// stands in for it and counts before handing on to Xlib's own.
int replyWaits = 0;
extern "C" int _XReply(Display* dpy, void* reply, int extra, int discard) {
  using Fn = int (*)(Display*, void*, int, int);
  // RTLD_NEXT skips this definition and finds the next one in load order. An ordinary lookup could
  // return this very function, which would then call itself without end. The static keeps the
  // lookup to the first call.
  static Fn xlib = (Fn)dlsym(RTLD_NEXT, "_XReply");
  replyWaits++;
  return xlib(dpy, reply, extra, discard);
}

namespace {

using xtest::Rgb;

// The test icons txicon (red left half, half-transparent blue right half)
// and txicon2 (green), registered as embedded images.
void registerIcons() {
  // The static's initialiser runs once per process, so further calls neither generate nor register
  // the images again.
  static bool done = [] {
    std::string dir = filetest::generatedFixtureDir(
        "icon-", "python3 '" ZZ_SOURCE_DIR "/zudadu/uilibs/tx/tests/mkicon.py'");
    for (const char* name : {"txicon.png", "txicon2.png"}) {
      // Adding to the end of a deque does not move the strings already in it, so pointers
      // registered earlier stay valid; static storage keeps them so after this function returns.
      static std::deque<std::string> keep;  // the registry points into them
      keep.push_back(filetest::readFile(dir + "/" + name));
      plat::registerResource(name, (unsigned)keep.back().size(),
                             (const unsigned char*)keep.back().data());
    }
    return true;
  }();
  (void)done;
}

// Reads through the test's own connection, so it sees what the server holds and not what the
// window object believes. A property that does not exist gives an empty vector.
std::vector<unsigned char> propertyBytes(Window w, Atom prop, Atom* type = nullptr) {
  Display* d = xtest::client();
  Atom t;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  std::vector<unsigned char> out;
  if (XGetWindowProperty(d, w, prop, 0, 0x10000, False, AnyPropertyType, &t, &format, &items,
                         &after, &data) == Success && data) {
    // Format 32 items lie in memory as longs, 8 bytes each where long has 64 bits, so format / 8
    // would copy only half of them.
    size_t unit = format == 32 ? sizeof(long) : (size_t)format / 8;
    out.assign(data, data + items * unit);
  }
  if (data) XFree(data);
  if (type) *type = t;
  return out;
}

// Format-32 items; Xlib hands them over as longs, sign-extended, so only
// the low 32 bits count.
std::vector<long> propertyLongs(Window w, Atom prop) {
  std::vector<unsigned char> b = propertyBytes(w, prop);
  std::vector<long> out(b.size() / sizeof(long));
  memcpy(out.data(), b.data(), out.size() * sizeof(long));
  // With 64-bit longs, an opaque red pixel 0xffff0000 arrives as 0xffffffffffff0000; the cast
  // drops the upper half so that it compares equal to the value that was set.
  for (long& v : out) v = (long)(uint32_t)v;
  return out;
}

// Passing False creates the atom if it is missing. Atoms belong to the server, so the value also
// holds for the program's other connection.
Atom atom(const char* name) { return XInternAtom(xtest::client(), name, False); }

struct DeleteCounter : tx::TXDeleteWindowCallback {
  void deleteWindow(tx::TXWindow*) override { count++; }
  int count = 0;
};

struct EventLog : tx::TXEventHandler {
  // A ClientMessage of the window manager protocols carries the protocol's atom in its first data
  // item, which is what is compared here. Returning false lets the event go on to other handlers.
  bool handleEvent(XEvent* ev) override {
    types.push_back(ev->type);
    if (ev->type == ClientMessage && (Atom)ev->xclient.data.l[0] == atom("WM_DELETE_WINDOW"))
      deletes++;
    return false;
  }
  int deletes = 0;
  int count(int type) const { return (int)std::count(types.begin(), types.end(), type); }
  std::vector<int> types;
};

struct ResizeCounter : tx::TXWindow {
  using tx::TXWindow::TXWindow;
  // Counts the calls, so the tests can tell one notification from none or two.
  void resized() override { resizes++; }
  int resizes = 0;
};

TEST(TXWindow, FreshMappedWindowShowsTheBackgroundGrey) {
  txtest::dpy();
  tx::TXWindow w(120, 80);
  w.setPosition(fb::Point(40, 40));
  ASSERT_TRUE(txtest::mapAndWait(w));
  xtest::Screenshot shot = xtest::screenshot(w.window(), "fresh-window");
  ASSERT_EQ(120, shot.width);
  ASSERT_EQ(80, shot.height);
  // The wrong pixels are summed so that a bad window gives one failure, not up to 9600 of them.
  int wrong = 0;
  for (int y = 0; y < shot.height; y++)
    for (int x = 0; x < shot.width; x++)
      wrong += !xtest::sameColour(shot.at(x, y), Rgb{187, 187, 187});
  EXPECT_EQ(0, wrong);
}

TEST(TXWindow, ToplevelProperties) {
  Display* d = txtest::dpy();
  registerIcons();
  std::vector<long> icon;
  ASSERT_TRUE(tx::makeNetWmIcon(&icon, "txicon"));
  // Each image is width, height, then one value per pixel: 2 + 16 * 16 = 258 for the small one and
  // 2 + 48 * 48 = 2306 for the large one, 2564 in all. The second header is therefore at 258 and
  // its pixels start at 260.
  ASSERT_EQ(2564u, icon.size());
  EXPECT_EQ(16, icon[0]);
  EXPECT_EQ(16, icon[1]);
  EXPECT_EQ(48, icon[258]);
  EXPECT_EQ(48, icon[259]);
  EXPECT_EQ(0xffff0000, (unsigned long)icon[2]);            // red, opaque
  // Index 15 of the pixels is the end of the first 16-pixel row, in the right half. The value is
  // alpha, red, green, blue from the top byte down.
  EXPECT_EQ(0x800000ff, (unsigned long)icon[2 + 15]);       // blue, alpha 128
  // 48 * 47 skips 47 rows of the large image: this is the first pixel of its last row, in the red
  // left half.
  EXPECT_EQ(0xffff0000, (unsigned long)icon[260 + 48 * 47]);
  std::vector<long> none;
  // A failed lookup must also leave the earlier icon in force, since the window set up below is
  // expected to carry txicon.
  EXPECT_FALSE(tx::makeNetWmIcon(&none, "no-such-image"));
  EXPECT_TRUE(none.empty());

  DeleteCounter cb;
  tx::TXWindow w(100, 100);
  w.setToplevel("x", &cb, nullptr);
  w.setTitle("Grüße Ω");
  XSync(d, False);
  // A later icon changes no existing window.
  std::vector<long> green;
  // Besides filling the vector, this call decides the icon of windows set up afterwards: w keeps
  // txicon, while plain, set up later, is expected to have txicon2.
  ASSERT_TRUE(tx::makeNetWmIcon(&green, "txicon2"));

  Atom type;
  // WM_NAME of type STRING is Latin-1: ü is 0xFC and ß is 0xDF, while Ω has no place there and
  // becomes a question mark, 0x3F. The full title is in the UTF-8 properties checked next.
  EXPECT_EQ((std::vector<unsigned char>{0x47, 0x72, 0xFC, 0xDF, 0x65, 0x20, 0x3F}),
            propertyBytes(w.window(), XA_WM_NAME, &type));
  EXPECT_EQ((Atom)XA_STRING, type);
  const std::string utf8 = "Grüße Ω";
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"}) {
    std::vector<unsigned char> b = propertyBytes(w.window(), atom(name), &type);
    EXPECT_EQ(utf8, std::string(b.begin(), b.end())) << name;
    EXPECT_EQ(atom("UTF8_STRING"), type) << name;
  }
  std::vector<unsigned char> cls = propertyBytes(w.window(), XA_WM_CLASS);
  // WM_CLASS is two strings, each ended by a zero byte. The length is given because a plain
  // literal would stop at the first zero: 2 + 15 + 1 = 18.
  EXPECT_EQ(std::string("x\0ziz" "soft-xtester\0", 18), std::string(cls.begin(), cls.end()));
  EXPECT_EQ((std::vector<long>{(long)atom("WM_TAKE_FOCUS"), (long)atom("WM_DELETE_WINDOW")}),
            propertyLongs(w.window(), atom("WM_PROTOCOLS")));
  EXPECT_EQ((std::vector<long>{(long)getpid()}), propertyLongs(w.window(), atom("_NET_WM_PID")));
  EXPECT_EQ(icon, propertyLongs(w.window(), atom("_NET_WM_ICON")));

  // Without a callback only WM_TAKE_FOCUS; a class given is used as is.
  tx::TXWindow plain(10, 10);
  plain.setToplevel("y", nullptr, "Klasse");
  XSync(d, False);
  EXPECT_EQ((std::vector<long>{(long)atom("WM_TAKE_FOCUS")}),
            propertyLongs(plain.window(), atom("WM_PROTOCOLS")));
  cls = propertyBytes(plain.window(), XA_WM_CLASS);
  EXPECT_EQ(std::string("y\0Klasse\0", 9), std::string(cls.begin(), cls.end()));
  EXPECT_EQ(green, propertyLongs(plain.window(), atom("_NET_WM_ICON")));
}

// WM_DELETE_WINDOW goes to the callback once and to no handler: from
// openbox (wmctrl -c) and synthesised.
TEST(TXWindow, DeleteWindowReachesOnlyTheCallback) {
  Display* d = txtest::dpy();
  for (bool withWm : {false, true}) {
    SCOPED_TRACE(withWm ? "openbox" : "synthesised");
    // Declared before the window, so it is destroyed after it: the window manager runs for the
    // window's whole life. The callback and the log outlive the window in the same way.
    std::unique_ptr<xtest::Openbox> wm;
    if (withWm) wm = std::make_unique<xtest::Openbox>();
    DeleteCounter cb;
    EventLog log;
    tx::TXWindow w(200, 100);
    w.addEventHandler(&log, true);
    // wmctrl finds its window by title, so the title must not match any other window.
    std::string title = withWm ? "zz delete wm" : "zz delete plain";
    w.setToplevel(title.c_str(), &cb, nullptr);
    ASSERT_TRUE(txtest::mapAndWait(w));
    if (withWm) {
      ASSERT_EQ(0, xtest::run("wmctrl -c '" + title + "'"));
    } else {
      XEvent ev;
      memset(&ev, 0, sizeof ev);
      ev.xclient.type = ClientMessage;
      ev.xclient.window = w.window();
      ev.xclient.message_type = atom("WM_PROTOCOLS");
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = (long)atom("WM_DELETE_WINDOW");
      // With an empty event mask the server sends the event to the client that created the window,
      // whatever that client has selected.
      XSendEvent(xtest::client(), w.window(), False, 0, &ev);
      XSync(xtest::client(), False);
    }
    EXPECT_TRUE(txtest::pumpUntil([&] { return cb.count > 0; }));
    XSync(d, False);
    // The condition never holds, so this just runs the loop for a while: a second call or a stray
    // delivery to the handler would show up now.
    txtest::pumpUntil([] { return false; }, 100);
    EXPECT_EQ(1, cb.count);
    EXPECT_EQ(0, log.deletes);
    w.addEventHandler(&log, false);
  }
}

TEST(TXWindow, CentreOnScreenWithoutWindowManager) {
  Display* d = txtest::dpy();
  tx::TXWindow w(400, 300);
  w.centreOnScreen();
  ASSERT_TRUE(txtest::mapAndWait(w));
  XSync(d, False);
  fb::Point p = w.screenPosition();
  // No window manager moves or frames the window, so the position can be compared exactly.
  EXPECT_EQ(435, p.x);
  EXPECT_EQ(347, p.y);
  XSizeHints hints;
  long supplied;
  ASSERT_TRUE(XGetWMNormalHints(xtest::client(), w.window(), &hints, &supplied));
  // USPosition marks the position as the user's choice, which window managers generally respect
  // over their own placement.
  EXPECT_TRUE(hints.flags & USPosition);
}

TEST(TXWindow, FixedSizeWindowStaysFixedAfterResize) {
  Display* d = txtest::dpy();
  ResizeCounter w(200, 100);
  w.setFixedSize(true);
  // Minimum and maximum size must follow the new size; left at 200 by 100 they would let a window
  // manager refuse the resize.
  w.resize(300, 200);
  XSync(d, False);
  EXPECT_EQ(300u, w.width());
  EXPECT_EQ(200u, w.height());
  EXPECT_EQ(1, w.resizes);
  EXPECT_TRUE(w.isFixedSize());
  XSizeHints hints;
  long supplied;
  ASSERT_TRUE(XGetWMNormalHints(xtest::client(), w.window(), &hints, &supplied));
  EXPECT_EQ(PMinSize | PMaxSize, hints.flags & (PMinSize | PMaxSize));
  EXPECT_EQ(300, hints.min_width);
  EXPECT_EQ(200, hints.min_height);
  EXPECT_EQ(300, hints.max_width);
  EXPECT_EQ(200, hints.max_height);
  XWindowAttributes a;
  XGetWindowAttributes(xtest::client(), w.window(), &a);
  EXPECT_EQ(300, a.width);
  EXPECT_EQ(200, a.height);
  // Sizes below 1 become 1; the same size again does nothing.
  w.resize(0, -5);
  EXPECT_EQ(1u, w.width());
  EXPECT_EQ(1u, w.height());
  w.resize(1, 1);
  // Two calls in all: one for 300 by 200 and one for 1 by 1. The last request changes nothing and
  // adds none.
  EXPECT_EQ(2, w.resizes);
}

// Another client resized the window to the very size the program then asks
// for: the size changed, so resized() is called once, and nothing stays
// queued.
// A new top-level window is set up, sized and mapped without waiting once
// for the server (its atoms interned before): nothing before the first
// picture can come is a round trip. Its hints say what they said before.
TEST(TXWindow, NewToplevelReachesItsMapWithoutARoundTrip) {
  Display* d = txtest::dpy();
  tx::wmProtocolsAtom();
  tx::TXWindow w(120, 80);
  XSync(d, False);
  int waits = replyWaits;
  XSync(d, False);
  // One XSync is one round trip, so the count must rise by exactly one. If the replacement
  // function were not in use, the count would stand still and the check below would pass without
  // proving anything.
  ASSERT_EQ(waits + 1, replyWaits);  // the count sees every wait
  waits = replyWaits;
  w.setToplevel("zz no wait", nullptr, nullptr);
  w.resize(300, 200);
  w.resize(320, 240);
  w.mapNormal();
  // XFlush sends the queued requests without waiting for a reply; an XSync here would itself be
  // counted.
  XFlush(d);
  EXPECT_EQ(waits, replyWaits);
  // The last of the two sizes is known to the object already, without asking the server.
  EXPECT_EQ(320u, w.width());
  XSync(d, False);
  XWMHints* hints = XGetWMHints(d, w.window());
  ASSERT_NE(nullptr, hints);
  EXPECT_EQ(InputHint | StateHint, hints->flags & (InputHint | StateHint));
  EXPECT_TRUE(hints->input);
  EXPECT_EQ(NormalState, hints->initial_state);
  XFree(hints);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(d, w.window(), &a));
  EXPECT_EQ(320, a.width);
  EXPECT_EQ(240, a.height);
  // Once mapped, iconifying keeps the input hint and says iconic.
  w.unmap();
  w.iconify();
  XSync(d, False);
  hints = XGetWMHints(d, w.window());
  ASSERT_NE(nullptr, hints);
  EXPECT_TRUE(hints->input);
  EXPECT_EQ(IconicState, hints->initial_state);
  XFree(hints);
}

TEST(TXWindow, ResizeToASizeSomeoneElseSetTellsTheWindow) {
  Display* d = txtest::dpy();
  ResizeCounter w(300, 200);
  w.setToplevel("zz resize", nullptr, nullptr);
  ASSERT_TRUE(txtest::mapAndWait(w));
  // Works off the events of the map, so that the count reset below starts from a quiet window.
  txtest::pumpUntil([] { return false; }, 50);
  w.resizes = 0;
  char id[32];
  snprintf(id, sizeof id, "%lu", (unsigned long)w.window());
  ASSERT_EQ(0, xtest::run(std::string("xdotool windowsize ") + id + " 500 400"));
  // The loop has not run since the other client's resize, so its ConfigureNotify has not been
  // dispatched. The call must notice the change all the same, report it once and take the notice
  // off the queue.
  w.resize(500, 400);
  EXPECT_EQ(500u, w.width());
  EXPECT_EQ(400u, w.height());
  EXPECT_EQ(1, w.resizes);
  XSync(d, False);
  XEvent ev;
  // Does not wait, and finds any ConfigureNotify left over, which would later tell the window of
  // the same resize again.
  EXPECT_FALSE(XCheckTypedWindowEvent(d, w.window(), ConfigureNotify, &ev));
  // A resize with nothing queued and the size unchanged does nothing.
  w.resize(500, 400);
  EXPECT_EQ(1, w.resizes);
}

TEST(TXWindow, PointerGrabOfAMappedWindow) {
  Display* d = txtest::dpy();
  for (bool noGrab : {false, true}) {
    SCOPED_TRACE(noGrab ? "_NoGrab" : "grab");
    std::unique_ptr<filetest::ParamScope> param;
    // Declared before the window, so the parameter stays set until the window is gone.
    if (noGrab) param = std::make_unique<filetest::ParamScope>("_NoGrab", "1");
    tx::TXWindow w(100, 100, nullptr, 0, true);
    ASSERT_TRUE(txtest::mapAndWait(w));
    w.setGrab(true, false, 0, true);
    XSync(d, False);
    // The holder is recorded in both rounds; the parameter keeps only the server's grab from
    // happening.
    EXPECT_EQ(&w, tx::TXWindow::pointerGrabHolder());
    Display* other = xtest::client();
    // Whether the server holds a grab is tested by asking for one as another client:
    // AlreadyGrabbed means that the program has it.
    int status = XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask,
                              GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    EXPECT_EQ(noGrab ? GrabSuccess : AlreadyGrabbed, status);
    // In the _NoGrab round the probe succeeded and must be given up again; in the other round this
    // does nothing.
    XUngrabPointer(other, CurrentTime);
    XSync(other, False);
    w.setGrab(false, false, 0, true);
    XSync(d, False);
    EXPECT_EQ(nullptr, tx::TXWindow::pointerGrabHolder());
    // Released: the other client gets it now.
    EXPECT_EQ(GrabSuccess, XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask,
                                        GrabModeAsync, GrabModeAsync, None, None, CurrentTime));
    XUngrabPointer(other, CurrentTime);
    XSync(other, False);
  }
}

TEST(TXWindow, IsHidden) {
  txtest::dpy();
  {
    tx::TXWindow w(100, 100);
    w.setToplevel("zz hidden plain", nullptr, nullptr);
    ASSERT_TRUE(txtest::mapAndWait(w));
    // Starts as true so that the check proves the call wrote false: without a window manager the
    // answer is no and is marked as not known.
    bool known = true;
    EXPECT_FALSE(w.isHidden(&known));
    EXPECT_FALSE(known);
  }
  xtest::Openbox wm;
  tx::TXWindow w(100, 100);
  w.setToplevel("zz hidden wm", nullptr, nullptr);
  ASSERT_TRUE(txtest::mapAndWait(w));
  // The window manager sets the window's state some time after the map, so the test waits until
  // the state is known before it trusts the answer.
  EXPECT_TRUE(xtest::waitUntil([&] {
    bool known = false;
    w.isHidden(&known);
    return known;
  }));
  EXPECT_FALSE(w.isHidden());
  char id[32];
  snprintf(id, sizeof id, "%lu", (unsigned long)w.window());
  ASSERT_EQ(0, xtest::run(std::string("xdotool windowminimize ") + id));
  // Minimising is the window manager's work and may finish after xdotool has returned.
  EXPECT_TRUE(xtest::waitUntil([&] { return w.isHidden(); }));
}

TEST(TXWindow, UnmapOfAToplevelSendsTheWithdrawNotice) {
  Display* d = txtest::dpy();
  tx::TXWindow w(50, 50);
  w.setToplevel("zz unmap", nullptr, nullptr);
  ASSERT_TRUE(txtest::mapAndWait(w));
  // Put on the modal list so that the test can see unmapping take it off again.
  w.addToModalList();
  EXPECT_EQ(&w, tx::TXWindow::modalWindow());
  // The root sees the synthetic UnmapNotify (twice for two unmaps).
  Display* other = xtest::client();
  // The notice is sent to the root window, where a client that selects SubstructureNotify receives
  // it.
  XSelectInput(other, DefaultRootWindow(other), SubstructureNotifyMask);
  XSync(other, False);
  w.unmap();
  // The window is already unmapped here, but the notice must go out again.
  w.unmap();
  EXPECT_FALSE(w.isMapped());
  EXPECT_EQ(nullptr, tx::TXWindow::modalWindow());
  int synthetic = 0;
  xtest::waitUntil([&] {
    while (XPending(other)) {
      XEvent ev;
      XNextEvent(other, &ev);
      // The server also reports the real unmap to the root; send_event is set only on events sent
      // by a client, so only the notices are counted.
      if (ev.type == UnmapNotify && ev.xany.send_event && ev.xunmap.window == w.window())
        synthetic++;
    }
    return synthetic >= 2;
  }, 3000);
  EXPECT_EQ(2, synthetic);
  // The connection is shared with other tests; without this, root events would keep piling up in
  // its queue.
  XSelectInput(other, DefaultRootWindow(other), 0);
  XSync(d, False);
}

TEST(TXWindow, EventsReachHandlersNewestFirstUntilOneTakesIt) {
  txtest::dpy();
  tx::TXWindow w(10, 10);
  std::string order;
  // Each handler adds its letter to the shared string, so the string shows both who was called and
  // in what order.
  struct H : tx::TXEventHandler {
    H(std::string& o, char n, bool t) : out(o), name(n), take(t) {}
    bool handleEvent(XEvent*) override {
      out += name;
      return take;
    }
    std::string& out;
    char name;
    bool take;
  } a(order, 'a', false), b(order, 'b', true), c(order, 'c', false);
  w.addEventHandler(&a, true);
  w.addEventHandler(&b, true);
  w.addEventHandler(&c, true);
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.type = Expose;
  ev.xexpose.window = w.window();
  // The event is handed over directly, so nothing depends on the server. c is newest and passes it
  // on, b takes it, and a is not called.
  w.deliverEvent(&ev);
  EXPECT_EQ("cb", order);
  // Re-adding moves a handler to the newest place.
  w.addEventHandler(&a, true);
  order.clear();
  w.deliverEvent(&ev);
  EXPECT_EQ("ac" "b", order);
  w.addEventHandler(&b, false);
  order.clear();
  w.deliverEvent(&ev);
  // With b removed no handler takes the event, so both that remain see it, newest first.
  EXPECT_EQ("ac", order);
}

TEST(TXWindowDeathTest, CreatingTwiceIsFatal) {
  txtest::dpy();
  tx::TXWindow w(10, 10);
  // The pattern is matched against the dying process's error output, so the death must come from
  // the check that no window exists yet and not from some other crash.
  EXPECT_DEATH(w.createWindow(nullptr, 0, 0, tx::colourMap(), CopyFromParent, CopyFromParent),
               "!win_");
}

} // namespace
