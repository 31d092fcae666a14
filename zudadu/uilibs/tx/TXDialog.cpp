#include "zudadu/uilibs/tx/TXDialog.h"

#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/TimerManager.h"
#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/tx/EventDispatch.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <sys/select.h>

namespace tx {

TXDialog::TXDialog(TXWindow* owner, const char* name, bool centred)
    : TXWParent(nullptr, nullptr, false), centred_(centred), owner_(owner) {
  if (owner) {
    setTransientOwnerId(owner->window());
    XSetTransientForHint(display(), win_, owner->window());
  }
  setChild(&content_);
  setToplevel(name, this);
}

TXDialog::~TXDialog() { setChild(nullptr); }

void TXDialog::show() {
  done_ = false;
  result_ = false;
  beforeShow();
  setVisible(true);
}

bool TXDialog::endModal(bool result) {
  done_ = true;
  result_ = result;
  setVisible(false);
  return true;
}

void TXDialog::deleteWindow(TXWindow*) { endModal(false); }

void TXDialog::resize(int w, int h) {
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if ((uint32_t)w == width() && (uint32_t)h == height()) return;
  TXWindow::resize(w, h);
  if (centred_) centreOnScreen();
}

namespace {

int64_t monotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// A do-nothing timer started with delay 0 in the outer manager when a run
// ends: a request to leave the application loop made during the run had
// its own wake-up queued in the run's manager, which is gone; the outer
// loop's next wait must still return at once so that it sees the request.
struct OuterWake : plat::Timer::Callback {
  OuterWake() : timer(this) {}
  bool timerExpired(plat::Timer*) override { return false; }
  plat::Timer timer;
};

// Wakes the outer loop once the run's timer manager is gone.
struct WakeOuterOnExit {
  ~WakeOuterOnExit() {
    if (!plat::TimerManager::currentOrNull()) return;
    static OuterWake* wake = new OuterWake;  // lives for the process
    wake->timer.start(0);
  }
};

} // namespace

bool TXDialog::runModal() {
  done_ = false;
  result_ = false;
  WakeOuterOnExit wakeOuter;
  // Timers started during the run queue here; those still queued at its
  // end go with it.
  plat::TimerManager timers(true);
  beforeShow();
  setVisible(true);
  addToModalList();
  Display* dpy = display();
  for (;;) {
    processEvents();
    if (done_) return result_;
    int fd = ConnectionNumber(dpy);
    int next = timers.processTimers();
    // What the timers drew or asked for goes out now, and what Xlib read
    // meanwhile is handled before any wait.
    XFlush(dpy);
    if (done_ || QLength(dpy) > 0) continue;
    if (fd > 1023) throw plat::SystemException("select", EMFILE);
    int timeoutMs = next;
    if (timeoutMs > 0 && timeoutMs != INT_MAX) timeoutMs++;
    int64_t deadline = timeoutMs < 0 ? 0 : monotonicMs() + timeoutMs;
    for (;;) {
      fd_set rfds;
      FD_ZERO(&rfds);
      FD_SET(fd, &rfds);
      timeval tv;
      timeval* tvp = nullptr;
      if (timeoutMs >= 0) {
        tv.tv_sec = timeoutMs / 1000;
        tv.tv_usec = (timeoutMs % 1000) * 1000;
        tvp = &tv;
      }
      int n = select(fd + 1, &rfds, nullptr, nullptr, tvp);
      if (n >= 0) break;
      if (errno != EINTR) throw plat::SystemException("select", errno);
      if (timeoutMs >= 0) {
        int64_t left = deadline - monotonicMs();
        timeoutMs = left < 0 ? 0 : (int)left;
      }
    }
  }
}

} // namespace tx
