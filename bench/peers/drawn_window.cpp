// The first-frame benchmark's floor: the least a program can do to show a
// drawn page from its map, without a blank frame. Arguments: width,
// height, a file of the page's pixels (width x height 32-bit values,
// 0x00RRGGBB in host order, row by row) and the page's background colour
// (hexadecimal RGB). Opens the display (DISPLAY), maps the pixels, makes
// a pixmap filled with the background and puts into it, through the
// socket, what differs from the background (bands of about 64 KiB, each
// cut to the columns that differ), then maps one top-level window with
// that pixmap as its background and waits until it is ended.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: drawn_window width height pixels-file background\n");
    return 1;
  }
  int width = atoi(argv[1]), height = atoi(argv[2]);
  uint32_t background = (uint32_t)strtoul(argv[4], nullptr, 16) & 0xffffff;
  if (width < 1 || height < 1 || width > 8192 || height > 8192) {
    fprintf(stderr, "drawn_window: bad size\n");
    return 1;
  }
  // Mapped, not read: the pages are the file's own, with nothing copied.
  size_t bytes = (size_t)width * height * 4;
  int fd = open(argv[3], O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || (size_t)st.st_size != bytes) {
    fprintf(stderr, "drawn_window: cannot read %s\n", argv[3]);
    return 1;
  }
  void* mapped = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED) {
    fprintf(stderr, "drawn_window: cannot map %s\n", argv[3]);
    return 1;
  }
  const uint32_t* pixels = static_cast<const uint32_t*>(mapped);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    fprintf(stderr, "drawn_window: cannot open display\n");
    return 1;
  }
  int screen = DefaultScreen(dpy);
  Visual* visual = DefaultVisual(dpy, screen);
  unsigned depth = (unsigned)DefaultDepth(dpy, screen);
  if (depth != 24 || visual->red_mask != 0xff0000 || visual->blue_mask != 0xff) {
    fprintf(stderr, "drawn_window: needs a 24-bit RGB screen\n");
    return 1;
  }
  XImage* image = XCreateImage(dpy, visual, depth, ZPixmap, 0,
                               const_cast<char*>(reinterpret_cast<const char*>(pixels)),
                               (unsigned)width, (unsigned)height, 32, 0);
  Window root = RootWindow(dpy, screen);
  Pixmap page = XCreatePixmap(dpy, root, (unsigned)width, (unsigned)height, depth);
  GC gc = XCreateGC(dpy, page, 0, nullptr);
  XSetForeground(dpy, gc, background);
  XFillRectangle(dpy, page, gc, 0, 0, (unsigned)width, (unsigned)height);
  int bandRows = std::max(1, 65536 / (width * 4));
  for (int y = 0; y < height; y += bandRows) {
    int rows = std::min(bandRows, height - y), x1 = width, x2 = 0;
    for (int r = y; r < y + rows; r++) {
      const uint32_t* row = pixels + (size_t)r * width;
      int a = 0, b = width;
      while (a < b && (row[a] & 0xffffff) == background) a++;
      while (b > a && (row[b - 1] & 0xffffff) == background) b--;
      if (a < b) {
        x1 = std::min(x1, a);
        x2 = std::max(x2, b);
      }
    }
    if (x1 < x2)
      XPutImage(dpy, page, gc, image, x1, y, x1, y, (unsigned)(x2 - x1), (unsigned)rows);
  }
  XSetWindowAttributes attrs;
  attrs.background_pixmap = page;
  Window w = XCreateWindow(dpy, root, 0, 0, (unsigned)width, (unsigned)height, 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWBackPixmap, &attrs);
  XMapWindow(dpy, w);
  XFlush(dpy);
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
  }
}
