#pragma once
// tx::DragSource: a drag started by a widget inside one host window. While
// active it takes the window's pointer motion and button release: it asks
// the hosted widget whether it would take the drop at the pointer, shows
// the drop cursor (hand) or the no-drop cursor (circle) accordingly, and on
// release ends the drag and drops the data when the last answer was yes.
//
// Main thread only; needs the open display.

#include "zudadu/uilibs/wvw/WDragDropData.h"

#include <X11/Xlib.h>

#include <memory>

namespace wvw {
class Widget;
}

namespace tx {

class DragSource {
public:
  DragSource() = default;
  // Frees the cursors.
  ~DragSource();
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;

  // Starts a drag with data over window w: the no-drop cursor is shown.
  void begin(std::unique_ptr<wvw::WDragDropData> data, Window w);

  // Offers an event of window w hosting child; true when the drag took it
  // (motion and button release while active). The child may be null. The
  // child may destroy the host (and this object) from dragEnded: the drop
  // then only happens while hostAlive has not expired.
  bool handleEvent(XEvent* ev, wvw::Widget* child, Window w, const std::weak_ptr<int>& hostAlive);

  bool isActive() const { return active_; }
  bool isAccepted() const { return accepted_; }

private:
  void freeCursors();

  bool active_ = false;
  bool accepted_ = false;
  std::unique_ptr<wvw::WDragDropData> data_;
  Cursor noDropCursor_ = 0;
  Cursor dropCursor_ = 0;
};

} // namespace tx
