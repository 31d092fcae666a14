// Dialog windows and their modal run on the fixture's Xvfb.

#include <gtest/gtest.h>

#include "zudadu/uilibs/tx/tests/HostTestUtil.h"

#include "zudadu/uilibs/tx/TXDialog.h"

#include <X11/keysym.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

using hosttest::CountWidget;
using hosttest::runUntil;

namespace {

struct TimerFn : plat::Timer::Callback {
  explicit TimerFn(std::function<bool()> f) : fn(std::move(f)), timer(this) {}
  bool timerExpired(plat::Timer*) override { return fn(); }
  std::function<bool()> fn;
  plat::Timer timer;
};

// A dialog that runs a function when it is about to show: timers started
// there belong to the modal run.
struct Dlg : tx::TXDialog {
  Dlg(tx::TXWindow* owner, const char* name, std::function<void()> f = nullptr)
      : tx::TXDialog(owner, name, true), onShow(std::move(f)) {}
  void beforeShow() override {
    if (onShow) onShow();
  }
  std::function<void()> onShow;
};

// Logs the keys the dialog's content gets; runs onKey for each press.
struct KeyLog : wvw::WInputHandler {
  bool keyEvent(uint32_t keysym, bool down, wvw::Widget*) override {
    if (!down) return true;
    char buf[16];
    snprintf(buf, sizeof buf, "%x", keysym);
    keys += (keys.empty() ? "" : " ") + std::string(buf);
    if (onKey) onKey();
    return true;
  }
  std::string keys;
  std::function<void()> onKey;
};

void sendKey(Window w, KeySym sym) {
  Display* c = xtest::client();
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xkey.type = KeyPress;
  ev.xkey.window = w;
  ev.xkey.root = xtest::client().root();
  ev.xkey.keycode = XKeysymToKeycode(c, sym);
  ev.xkey.same_screen = True;
  XSendEvent(c, w, False, KeyPressMask, &ev);
  XSync(c, False);
}

void sendDelete(Window w) {
  Display* c = xtest::client();
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(c, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(c, "WM_DELETE_WINDOW", False);
  XSendEvent(c, w, False, 0, &ev);
  XSync(c, False);
}

TEST(TXDialog, ClosingThroughTheWindowManagerEndsTheRunWithFalse) {
  plat::TimerManager tm(true);
  txtest::dpy();
  for (bool withWm : {false, true}) {
    SCOPED_TRACE(withWm ? "openbox, wmctrl -c" : "WM_DELETE_WINDOW sent");
    std::unique_ptr<xtest::Openbox> wm;
    if (withWm) wm = std::make_unique<xtest::Openbox>();
    std::unique_ptr<TimerFn> close;
    Dlg dlg(nullptr, withWm ? "CloseMeDialog" : "PlainDialog", [&] {
      // Until the window manager has managed the window, ask again.
      close = std::make_unique<TimerFn>([&] {
        if (withWm)
          xtest::run("wmctrl -c CloseMeDialog");
        else
          sendDelete(dlg.window());
        return true;
      });
      close->timer.start(100);
    });
    dlg.resize(200, 120);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(dlg.runModal());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_FALSE(dlg.isMapped());
    EXPECT_FALSE(close->timer.isStarted()) << "the run's timers end with it";
  }
}

TEST(TXDialog, ModalRunDropsOwnerInputButRepaintsItAndKeepsItsOwnTimers) {
  plat::TimerManager tm(true);
  txtest::dpy();
  CountWidget ownerWidget(0x808080, fb::Size(300, 200));
  tx::TXWParent owner(&ownerWidget, nullptr, false);
  owner.resizeToChild();
  ASSERT_TRUE(hosttest::showAt(owner, 20, 20));
  ASSERT_TRUE(runUntil([&] { return ownerWidget.draws > 0; }));
  ownerWidget.states.clear();
  ownerWidget.keys.clear();

  // A timer of the main loop waits for the end of the run.
  bool outerFired = false;
  TimerFn outer([&] {
    outerFired = true;
    return false;
  });
  outer.timer.start(50);

  CountWidget face(0xff0000, fb::Size(160, 100));
  std::unique_ptr<TimerFn> tick;
  int ticks = 0;
  xtest::Screenshot shots[2];
  int drawsBefore = 0;
  Dlg* dlgp = nullptr;
  Dlg dlg(&owner, "ModalDialog", [&] {
    tick = std::make_unique<TimerFn>([&] {
      ticks++;
      if (ticks == 1) {
        // Input for the owner while the dialog is modal.
        xtest::click(60, 60);
        sendKey(owner.window(), XK_a);
        drawsBefore = ownerWidget.draws;
        XClearArea(xtest::client(), owner.window(), 0, 0, 0, 0, True);
        XSync(xtest::client(), False);
      }
      if (ticks == 1) shots[0] = xtest::screenshot(dlgp->window(), "dialog-tick-1");
      if (ticks == 5) shots[1] = xtest::screenshot(dlgp->window(), "dialog-tick-5");
      // Recolour: the dialog's canvas child repaints on the run's timers.
      face.setColour(ticks >= 2 ? 0x0000ff : 0xff0000);
      if (ticks >= 6) dlgp->endModal(true);
      return true;
    });
    tick->timer.start(100);
  });
  dlgp = &dlg;
  dlg.content().addChild(&face);
  dlg.resize(160, 100);
  EXPECT_TRUE(dlg.runModal());
  EXPECT_FALSE(outerFired) << "a main-loop timer fired during the run";
  EXPECT_EQ(6, ticks);
  EXPECT_TRUE(ownerWidget.states.empty() || ownerWidget.states.back().buttons == 0);
  for (auto& s : ownerWidget.states) EXPECT_EQ(0, s.buttons) << "a click reached the owner";
  EXPECT_EQ("", ownerWidget.keys);
  EXPECT_GT(ownerWidget.draws, drawsBefore) << "the owner was not repainted";
  ASSERT_TRUE(runUntil([&] { return outerFired; }));
  // The run kept painting: the colour of tick 1 was replaced by tick 5.
  EXPECT_FALSE(shots[0].at(80, 50) == shots[1].at(80, 50)) << "the dialog did not change";
  dlg.content().removeChild(&face);
}

TEST(TXDialog, EndModalFromAHandlerStillDispatchesTheQueuedEvents) {
  plat::TimerManager tm(true);
  txtest::dpy();
  Dlg dlg(nullptr, "EndDialog");
  dlg.resize(100, 80);
  KeyLog log;
  log.onKey = [&] {
    if (log.keys.size() == 2) dlg.endModal(true);
  };
  dlg.content().setInputHandler(&log);
  for (KeySym k : {XK_a, XK_b, XK_c}) sendKey(dlg.window(), k);
  XSync(txtest::dpy(), False);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(dlg.runModal());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_EQ("61 62 63", log.keys);
  dlg.content().setInputHandler(nullptr);
}

TEST(TXDialog, ATimerOfTheRunEndsItPromptly) {
  plat::TimerManager tm(true);
  txtest::dpy();
  std::unique_ptr<TimerFn> end;
  Dlg* p = nullptr;
  Dlg dlg(nullptr, "TimerDialog", [&] {
    end = std::make_unique<TimerFn>([&] { return p->endModal(true) && false; });
    end->timer.start(20);
  });
  p = &dlg;
  dlg.resize(100, 80);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(dlg.runModal());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

// A dialog whose window another client destroys ends as if the window
// manager closed it, with or without a window manager (its frame goes
// too), and whatever the program still asks of the window (a repaint of
// its content, a resize, a map, the destruction with the object) fails
// without ending the process.
TEST(TXDialog, AWindowDestroyedByAnotherClientEndsTheRunAsAClose) {
  plat::TimerManager tm(true);
  txtest::dpy();
  for (bool withWm : {false, true}) {
    SCOPED_TRACE(withWm ? "openbox" : "no window manager");
    std::unique_ptr<xtest::Openbox> wm;
    if (withWm) wm = std::make_unique<xtest::Openbox>();
    CountWidget face(0x00ff00, fb::Size(160, 100));
    std::unique_ptr<TimerFn> destroy, hang;
    Dlg* p = nullptr;
    auto dlg = std::make_unique<Dlg>(nullptr, "GoneDialog", [&] {
      destroy = std::make_unique<TimerFn>([&] {
        if (!p->isMapped() || face.draws == 0) return true;  // once it shows
        XDestroyWindow(xtest::client(), p->window());
        XSync(xtest::client(), False);
        // A request of ours for it before its DestroyNotify is read.
        XSetWindowBackground(txtest::dpy(), p->window(), 0);
        XSync(txtest::dpy(), False);
        return false;
      });
      destroy->timer.start(20);
      // Only catches a run that never ends.
      hang = std::make_unique<TimerFn>([&] { return p->endModal(true) && false; });
      hang->timer.start(60000);
    });
    p = dlg.get();
    dlg->content().addChild(&face);
    dlg->resize(160, 100);
    EXPECT_FALSE(dlg->runModal());
    EXPECT_TRUE(dlg->isDestroyedByOthers());
    EXPECT_FALSE(dlg->isMapped());
    EXPECT_EQ(nullptr, tx::TXWindow::find(dlg->window()));
    // Requests for the window that is gone, then its object's end.
    face.setColour(0x0000ff);
    dlg->resize(200, 120);
    dlg->show();
    runUntil([] { return false; }, 200);
    XSync(txtest::dpy(), False);
    dlg->content().removeChild(&face);
    dlg.reset();
    XSync(txtest::dpy(), False);
  }
}

TEST(TXDialog, ResizedCentredDialogStaysCentred) {
  txtest::dpy();
  Dlg dlg(nullptr, "CentreDialog");
  int sw = DisplayWidth(txtest::dpy(), 0), sh = DisplayHeight(txtest::dpy(), 0);
  for (fb::Size s : {fb::Size(300, 200), fb::Size(451, 87), fb::Size(1, 1)}) {
    dlg.resize(s);
    XSync(txtest::dpy(), False);
    EXPECT_EQ(fb::Point((sw - s.width - 10) / 2, (sh - s.height - 30) / 2), dlg.screenPosition())
        << s.width << "x" << s.height;
  }
}

} // namespace
