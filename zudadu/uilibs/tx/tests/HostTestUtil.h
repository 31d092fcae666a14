#pragma once
// Helpers of the host-window, root-window, dialog and message-box tests: a
// pump that dispatches X events and runs the thread's timers until a
// condition holds, and a widget that counts what it is asked to do.

#include <gtest/gtest.h>

// First: the graphics headers under it use names Xlib defines as macros.
#include "zudadu/uilibs/tx/TXWParent.h"

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/plat/TimerManager.h"
#include "zudadu/uilibs/tx/EventDispatch.h"
#include "zudadu/uilibs/tx/TXWParent.h"
#include "zudadu/uilibs/tx/tests/TxTestUtil.h"
#include "zudadu/uilibs/wvw/Widget.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/select.h>
#include <vector>

namespace hosttest {

// Dispatches X events and runs the current timer manager's due timers
// until cond holds; false after limitMs.
inline bool runUntil(const std::function<bool()>& cond, int limitMs = 5000) {
  Display* d = txtest::dpy();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    tx::processEvents();
    int next = plat::TimerManager::current()->processTimers();
    XFlush(d);
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (next == 0) continue;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(d), &fds);
    int ms = next < 0 || next > 20 ? 20 : next;
    timeval tv = {0, ms * 1000};
    select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &tv);
  }
}

// Runs the loop for ms (to show that something does not happen).
inline void runFor(int ms) {
  runUntil([] { return false; }, ms);
}

// Fills itself with one colour and records draws, keys, pointer states
// and drag calls.
class CountWidget : public wvw::Widget {
public:
  explicit CountWidget(uint32_t colour = 0x3366cc, fb::Size size = fb::Size(200, 100))
      : colour_(colour) {
    resize(size);
  }
  void draw(fb::WritablePixelBuffer& pb) override {
    draws++;
    drawRects.push_back(pb.getRect());
    fb::fillRect(pb, pb.getRect(), colour_);
  }
  fb::Size preferredSize() override { return size(); }
  void deliverKey(uint32_t keysym, bool down) override {
    char buf[32];
    snprintf(buf, sizeof buf, "%x:%d%s", keysym, down ? 1 : 0,
             keysym == 0xff09 && isShiftDown() ? "S" : "");
    keys += (keys.empty() ? "" : " ") + std::string(buf);
  }
  void setMouseState(const fb::Point& p, uint8_t buttons) override {
    states.push_back({p, buttons});
    wvw::Widget::setMouseState(p, buttons);
  }
  bool dragOver(wvw::WDragDropData*, const fb::Point&) override { return acceptDrop; }
  void dragEnded() override { dragEnds++; }
  void drop(wvw::WDragDropData*, const fb::Point& p) override { drops.push_back(p); }
  void damageRegion(const fb::Region& r) { damage(r); }
  void setColour(uint32_t colour) {
    colour_ = colour;
    repaint();
  }

  struct State {
    fb::Point p;
    uint8_t buttons;
  };
  int draws = 0;
  std::vector<fb::Rect> drawRects;
  std::string keys;
  std::vector<State> states;
  bool acceptDrop = false;
  int dragEnds = 0;
  std::vector<fb::Point> drops;

private:
  uint32_t colour_;
};

// Maps a host window at (x, y) and waits until it is viewable and drawn
// once.
inline bool showAt(tx::TXWParent& host, int x, int y) {
  XMoveWindow(txtest::dpy(), host.window(), x, y);
  host.setVisible(true);
  return runUntil([&] {
    XWindowAttributes a;
    return XGetWindowAttributes(txtest::dpy(), host.window(), &a) && a.map_state == IsViewable;
  });
}

} // namespace hosttest
