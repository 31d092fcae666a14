// Start-up to the complete first page: the release program (the wizard,
// run as uid 65534 when the benchmark is root, with a temporary HOME and
// no test features, like the tests) against a bare Xlib program
// (peers/bare_window.cpp) that opens the display, maps one window of the
// same size and fills it on its first Expose; and, started directly,
// against a floor (FirstFrame/drawn, peers/drawn_window.cpp): a window
// whose background is our finished page, mapped from a file and put before
// the map the way ours puts it (the background filled, the bands that
// differ from it sent), the least a program costs that shows this page
// from its map without a blank frame.
//
// Both run on an Xvfb of the benchmark's own, started the same way, in one
// of two ways: directly (FirstFrame/direct), as a user's click starts a
// program - the forked child sets its groups, group and user itself
// (when root) and executes the program with LANG=C, HOME and DISPLAY in
// its environment; or through the tools the tests use
// (FirstFrame/wrapped): setpriv when root, then env with the same
// variables, then the program, which adds both tools' own starts to each
// side. The benchmark is the watcher. Once, before timing, each program is
// started (directly) and left until its window's pixels stop changing:
// that picture is its finished first page (the bare program is given the
// wizard's window size). Then, from just before each fork, the watcher
// waits for the new top-level window's MapNotify and reads the window's
// pixels until they equal the finished page: that moment is the first
// frame's. Each reading goes through shared memory (XShmGetImage, about
// 0.15 ms; XGetImage without MIT-SHM) with a pause of 0.2 ms between two,
// so that a page is seen within about 0.4 ms of its showing: readings
// through the socket every millisecond took 0.8 ms each and were 1.8 ms
// apart, as much as the bare window's whole start, and caught or missed its
// grey frame at random, which swung its median. A start whose window showed, on
// its way, a frame with more than 1% of its pixels neither the finished
// page's nor the page's background colour (its most common one) - the
// black of a window mapped without a background, for instance - counts as
// a stray start. The program is then ended (SIGTERM) and reaped before the
// next start.
//
// One iteration is 20 starts of each side, alternating (ours, peer, ours,
// ...); each side's benchmark reports the median of its own 20 (manual
// time, ms) and the other side's as a counter, so every process measures
// both under the same load, and the ratio of each start of ours to the
// peer's start right after it: their median, lowest and highest (counters
// "paired_ratio", "paired_ratio_min", "paired_ratio_max"), which the
// closing table shows as the case's ratio. ZZ_BENCH_TRACE=1 prints, per
// start, when the window was mapped and complete, and lets the programs'
// standard error through; ZZ_BENCH_SHOTS=<directory> saves each finished
// page there as a PPM picture.

#include "WatchedDisplay.h"
#include "ProgramStart.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/SharedMem.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int kRuns = 20;
const int kLimitMs = 20000;
// The finished page: unchanged for this long.
const int kSettleMs = 700;
// The pause between two readings of a starting program's window: with a
// reading's own 0.1-0.2 ms, the page is seen within about 0.4 ms of its
// showing, while the server, between readings, stays free for the program.
const int kPollUs = 200;

using Clock = std::chrono::steady_clock;

// How a program is started.
enum class Launch {
  Direct,   // fork, set the user in the child, execute the program
  Wrapped,  // through setpriv (when root) and env
};

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// A window's pixels, 0xRRGGBB each, row by row.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool operator==(const Picture& o) const {
    return width == o.width && height == o.height && pixels == o.pixels;
  }
};

// The finished first page of a program.
struct Page {
  Picture picture;
  uint32_t background = 0;  // its most common colour
};

// One start's result.
struct Start {
  double ms = -1;  // fork to the complete page; negative when it never came
  bool stray = false;
};

struct Watcher {
  Watcher() {
    dpy = bench::openWatchedDisplay(display);
    char tmpl[] = "/tmp/zzfirstframe-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    home = tmpl;
    chmod(home.c_str(), 0755);
    if (geteuid() == 0 && chown(home.c_str(), 65534, 65534) != 0)
      throw std::runtime_error("chown " + home);
    // The benchmark's own files, where the programs it starts (uid 65534
    // when it is root) can read but plant nothing.
    char own[] = "/tmp/zzfirstframe-own-XXXXXX";
    if (!mkdtemp(own)) throw std::runtime_error("mkdtemp");
    files = own;
    chmod(files.c_str(), 0755);
  }
  ~Watcher() {
    if (owned) XDestroyImage(owned);
    dropShm();
    if (dpy) XCloseDisplay(dpy);
    bench::removeTreeAsUser(home);
    std::error_code ec;
    std::filesystem::remove_all(files, ec);
  }

  // The command line of one start of program: the program itself, or the
  // tools that set the user and the environment before it.
  std::vector<std::string> argv(Launch how, const std::string& program,
                                const std::vector<std::string>& args) const {
    std::vector<std::string> a;
    if (how == Launch::Wrapped) {
      if (geteuid() == 0)
        a = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
      for (const char* s : {"env", "-u", "LANGUAGE", "-u", "LC_ALL", "-u", "LC_MESSAGES", "LANG=C"})
        a.push_back(s);
      a.push_back("HOME=" + home);
      a.push_back("DISPLAY=" + display);
    }
    a.push_back(program);
    a.insert(a.end(), args.begin(), args.end());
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

  // A shared-memory image of width x height for reading windows of that
  // size (null without MIT-SHM, or when it cannot be made or attached).
  XImage* shmImage(int width, int height) {
    if (shm && shm->width == width && shm->height == height) return shm;
    dropShm();
    if (shmTried || !XShmQueryExtension(dpy)) return nullptr;
    Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
    unsigned depth = (unsigned)DefaultDepth(dpy, DefaultScreen(dpy));
    XImage* im = XShmCreateImage(dpy, visual, depth, ZPixmap, nullptr, &shmInfo,
                                 (unsigned)width, (unsigned)height);
    if (!im) {
      shmTried = true;
      return nullptr;
    }
    try {
      // Gone once both sides have detached, however this process ends.
      segment = std::make_unique<plat::SharedMemSysV>(
        (uint32_t)((size_t)im->bytes_per_line * im->height),
        plat::SharedMemSysV::Removal::WhenDetached);
    } catch (plat::Exception&) {
      XDestroyImage(im);
      shmTried = true;
      return nullptr;
    }
    shmInfo.shmid = segment->getShmid();
    shmInfo.shmaddr = im->data = static_cast<char*>(segment->getAddress());
    shmInfo.readOnly = False;
    XShmAttach(dpy, &shmInfo);
    shm = im;
    // The server's refusal shows as a reading that fails (errors are
    // ignored): the root window holds the size (the screen is larger).
    if (!XShmGetImage(dpy, DefaultRootWindow(dpy), shm, 0, 0, AllPlanes)) {
      dropShm();
      shmTried = true;
      return nullptr;
    }
    return shm;
  }
  void dropShm() {
    if (!shm) return;
    XShmDetach(dpy, &shmInfo);
    XSync(dpy, False);
    shm->data = nullptr;
    XDestroyImage(shm);
    shm = nullptr;
    segment.reset();
  }

  // The window's pixels now (null when they cannot be read at that size),
  // valid until the next reading: through shared memory when the server
  // offers it (the server copies the pixels instead of sending them through
  // the socket), so that the reading stays far below the times it
  // measures.
  const XImage* read(Window w, int width, int height) {
    if (owned) {
      XDestroyImage(owned);
      owned = nullptr;
    }
    if (XImage* im = shmImage(width, height))
      return XShmGetImage(dpy, w, im, 0, 0, AllPlanes) ? im : nullptr;
    owned = XGetImage(dpy, w, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    return owned;
  }

  static bool direct(const XImage* im) {
    return im->bits_per_pixel == 32 && im->byte_order == LSBFirst;
  }
  static uint32_t pixel(const XImage* im, int x, int y) {
    if (direct(im))
      return reinterpret_cast<const uint32_t*>(im->data + y * im->bytes_per_line)[x] & 0xffffff;
    return (uint32_t)XGetPixel(const_cast<XImage*>(im), x, y) & 0xffffff;
  }

  // Whether image shows exactly picture.
  static bool shows(const XImage* im, const Picture& picture) {
    if (im->width != picture.width || im->height != picture.height) return false;
    const uint32_t* p = picture.pixels.data();
    for (int y = 0; y < im->height; y++, p += im->width) {
      if (direct(im)) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(im->data + y * im->bytes_per_line);
        uint32_t differ = 0;
        for (int x = 0; x < im->width; x++) differ |= (row[x] ^ p[x]) & 0xffffff;
        if (differ) return false;
      } else {
        for (int x = 0; x < im->width; x++)
          if (pixel(im, x, y) != p[x]) return false;
      }
    }
    return true;
  }

  // The window's pixels now, as a picture (false when they cannot be read
  // at that size).
  bool grab(Window w, int width, int height, Picture& out) {
    const XImage* im = read(w, width, height);
    if (!im) return false;
    out.width = width;
    out.height = height;
    out.pixels.resize((size_t)width * height);
    uint32_t* p = out.pixels.data();
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) *p++ = pixel(im, x, y);
    return true;
  }

  // Starts program with args; returns its pid after t0 is taken.
  pid_t spawn(Launch how, const std::string& program, const std::vector<std::string>& extra,
              Clock::time_point& t0) {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
    }
    std::vector<std::string> args = argv(how, program, extra);
    bool trace = getenv("ZZ_BENCH_TRACE") != nullptr;
    if (how == Launch::Direct)
      return bench::startProgram(
        args,
        bench::environmentWith({"LANG=C", "HOME=" + home, "DISPLAY=" + display},
                               {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}),
        trace, &t0);
    std::vector<char*> av;
    for (std::string& s : args) av.push_back(s.data());
    av.push_back(nullptr);
    t0 = Clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      if (!trace) dup2(null, 2);
      execvp(av[0], av.data());
      _exit(127);
    }
    return pid;
  }

  // The new top-level window (0 when none was mapped before deadline) and
  // its size.
  Window mappedWindow(Clock::time_point deadline, int& width, int& height) {
    XEvent e;
    while (nextEvent(&e, deadline)) {
      if (e.type != MapNotify || e.xmap.event != DefaultRootWindow(dpy)) continue;
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy, e.xmap.window, &a)) continue;
      width = a.width;
      height = a.height;
      return e.xmap.window;
    }
    return 0;
  }

  static void end(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }

  // Starts program and waits until its window's pixels stay the same for
  // kSettleMs: the finished page.
  Page finishedPage(const std::string& program, const std::vector<std::string>& extra) {
    Clock::time_point t0;
    pid_t pid = spawn(Launch::Direct, program, extra, t0);
    auto deadline = t0 + std::chrono::milliseconds(kLimitMs);
    int width = 0, height = 0;
    Window w = mappedWindow(deadline, width, height);
    Page page;
    Picture last, now;
    auto since = Clock::now();
    while (w && Clock::now() < deadline) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy, w, &a)) {
        width = a.width;
        height = a.height;
      }
      if (grab(w, width, height, now) && now == last) {
        if (msSince(since) >= kSettleMs) {
          page.picture = now;
          break;
        }
      } else {
        last = now;
        since = Clock::now();
      }
      usleep(20000);
    }
    end(pid);
    if (page.picture.pixels.empty()) throw std::runtime_error(program + " showed no page");
    std::map<uint32_t, size_t> counts;
    for (uint32_t p : page.picture.pixels) counts[p]++;
    size_t most = 0;
    for (auto& [colour, n] : counts)
      if (n > most) {
        most = n;
        page.background = colour;
      }
    return page;
  }

  // Whether more than 1% of the image's pixels are neither the page's nor
  // its background.
  static bool strayFrame(const XImage* im, const Page& page) {
    const Picture& f = page.picture;
    if (im->width != f.width || im->height != f.height) return false;
    size_t stray = 0;
    const uint32_t* p = f.pixels.data();
    for (int y = 0; y < im->height; y++)
      for (int x = 0; x < im->width; x++, p++) {
        uint32_t c = pixel(im, x, y);
        stray += c != *p && c != page.background;
      }
    return stray * 100 > f.pixels.size();
  }

  // From the fork to the moment program's window shows page.
  Start firstFrame(Launch how, const std::string& program, const std::vector<std::string>& extra,
                   const Page& page) {
    Clock::time_point t0;
    pid_t pid = spawn(how, program, extra, t0);
    auto deadline = t0 + std::chrono::milliseconds(kLimitMs);
    Start s;
    int width = 0, height = 0;
    Window w = mappedWindow(deadline, width, height);
    double mappedMs = msSince(t0);
    while (w && Clock::now() < deadline) {
      const XImage* now = read(w, page.picture.width, page.picture.height);
      if (now) {
        if (shows(now, page.picture)) {
          s.ms = msSince(t0);
          break;
        }
        s.stray = s.stray || strayFrame(now, page);
      }
      usleep(kPollUs);
    }
    if (getenv("ZZ_BENCH_TRACE"))
      fprintf(stderr, "%s: mapped after %.1f ms, complete after %.1f ms%s\n", program.c_str(),
              mappedMs, s.ms, s.stray ? " (stray frame seen)" : "");
    end(pid);
    return s;
  }

  std::string display;
  Display* dpy = nullptr;
  std::string home, files;
  std::unique_ptr<plat::SharedMemSysV> segment;
  XImage* shm = nullptr;
  XShmSegmentInfo shmInfo{};
  XImage* owned = nullptr;  // the last reading, without shared memory
  bool shmTried = false;
};

// Saves a picture as a binary PPM.
void savePicture(const Picture& p, const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
  for (uint32_t px : p.pixels) {
    unsigned char rgb[3] = {(unsigned char)(px >> 16), (unsigned char)(px >> 8),
                            (unsigned char)px};
    fwrite(rgb, 1, 3, f);
  }
  fclose(f);
}

// The programs ours is compared with.
enum class Peer {
  Bare,   // maps a window and fills it on its first Expose
  Drawn,  // maps a window whose background is a picture drawn before
};

// A peer program, its arguments and its finished page.
struct Side {
  const char* program;
  std::vector<std::string> args;
  Page page;
};

struct Setup {
  Setup() {
    ours = w.finishedPage(ZZ_PROGRAM_PATH, {});
    std::vector<std::string> size = {std::to_string(ours.picture.width),
                                     std::to_string(ours.picture.height)};
    bare = {ZZ_BARE_WINDOW_PATH, size, w.finishedPage(ZZ_BARE_WINDOW_PATH, size)};
    // The floor shows our finished page's own pixels, from a new file of
    // the benchmark's own folder.
    std::string file = w.files + "/page.pixels";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    size_t bytes = ours.picture.pixels.size() * 4;
    bool written = fd >= 0 && write(fd, ours.picture.pixels.data(), bytes) == (ssize_t)bytes;
    if (fd >= 0 && close(fd) != 0) written = false;
    if (!written) throw std::runtime_error("cannot write " + file);
    char background[16];
    snprintf(background, sizeof background, "%06x", (unsigned)ours.background);
    std::vector<std::string> drawnArgs = size;
    drawnArgs.push_back(file);
    drawnArgs.push_back(background);
    drawn = {ZZ_DRAWN_WINDOW_PATH, drawnArgs, w.finishedPage(ZZ_DRAWN_WINDOW_PATH, drawnArgs)};
    if (const char* dir = getenv("ZZ_BENCH_SHOTS")) {
      savePicture(ours.picture, std::string(dir) + "/first_page.ppm");
      savePicture(bare.page.picture, std::string(dir) + "/bare_window.ppm");
      savePicture(drawn.page.picture, std::string(dir) + "/drawn_window.ppm");
    }
  }
  const Side& side(Peer p) const { return p == Peer::Bare ? bare : drawn; }
  Watcher w;
  Page ours;
  Side bare, drawn;
};

Setup& setup() {
  static Setup s;
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void firstFrame(benchmark::State& state, Launch how, Peer peer, bool ours) {
  Setup& s = setup();
  for (auto _ : state) {
    std::vector<double> own, other, pairs;
    int strayOwn = 0, strayOther = 0;
    for (int i = 0; i < kRuns; i++) {
      Start a = s.w.firstFrame(how, ZZ_PROGRAM_PATH, {}, s.ours);
      const Side& p = s.side(peer);
      Start b = s.w.firstFrame(how, p.program, p.args, p.page);
      if (a.ms < 0 || b.ms < 0) {
        state.SkipWithError(a.ms < 0 ? "the program never showed its page"
                                     : "the peer window never showed its page");
        return;
      }
      pairs.push_back(a.ms / b.ms);
      (ours ? own : other).push_back(a.ms);
      (ours ? other : own).push_back(b.ms);
      (ours ? strayOwn : strayOther) += a.stray;
      (ours ? strayOther : strayOwn) += b.stray;
    }
    double mine = median(own), theirs = median(other);
    state.SetIterationTime(mine / 1000);
    state.counters["median_ms"] = mine;
    state.counters[ours ? "peer_median_ms" : "program_median_ms"] = theirs;
    // Each start of ours against the peer's start beside it: the two met
    // the same load, which a ratio of the two sides' medians does not
    // ensure.
    state.counters["paired_ratio"] = median(pairs);
    state.counters["paired_ratio_min"] = *std::min_element(pairs.begin(), pairs.end());
    state.counters["paired_ratio_max"] = *std::max_element(pairs.begin(), pairs.end());
    state.counters["stray_starts"] = strayOwn;
  }
  state.SetLabel(std::to_string(s.ours.picture.width) + "x" +
                 std::to_string(s.ours.picture.height));
}

void DirectOurs(benchmark::State& state) { firstFrame(state, Launch::Direct, Peer::Bare, true); }
void DirectPeer(benchmark::State& state) { firstFrame(state, Launch::Direct, Peer::Bare, false); }
void WrappedOurs(benchmark::State& state) { firstFrame(state, Launch::Wrapped, Peer::Bare, true); }
void WrappedPeer(benchmark::State& state) {
  firstFrame(state, Launch::Wrapped, Peer::Bare, false);
}
void DrawnOurs(benchmark::State& state) { firstFrame(state, Launch::Direct, Peer::Drawn, true); }
void DrawnPeer(benchmark::State& state) { firstFrame(state, Launch::Direct, Peer::Drawn, false); }

} // namespace

#define FIRST_FRAME(fn, name) \
  BENCHMARK(fn)->Name(name)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
FIRST_FRAME(DirectOurs, "FirstFrame/direct/ours");
FIRST_FRAME(DirectPeer, "FirstFrame/direct/peer");
FIRST_FRAME(WrappedOurs, "FirstFrame/wrapped/ours");
FIRST_FRAME(WrappedPeer, "FirstFrame/wrapped/peer");
FIRST_FRAME(DrawnOurs, "FirstFrame/drawn/ours");
FIRST_FRAME(DrawnPeer, "FirstFrame/drawn/peer");
