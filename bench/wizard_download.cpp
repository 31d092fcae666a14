// The wizard's own download and save of a 256 MiB package, as a user sees
// it: the wall-clock time from the click on Install to the package file
// saved, against curl writing the same body from the same server into a
// file on the same file system, over plain HTTP and over TLS 1.2.
//
// Ours: the release program, started directly as the desktop user (uid
// 65534 when the benchmark is root; ProgramStart.h) with a temporary HOME
// holding the test-features key, so that its automation server runs, on an
// Xvfb of the benchmark's own, with the viewer's package at
// "http://127.0.0.1:<port>/file/268435456/ZIZ-Viewer.deb" of a plain HTTP
// server on loopback (testdata/http/http_server.py: the pattern body), or
// at the same target of a TLS server started with the test PKI
// (testdata/ssl/make_pki.py), whose root the wizard is given ("_CertsPem"),
// and the server's package at an address that stays silent for a minute
// (the wizard waits for it with the viewer's file kept, where a failure
// would show the error page, which removes the downloaded files). Once its
// first page shows, the benchmark clicks Install through the automation
// socket; the viewer's package is downloaded and saved (written, synced,
// closed) into the wizard's download directory under /tmp, then the wizard
// asks for the server's package: that request reaching the server ends the
// time. No package is ever installed (the benchmark ends the wizard while
// it waits for the second download, and "_NoInstall" is set besides).
//
// Meanwhile the longest loop turn is watched from outside in wall-clock
// time, two ways, each with a question of its own every 2 ms (the next
// 2 ms after the last was sent, or at once when its answer came later),
// between the click and the end:
// - through the automation socket: a second connection asks the wizard for
//   its version; the longest wait for an answer is "longest_turn_ms" (the
//   waits of an idle wizard are some 0.1 ms);
// - through the window, as a user meets it: over an X connection of its
//   own, the watcher paints a 4 x 4 corner of the wizard's window in a
//   colour of its own, sends the window an Expose of that corner, and
//   reads the corner until the wizard has painted its page back; the
//   longest such wait is "longest_expose_ms".
//
// The peers: "curl -o <file>" from the same server (over TLS: TLS 1.2 with
// the same cipher suite, the same root), writing the body into a file of a
// directory under /tmp, timed from the fork to its end: ".../curl" as it
// is, which does not sync the file (its time is that of the data handed to
// the system), and ".../curl-sync" followed by an fsync of the file and
// its close, so that both sides end with the data on the disk.
//
// Every run is a program of its own (the wizard is started afresh and
// ended after each run); the counters "peak_MiB" and "cpu_s" are the
// program's (wait4). Before timing, one run of the side checks that the
// file it saved holds the server's bytes (length and SHA-256). A benchmark
// process runs only its own side (bench/run.py interleaves the sides'
// processes). ZZ_BENCH_TRACE=1 prints, per run of ours, when the file
// appeared (the body complete in memory), when it reached its full length
// (the last write) and when the save ended, each from the click, and lets
// the wizard's standard error through.

#include "BenchXvfb.h"
#include "PatternBody.h"
#include "PeerSetup.h"
#include "ProgramStart.h"
#include "zudadu/base/os/UnixIo.h"
#include "zudadu/base/plat/Exception.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const size_t kBodyBytes = 256u << 20;
const int kRounds = 3;
const int kLimitMs = 120000;
const char kApp[] = "ravazidedoraror";
const char kFile[] = "ZIZ-Viewer.deb";
// The suite both sides use over TLS.
const char kCipher[] = "ECDHE-ECDSA-AES128-GCM-SHA256";

enum class Proto { Http, Https };

double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The uid the wizard runs as.
unsigned wizardUid() { return geteuid() == 0 ? 65534u : (unsigned)geteuid(); }

// The wizard's download directories: /tmp/.ziz-<uid>/installer/<run>/.
std::string installerDir() { return "/tmp/.ziz-" + std::to_string(wizardUid()) + "/installer"; }

// The package file the wizard saved ("" while there is none).
std::string savedFile() {
  std::error_code ec;
  for (const auto& run : fs::directory_iterator(installerDir(), ec)) {
    fs::path p = run.path() / kFile;
    if (fs::exists(p, ec)) return p;
  }
  return "";
}

void removeTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// One connection to the wizard's automation server: a command a line,
// answered by its lines and an empty line.
class Automation {
public:
  ~Automation() {
    if (fd_ >= 0) close(fd_);
  }

  // Connects to pid's socket, waiting for it up to limitMs (or until the
  // process has ended).
  bool connect(pid_t pid, int limitMs) {
    std::string path = "/tmp/.ziz-" + std::to_string(wizardUid()) + "/" + kApp + ".MuiComms." +
                       std::to_string(pid);
    auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < deadline && kill(pid, 0) == 0) {
      try {
        fd_ = os::UnixIo::connectSocket(path.c_str(), false, false);
        return true;
      } catch (plat::Exception&) {
        // Not listening yet.
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Sends line and reads its answer's lines; false when no whole answer
  // came within limitMs. An answer ends with the first empty line ("\n\n"
  // alone: no lines).
  bool cmd(const std::string& line, std::vector<std::string>* out, int limitMs = 10000) {
    std::string l = line + "\n";
    if (send(fd_, l.data(), l.size(), MSG_NOSIGNAL) != (ssize_t)l.size()) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    size_t end;
    while ((end = buf_.find("\n\n")) == std::string::npos) {
      int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                   .count();
      pollfd p = {fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) < 0) return false;
      char data[4096];
      ssize_t n = recv(fd_, data, sizeof data, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
      if (n > 0) buf_.append(data, (size_t)n);
    }
    out->clear();
    for (size_t at = 0; at < end;) {
      size_t nl = std::min(buf_.find('\n', at), end);
      out->push_back(buf_.substr(at, nl - at));
      at = nl + 1;
    }
    buf_.erase(0, end + 2);
    return true;
  }

private:
  int fd_ = -1;
  std::string buf_;
};

// The server, the display and the directories, made once for the process.
struct Setup {
  // Declared first: removed after the servers have ended.
  bench::PkiDir pki{"zzwizdlpki"};
  std::unique_ptr<bench::PeerServer> server, tlsServer;
  std::string display;  // ":<n>" once started
  std::string dir;   // removed at the end
  std::string home;  // the wizard's HOME
  std::string out;   // curl's file
  std::string expected = bench::patternDigest(kBodyBytes);

  Setup() {
    server = std::make_unique<bench::PeerServer>(
      std::vector<std::string>{"python3", ZZ_SOURCE_DIR "/testdata/http/http_server.py",
                               "--no-digest"},
      "PORT ");
    tlsServer = std::make_unique<bench::PeerServer>(
      std::vector<std::string>{"python3", ZZ_SOURCE_DIR "/testdata/http/http_server.py",
                               "--no-digest", "--ciphers", kCipher, "--cert", pki / "leaf.pem",
                               "--key", pki / "leaf.key", "--chain", pki / "int.pem"},
      "PORT ");
    // The wizard, another user, reads the root.
    chmod(pki.path().c_str(), 0755);
    chmod((pki / "root.pem").c_str(), 0644);
    char tmpl[] = "/tmp/zzwizdl-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    dir = tmpl;
    home = dir + "/home";
    std::string store = home + "/.ziz/config.d/" + std::string(kApp) + ".d";
    fs::create_directories(store);
    fs::create_directories(dir + "/out");
    fs::copy_file(ZZ_SOURCE_DIR "/testdata/testfeatures/TestFeaturesEnableKey",
                  store + "/TestFeaturesEnableKey");
    for (const std::string& d : {home + "/.ziz", home + "/.ziz/config.d", store})
      chmod(d.c_str(), 0700);
    chmod(dir.c_str(), 0755);
    if (geteuid() == 0) {
      for (const auto& e : fs::recursive_directory_iterator(home))
        (void)!chown(e.path().c_str(), 65534, 65534);
      (void)!chown(home.c_str(), 65534, 65534);
    }
    out = dir + "/out/" + kFile;
  }
  ~Setup() {
    // The wizard's own trees as the wizard's user, then the rest.
    bench::removeTreeAsUser(home);
    bench::removeTreeAsUser(installerDir());
    removeTree(dir);
  }

  // The display, started for the wizard's side only (curl's side then
  // holds no X server in its process's memory figure).
  const std::string& wizardDisplay() {
    if (display.empty()) display = bench::startXvfb();
    if (display.empty()) abort();
    return display;
  }

  std::string url(const char* target, Proto proto = Proto::Http) const {
    if (proto == Proto::Https)
      return "https://127.0.0.1:" + std::to_string(tlsServer->port()) + target;
    return "http://127.0.0.1:" + std::to_string(server->port()) + target;
  }
  std::string packageUrl(Proto proto) const {
    return url(("/file/" + std::to_string(kBodyBytes) + "/" + kFile).c_str(), proto);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

struct Run {
  double seconds = 0;
  double longestTurnMs = -1;    // ours only: through the automation socket
  double longestExposeMs = -1;  // ours only: through the window
  double peakMiB = 0;
  double cpuSeconds = 0;
  std::string result;  // "<bytes> <sha256>", "<bytes>" or "error: ..."
  bool ok = false;
};

void reap(Run& r, pid_t pid) {
  int status = 0;
  struct rusage ru;
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  r.peakMiB = (double)ru.ru_maxrss / 1024.0;
  r.cpuSeconds = (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 (double)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The result of a saved file: its digest when checking, else its length.
std::string fileResult(const std::string& path, bool digest) {
  if (path.empty()) return "error: no file saved";
  if (digest) return bench::digestOfFile(path);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "error: cannot stat " + path;
  return std::to_string((long long)st.st_size);
}

// The questions every 2 ms: when each was sent and how long its answer
// took; with trace, also when the saved file appeared and when it reached
// its full length.
struct Poller {
  struct Sample {
    Clock::time_point sent;
    double ms;
  };
  Automation conn;
  std::vector<Sample> samples;
  std::atomic<bool> stop{false};
  bool failed = false;
  bool watchFile = false;
  Clock::time_point fileSeen{}, fileFull{};
  std::thread thread;

  void start() {
    thread = std::thread([this] {
      std::vector<std::string> reply;
      std::string file;
      while (!stop) {
        auto t = Clock::now();
        if (!conn.cmd("version", &reply, kLimitMs)) {
          failed = true;
          return;
        }
        auto now = Clock::now();
        samples.push_back({t, msBetween(t, now)});
        if (watchFile) {
          if (file.empty() && !(file = savedFile()).empty()) fileSeen = now;
          struct stat st;
          if (!file.empty() && fileFull == Clock::time_point{} && stat(file.c_str(), &st) == 0 &&
              (size_t)st.st_size == kBodyBytes)
            fileFull = now;
        }
        std::this_thread::sleep_until(t + std::chrono::milliseconds(2));
      }
    });
  }
  void finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  // The longest wait for an answer to a question sent in [from, to).
  double longestMs(Clock::time_point from, Clock::time_point to) const {
    double worst = 0;
    for (const Sample& s : samples)
      if (s.sent >= from && s.sent < to) worst = std::max(worst, s.ms);
    return worst;
  }
};

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// The wizard's window as the watcher sees it over an X connection of its
// own: every 2 ms a 4 x 4 corner painted in a colour of its own and an
// Expose of it sent to the window; the wait until the wizard has painted
// its page back there is the loop turn seen through the window.
struct ExposeProber {
  Display* dpy = nullptr;
  Window win = 0;
  GC gc = nullptr;
  std::vector<Poller::Sample> samples;
  std::atomic<bool> stop{false};
  bool failed = false;
  std::thread thread;

  ~ExposeProber() {
    finish();
    if (gc) XFreeGC(dpy, gc);
    if (dpy) XCloseDisplay(dpy);
  }

  // Finds pid's mapped top-level window on display.
  bool open(const std::string& display, pid_t pid) {
    XSetErrorHandler(ignoreXErrors);
    dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return false;
    for (unsigned i = 0; i < n && !win; i++) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      XWindowAttributes a;
      if (XGetWindowProperty(dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                             &items, &after, &data) == Success &&
          data && items == 1 && format == 32 && (pid_t) * (unsigned long*)data == pid &&
          XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
        win = children[i];
      if (data) XFree(data);
    }
    if (children) XFree(children);
    if (win) gc = XCreateGC(dpy, win, 0, nullptr);
    return win != 0;
  }

  bool corner(unsigned long* pixel) {
    XImage* im = XGetImage(dpy, win, 0, 0, 1, 1, AllPlanes, ZPixmap);
    if (!im) return false;
    *pixel = XGetPixel(im, 0, 0);
    XDestroyImage(im);
    return true;
  }

  void start() {
    thread = std::thread([this] {
      while (!stop) {
        auto t = Clock::now();
        unsigned long page = 0, now = 0;
        // A window being reconfigured may refuse a read for a moment: the
        // probe is made on the next round.
        if (!corner(&page)) {
          std::this_thread::sleep_until(t + std::chrono::milliseconds(2));
          continue;
        }
        unsigned long mark = page ^ 0xffffff;
        XSetForeground(dpy, gc, mark);
        XFillRectangle(dpy, win, gc, 0, 0, 4, 4);
        XEvent e = {};
        e.xexpose.type = Expose;
        e.xexpose.window = win;
        e.xexpose.width = 4;
        e.xexpose.height = 4;
        auto sent = Clock::now();
        XSendEvent(dpy, win, False, ExposureMask, &e);
        auto deadline = sent + std::chrono::milliseconds(kLimitMs);
        do {
          if (Clock::now() > deadline) {
            failed = true;
            return;
          }
          if (!corner(&now)) now = mark;
          // Read every millisecond: often enough for turns of milliseconds,
          // seldom enough not to keep the server from the wizard.
          if (now == mark) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (now == mark);
        samples.push_back({sent, msBetween(sent, Clock::now())});
        std::this_thread::sleep_until(t + std::chrono::milliseconds(2));
      }
    });
  }
  void finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

// The element reference of a wizard page ("SetupDlg.<pager>.<page>"), from
// the dialog's element list; "" when the page is not listed.
std::string pageRef(Automation& a, const std::string& page) {
  std::vector<std::string> lines;
  if (!a.cmd("lists SetupDlg", &lines)) return "";
  for (const std::string& l : lines) {
    std::string path = l.substr(0, l.find(' '));
    if (path == page || (path.size() > page.size() &&
                         path.compare(path.size() - page.size() - 1, std::string::npos,
                                      "." + page) == 0))
      return "SetupDlg." + path;
  }
  return "";
}

// One run of the wizard: started, its first page awaited, Install clicked
// and the save's end awaited.
Run runOurs(Proto proto, bool digest) {
  Setup& s = setup();
  Run r;
  bool trace = getenv("ZZ_BENCH_TRACE") != nullptr;
  bench::removeTreeAsUser(installerDir());
  // The second package's silent address is the plain server's either way,
  // so that the end is seen the same way.
  std::vector<std::string> argv = {ZZ_PROGRAM_PATH, "-_VwrUri=" + s.packageUrl(proto),
                                   "-_SvrUri=" + s.url("/quiet/60000/ZIZ-Server.deb"), "-_NoInstall=1"};
  if (proto == Proto::Https) argv.push_back("-_CertsPem=" + s.pki / "root.pem");
  pid_t pid = bench::startProgram(
    argv,
    bench::environmentWith({"LANG=C", "HOME=" + s.home, "DISPLAY=" + s.wizardDisplay()},
                           {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}),
    trace);
  auto fail = [&](const std::string& why) {
    kill(pid, SIGTERM);
    reap(r, pid);
    r.result = "error: " + why;
    return r;
  };
  Automation a;
  if (!a.connect(pid, 20000)) return fail("no automation server");
  std::string initial;
  std::vector<std::string> state;
  auto shownDeadline = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    if (initial.empty()) initial = pageRef(a, "initial");
    if (!initial.empty() && a.cmd("state " + initial, &state) &&
        std::find(state.begin(), state.end(), "shown 1") != state.end())
      break;
    if (Clock::now() > shownDeadline) return fail("the first page never showed");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Poller poller;
  poller.watchFile = trace;
  if (!poller.conn.connect(pid, 20000)) return fail("no second automation connection");
  ExposeProber prober;
  if (!prober.open(s.wizardDisplay(), pid)) {
    poller.finish();
    return fail("the wizard's window was not found");
  }
  poller.start();
  prober.start();
  // The pollers' first answers come before the click.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<std::string> reply;
  auto t0 = Clock::now();
  if (!a.cmd("click " + initial + ".install", &reply) || reply != std::vector<std::string>{"1"}) {
    poller.finish();
    prober.finish();
    return fail("the click on Install was not taken");
  }
  Clock::time_point t1;
  bool ended = s.server->waitLine("REQUEST GET /quiet/60000/ZIZ-Server.deb", t0, kLimitMs, &t1);
  poller.finish();
  prober.finish();
  if (!ended) return fail("the save never ended");
  if (poller.failed) return fail("the wizard stopped answering");
  if (prober.failed) return fail("the wizard stopped painting its window");
  r.seconds = msBetween(t0, t1) / 1000;
  r.longestTurnMs = poller.longestMs(t0, t1);
  r.longestExposeMs = 0;
  for (const Poller::Sample& x : prober.samples)
    if (x.sent >= t0 && x.sent < t1) r.longestExposeMs = std::max(r.longestExposeMs, x.ms);
  if (trace)
    fprintf(stderr,
            "wizard: file appeared after %.0f ms, full after %.0f ms, saved after %.0f ms; "
            "longest turn %.1f ms, through the window %.1f ms\n",
            poller.fileSeen == Clock::time_point{} ? -1 : msBetween(t0, poller.fileSeen),
            poller.fileFull == Clock::time_point{} ? -1 : msBetween(t0, poller.fileFull),
            msBetween(t0, t1), r.longestTurnMs, r.longestExposeMs);
  r.result = fileResult(savedFile(), digest);
  kill(pid, SIGTERM);
  reap(r, pid);
  bench::removeTreeAsUser(installerDir());
  r.ok = r.result.rfind("error", 0) != 0;
  return r;
}

// One run of curl writing the body into its file; with sync, the file is
// then synced and closed before the time ends.
Run runCurl(Proto proto, bool sync, bool digest) {
  Setup& s = setup();
  Run r;
  unlink(s.out.c_str());
  int out;
  std::vector<std::string> argv = {"curl", "-s"};
  if (proto == Proto::Https)
    argv.insert(argv.end(), {"--tlsv1.2", "--tls-max", "1.2", "--ciphers", kCipher, "--cacert",
                             s.pki / "root.pem"});
  argv.insert(argv.end(),
              {"-o", s.out, "-w", "%{http_code} %{size_download}", s.packageUrl(proto)});
  auto t0 = Clock::now();
  pid_t pid = bench::spawnPeer(argv, &out);
  std::string w;
  char buf[256];
  ssize_t n;
  while ((n = read(out, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) w.append(buf, (size_t)n);
  close(out);
  reap(r, pid);
  if (sync) {
    int fd = open(s.out.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) w = "sync failed";
    if (fd >= 0) close(fd);
  }
  r.seconds = msBetween(t0, Clock::now()) / 1000;
  r.result = w.compare(0, 4, "200 ") == 0 ? fileResult(s.out, digest) : "error: curl: " + w;
  unlink(s.out.c_str());
  r.ok = r.result.rfind("error", 0) != 0;
  return r;
}

struct Rounds {
  bool same = false;
  std::string why;
  std::vector<Run> runs;
};

// The peers.
enum class Side { Ours, Curl, CurlSync };

Run runSide(Side side, Proto proto, bool digest) {
  switch (side) {
  case Side::Ours: return runOurs(proto, digest);
  case Side::Curl: return runCurl(proto, false, digest);
  case Side::CurlSync: return runCurl(proto, true, digest);
  }
  abort();
}

void report(benchmark::State& state, Side side, Proto proto) {
  bool ours = side == Side::Ours;
  static std::map<std::pair<Side, Proto>, Rounds> done;
  auto it = done.find({side, proto});
  if (it == done.end()) {
    Rounds x;
    Run check = runSide(side, proto, true);
    x.same = check.ok && check.result == setup().expected;
    if (!x.same) {
      fprintf(stderr, "WizardDownload, %s: result \"%s\", expected \"%s\"\n",
              ours ? "ours" : "curl", check.result.c_str(), setup().expected.c_str());
    } else {
      for (int i = 0; i < kRounds; i++) x.runs.push_back(runSide(side, proto, false));
    }
    it = done.emplace(std::make_pair(side, proto), x).first;
  }
  const Rounds& rs = it->second;
  if (!rs.same) {
    state.SkipWithError("results differ");
    return;
  }
  size_t i = 0;
  double peak = 0, cpu = 0, longest = 0, longestExpose = 0;
  for (auto _ : state) {
    const Run& r = rs.runs[i++ % rs.runs.size()];
    if (!r.ok) {
      std::string why = "run failed: " + r.result;
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(r.seconds);
    peak = std::max(peak, r.peakMiB);
    cpu += r.cpuSeconds;
    longest = std::max(longest, r.longestTurnMs);
    longestExpose = std::max(longestExpose, r.longestExposeMs);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)kBodyBytes);
  state.counters["peak_MiB"] = peak;
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  if (ours) {
    state.counters["longest_turn_ms"] = longest;
    state.counters["longest_expose_ms"] = longestExpose;
  }
}

} // namespace

// Ours is registered once beside each peer (run.py pairs each of ours with
// the peer of its case).
#define WIZARD_DOWNLOAD(name, side, proto)                                                  \
  BENCHMARK_CAPTURE(report, name, side, proto)                                            \
    ->Name("WizardDownload/" name)                                                        \
    ->Iterations(kRounds)                                                                 \
    ->UseManualTime()                                                                     \
    ->Unit(benchmark::kMillisecond)
WIZARD_DOWNLOAD("http/curl/ours", Side::Ours, Proto::Http);
WIZARD_DOWNLOAD("http/curl/peer", Side::Curl, Proto::Http);
WIZARD_DOWNLOAD("http/curl-sync/ours", Side::Ours, Proto::Http);
WIZARD_DOWNLOAD("http/curl-sync/peer", Side::CurlSync, Proto::Http);
WIZARD_DOWNLOAD("https/curl/ours", Side::Ours, Proto::Https);
WIZARD_DOWNLOAD("https/curl/peer", Side::Curl, Proto::Https);
WIZARD_DOWNLOAD("https/curl-sync/ours", Side::Ours, Proto::Https);
WIZARD_DOWNLOAD("https/curl-sync/peer", Side::CurlSync, Proto::Https);
