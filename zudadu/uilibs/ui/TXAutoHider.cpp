/*
 * Feeds the pointer crossings of two X windows into the sliding logic and carries out its moves
 * with Xlib. The object is its own widget: an event leads to setVisible, and the base class calls
 * back into move(), size() and parentSize(). Set the window before the parent, since only
 * setParent reparents and places it.
 */
#include "zudadu/uilibs/ui/TXAutoHider.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/tx/TXWindow.h"

namespace ui {

namespace {
constexpr long crossingMask = EnterWindowMask | LeaveWindowMask;
}

TXAutoHider::TXAutoHider(Edge edge, uint32_t margin, Callback* callback)
    : AutoHider(edge, margin, callback) {
  setWidget(this);
}

TXAutoHider::~TXAutoHider() {
  if (window_) window_->addEventHandler(this, false);
  if (parent_) parent_->addEventHandler(this, false);
}

void TXAutoHider::setWindow(tx::TXWindow* window) {
  PLAT_ASSERT_TEXT(window, "win_");
  if (window_ && window_ != window) window_->addEventHandler(this, false);
  window_ = window;
  window_->addEventHandler(this, true);
  window_->addEventMask(crossingMask);
}

void TXAutoHider::setParent(tx::TXWindow* parent) {
  PLAT_ASSERT_TEXT(parent, "parent_");
  if (parent == parent_) return;
  if (parent_) parent_->addEventHandler(this, false);
  parent_ = parent;
  // Reparented before reposition(), whose coordinates are relative to the new parent.
  if (window_) XReparentWindow(tx::display(), window_->window(), parent_->window(), 0, 0);
  parent_->addEventHandler(this, true);
  parent_->addEventMask(crossingMask);
  reposition();
}

void TXAutoHider::move(const fb::Point& position) {
  // Remembered even without a window; handleEvent uses it to turn window coordinates into parent
  // coordinates.
  position_ = position;
  if (window_) XMoveWindow(tx::display(), window_->window(), position.x, position.y);
}

fb::Size TXAutoHider::size() {
  if (!window_) return fb::Size(0, 0);
  return fb::Size((int)window_->width(), (int)window_->height());
}

fb::Size TXAutoHider::parentSize() {
  if (!parent_) return fb::Size(0, 0);
  return fb::Size((int)parent_->width(), (int)parent_->height());
}

bool TXAutoHider::handleEvent(XEvent* ev) {
  if (ev->type != EnterNotify && ev->type != LeaveNotify) return false;
  const XCrossingEvent& c = ev->xcrossing;
  if (window_ && c.window == window_->window()) {
    if (ev->type == EnterNotify) {
      setVisible(true, -1);
    } else {
      // With the window at (75, 0) in a 200 by 300 parent, leaving at (10, 100) gives (85, 100),
      // inside, so it hides; leaving at (10, -1) gives (85, -1), outside, so it stays.
      int x = c.x + position_.x, y = c.y + position_.y;
      fb::Size p = parentSize();
      // Into the parent's content: hide. Out across the parent's own edge:
      // leave the window as it is.
      if (x >= 0 && x < p.width && y >= 0 && y < p.height) setVisible(false, -1);
    }
  } else if (parent_ && c.window == parent_->window() && ev->type == EnterNotify) {
    // subwindow is the child the pointer ended in, so entering the parent straight into the docked
    // window does not hide it.
    if ((!window_ || c.subwindow != window_->window()) && !hideTimer().isStarted())
      setVisible(false, -1);
  }
  return false;
}

} // namespace ui
