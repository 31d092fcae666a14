// The first-frame benchmark's peer: the least a program can do to show a
// window of the wizard's size. Opens the display (DISPLAY), maps one
// top-level window of 510 x 360 with the toolkit's grey background and
// fills it white on its first Expose; then waits until it is ended.

#include <X11/Xlib.h>

#include <cstdio>

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    fprintf(stderr, "bare_window: cannot open display\n");
    return 1;
  }
  int screen = DefaultScreen(dpy);
  Window w = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, 510, 360, 0,
                                 BlackPixel(dpy, screen), 0xbbbbbb);
  XSelectInput(dpy, w, ExposureMask);
  XMapWindow(dpy, w);
  GC gc = XCreateGC(dpy, w, 0, nullptr);
  XSetForeground(dpy, gc, WhitePixel(dpy, screen));
  bool filled = false;
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type == Expose && !filled) {
      XFillRectangle(dpy, w, gc, 0, 0, 510, 360);
      XFlush(dpy);
      filled = true;
    }
  }
}
