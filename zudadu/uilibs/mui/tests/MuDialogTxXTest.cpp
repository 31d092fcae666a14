// The dialog's window on X, with and without openbox: the window-manager
// hints made from the flags, where the window is placed when it is shown,
// the modal run and the modal flag, popups hiding on a press outside, the
// framed content, the close request with its veto, the focus events, Return
// and Escape, and dragging the window by an element.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"
#include "zudadu/uilibs/mui/tests/MuDialogScene.h"

#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuDialogTx.h"
#include "zudadu/uilibs/mui/MuEditWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/mui/MuMenuBarWvw.h"
#include "zudadu/uilibs/mui/WDialogBorder.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"
#include "zudadu/uilibs/tx/tests/HostTestUtil.h"
#include "zudadu/uilibs/ui/MenuBar.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace {

using mui::MuDialog;
using mui::MuDialogTx;
using mui::MuLayout;
using muxtest::allPixels;
using mutest::addTo;
using mutest::BoxElement;
using mutest::LogObserver;

const xtest::Rgb black{0, 0, 0}, red{255, 0, 0};

// What every test here needs: "ppmm" 4, a timer manager, the widget
// toolkit root, and the dialog, layout, button and edit hooks set to the
// window and widget flavours (put back afterwards).
using Scene = muxtest::DialogHooks;
using muxtest::rootPos;
using muxtest::viewable;
using muxtest::xid;

// A dialog "dlg" of the window flavour.
std::unique_ptr<MuDialogTx> makeDialog(const char* title, fb::Size size, uint32_t flags,
                                       MuDialog* parentDialog = nullptr,
                                       unsigned long parentWindow = 0) {
  // The name is fixed to "dlg", which is why the event logs below read "d:3:dlg" and the like.
  return muxtest::makeDialog("dlg", title, size, flags, parentDialog, parentWindow);
}

// Writes the window id in the hexadecimal form handed to xprop and xdotool on their command lines.
std::string hexId(Window w) {
  char buf[32];
  snprintf(buf, sizeof buf, "0x%lx", (unsigned long)w);
  return buf;
}

// Shows the dialog and handles events until the server reports the window viewable; the result
// tells whether that happened. It does not suit a modalLoop dialog, whose setShown returns only
// after the dialog is hidden again.
bool shownOnScreen(MuDialogTx& d) {
  d.setShown(true);
  XSync(txtest::dpy(), False);
  return hosttest::runUntil([&] { return viewable(xid(d)); });
}

// Lays the dialog out, paints what is pending and takes its picture.
xtest::Screenshot painted(MuDialogTx& d) {
  // The order matters. Layout may cause new damage, the first XSync lets the server answer with
  // its events, and processing those can add more to paint. The second XSync makes the server
  // finish the drawing before the picture is taken.
  d.updateLayout();
  XSync(txtest::dpy(), False);
  tx::processEvents();
  d.flushDamage();
  XSync(txtest::dpy(), False);
  return xtest::screenshot(xid(d), txtest::shotName());
}

// Only waits; the caller must already have hidden the dialog or caused it to hide.
bool hiddenOnScreen(MuDialogTx& d) {
  XSync(txtest::dpy(), False);
  return hosttest::runUntil([&] { return !viewable(xid(d)); });
}

// The value of a window property as xprop prints it (after " = ").
std::string xprop(Window w, const char* property) {
  // xprop is a client of its own and sees only what the server has handled, so requests still
  // waiting on the dialog's connection are pushed through first.
  XSync(txtest::dpy(), False);
  std::string out;
  xtest::run("xprop -id " + hexId(w) + " " + property, &out);
  size_t eq = out.find(" = ");
  // A property that is not set gives output without " = "; that text is returned as it is, so it
  // shows up in the failure message.
  if (eq == std::string::npos) return out;
  out = out.substr(eq + 3);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Wraps a function as a timer callback. The function's result goes back to the timer: true asks
// for another round, false ends it. The timer is declared after fn and so is destroyed before the
// function it calls.
struct TimerFn : plat::Timer::Callback {
  explicit TimerFn(std::function<bool()> f) : fn(std::move(f)), timer(this) {}
  bool timerExpired(plat::Timer*) override { return fn(); }
  std::function<bool()> fn;
  plat::Timer timer;
};

// A dialog that runs a function as it is about to be shown: timers started
// there belong to a modal run.
struct ProbeDialog : MuDialogTx {
  ProbeDialog(const char* title, fb::Size size, uint32_t flags, std::function<void()> f)
      : MuDialogTx("probe", title, size, flags, nullptr, 0), onShow(std::move(f)) {}
  // Runs at the start of each showing, after the base class has done its own preparation. In a
  // modal run this is the point from which new timers belong to the run.
  void beforeShow() override {
    MuDialogTx::beforeShow();
    if (onShow) onShow();
  }
  std::function<void()> onShow;
};

// Counts activations of one element and runs an action for each.
struct Activations : mui::MuObserver {
  void activated(mui::MuElement*) override {
    count++;
    if (action) action();
  }
  int count = 0;
  std::function<void()> action;
};

// A row of buttons as the dialog's content.
MuLayout* buttonRow(MuDialog& d) { return MuLayout::create(&d, "row", MuLayout::Horizontal); }

mui::MuButton* addButton(MuLayout* row, const char* name, const char* label) {
  mui::MuButton* b = mui::MuButton::create(row, name, label, mui::MuButton::Normal, 0);
  row->setChildLayout(b, MuLayout::Natural | MuLayout::Start, 0);
  return b;
}

// An edit at the start of the row that has the focus whenever the dialog
// is shown: it leaves Return and Escape to the dialog (a focused button
// would take Return itself).
mui::MuEdit* addFocusedEdit(MuLayout* row) {
  mui::MuEdit* e = mui::MuEdit::create(row, "edit", nullptr, mui::MuEdit::Text, 0);
  row->setChildLayout(e, MuLayout::Fixed | MuLayout::Start, 80);
  // Requested before the window exists on screen; the keys test checks that the edit does have the
  // focus once the window is focused.
  e->setFocus();
  return e;
}

// The dialog's content for the keys: a row with the focused edit, then
// "ok" as the default button and "cancel" as the cancel button.
struct KeyRow {
  // The member order is relied on: a test unpacks this struct into edit, ok and cancel by
  // position. The pointers do not own the elements.
  mui::MuEdit* edit;
  mui::MuButton *ok, *cancel;
};

KeyRow addKeyRow(MuDialog& d) {
  MuLayout* row = buttonRow(d);
  KeyRow k;
  k.edit = addFocusedEdit(row);
  k.ok = addButton(row, "ok", "OK");
  k.cancel = addButton(row, "cancel", "Cancel");
  d.setKeyButton(MuDialog::defaultButton, k.ok);
  d.setKeyButton(MuDialog::cancelButton, k.cancel);
  return k;
}

// A key by its xdotool name to the focused window, handled.
void pressKey(const char* name) {
  // xdotool sends the key to whichever window has the focus, so callers focus the dialog first. A
  // failed ASSERT leaves only this helper, which is why a caller that must stop wraps the call in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(0, xtest::run(std::string("xdotool key ") + name));
  muxtest::settle();
}

TEST(MuDialogTxX, WindowManagerHintsFollowTheFlags) {
  Scene s;
  // The first two motif fields say that functions and decorations are given, and which functions.
  // 0x3e is resize 2, move 4, minimize 8, maximize 16 and close 32. fixedSize takes away 2 and 16,
  // noHide 8 and disableClose 32, so the wizard's value is 62 - 18 - 8 = 36, or 0x24. absFixedSize
  // keeps all five functions and fixes the size through the size hints alone.
  struct Case {
    uint32_t flags;
    const char* motif;
    bool fixed;
  } cases[] = {
      {MuDialog::fixedSize | MuDialog::noHide, "0x3, 0x24, 0x1, 0x0, 0x0", true},  // wizard
      {0, "0x3, 0x3e, 0x1, 0x0, 0x0", false},
      {MuDialog::fixedSize | MuDialog::noHide | MuDialog::disableClose, "0x3, 0x4, 0x1, 0x0, 0x0",
       true},
      {MuDialog::disableClose, "0x3, 0x1e, 0x1, 0x0, 0x0", false},
      {MuDialog::absFixedSize, "0x3, 0x3e, 0x1, 0x0, 0x0", true},
      // No window manager runs: nothing could move an undecorated window.
      {MuDialog::noDecorations, "0x3, 0x3e, 0x1, 0x0, 0x0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    auto d = makeDialog("Hints", fb::Size(400, 300), c.flags);
    EXPECT_EQ(c.motif, xprop(xid(*d), "_MOTIF_WM_HINTS"));
    // Without a window manager the dialog drops noDecorations from its own flags too, not just
    // from the hint.
    EXPECT_EQ(0u, d->flags() & MuDialog::noDecorations);
    XSizeHints hints;
    long supplied = 0;
    // Read over a second connection, so this is what the server holds. The xprop call above has
    // already synchronised the dialog's connection.
    ASSERT_TRUE(XGetWMNormalHints(xtest::client(), xid(*d), &hints, &supplied));
    if (c.fixed) {
      EXPECT_EQ(PMinSize | PMaxSize, hints.flags & (PMinSize | PMaxSize));
      EXPECT_EQ(400, hints.min_width);
      EXPECT_EQ(300, hints.min_height);
      EXPECT_EQ(400, hints.max_width);
      EXPECT_EQ(300, hints.max_height);
    } else {
      EXPECT_EQ(0, hints.flags & (PMinSize | PMaxSize));
    }
  }
}

TEST(MuDialogTxX, UndecoratedAndAboveUnderAWindowManager) {
  Scene s;
  // Started before the dialog is made, because the hints checked below are already there before
  // the dialog is shown. With a manager running, noDecorations stays in the flags and the
  // decorations field becomes 0.
  xtest::Openbox wm;
  const uint32_t flags = MuDialog::noDecorations | MuDialog::stayAbove;
  auto d = makeDialog("Undecorated", fb::Size(300, 200), flags);
  EXPECT_EQ("0x3, 0x3e, 0x0, 0x0, 0x0", xprop(xid(*d), "_MOTIF_WM_HINTS"));
  EXPECT_EQ(flags, d->flags());
  ASSERT_TRUE(shownOnScreen(*d));
  // The state property may settle only some time after the window is mapped, so it is polled.
  EXPECT_TRUE(hosttest::runUntil([&] {
    return xprop(xid(*d), "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos;
  })) << xprop(xid(*d), "_NET_WM_STATE");
  painted(*d);
}

TEST(MuDialogTxX, DialogOperationsReachTheWindow) {
  Scene s;
  auto d = makeDialog("Operations", fb::Size(200, 100), 0);
  d->setTitle("Renamed");
  EXPECT_EQ("\"Renamed\"", xprop(xid(*d), "WM_NAME"));
  EXPECT_EQ(fb::Size(1280, 1024), d->workAreaSize());
  // The cast selects the TXDialog base, whose address may differ from that of the MuDialog base in
  // the same object.
  EXPECT_EQ(static_cast<tx::TXDialog*>(d.get()), d->window());

  XSizeHints hints;
  long supplied = 0;
  d->setMinimumSize(fb::Size(320, 200));
  XSync(txtest::dpy(), False);
  ASSERT_TRUE(XGetWMNormalHints(xtest::client(), xid(*d), &hints, &supplied));
  EXPECT_EQ(PMinSize, hints.flags & PMinSize);
  EXPECT_EQ(320, hints.min_width);
  EXPECT_EQ(200, hints.min_height);
  // One zero side is enough to withdraw the minimum altogether, even though the other is 200.
  d->setMinimumSize(fb::Size(0, 200));
  XSync(txtest::dpy(), False);
  ASSERT_TRUE(XGetWMNormalHints(xtest::client(), xid(*d), &hints, &supplied));
  EXPECT_EQ(0, hints.flags & PMinSize);

  // A child's widget joins the canvas and leaves it with the child.
  BoxElement* box = addTo<BoxElement>(d.get(), "box", plat::Colour{255, 0, 0});
  // Fetches the canvas's children anew on each call and looks for the box's own widget by address.
  auto onCanvas = [&] {
    std::vector<wvw::Widget*> c = d->canvas().children();
    return std::find(c.begin(), c.end(), &box->box) != c.end();
  };
  EXPECT_TRUE(onCanvas());
  ASSERT_TRUE(shownOnScreen(*d));
  d->setClipboardText("copied");
  XSync(txtest::dpy(), False);
  Display* c = xtest::client();
  // Asked over another connection, which works because atoms and selection owners belong to the
  // server and not to one client.
  EXPECT_EQ(xid(*d), XGetSelectionOwner(c, XInternAtom(c, "CLIPBOARD", False)));
  EXPECT_STREQ("copied", d->selectionData());

  // The background follows the style's colour name; 216 grey without one.
  d->setStyleBackgroundColour("#102030");
  EXPECT_TRUE(d->colours().background == (plat::Colour{16, 32, 48}));
  d->setStyleBackgroundColour("no such colour");
  EXPECT_TRUE(d->colours().background == (plat::Colour{216, 216, 216}));
  // Set again so that the picture below is compared with a colour that differs from the default
  // grey.
  d->setStyleBackgroundColour("#102030");
  d->remove(box);
  EXPECT_EQ(0, d->childCount());
  // The box was red, so a picture in the background colour throughout shows that its widget has
  // left the canvas as well.
  xtest::Screenshot shot = painted(*d);
  EXPECT_TRUE(allPixels(shot, fb::Rect(0, 0, 200, 100), xtest::Rgb{16, 32, 48}));
}

TEST(MuDialogTxX, MappedWithoutFocusTheInputHintComesBack) {
  Scene s;
  for (uint32_t flags : {(uint32_t)MuDialog::noFocusOnMap,
                         (uint32_t)(MuDialog::noFocusOnMap | MuDialog::overrideRedirect)}) {
    SCOPED_TRACE(flags);
    auto d = makeDialog("NoFocus", fb::Size(120, 80), flags);
    ASSERT_TRUE(shownOnScreen(*d));
    XWMHints* h = XGetWMHints(xtest::client(), xid(*d));
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(InputHint, h->flags & InputHint);
    // The hint is present in both rounds but its value differs: input is true for the ordinary
    // window once it is mapped, and false for the override-redirect one.
    EXPECT_EQ(!(flags & MuDialog::overrideRedirect), h->input != 0);
    XFree(h);
  }
}

TEST(MuDialogTxX, PlacedOnceCentredOnTheScreen) {
  Scene s;
  auto d = makeDialog("Centred", fb::Size(400, 300), 0);
  ASSERT_TRUE(shownOnScreen(*d));
  // The exact centre would be (1280 - 400) / 2 = 440 and (1024 - 300) / 2 = 362. The dialog is
  // placed 5 to the left of it and 15 above, and the 200x100 windows below show the same offset:
  // 535,447 against 540,462.
  EXPECT_EQ(fb::Point(435, 347), rootPos(xid(*d)));
  EXPECT_EQ(fb::Point(435, 347), d->position());

  // Shown again while mapped: where it is now (another client moved it).
  XMoveWindow(xtest::client(), xid(*d), 100, 90);
  XSync(xtest::client(), False);
  ASSERT_TRUE(xtest::waitUntil([&] { return rootPos(xid(*d)) == fb::Point(100, 90); }));
  d->setShown(true);
  XSync(txtest::dpy(), False);
  // Runs on for a while so that a late move back to the centre would still be caught.
  hosttest::runFor(50);
  EXPECT_EQ(fb::Point(100, 90), rootPos(xid(*d)));

  // After move, never centred again, even when shown after hiding.
  d->move(fb::Point(60, 70));
  EXPECT_TRUE(d->placed());
  d->setShown(false);
  ASSERT_TRUE(hiddenOnScreen(*d));
  ASSERT_TRUE(shownOnScreen(*d));
  EXPECT_EQ(fb::Point(60, 70), rootPos(xid(*d)));
  painted(*d);
}

TEST(MuDialogTxX, CentredOnAMappedOwnerElseOnTheScreen) {
  Scene s;
  auto owner = makeDialog("Owner", fb::Size(600, 400), 0);
  // Away from the screen's centre, so the two kinds of centring cannot be confused. The owner's
  // 100 and 50 are added to the halved differences 200 and 149, which gives the expected 300,199.
  owner->move(fb::Point(100, 50));
  ASSERT_TRUE(shownOnScreen(*owner));
  for (bool byWindowId : {false, true}) {
    SCOPED_TRACE(byWindowId ? "owner by window id" : "owner dialog");
    auto child = byWindowId ? makeDialog("Owned", fb::Size(200, 101), 0, nullptr, xid(*owner))
                            : makeDialog("Owned", fb::Size(200, 101), 0, owner.get());
    // A bare window id is enough for the child to find the dialog that owns that window.
    EXPECT_EQ(owner.get(), child->owner());
    ASSERT_TRUE(shownOnScreen(*child));
    // (600 - 200) / 2 and (400 - 101) / 2, truncated.
    EXPECT_EQ(fb::Point(300, 199), rootPos(xid(*child)));
    Window transientFor = 0;
    EXPECT_TRUE(XGetTransientForHint(xtest::client(), xid(*child), &transientFor));
    EXPECT_EQ(xid(*owner), transientFor);
  }
  // An owner that is hidden no longer counts for placement, so the orphan gets the screen position
  // of any 200x100 window.
  owner->setShown(false);
  auto orphan = makeDialog("Orphan", fb::Size(200, 100), 0, owner.get());
  ASSERT_TRUE(shownOnScreen(*orphan));
  EXPECT_EQ(fb::Point(535, 447), rootPos(xid(*orphan)));
}

// Checks that setShown blocks for a modalLoop dialog, that the run handles only timers started
// within it, and that two ways of hiding end it. One round closes the dialog through the window
// manager, the other sends Escape to a cancel button whose observer hides it.
TEST(MuDialogTxX, ModalLoopReturnsOnlyOnceTheDialogIsHidden) {
  Scene s;
  for (bool withWm : {false, true}) {
    SCOPED_TRACE(withWm ? "closed by the window manager (wmctrl -c)"
                        : "hidden by an observer of its cancel button (Escape)");
    std::unique_ptr<xtest::Openbox> wm;
    if (withWm) wm = std::make_unique<xtest::Openbox>();
    // A timer of the main loop waits for the end of the run.
    bool outerFired = false;
    TimerFn outer([&] {
      outerFired = true;
      return false;
    });
    // Due after 20 ms, well before the 100 ms input timer, so it would have fired during the run
    // if main-loop timers were handled there.
    outer.timer.start(20);

    const char* title = withWm ? "ModalCloseMe" : "ModalEscape";
    std::unique_ptr<TimerFn> input, guard;
    bool timedOut = false;
    // The timer functions reach the dialog through this pointer, as they are written down before
    // its constructor has finished. It is set before setShown, and nothing uses it earlier.
    ProbeDialog* dp = nullptr;
    ProbeDialog d(title, fb::Size(300, 120), MuDialog::modalLoop, [&] {
      input = std::make_unique<TimerFn>([&] {
        if (withWm) {
          // Until the window manager has managed the window, ask again.
          xtest::run(std::string("wmctrl -c ") + title);
          return true;
        }
        // No window manager runs in this round, so nobody else would give the window the focus
        // that Escape needs.
        xtest::run("xdotool windowfocus --sync " + hexId(xid(*dp)));
        xtest::run("xdotool key Escape");
        return false;
      });
      input->timer.start(100);
      // Ends a run that gets stuck by hiding the dialog after 15 seconds, so the test fails
      // through timedOut and does not hang.
      guard = std::make_unique<TimerFn>([&] {
        timedOut = true;
        dp->setShown(false);
        return false;
      });
      guard->timer.start(15000);
    });
    dp = &d;
    MuLayout* row = buttonRow(d);
    mui::MuButton* cancel = addButton(row, "cancel", "Cancel");
    d.setKeyButton(MuDialog::cancelButton, cancel);
    Activations hide;
    hide.action = [&] { d.setShown(false); };
    cancel->attachObserver(&hide, true);
    std::string log;
    LogObserver closed("d", &log);
    d.attachObserver(&closed, true);

    // Blocks until the dialog is hidden; the checks after it describe the state right after the
    // run.
    d.setShown(true);
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(d.isShown());
    EXPECT_FALSE(outerFired) << "a main-loop timer fired during the run";
    // In the window-manager round the function kept returning true, so it is the end of the run
    // that stopped this timer.
    EXPECT_FALSE(input->timer.isStarted()) << "the run's timers end with it";
    if (withWm) {
      EXPECT_NE(std::string::npos, log.find("d:3:probe")) << log;
      // The window manager's request goes through the close path, which sends event 3 and never
      // touches the cancel button.
      EXPECT_EQ(0, hide.count);
    } else {
      EXPECT_EQ(1, hide.count);
    }
    // The postponed timer is not lost: it fires as soon as the main loop handles events again.
    EXPECT_TRUE(hosttest::runUntil([&] { return outerFired; }));
    // Both observers were declared after the dialog and are destroyed before it, so they are
    // detached while both sides still exist.
    d.attachObserver(&closed, false);
    cancel->attachObserver(&hide, false);
  }
}

TEST(MuDialogTxX, ModalFlagShowsAtOnceAndTakesTheProcessInput) {
  Scene s;
  muxtest::MuXFixture f(fb::Size(200, 60), MuLayout::Horizontal);
  mui::MuButton* other = mui::MuButton::create(&f.root(), "other", "Other", 0, 0);
  f.root().setChildLayout(other, MuLayout::Natural | MuLayout::Start, 0);
  Activations clicks;
  other->attachObserver(&clicks, true);
  ASSERT_TRUE(f.show());
  fb::Point at = f.windowPos(other);
  at = fb::Point(at.x + 5, at.y + 5);
  f.click(at);
  // Proves that the click lands on a working button. Without this, the missing click below could
  // have other causes than the modal dialog.
  ASSERT_EQ(1, clicks.count) << "the other window's button does not work at all";

  auto d = makeDialog("Modal", fb::Size(200, 100), MuDialog::modal);
  d->setShown(true);  // returns at once
  EXPECT_TRUE(d->isShown());
  ASSERT_TRUE(hosttest::runUntil([&] { return viewable(xid(*d)); }));
  f.click(at);
  EXPECT_EQ(1, clicks.count) << "a click on another window of the process got through";

  d->setShown(false);
  f.click(at);
  // Two and not three: the click made while the dialog was up is dropped, not delivered later.
  EXPECT_EQ(2, clicks.count);
  other->attachObserver(&clicks, false);
}

TEST(MuDialogTxX, PopupHidesOnAPressOfButton1Outside) {
  Scene s;
  auto d = makeDialog("Popup", fb::Size(200, 100), MuDialog::popup);
  ASSERT_TRUE(shownOnScreen(*d));
  EXPECT_EQ(fb::Point(535, 447), rootPos(xid(*d)));
  // The popup holds the pointer grab while it is shown, which is how it learns of presses outside
  // its own window.
  EXPECT_EQ(static_cast<tx::TXWindow*>(d.get()), tx::TXWindow::pointerGrabHolder());

  auto pressAndSettle = [&](int x, int y, unsigned button) {
    xtest::click(x, y, button);
    muxtest::settle();
  };
  // The popup covers x 535 to 734 and y 447 to 546, so 100,100 lies outside and 600,480 inside. X
  // reports the wheel as buttons 4 and 5, and those must not dismiss it.
  pressAndSettle(100, 100, 4);  // the wheel, outside
  pressAndSettle(100, 100, 5);
  EXPECT_TRUE(d->isShown());
  pressAndSettle(600, 480, 1);  // inside
  EXPECT_TRUE(d->isShown());
  pressAndSettle(100, 100, 1);
  EXPECT_FALSE(d->isShown());
  EXPECT_TRUE(hiddenOnScreen(*d));
  // Hiding must give up both grabs, or other windows would go on getting no input.
  EXPECT_EQ(nullptr, tx::TXWindow::pointerGrabHolder());
  EXPECT_EQ(nullptr, tx::TXWindow::keyboardGrabHolder());
}

TEST(MuDialogTxX, FramedContentIsOutlinedInOneBlackPixel) {
  Scene s;
  auto d = makeDialog("Framed", fb::Size(160, 100), MuDialog::framed);
  ASSERT_NE(nullptr, d->border());
  // A red top panel reaches the window's edges: the outline lies over it.
  BoxElement* top = addTo<BoxElement>(d.get(), "top", plat::Colour{255, 0, 0}, fb::Size(10, 20));
  d->setPanelValue(top, MuDialog::top);
  ASSERT_TRUE(shownOnScreen(*d));
  xtest::Screenshot shot = painted(*d);
  ASSERT_EQ(160, shot.width);
  ASSERT_EQ(100, shot.height);
  // These rectangles are given by their edges, left, top, right and bottom, with the last two
  // exclusive: 0, 99, 160, 100 is the bottom row alone.
  EXPECT_TRUE(allPixels(shot, fb::Rect(0, 0, 160, 1), black));
  EXPECT_TRUE(allPixels(shot, fb::Rect(0, 99, 160, 100), black));
  EXPECT_TRUE(allPixels(shot, fb::Rect(0, 0, 1, 100), black));
  EXPECT_TRUE(allPixels(shot, fb::Rect(159, 0, 160, 100), black));
  // The panel is 20 high from the window's top, but its first row lies under the outline, so red
  // is left in rows 1 to 19.
  EXPECT_TRUE(allPixels(shot, fb::Rect(1, 1, 159, 20), red));
  EXPECT_TRUE(allPixels(shot, fb::Rect(1, 20, 159, 99), muxtest::rgb(d->colours().background)));
}

TEST(MuDialogTxX, CloseFromTheWindowManagerAsksTheCloseCallback) {
  Scene s;
  xtest::Openbox wm;
  struct Veto : MuDialog::CloseCallback {
    bool closeRequested(MuDialog*) override {
      asked++;
      return allow;
    }
    int asked = 0;
    bool allow = false;
  } veto;
  auto d = makeDialog("CloseAsk", fb::Size(250, 120), 0);
  d->closeCallback = &veto;
  std::string log;
  LogObserver events("d", &log);
  d->attachObserver(&events, true);
  ASSERT_TRUE(shownOnScreen(*d));

  // wmctrl finds the window by its title and has the window manager ask it to close; the dialog is
  // free to refuse.
  ASSERT_EQ(0, xtest::run("wmctrl -c CloseAsk"));
  ASSERT_TRUE(hosttest::runUntil([&] { return veto.asked == 1; }));
  // Waits on after the refusal so that a hide or a close event arriving late would be noticed.
  hosttest::runFor(100);
  EXPECT_TRUE(d->isShown());
  EXPECT_TRUE(viewable(xid(*d)));
  EXPECT_EQ(std::string::npos, log.find(":3:")) << log;

  veto.allow = true;
  ASSERT_EQ(0, xtest::run("wmctrl -c CloseAsk"));
  ASSERT_TRUE(hosttest::runUntil([&] { return veto.asked == 2; }));
  // No further wait is needed, since the dialog is hidden in the same step in which the callback
  // agrees; only the server's view is polled.
  EXPECT_FALSE(d->isShown());
  EXPECT_TRUE(hiddenOnScreen(*d));
  EXPECT_NE(std::string::npos, log.find("d:3:dlg")) << log;
  d->attachObserver(&events, false);
}

TEST(MuDialogTxX, FocusAndMappingAreEvents4And5) {
  Scene s;
  auto d = makeDialog("Focus", fb::Size(200, 100), 0);
  std::string log;
  LogObserver events("d", &log);
  d->attachObserver(&events, true);
  ASSERT_TRUE(shownOnScreen(*d));
  // Showing the window may already have sent events, so the log starts afresh for the focus
  // change.
  log.clear();
  ASSERT_EQ(0, xtest::run("xdotool windowfocus --sync " + hexId(xid(*d))));
  ASSERT_TRUE(hosttest::runUntil([&] { return log.find("d:4:dlg") != std::string::npos; }))
      << log;
  EXPECT_TRUE(d->isFocused());
  log.clear();
  d->setShown(false);
  ASSERT_TRUE(hiddenOnScreen(*d));
  ASSERT_TRUE(hosttest::runUntil([&] { return !log.empty(); }));
  // The first entry ends the wait above; these 50 ms collect what else hiding sends, so that a
  // stray event 4 would show.
  hosttest::runFor(50);
  EXPECT_EQ(std::string::npos, log.find(":4:")) << log;
  EXPECT_NE(std::string::npos, log.find("d:5:dlg")) << log;
  d->attachObserver(&events, false);
}

TEST(MuDialogTxX, ReturnAndEscapeReachTheKeyButtons) {
  Scene s;
  auto d = makeDialog("Keys", fb::Size(300, 100), 0);
  // Unpacked by position from KeyRow.
  auto [edit, ok, cancel] = addKeyRow(*d);
  std::string log;
  LogObserver events("d", &log);
  d->attachObserver(&events, true);
  ASSERT_TRUE(shownOnScreen(*d));
  ASSERT_EQ(0, xtest::run("xdotool windowfocus --sync " + hexId(xid(*d))));
  // xdotool returns once the server has moved the focus, but the dialog knows of it only after
  // handling the event. Keys sent earlier could be judged too soon.
  ASSERT_TRUE(hosttest::runUntil([&] { return d->isFocused(); }));
  EXPECT_TRUE(edit->hasFocus()) << "the element focused before showing has the focus";
  // Clears the log first, so each comparison sees the events of one key only.
  auto key = [&](const char* name) {
    log.clear();
    pressKey(name);
  };
  key("Return");
  EXPECT_EQ("d:1:ok", log);
  key("Escape");
  EXPECT_EQ("d:1:cancel", log);
  // A disabled cancel button takes no Escape.
  cancel->setEnabled(false);
  key("Escape");
  EXPECT_EQ("", log);
  painted(*d);
  d->attachObserver(&events, false);
}

TEST(MuDialogTxX, AMenuAcceleratorComesBeforeTheKeyButtons) {
  Scene s;
  auto d = makeDialog("Menus", fb::Size(300, 120), 0);
  struct Actions : ui::Menu::ActionCallback {
    void menuAction(ui::Menu::Item* item) override {
      log += (log.empty() ? "" : " ") + std::string(item->text());
    }
    std::string log;
  } actions;
  ui::MenuBar* bar = d->menuBar(&actions);
  ASSERT_NE(nullptr, bar);
  EXPECT_EQ(bar, d->menuBar(nullptr)) << "made once";
  // A cast across the class hierarchy, from the menu interface to the element that implements it
  // as a panel.
  auto* element = dynamic_cast<mui::MuMenuBarWvw*>(bar);
  ASSERT_NE(nullptr, element);
  // The menu bar has become a panel of the dialog on its own, at index 0 and of the top kind.
  EXPECT_EQ((uint32_t)MuDialog::top, d->panelKind(0));
  ui::Menu* file = bar->fileMenu()->submenu();
  ui::Menu::Item* go = file->insertItem("Go", nullptr, nullptr, nullptr, 0);
  // Deliberately the same key as the default button's: the accelerator must win, so "Go" is logged
  // and ok is not activated. Escape has no accelerator and still reaches cancel.
  go->setAccelerator(0xFF0D);  // Return
  ui::Menu::Item* quit = file->insertItem("Quit", nullptr, nullptr, nullptr, 0);
  quit->setAccelerator('q' | 0x4000000);  // Control+q
  addKeyRow(*d);
  std::string log;
  LogObserver events("d", &log);
  d->attachObserver(&events, true);
  ASSERT_TRUE(shownOnScreen(*d));
  // As a top panel it spans the full width of 300 and keeps its preferred height.
  EXPECT_EQ(fb::Size(300, element->widget().preferredSize().height), element->size());
  ASSERT_EQ(0, xtest::run("xdotool windowfocus --sync " + hexId(xid(*d))));
  ASSERT_TRUE(hosttest::runUntil([&] { return d->isFocused(); }));
  for (const char* k : {"Return", "ctrl+q", "Escape"}) ASSERT_NO_FATAL_FAILURE(pressKey(k));
  EXPECT_EQ("Go Quit", actions.log);
  EXPECT_EQ(std::string::npos, log.find("d:1:ok")) << log;
  EXPECT_NE(std::string::npos, log.find("d:1:cancel")) << log;
  painted(*d);
  d->attachObserver(&events, false);
}

// Lets the window be dragged by one element, recording what it was asked.
struct MoveBy : MuDialog::MoveCallback {
  explicit MoveBy(mui::MuElement* grip) : grip(grip) {}
  // Notes the name of each element the dialog asks about, with "-" for one without a name, and the
  // position passed along. Only the grip is answered with true.
  bool canMove(MuDialog*, mui::MuElement* element, fb::Point& position) override {
    asked += std::string(asked.empty() ? "" : " ") + (element->name() ? element->name() : "-");
    where = position;
    return element == grip;
  }
  mui::MuElement* grip;
  std::string asked;
  fb::Point where;
};

// The _NET_WM_MOVERESIZE requests another client sees on the root.
struct RootRequests {
  // Requests to a window manager go to the root window as events for clients selecting
  // substructure changes there. Selecting SubstructureNotify on a second connection therefore
  // shows them with no manager running.
  RootRequests() {
    Display* c = xtest::client();
    XSelectInput(c, DefaultRootWindow(c), SubstructureNotifyMask);
    XSync(c, False);
  }
  ~RootRequests() {
    Display* c = xtest::client();
    // Deselects and synchronises before emptying the queue, so no new notifications are added to
    // this shared connection while the loop drains it.
    XSelectInput(c, DefaultRootWindow(c), NoEventMask);
    XSync(c, False);
    XEvent ev;
    while (XCheckMaskEvent(c, ~0L, &ev)) {
    }
  }
  // The next such request; false when none arrived.
  bool take(XClientMessageEvent* out) {
    Display* c = xtest::client();
    XSync(c, False);
    XEvent ev;
    // Each call removes one client message from the queue; those of another type are dropped on
    // the way to the wanted one.
    while (XCheckTypedEvent(c, ClientMessage, &ev))
      if (ev.xclient.message_type == XInternAtom(c, "_NET_WM_MOVERESIZE", False)) {
        *out = ev.xclient;
        return true;
      }
    return false;
  }
};

TEST(MuDialogTxX, APressOnAMovableElementAsksTheWindowManagerToMove) {
  Scene s;
  auto d = makeDialog("Drag", fb::Size(200, 120), 0);
  BoxElement* grip = addTo<BoxElement>(d.get(), "grip", plat::Colour{0, 0, 255}, fb::Size(10, 30));
  d->setPanelValue(grip, MuDialog::top);
  BoxElement* body = addTo<BoxElement>(d.get(), "body", plat::Colour{255, 0, 0});
  MoveBy move(grip);
  d->moveCallback = &move;
  ASSERT_TRUE(shownOnScreen(*d));
  // Gives the grip the top 30 rows and the body the rest, so 12,7 hits the grip and 40,50 the
  // body.
  d->updateLayout();
  const fb::Point origin = rootPos(xid(*d));
  RootRequests requests;

  // Takes a point inside the window and adds the window's origin, since faked motion uses screen
  // coordinates. The button is released at once; the request must come from the press alone.
  auto press = [&](fb::Point at, unsigned button) {
    xtest::fakeMotion(origin.x + at.x, origin.y + at.y);
    xtest::fakeButton(button, true);
    xtest::fakeButton(button, false);
    muxtest::settle();
  };
  XClientMessageEvent msg;
  press(fb::Point(40, 50), 1);  // on the body: not movable
  EXPECT_EQ("body", move.asked);
  EXPECT_FALSE(requests.take(&msg));
  press(fb::Point(12, 7), 3);  // the right button counts for nothing
  EXPECT_EQ("body", move.asked);
  EXPECT_FALSE(requests.take(&msg));

  press(fb::Point(12, 7), 1);
  EXPECT_EQ("body grip", move.asked);
  EXPECT_EQ(fb::Point(12, 7), move.where);
  ASSERT_TRUE(requests.take(&msg));
  EXPECT_EQ(xid(*d), msg.window);
  EXPECT_EQ(32, msg.format);
  // The message carries the pointer in root coordinates, then 8, the protocol's direction for a
  // move by pointer, the pressed button, and 1 for a request from a normal application.
  EXPECT_EQ(origin.x + 12, msg.data.l[0]);
  EXPECT_EQ(origin.y + 7, msg.data.l[1]);
  EXPECT_EQ(8, msg.data.l[2]);
  EXPECT_EQ(1, msg.data.l[3]);
  EXPECT_EQ(1, msg.data.l[4]);
  (void)body;
  d->moveCallback = nullptr;
}

TEST(MuDialogTxX, UnderOpenboxTheWindowFollowsThePointer) {
  Scene s;
  xtest::Openbox wm;
  auto d = makeDialog("DragMe", fb::Size(200, 120), MuDialog::noDecorations);
  ASSERT_EQ((uint32_t)MuDialog::noDecorations, d->flags());
  BoxElement* grip = addTo<BoxElement>(d.get(), "grip", plat::Colour{0, 0, 255}, fb::Size(10, 30));
  d->setPanelValue(grip, MuDialog::top);
  MoveBy move(grip);
  d->moveCallback = &move;
  ASSERT_TRUE(shownOnScreen(*d));
  d->updateLayout();
  // Wait until openbox has placed the window for good.
  fb::Point origin = rootPos(xid(*d));
  // Satisfied only when two readings in a row agree and the manager lists the window. Each round
  // stores the latest position, so origin ends up as the settled one.
  ASSERT_TRUE(hosttest::runUntil([&] {
    fb::Point now = rootPos(xid(*d));
    bool still = now == origin;
    origin = now;
    return still && xtest::run("wmctrl -l | grep -q DragMe") == 0;
  }));
  const fb::Point start(origin.x + 20, origin.y + 10);
  xtest::fakeMotion(start.x, start.y);
  // Stays pressed during the whole drag and is released only at the end point.
  xtest::fakeButton(1, true);
  // Openbox follows the pointer once it has taken over the press: nudge it
  // until the window moves, then to the end point.
  int nudge = 0;
  EXPECT_TRUE(hosttest::runUntil([&] {
    // Alternates between 100 and 101 to the right so that each round is a real motion; moving the
    // pointer to where it already is would tell openbox nothing.
    nudge = 1 - nudge;
    xtest::fakeMotion(start.x + 100 + nudge, start.y + 60);
    return rootPos(xid(*d)) != origin;
  }));
  // Back to the exact end point before the release, as the last nudge may have left the pointer
  // one pixel too far right.
  xtest::fakeMotion(start.x + 100, start.y + 60);
  xtest::fakeButton(1, false);
  EXPECT_EQ("grip", move.asked);
  // The window must have travelled just as far as the pointer, 100 across and 60 down from its
  // settled origin.
  EXPECT_TRUE(hosttest::runUntil(
      [&] { return rootPos(xid(*d)) == fb::Point(origin.x + 100, origin.y + 60); }))
      << rootPos(xid(*d)).x << ", " << rootPos(xid(*d)).y;
  painted(*d);
  d->moveCallback = nullptr;
}

TEST(MuDialogTxX, AWindowSizedAtCreationHasThatSizeOnScreen) {
  // Flag 0x40 takes the given size without the resize round trip; with
  // 0x1000 the height is never refitted, so the window must have it from
  // the start.
  Scene s;
  auto d = makeDialog("Sized", fb::Size(300, 200), MuDialog::fitContent | MuDialog::absFixedSize);
  ASSERT_TRUE(shownOnScreen(*d));
  XWindowAttributes a;
  // Asks the server for the real window size; the dialog's own idea of it is compared separately
  // below.
  ASSERT_TRUE(XGetWindowAttributes(xtest::client(), xid(*d), &a));
  EXPECT_EQ(300, a.width);
  EXPECT_EQ(200, a.height);
  EXPECT_EQ(fb::Size(300, 200), d->size());
}

} // namespace
