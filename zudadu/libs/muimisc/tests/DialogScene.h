#pragma once
// Element dialogs on X for the muimisc X tests: the window flavour of the
// dialog with the widget flavours' hooks, shown with the keyboard focus,
// element positions on the screen, and commands run while this process
// keeps serving X (so that xclip can read its clipboard).
//
// Include <gtest/gtest.h> and MuXFixture.h first.

#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuDialogTx.h"
#include "zudadu/uilibs/mui/MuEditWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/tx/tests/HostTestUtil.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace muimiscxtest {

// "ppmm" 4, a timer manager, the toolkit root, and the dialog, layout,
// edit and button hooks set to the window and widget flavours (put back
// afterwards).
struct DialogHooks {
  DialogHooks() {
    muxtest::toolkit();
    txtest::dpy();
    mui::muDialogFactory = mui::MuDialogTx::factory;
    mui::muLayoutFactory = mui::MuLayoutWvw::factory;
    mui::muEditFactory = mui::MuEditWvw::factory;
    mui::muButtonFactory = mui::MuButtonWvw::factory;
  }
  ~DialogHooks() {
    mui::muDialogFactory = dialog;
    mui::muLayoutFactory = layout;
    mui::muEditFactory = edit;
    mui::muButtonFactory = button;
  }
  filetest::ParamScope ppmm{"ppmm", "4"};
  plat::TimerManager timers{true};
  mui::MuDialogFactory dialog = mui::muDialogFactory;
  mui::MuLayoutFactory layout = mui::muLayoutFactory;
  mui::MuEditFactory edit = mui::muEditFactory;
  mui::MuButtonFactory button = mui::muButtonFactory;
};

inline std::unique_ptr<mui::MuDialogTx> makeDialog(const char* name, fb::Size size) {
  std::unique_ptr<mui::MuDialog> d = mui::MuDialog::create(name, name, size, 0, nullptr, 0);
  auto* tx = dynamic_cast<mui::MuDialogTx*>(d.get());
  EXPECT_NE(nullptr, tx);
  d.release();
  return std::unique_ptr<mui::MuDialogTx>(tx);
}

inline Window xid(mui::MuDialogTx& d) { return d.tx::TXWindow::window(); }

// Shows the dialog, waits until it is viewable and gives it the keyboard
// focus.
inline bool showFocused(mui::MuDialogTx& d) {
  d.setShown(true);
  Display* c = xtest::client();
  XSync(txtest::dpy(), False);
  bool up = hosttest::runUntil([&] {
    XWindowAttributes a;
    return XGetWindowAttributes(c, xid(d), &a) && a.map_state == IsViewable;
  });
  if (!up) return false;
  XSetInputFocus(txtest::dpy(), xid(d), RevertToParent, CurrentTime);
  XSync(txtest::dpy(), False);
  hosttest::runFor(50);
  return true;
}

// The element's rectangle in the dialog window.
inline fb::Rect windowRect(mui::MuDialog& d, mui::MuElement* e) {
  fb::Point p;
  for (mui::MuElement* i = e; i && i != &d; i = i->parent()) p = p.translate(i->position());
  fb::Size s = e->size();
  return fb::Rect(p.x, p.y, p.x + s.width, p.y + s.height);
}

// A click at the middle of the element, waited for.
inline void clickMiddle(mui::MuDialogTx& d, mui::MuElement* e) {
  Display* c = xtest::client();
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(c, xid(d), DefaultRootWindow(c), 0, 0, &x, &y, &child);
  fb::Rect r = windowRect(d, e);
  xtest::click(x + (r.x1 + r.x2) / 2, y + (r.y1 + r.y2) / 2);
  XSync(txtest::dpy(), False);
  hosttest::runUntil([] { return XPending(txtest::dpy()) == 0; });
}

// Runs a command line while this process keeps serving X events.
inline int runServing(const std::string& command, std::string* out = nullptr) {
  std::atomic<bool> done{false};
  int rc = -1;
  std::thread t([&] {
    rc = xtest::run(command, out);
    done = true;
  });
  hosttest::runUntil([&] { return done.load(); }, 20000);
  t.join();
  return rc;
}

inline Atom clipboardAtom() { return XInternAtom(xtest::client(), "CLIPBOARD", False); }

// Takes CLIPBOARD from whoever has it and leaves it without owner.
inline void releaseClipboard() {
  Display* c = xtest::client();
  Window w = XCreateSimpleWindow(c, DefaultRootWindow(c), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(c, clipboardAtom(), w, CurrentTime);
  XDestroyWindow(c, w);
  XSync(c, False);
}

inline Window clipboardOwner() { return XGetSelectionOwner(xtest::client(), clipboardAtom()); }

} // namespace muimiscxtest
