// Start-up to the first frame: the release program (the wizard, run as
// uid 65534 when the benchmark is root, with a temporary HOME and no test
// features, like the tests) against a bare Xlib program
// (peers/bare_window.cpp) that opens the display, maps one window of the
// wizard's size (510 x 360) and fills it on its first Expose.
//
// Both run on an Xvfb of the benchmark's own, started the same way
// (setpriv when root, env with HOME and DISPLAY, then the program). The
// benchmark is the watcher: from just before the fork it waits for the
// new top-level window's MapNotify, then reads the window's pixels
// (XGetImage every 2 ms) until one of them is not the toolkit's window
// background (0xbbbbbb, which both windows start with); the time is the
// first frame's. The program is then ended (SIGTERM) and reaped before the
// next start.
//
// One iteration is 20 starts of each side, alternating (ours, bare, ours,
// ...); each side's benchmark reports the median of its own 20 (manual
// time, ms) and the other side's as a counter, so every process measures
// both under the same load. ZZ_BENCH_TRACE=1 prints, per start, when the
// window was mapped and painted, and lets the programs' standard error
// through.

#include "BenchXvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int kRuns = 20;
const unsigned long kBackground = 0xbbbbbb;
const int kLimitMs = 20000;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

struct Watcher {
  Watcher() {
    display = bench::startXvfb();
    if (display.empty()) throw std::runtime_error("Xvfb did not start");
    dpy = XOpenDisplay(display.c_str());
    if (!dpy) throw std::runtime_error("cannot open " + display);
    XSetErrorHandler(ignoreErrors);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
    char tmpl[] = "/tmp/zzfirstframe-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    home = tmpl;
    chmod(home.c_str(), 0755);
    if (geteuid() == 0 && chown(home.c_str(), 65534, 65534) != 0)
      throw std::runtime_error("chown " + home);
  }
  ~Watcher() {
    if (dpy) XCloseDisplay(dpy);
    std::string cmd = "rm -rf '" + home + "'";
    (void)!system(cmd.c_str());
  }

  // The command line of one start of program.
  std::vector<std::string> argv(const std::string& program) const {
    std::vector<std::string> a;
    if (geteuid() == 0)
      a = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const char* s : {"env", "-u", "LANGUAGE", "-u", "LC_ALL", "-u", "LC_MESSAGES", "LANG=C"})
      a.push_back(s);
    a.push_back("HOME=" + home);
    a.push_back("DISPLAY=" + display);
    a.push_back(program);
    return a;
  }

  // The next X event, waiting at most until deadline; false on time-out.
  bool nextEvent(XEvent* e, Clock::time_point deadline) {
    while (!XPending(dpy)) {
      int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            Clock::now())
                   .count();
      if (left <= 0) return false;
      struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
      poll(&p, 1, left);
    }
    XNextEvent(dpy, e);
    return true;
  }

  // Whether a pixel of the window is not the background (false when the
  // window cannot be read).
  bool painted(Window w, int width, int height) {
    XImage* im = XGetImage(dpy, w, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (!im) return false;
    bool found = false;
    for (int y = 0; y < height && !found; y++)
      for (int x = 0; x < width && !found; x++)
        found = (XGetPixel(im, x, y) & 0xffffff) != kBackground;
    XDestroyImage(im);
    return found;
  }

  // Milliseconds from the fork to the first painted frame of program's
  // window; negative when it never came.
  double firstFrame(const std::string& program) {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
    }
    std::vector<std::string> args = argv(program);
    std::vector<char*> av;
    for (std::string& s : args) av.push_back(s.data());
    av.push_back(nullptr);
    auto t0 = Clock::now();
    if (getenv("ZZ_BENCH_TRACE")) {
      timespec t;
      clock_gettime(CLOCK_MONOTONIC, &t);
      fprintf(stderr, "T0 %.2f\n", t.tv_sec * 1e3 + t.tv_nsec / 1e6);
    }
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      if (!getenv("ZZ_BENCH_TRACE")) dup2(null, 2);
      execvp(av[0], av.data());
      _exit(127);
    }
    auto deadline = t0 + std::chrono::milliseconds(kLimitMs);
    double ms = -1;
    Window w = 0;
    XEvent e;
    while (!w && nextEvent(&e, deadline)) {
      if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(dpy)) w = e.xmap.window;
    }
    if (w && getenv("ZZ_BENCH_TRACE"))
      fprintf(stderr, "%s: mapped after %.1f ms\n", program.c_str(), msSince(t0));
    if (w) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy, w, &a)) {
        while (Clock::now() < deadline) {
          if (painted(w, a.width, a.height)) {
            ms = msSince(t0);
            if (getenv("ZZ_BENCH_TRACE"))
              fprintf(stderr, "%s: %dx%d painted after %.1f ms\n", program.c_str(), a.width,
                      a.height, ms);
            break;
          }
          usleep(2000);
        }
      }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return ms;
  }

  std::string display;
  Display* dpy = nullptr;
  std::string home;
};

Watcher& watcher() {
  static Watcher w;
  return w;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void firstFrame(benchmark::State& state, bool ours) {
  Watcher& w = watcher();
  for (auto _ : state) {
    std::vector<double> own, other;
    for (int i = 0; i < kRuns; i++) {
      double a = w.firstFrame(ZZ_PROGRAM_PATH);
      double b = w.firstFrame(ZZ_BARE_WINDOW_PATH);
      if (a < 0 || b < 0) {
        state.SkipWithError(a < 0 ? "the program showed no frame" : "the bare window showed none");
        return;
      }
      (ours ? own : other).push_back(a);
      (ours ? other : own).push_back(b);
    }
    double mine = median(own), theirs = median(other);
    state.SetIterationTime(mine / 1000);
    state.counters["median_ms"] = mine;
    state.counters[ours ? "bare_median_ms" : "program_median_ms"] = theirs;
    state.counters["ratio"] = ours ? mine / theirs : theirs / mine;
  }
}

void FirstFrameOurs(benchmark::State& state) { firstFrame(state, true); }
void FirstFramePeer(benchmark::State& state) { firstFrame(state, false); }

} // namespace

BENCHMARK(FirstFrameOurs)
  ->Name("FirstFrame/ours")
  ->Iterations(1)
  ->UseManualTime()
  ->Unit(benchmark::kMillisecond);
BENCHMARK(FirstFramePeer)
  ->Name("FirstFrame/peer")
  ->Iterations(1)
  ->UseManualTime()
  ->Unit(benchmark::kMillisecond);
