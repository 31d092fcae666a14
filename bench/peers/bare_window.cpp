// The first-frame benchmark's peer: the least a program can do to show a
// window. Opens the display (DISPLAY), maps one top-level window of the
// size given as arguments (width height; 510 x 420 without) with the
// toolkit's grey background and fills it white on its first Expose; then
// waits until it is ended.

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  unsigned width = argc > 2 ? (unsigned)atoi(argv[1]) : 510;
  unsigned height = argc > 2 ? (unsigned)atoi(argv[2]) : 420;
  if (width < 1 || height < 1 || width > 8192 || height > 8192) {
    fprintf(stderr, "bare_window: bad size\n");
    return 1;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    fprintf(stderr, "bare_window: cannot open display\n");
    return 1;
  }
  int screen = DefaultScreen(dpy);
  Window w = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, width, height, 0,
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
      XFillRectangle(dpy, w, gc, 0, 0, width, height);
      XFlush(dpy);
      filled = true;
    }
  }
}
