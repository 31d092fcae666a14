// Redrawing a whole dialog window: our host window painting an 800 x 600
// dialog (canvas, 30 labels, 20 label buttons, a 2 KB rich text with
// links) through its damage flush and the image put, then XSync, against
// two peers that show the same finished 800 x 600 image with XShmPutImage
// (XPutImage when the server has no MIT-SHM) and XSync:
// HostRedraw/resent puts the image as it stands, which nobody wrote since
// the last put (its pixels are still in the processor's cache), and
// HostRedraw/written first writes the finished pixels into the image, row
// by row from a copy taken once, as a program that had them ready would,
// then puts them. Runs on an Xvfb of its own (1280x1024x24;
// ZZ_BENCH_XVFB_ARGS adds arguments, "-extension MIT-SHM" for the run
// without shared memory). Before timing, the window must show the image's
// pixels after each side.

#include "zudadu/uilibs/tx/TXDialog.h"  // first: see TXWParent.h

#include "BenchXvfb.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/TimerManager.h"
#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/tx/EventDispatch.h"
#include "zudadu/uilibs/wvw/WLabel.h"
#include "zudadu/uilibs/wvw/WLabelButton.h"
#include "zudadu/uilibs/wvw/WRichText.h"

#include <benchmark/benchmark.h>

#include <X11/extensions/XShm.h>

#include <stdexcept>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string markup() {
  std::string s;
  for (int i = 0; s.size() < 2048; i++) {
    s += "<div>Paragraph " + std::to_string(i) + " explains a step of the setup and points to ";
    s += "<a href=\"https://example.invalid/help/" + std::to_string(i) + "\">the help page</a>";
    s += " with <b>more details</b> for those who want them.</div>";
  }
  return s;
}

struct Scene {
  Scene() : timers(true) {
    std::string name = bench::startXvfb();
    if (name.empty()) throw std::runtime_error("Xvfb did not start");
    // Shared-memory segments are named after the program.
    os::AppInfo::set("hostredraw", "ZizSoft", "ZizSoft", nullptr, nullptr);
    tx::openDisplay(name.c_str());
    dialog = std::make_unique<tx::TXDialog>(nullptr, "bench", false);
    wvw::WCanvas& c = dialog->content();
    for (int i = 0; i < 30; i++) {
      labels.push_back(std::make_unique<wvw::WLabel>(
          ("Label number " + std::to_string(i) + " of the dialog").c_str()));
      c.addChildAt(labels.back().get(), fb::Rect(10 + (i % 3) * 260, 10 + (i / 3) * 22,
                                                  260 + (i % 3) * 260, 30 + (i / 3) * 22));
    }
    for (int i = 0; i < 20; i++) {
      buttons.push_back(
          std::make_unique<wvw::WLabelButton>(("Button " + std::to_string(i)).c_str()));
      c.addChildAt(buttons.back().get(), fb::Rect(10 + (i % 10) * 78, 240 + (i / 10) * 32,
                                                   80 + (i % 10) * 78, 265 + (i / 10) * 32));
    }
    std::string m = markup();
    text = std::make_unique<wvw::WRichText>(nullptr, m.c_str());
    c.addChildAt(text.get(), fb::Rect(10, 310, 790, 590));
    dialog->resize(800, 600);
    dialog->show();
    Display* dpy = tx::display();
    XSync(dpy, False);
    for (int i = 0; i < 200; i++) {
      tx::processEvents();
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy, dialog->window(), &a) && a.map_state == IsViewable &&
          dialog->image())
        break;
      usleep(5000);
    }
  }
  ~Scene() {
    dialog.reset();
    text.reset();
    buttons.clear();
    labels.clear();
  }

  // Ours: the whole content damaged, flushed and put, then XSync.
  void ours() {
    dialog->content().repaint();
    dialog->flushDamage();
    XSync(tx::display(), False);
  }
  // The peers: the finished pixels written into the image first (when
  // write), then the image shown.
  void peer(bool write) {
    tx::TXImage* im = dialog->image();
    if (write) {
      XImage* x = im->ximage();
      for (int y = 0; y < 600; y++)
        memcpy(x->data + (size_t)y * x->bytes_per_line, &finished[(size_t)y * rowBytes], rowBytes);
    }
    if (im->isShared())
      XShmPutImage(tx::display(), dialog->window(), tx::defaultGC(), im->ximage(), 0, 0, 0, 0,
                   800, 600, False);
    else
      XPutImage(tx::display(), dialog->window(), tx::defaultGC(), im->ximage(), 0, 0, 0, 0, 800,
                600);
    XSync(tx::display(), False);
  }
  // Whether the window shows the image's pixels.
  bool windowShowsImage() {
    XImage* got = XGetImage(tx::display(), dialog->window(), 0, 0, 800, 600, AllPlanes, ZPixmap);
    if (!got) return false;
    XImage* im = dialog->image()->ximage();
    bool same = true;
    for (int y = 0; y < 600 && same; y += 7)
      for (int x = 0; x < 800 && same; x += 5)
        same = (XGetPixel(got, x, y) & 0xffffff) == (XGetPixel(im, x, y) & 0xffffff);
    XDestroyImage(got);
    return same;
  }

  // The finished page's image rows (800 pixels each), copied once it is
  // drawn.
  void keepFinished() {
    XImage* x = dialog->image()->ximage();
    rowBytes = (size_t)800 * (size_t)x->bits_per_pixel / 8;
    finished.resize(rowBytes * 600);
    for (int y = 0; y < 600; y++)
      memcpy(&finished[(size_t)y * rowBytes], x->data + (size_t)y * x->bytes_per_line, rowBytes);
  }

  plat::TimerManager timers;
  std::vector<char> finished;
  size_t rowBytes = 0;
  std::unique_ptr<tx::TXDialog> dialog;
  std::vector<std::unique_ptr<wvw::WLabel>> labels;
  std::vector<std::unique_ptr<wvw::WLabelButton>> buttons;
  std::unique_ptr<wvw::WRichText> text;
};

Scene& scene() {
  static Scene s;
  return s;
}

// Every side must leave the window showing the image before timing.
bool checked() {
  static bool ok = [] {
    Scene& s = scene();
    s.ours();
    bool a = s.windowShowsImage();
    s.keepFinished();
    bool b = true;
    for (bool write : {false, true}) {
      XClearArea(tx::display(), s.dialog->window(), 0, 0, 0, 0, False);
      s.peer(write);
      b = b && s.windowShowsImage();
    }
    return a && b;
  }();
  return ok;
}

void HostRedrawOurs(benchmark::State& state) {
  if (!checked()) {
    state.SkipWithError("results differ");
    return;
  }
  Scene& s = scene();
  state.SetLabel(s.dialog->image()->isShared() ? "shm" : "no shm");
  for (auto _ : state) s.ours();
}

void hostRedrawPeer(benchmark::State& state, bool write) {
  if (!checked()) {
    state.SkipWithError("results differ");
    return;
  }
  Scene& s = scene();
  state.SetLabel(s.dialog->image()->isShared() ? "XShmPutImage" : "XPutImage");
  for (auto _ : state) s.peer(write);
}

void HostRedrawResent(benchmark::State& state) { hostRedrawPeer(state, false); }
void HostRedrawWritten(benchmark::State& state) { hostRedrawPeer(state, true); }

} // namespace

// Every side waits on the X server (XSync), whose copy of the image is the
// peers' real work: compared by wall-clock time. Ours is registered once
// beside each peer.
#define HOST_REDRAW(fn, name) \
  BENCHMARK(fn)->Name(name)->Unit(benchmark::kMillisecond)->UseRealTime()
HOST_REDRAW(HostRedrawOurs, "HostRedraw/resent/ours");
HOST_REDRAW(HostRedrawResent, "HostRedraw/resent/peer");
HOST_REDRAW(HostRedrawOurs, "HostRedraw/written/ours");
HOST_REDRAW(HostRedrawWritten, "HostRedraw/written/peer");
