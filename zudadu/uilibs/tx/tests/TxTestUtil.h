#pragma once
// Helpers of the X layer's own tests: the display opened on the fixture's
// server, and a pump that hands events to the windows until a condition
// holds.

#include <gtest/gtest.h>

#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/tx/EventDispatch.h"
#include "zudadu/uilibs/tx/TXWindow.h"
#include "zudadu/uilibs/tx/tests/XTestSupport.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/select.h>

namespace txtest {

// The process's display, opened on the fixture's server.
inline Display* dpy() {
  tx::openDisplay(xtest::displayName().c_str());
  return tx::display();
}

// Hands every event that arrives to its window (deliverEvent) until cond
// holds; false when it did not within limitMs.
inline bool pumpUntil(const std::function<bool()>& cond, int limitMs = 10000) {
  Display* d = dpy();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (tx::TXWindow* w = tx::TXWindow::find(ev.xany.window)) w->deliverEvent(&ev);
    }
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(d), &fds);
    timeval tv = {0, 20000};
    select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &tv);
  }
}

// The name for the next screenshot of the running test: the test's name
// and a counter.
inline std::string shotName() {
  static int n = 0;
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = t ? std::string(t->test_suite_name()) + "." + t->name() : "shot";
  return name + "-" + std::to_string(++n);
}

// Maps w, waits until it is viewable and saves its screenshot.
inline bool mapAndWait(tx::TXWindow& w) {
  Display* d = dpy();
  w.addEventMask(ExposureMask | StructureNotifyMask);
  w.map();
  XSync(d, False);
  bool ok = pumpUntil([&] {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w.window(), &a) && a.map_state == IsViewable;
  });
  if (!ok)
    xtest::run("xwininfo -root -tree >&2; xprop -root >&2");
  else
    xtest::screenshot(w.window(), shotName());
  return ok;
}

// Dispatches events through the process's dispatcher (tx::processEvents)
// until cond holds; false when it did not within limitMs.
inline bool dispatchUntil(const std::function<bool()>& cond, int limitMs = 10000) {
  Display* d = dpy();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    tx::processEvents();
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(d), &fds);
    timeval tv = {0, 10000};
    select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &tv);
  }
}

} // namespace txtest

// Runs body in a fresh process (the test program run again for this test
// alone), so that the process-wide display is not open yet there; the
// child exits 0 when body returns true.
#define IN_FRESH_PROCESS(body)                                                 \
  do {                                                                         \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                            \
    EXPECT_EXIT({ exit((body) ? 0 : 1); }, ::testing::ExitedWithCode(0), ""); \
  } while (0)

