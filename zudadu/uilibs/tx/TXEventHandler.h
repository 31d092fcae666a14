#pragma once
// tx::TXEventHandler: something that wants to see X events, either of one
// window (TXWindow::addEventHandler), of the root window or of every
// window (the dispatcher's root and global handlers).

#include <X11/Xlib.h>

namespace tx {

class TXEventHandler {
public:
  // True when the event was consumed (no later handler of the window sees
  // it; the dispatcher's root and global handlers ignore the result).
  virtual bool handleEvent(XEvent* ev) = 0;
  virtual ~TXEventHandler() = default;
};

} // namespace tx
