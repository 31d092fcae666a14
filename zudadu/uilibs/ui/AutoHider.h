#pragma once
// ui::AutoHider: the sliding logic of a small window docked to one edge of
// a parent window, independent of any window system. Hidden, the window
// sits outside its parent but for `margin` pixels; shown, it sits fully
// inside at the edge; in between it slides, one step per timer expiry,
// each step advancing by the time that really passed, so a slide lasts its
// duration however late the steps come. It moves the window through
// AutoHider::Widget and tells an AutoHider::Callback when a slide starts
// and ends. While held, requests to show or hide are ignored.
//
// Widget and callback are borrowed. Main thread only; both timers run on
// the thread's plat::TimerManager.

#include "zudadu/base/fb/Rect.h"
#include "zudadu/base/plat/Timer.h"

#include <cstdint>

namespace ui {

class AutoHider : public plat::Timer::Callback {
public:
  enum class Edge : uint32_t { top = 0, bottom = 1, left = 2, right = 3 };

  class Widget {
  public:
    virtual ~Widget() = default;
    virtual void move(const fb::Point& position) = 0;
    virtual fb::Size size() = 0;
    // (0, 0) without a parent.
    virtual fb::Size parentSize() = 0;
    // True mirrors a top or bottom edge for this slide offset.
    virtual bool flipEdge(double offset);
  };

  class Callback {
  public:
    // moving: true when a slide starts, false when it has ended.
    virtual void slideChanged(bool moving, bool showing, AutoHider* hider) = 0;
    virtual ~Callback() = default;
  };

  // Shown (fraction 0) and no widget yet: set one with setWidget.
  AutoHider(Edge edge, uint32_t margin, Callback* callback);
  // Cancels both timers.
  ~AutoHider() override;

  void setWidget(Widget* widget) { widget_ = widget; }
  // Nothing while held; else slides towards shown or hidden (durationMs
  // negative: the default duration, 0: at once).
  void setVisible(bool show, int durationMs);
  // Unless held, shows at once; then (re)starts the hide timer with ms,
  // also while held.
  void showTemporarily(int ms);
  // Moves the window to the place the current fraction gives.
  void reposition();
  void setHeld(bool held) { held_ = held; }
  void setDefaultDuration(int ms) { defaultDuration_ = ms; }
  void setCallback(Callback* callback) { callback_ = callback; }

  Edge edge() const { return edge_; }
  uint32_t margin() const { return margin_; }
  double fraction() const { return fraction_; }
  bool isShowing() const { return showing_; }
  bool isHeld() const { return held_; }
  int duration() const { return duration_; }
  const plat::Timer& slideTimer() const { return slideTimer_; }
  const plat::Timer& hideTimer() const { return hideTimer_; }

  bool timerExpired(plat::Timer* timer) override;

protected:
  void slide(bool show, int durationMs);

private:
  // The pixels a slide travels: the window's extent across the edge less
  // the margin, at least 1.
  int travel();

  plat::Timer slideTimer_;
  plat::Timer hideTimer_;
  Widget* widget_ = nullptr;
  Callback* callback_;
  Edge edge_;
  uint32_t margin_;
  double fraction_ = 0.0;
  int64_t lastStep_ = 0;
  int32_t duration_ = 0;
  int32_t defaultDuration_ = 300;
  bool showing_ = true;
  bool held_ = false;
};

} // namespace ui
