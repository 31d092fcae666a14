/*
 * Runs a drag as a small state machine: begin stores the data and shows the no-drop cursor,
 * motions refresh the child's answer, and a button release clears the state before the child is
 * told. The two cursors belong to the object and outlast the drag, until the next begin or the
 * destructor frees them. begin has to come first, since handleEvent takes nothing while no drag is
 * active.
 */
#include "zudadu/uilibs/tx/DragSource.h"

#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/wvw/Widget.h"

#include <X11/cursorfont.h>

namespace tx {

DragSource::~DragSource() { freeCursors(); }

void DragSource::freeCursors() {
  Display* dpy = display();
  if (!dpy) return;
  if (noDropCursor_) XFreeCursor(dpy, noDropCursor_);
  if (dropCursor_) XFreeCursor(dpy, dropCursor_);
  noDropCursor_ = dropCursor_ = 0;
}

void DragSource::begin(std::unique_ptr<wvw::WDragDropData> data, Window w) {
  Display* dpy = display();
  active_ = true;
  accepted_ = false;
  data_ = std::move(data);
  freeCursors();
  noDropCursor_ = XCreateFontCursor(dpy, XC_circle);
  dropCursor_ = XCreateFontCursor(dpy, XC_hand2);
  XDefineCursor(dpy, w, noDropCursor_);
}

bool DragSource::handleEvent(XEvent* ev, wvw::Widget* child, Window w,
                             const std::weak_ptr<int>& hostAlive) {
  if (!active_) return false;
  if (ev->type != MotionNotify && ev->type != ButtonRelease) return false;
  fb::Point pos = ev->type == MotionNotify ? fb::Point(ev->xmotion.x, ev->xmotion.y)
                                           : fb::Point(ev->xbutton.x, ev->xbutton.y);
  bool answer = child ? child->dragOver(data_.get(), pos) : false;
  if (ev->type == MotionNotify) {
    // Redefined only when the answer flips, so a run of motions with the same answer sends no
    // cursor requests.
    if (answer != accepted_) XDefineCursor(display(), w, answer ? dropCursor_ : noDropCursor_);
    accepted_ = answer;
    return true;
  }
  accepted_ = answer;
  XUndefineCursor(display(), w);
  active_ = false;
  // The drag is over before the widgets hear of it: whatever they do (a
  // new drag, closing the window) finds a clean state.
  std::unique_ptr<wvw::WDragDropData> data = std::move(data_);
  // Kept in a local, like the data, because this object may be gone once dragEnded returns.
  bool drop = accepted_;
  accepted_ = false;
  if (child) {
    child->dragEnded();
    if (drop && !hostAlive.expired()) child->drop(data.get(), pos);
  }
  return true;
}

} // namespace tx
