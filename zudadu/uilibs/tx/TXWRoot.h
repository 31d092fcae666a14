#pragma once
// tx::TXWRoot: the wvw::WRoot of the X screen. It gives widgets the screen
// rectangle and shows popup widgets (menus, tooltips) in override-redirect
// host windows of their own, which it closes all together when the user
// clicks outside them while they hold the pointer grab.
//
// Beside it, what the library asks of the window manager: whether an EWMH
// window manager runs, whether it supports an atom, the work area of the
// current desktop, and whether a root property change means a (new)
// window manager.
//
// Main thread only; needs the open display.

#include "zudadu/uilibs/tx/TXWParent.h"  // first: see there

#include "zudadu/uilibs/tx/TXEventHandler.h"
#include "zudadu/uilibs/wvw/WParent.h"

#include <X11/Xlib.h>

#include <memory>
#include <vector>

namespace tx {

class TXWRoot : public wvw::WRoot, public TXEventHandler {
public:
  // The process's instance, made on first use and destroyed at exit.
  static TXWRoot* instance();

  ~TXWRoot() override;

  // (0, 0) to the default screen's size.
  fb::Rect screenRect() override;
  // show: (re)uses the popup's window, sized to the widget, moved to
  // position (screen coordinates) and mapped, with the pointer and
  // keyboard grab when asked. Hide: destroys its window (nothing when it
  // has none).
  void popup(wvw::Widget* widget, bool show, bool grab, const fb::Point& position) override;
  // For the popup windows: a button press outside the popup of a window
  // that holds the pointer grab destroys every popup window and is
  // consumed.
  bool handleEvent(XEvent* ev) override;

  // The host window of a shown popup widget; null when it is not shown.
  TXWParent* popupWindow(wvw::Widget* widget) const;
  size_t popupCount() const { return popups_.size(); }

private:
  TXWRoot() = default;

  std::vector<std::unique_ptr<TXWParent>> popups_;
};

// The EWMH check window when the one "_NET_SUPPORTING_WM_CHECK" of the
// root names also names itself; else 0.
Window ewmhCheckWindow();
// An EWMH window manager, or a client redirecting the root's structure.
bool hasWindowManager();
// Whether the EWMH window manager lists the atom in "_NET_SUPPORTED";
// false without one.
bool wmSupports(Atom atom);
// The work area of the current desktop from "_NET_WORKAREA"; the whole
// screen when it has no entry for that desktop.
fb::Rect currentWorkArea();
// A PropertyNotify of the root window for a property a window manager or
// desktop sets.
bool isWmPropertyChange(XEvent* ev);

} // namespace tx
