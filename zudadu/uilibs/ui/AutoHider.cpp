/*
 * Slides a widget in and out over one edge of its parent. The state is fraction_, from 0.0 (fully
 * shown) to 1.0 (hidden but for the margin): slide() sets the direction and starts the timer,
 * timerExpired() advances the fraction, and reposition() turns it into coordinates. While held_ is
 * set, requests to show or hide start no slide.
 */
#include "zudadu/uilibs/ui/AutoHider.h"

#include "zudadu/base/plat/Time.h"

#include <algorithm>

namespace ui {

bool AutoHider::Widget::flipEdge(double) { return false; }

AutoHider::AutoHider(Edge edge, uint32_t margin, Callback* callback)
    : slideTimer_(this), hideTimer_(this), callback_(callback), edge_(edge), margin_(margin) {}

AutoHider::~AutoHider() {
  slideTimer_.cancel();
  hideTimer_.cancel();
}

void AutoHider::setVisible(bool show, int durationMs) {
  if (held_) return;
  slide(show, durationMs);
}

void AutoHider::showTemporarily(int ms) {
  // slide() cancels the hide timer, so the timer must be started after it.
  if (!held_) slide(true, 0);
  hideTimer_.start(ms);
}

int AutoHider::travel() {
  if (!widget_) return 1;
  fb::Size s = widget_->size();
  int extent = edge_ == Edge::left || edge_ == Edge::right ? s.width : s.height;
  return std::max(extent - (int)margin_, 1);
}

void AutoHider::reposition() {
  if (!widget_) return;
  fb::Size s = widget_->size(), p = widget_->parentSize();
  const int w = s.width, h = s.height, pw = p.width, ph = p.height;
  int x, y;
  if (edge_ == Edge::left || edge_ == Edge::right) {
    // With width 200, margin 2 and fraction 0.5, t is 99, so at the left edge x is -99.
    int t = (int)(std::max(w - (int)margin_, 1) * fraction_);
    x = edge_ == Edge::left ? -t : (pw - w) + t;
    y = ph - h > -2 ? (ph - h) / 2 : 0;
  } else {
    x = pw - w > -2 ? (pw - w) / 2 : 0;
    double d = std::max(h - (int)margin_, 1) * fraction_;
    bool top = edge_ == Edge::top;
    if (widget_->flipEdge(d)) top = !top;
    int t = (int)d;
    y = top ? -t : (ph - h) + t;
  }
  widget_->move(fb::Point(x, y));
}

void AutoHider::slide(bool show, int durationMs) {
  showing_ = show;
  duration_ = durationMs < 0 ? defaultDuration_ : durationMs;
  hideTimer_.cancel();
  // The first argument is true at the start of a slide and false at its end; with a duration of 0
  // both calls happen within this method.
  if (callback_) callback_->slideChanged(true, showing_, this);
  if (duration_ != 0) {
    // Aims at one pixel per tick but no faster than every 20 ms: 5000 ms over 100 pixels gives 50
    // ms, 200 ms over 198 pixels gives 20.
    int period = duration_ / travel();
    slideTimer_.start(std::max(period, 20));
    lastStep_ = plat::monotonicNow();
  } else {
    slideTimer_.cancel();
    fraction_ = showing_ ? 0.0 : 1.0;
    reposition();
    if (callback_) callback_->slideChanged(false, showing_, this);
  }
}

bool AutoHider::timerExpired(plat::Timer* timer) {
  if (timer == &hideTimer_) {
    if (!held_) slide(false, -1);
    return false;
  }
  int64_t now = plat::monotonicNow();
  int64_t elapsed = (now - lastStep_) / plat::TicksPerMs;
  lastStep_ = now;
  // Steps follow the time really elapsed, so late ticks do not stretch the slide: 50 ms of 200
  // moves it by 0.25. A slide reversed at 0.4 needs just 40% of the duration to show fully.
  double delta = (double)elapsed / std::max(duration_, 1);
  fraction_ = std::clamp(showing_ ? fraction_ - delta : fraction_ + delta, 0.0, 1.0);
  // Steps that add up to the duration end the slide, rounding aside.
  if (fraction_ < 1e-9) fraction_ = 0.0;
  if (fraction_ > 1.0 - 1e-9) fraction_ = 1.0;
  bool done = showing_ ? fraction_ == 0.0 : fraction_ == 1.0;
  reposition();
  if (done) {
    if (callback_) callback_->slideChanged(false, showing_, this);
    return false;
  }
  return true;
}

} // namespace ui
