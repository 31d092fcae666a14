/*
 * Hosts popup widgets in windows of their own and answers questions about the window manager.
 * popup() looks its widget up in popups_, the list that owns the host windows, and creates, reuses
 * or destroys the window there. Each new window gets the root as event handler, which is how
 * handleEvent() sees the button press that closes the popups. The free functions further down keep
 * no state: they read properties of the root window anew at each call.
 */
#include "zudadu/uilibs/tx/TXWParent.h"
#include "zudadu/uilibs/tx/TXWRoot.h"

#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/tx/ErrorCatcher.h"
#include "zudadu/uilibs/wvw/Widget.h"

#include <X11/Xatom.h>

namespace tx {

TXWRoot* TXWRoot::instance() {
  static TXWRoot root;
  return &root;
}

TXWRoot::~TXWRoot() {
  // The display stays open until the process ends; the windows go with it.
  std::vector<std::unique_ptr<TXWParent>> popups;
  // popups_ is empty before the first window goes, so a call back into this object during the
  // teardown finds no half-destroyed entry.
  popups.swap(popups_);
  for (auto& p : popups) p->setChild(nullptr);
}

fb::Rect TXWRoot::screenRect() {
  Display* dpy = display();
  return fb::Rect(0, 0, DisplayWidth(dpy, DefaultScreen(dpy)),
                  DisplayHeight(dpy, DefaultScreen(dpy)));
}

TXWParent* TXWRoot::popupWindow(wvw::Widget* widget) const {
  for (auto& p : popups_)
    if (p->child() == widget) return p.get();
  return nullptr;
}

void TXWRoot::popup(wvw::Widget* widget, bool show, bool grab, const fb::Point& position) {
  auto it = popups_.begin();
  while (it != popups_.end() && (*it)->child() != widget) ++it;
  if (!show) {
    if (it == popups_.end()) return;
    std::unique_ptr<TXWParent> gone = std::move(*it);
    // The entry leaves the list before the window is destroyed at the return, so popupWindow() no
    // longer finds it by then.
    popups_.erase(it);
    return;  // gone unmaps and destroys the window
  }
  TXWParent* w;
  if (it != popups_.end()) {
    w = it->get();
  } else {
    popups_.push_back(std::make_unique<TXWParent>(widget, nullptr, true));
    w = popups_.back().get();
    // deliverEvent() asks the newest handler first, so the root sees a press before any handler
    // the window registered earlier.
    w->addEventHandler(this, true);
  }
  w->resize(widget->width(), widget->height());
  XMoveWindow(display(), w->window(), position.x, position.y);
  w->setVisible(true);
  // This has to follow the mapping: setGrab() passes over windows that are not mapped when it
  // picks the holder.
  if (grab) w->setGrab(true, true, 0, true);
}

bool TXWRoot::handleEvent(XEvent* ev) {
  if (ev->type != ButtonPress) return false;
  TXWindow* w = TXWindow::find(ev->xbutton.window);
  if (!w || !w->wantsPointerGrab()) return false;
  for (auto& p : popups_) {
    if (p.get() != w) continue;
    wvw::Widget* c = p->child();
    // Under the grab a press elsewhere can arrive with coordinates outside the window. For a
    // widget 100 wide, x = 99 is inside, x = -1 and x = 100 are not.
    if (c && ev->xbutton.x >= 0 && ev->xbutton.x < c->width() && ev->xbutton.y >= 0 &&
        ev->xbutton.y < c->height())
      return false;
    break;
  }
  // Outside: every popup goes, the window delivering this event among
  // them; its delivery stops at our answer.
  std::vector<std::unique_ptr<TXWParent>> popups;
  popups.swap(popups_);
  popups.clear();
  return true;
}

// ---------------------------------------------------------------- window manager

Window ewmhCheckWindow() {
  uint32_t check = 0;
  if (!getProperty32(rootWindow(), netSupportingWmCheckAtom(), XA_WINDOW, &check) || !check)
    return 0;
  uint32_t self = 0;
  bool ok;
  {
    // The root property may outlive the window it names, and reading from a dead window raises an
    // X error. The XSync makes that error arrive while the catcher is still in place.
    ErrorCatcher catcher(100);
    ok = getProperty32((Window)check, netSupportingWmCheckAtom(), XA_WINDOW, &self);
    XSync(display(), False);
    if (catcher.errorCode()) ok = false;
  }
  return ok && self == check ? (Window)check : 0;
}

bool hasWindowManager() {
  if (ewmhCheckWindow()) return true;
  XWindowAttributes attr;
  if (!XGetWindowAttributes(display(), rootWindow(), &attr)) return false;
  // X lets one client at a time select this mask on a window, and a window manager has to hold it
  // on the root.
  return (attr.all_event_masks & SubstructureRedirectMask) != 0;
}

bool wmSupports(Atom atom) {
  if (!ewmhCheckWindow()) return false;
  PropertyData p;
  getProperty(p, rootWindow(), netSupportedAtom(), XA_ATOM, false);
  if (!p.ok || p.format != 32 || !p.data) return false;
  const long* atoms = (const long*)p.data;
  for (unsigned long i = 0; i < p.items; i++)
    if ((Atom)(unsigned long)atoms[i] == atom) return true;
  return false;
}

fb::Rect currentWorkArea() {
  Display* dpy = display();
  uint32_t desktop = 0;
  if (!getProperty32(rootWindow(), netCurrentDesktopAtom(), XA_CARDINAL, &desktop)) desktop = 0;
  PropertyData p;
  getProperty(p, rootWindow(), netWorkareaAtom(), XA_CARDINAL, false);
  // The bound on desktop keeps 4 * (desktop + 1) within 32 bits. Desktop 2 needs 12 items and
  // reads items 8 to 11.
  if (p.ok && p.format == 32 && p.data && desktop < 0x10000000u &&
      p.items >= 4ul * (desktop + 1)) {
    const long* v = (const long*)p.data;
    int x = (int)(int32_t)v[4 * desktop], y = (int)(int32_t)v[4 * desktop + 1];
    int w = (int)(int32_t)v[4 * desktop + 2], h = (int)(int32_t)v[4 * desktop + 3];
    return fb::Rect(x, y, x + w, y + h);
  }
  return fb::Rect(0, 0, DisplayWidth(dpy, DefaultScreen(dpy)),
                  DisplayHeight(dpy, DefaultScreen(dpy)));
}

bool isWmPropertyChange(XEvent* ev) {
  if (ev->type != PropertyNotify || ev->xproperty.window != rootWindow()) return false;
  Atom a = ev->xproperty.atom;
  return a == netSupportedAtom() || a == netSupportingWmCheckAtom() ||
         a == mitPriorityColorsAtom() || a == motifWmInfoAtom() || a == XA_RESOURCE_MANAGER;
}

} // namespace tx
