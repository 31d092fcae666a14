// The benchmark's own Xvfb (BenchXvfb.h) opened with its root window
// watched for new top-level windows (SubstructureNotify: MapNotify of a
// program's first window), X errors ignored (a window may go before it is
// asked about). Throws std::runtime_error when Xvfb does not start or
// cannot be opened.
#pragma once

#include "BenchXvfb.h"

#include <X11/Xlib.h>

#include <stdexcept>
#include <string>

namespace bench {

inline int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// display gets ":<n>"; the connection is the caller's to close.
inline Display* openWatchedDisplay(std::string& display) {
  display = startXvfb();
  if (display.empty()) throw std::runtime_error("Xvfb did not start");
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) throw std::runtime_error("cannot open " + display);
  XSetErrorHandler(ignoreXErrors);
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  XSync(dpy, False);
  return dpy;
}

} // namespace bench
