#pragma once
// ui::TXAutoHider: an AutoHider bound to an X window and its parent
// window. The window is reparented into the parent and moved by the
// sliding logic; the pointer entering the window shows it, leaving it
// into the parent's content hides it (leaving across the parent's own
// edge leaves it as it is), and the pointer entering the parent elsewhere
// hides it unless a temporary show is running. It never consumes the
// events it looks at.
//
// Window and parent are borrowed and must outlive the auto-hider, or be
// unregistered by its destruction first. Main thread only.

#include "zudadu/uilibs/tx/TXEventHandler.h"
#include "zudadu/uilibs/ui/AutoHider.h"

namespace tx {
class TXWindow;
}

namespace ui {

class TXAutoHider : public AutoHider, public AutoHider::Widget, public tx::TXEventHandler {
public:
  TXAutoHider(Edge edge, uint32_t margin, Callback* callback);
  // Unregisters from the window and the parent, then cancels the timers.
  ~TXAutoHider() override;

  // Fatal "win_" for null. Registers for the window's crossing events.
  void setWindow(tx::TXWindow* window);
  // Fatal "parent_" for null. A new parent takes the window in at (0, 0),
  // its crossing events are watched and the window is placed.
  void setParent(tx::TXWindow* parent);
  const fb::Point& position() const { return position_; }

  // ---- AutoHider::Widget
  void move(const fb::Point& position) override;
  fb::Size size() override;
  fb::Size parentSize() override;

  bool handleEvent(XEvent* ev) override;

private:
  tx::TXWindow* window_ = nullptr;
  tx::TXWindow* parent_ = nullptr;
  fb::Point position_;
};

} // namespace ui
