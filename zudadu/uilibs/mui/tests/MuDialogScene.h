#pragma once
// Element dialogs on X, for the X tests of the element toolkit and of the
// modules above it: the environment of a dialog window (DialogHooks:
// density, timers, toolkit root, the window and widget flavours' hooks;
// BoxHooks for the toolkit's boxes), dialogs of the window flavour shown,
// focused, painted and photographed, windows as another client sees them,
// element positions in the window and on the screen, auto-hiders docked
// in a dialog, and a user thread (commands run while this process keeps
// serving X).
//
// Include <gtest/gtest.h> first, then MuXFixture.h (or this header), before
// any other X header.

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/uilibs/mui/MuAutoHider.h"
#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuDialogTx.h"
#include "zudadu/uilibs/mui/MuEditWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuFrameWvw.h"
#include "zudadu/uilibs/mui/MuImageWvw.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/mui/MuTextWvw.h"
#include "zudadu/uilibs/tx/tests/HostTestUtil.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace muxtest {

// "ppmm" 4, a timer manager, the toolkit root, and the dialog, layout,
// edit and button hooks set to the window and widget flavours; every hook
// the test sets besides is put back too.
struct DialogHooks {
  DialogHooks() {
    toolkit();
    txtest::dpy();
    mui::muDialogFactory = mui::MuDialogTx::factory;
    mui::muLayoutFactory = mui::MuLayoutWvw::factory;
    mui::muEditFactory = mui::MuEditWvw::factory;
    mui::muButtonFactory = mui::MuButtonWvw::factory;
  }
  filetest::ParamScope ppmm{"ppmm", "4"};
  plat::TimerManager timers{true};
  HookScope hooks;
};

// What the toolkit's own boxes (message box, about box) need besides: the
// frame, image and text hooks set to the widget flavours too, and the
// display name their titles start with (none again afterwards).
struct BoxHooks : DialogHooks {
  BoxHooks() {
    mui::muFrameFactory = mui::MuFrameWvw::factory;
    mui::muImageFactory = mui::MuImageWvw::factory;
    mui::muTextFactory = mui::MuTextWvw::factory;
    os::AppInfo::setDisplayName("ZIZ\xc2\xae Setup");
  }
  ~BoxHooks() { os::AppInfo::setDisplayName(nullptr); }
};

// A dialog of the window flavour (a failure when the hook made another).
inline std::unique_ptr<mui::MuDialogTx> makeDialog(const char* name, const char* title,
                                                   fb::Size size, uint32_t flags = 0,
                                                   mui::MuDialog* parentDialog = nullptr,
                                                   unsigned long parentWindow = 0) {
  std::unique_ptr<mui::MuDialog> d =
      mui::MuDialog::create(name, title, size, flags, parentDialog, parentWindow);
  auto* tx = dynamic_cast<mui::MuDialogTx*>(d.get());
  EXPECT_NE(nullptr, tx);
  d.release();
  return std::unique_ptr<mui::MuDialogTx>(tx);
}

// One named and titled name, no flags, no parent.
inline std::unique_ptr<mui::MuDialogTx> makeDialog(const char* name, fb::Size size) {
  return makeDialog(name, name, size);
}

inline Window xid(mui::MuDialogTx& d) { return d.tx::TXWindow::window(); }
inline Window xid(mui::MuDialog* d) { return d->window()->window(); }

// Whether the window is mapped with all its ancestors, as another client
// sees it once this process's requests are in.
inline bool viewable(Window w) {
  XSync(txtest::dpy(), False);
  XWindowAttributes a;
  return XGetWindowAttributes(xtest::client(), w, &a) && a.map_state == IsViewable;
}

// The window's top-left corner on the screen, as another client sees it.
inline fb::Point rootPos(Window w) {
  Display* c = xtest::client();
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(c, w, DefaultRootWindow(c), 0, 0, &x, &y, &child);
  return fb::Point(x, y);
}

// The window's place in its parent, as the server has it.
inline fb::Rect geometry(Window w) {
  Window root;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border, depth;
  XGetGeometry(xtest::client(), w, &root, &x, &y, &width, &height, &border, &depth);
  return fb::Rect(x, y, x + (int)width, y + (int)height);
}

// Shows the dialog, waits until it is viewable and gives it the keyboard
// focus.
inline bool showFocused(mui::MuDialogTx& d) {
  d.setShown(true);
  XSync(txtest::dpy(), False);
  if (!hosttest::runUntil([&] { return viewable(xid(d)); })) return false;
  XSetInputFocus(txtest::dpy(), xid(d), RevertToParent, CurrentTime);
  XSync(txtest::dpy(), False);
  hosttest::runFor(50);
  return true;
}

// Paints what the dialog's window has pending, after the events in
// flight.
inline void drawPending(mui::MuDialog* d) {
  XSync(txtest::dpy(), False);
  tx::processEvents();
  d->window()->flushDamage();
  XSync(txtest::dpy(), False);
}

// Shows the dialog, waits until it is viewable, gives it the keyboard
// focus when asked, and paints it.
inline bool showAndDraw(mui::MuDialog* d, bool focus = false) {
  d->setShown(true);
  Window w = xid(d);
  if (!hosttest::runUntil([&] { return viewable(w); })) return false;
  if (focus) XSetInputFocus(txtest::dpy(), w, RevertToParent, CurrentTime);
  drawPending(d);
  return true;
}

// What is pending painted, then the window's screenshot, named after the
// running test.
inline xtest::Screenshot dialogShot(mui::MuDialog* d) {
  drawPending(d);
  return xtest::screenshot(xid(d), txtest::shotName());
}

// An element's rectangle in the window of its dialog (the top of its
// tree).
inline fb::Rect rectInDialog(mui::MuElement* e) {
  fb::Point p;
  for (mui::MuElement* i = e; i && i->parent(); i = i->parent()) p = p.translate(i->position());
  fb::Size s = e->size();
  return fb::Rect(p.x, p.y, p.x + s.width, p.y + s.height);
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
  fb::Point origin = rootPos(xid(d));
  fb::Rect r = windowRect(d, e);
  xtest::click(origin.x + (r.x1 + r.x2) / 2, origin.y + (r.y1 + r.y2) / 2);
  settle();
}

// The user, while the main thread serves X (or blocks in a modal run):
// runs body in a thread of its own; done tells whether it has finished,
// ok what it returned. Joined when it goes, so the body's commands must
// be bounded in time.
class UserThread {
public:
  explicit UserThread(std::function<bool()> body)
      : thread_([this, body] {
          ok = body();
          done = true;
        }) {}
  ~UserThread() { thread_.join(); }
  UserThread(const UserThread&) = delete;
  UserThread& operator=(const UserThread&) = delete;
  std::atomic<bool> ok{false};
  std::atomic<bool> done{false};

private:
  std::thread thread_;
};

// Waits until the auto-hider's window sits at y in its parent and no slide
// is running.
inline bool dockAtY(mui::MuAutoHider& dock, int y) {
  XSync(txtest::dpy(), False);
  Window w = dock.window()->window();
  bool ok = hosttest::runUntil(
      [&] { return geometry(w).y1 == y && !dock.autoHider()->slideTimer().isStarted(); });
  if (!ok) ADD_FAILURE() << "dock at y " << geometry(w).y1;
  return ok;
}

// The auto-hider's dialog painted, then the dialog it is docked in, then
// the screenshot of the window (either of them), named after the running
// test.
inline xtest::Screenshot dockedShot(mui::MuAutoHider& dock, mui::MuDialog& main, Window w) {
  static_cast<mui::MuDialogTx*>(dock.dialog())->flushDamage();
  static_cast<mui::MuDialogTx*>(&main)->flushDamage();
  XSync(txtest::dpy(), False);
  return xtest::screenshot(w, txtest::shotName());
}

// Runs a command line while this process keeps serving X events.
inline int runServing(const std::string& command, std::string* out = nullptr) {
  int rc = -1;
  UserThread user([&] {
    rc = xtest::run(command, out);
    return true;
  });
  hosttest::runUntil([&] { return user.done.load(); }, 20000);
  return rc;
}

} // namespace muxtest
