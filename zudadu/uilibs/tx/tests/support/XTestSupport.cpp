/*
 * Lets tests start, drive and photograph a private X server. The first displayName() call either
 * adopts the server named in the environment or starts an Xvfb for the variant, then publishes its
 * name; client(), run(), Openbox and the input helpers all reach the server through that call.
 * Servers and window managers are forked by spawn() and ended by stopProcess(), while shell
 * commands go through popen. Shared objects are function-local statics, so first use sets them up
 * in order: identity, server, connection.
 */
#include "zudadu/uilibs/tx/tests/XTestSupport.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/PlatSysTestSeam.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace xtest {

namespace {

// Asks with SIGTERM, polls for up to about 2 seconds (400 rounds of 5 ms), then forces the end
// with SIGKILL. Waiting also reaps the child, so no zombie stays behind. A negative waitpid
// result, such as for a child already reaped, counts as stopped, and a pid of 0 or less is ignored
// because kill() would take it as a process group.
void stopProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 400; i++) {
    int status;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || r < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Execs argv in a child that dies with its parent; stdout and stderr go to
// /dev/null. keepFd stays open in the child.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int keepFd) {
  // Taken before the fork so that the child can compare it with getppid().
  pid_t parent = getpid();
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come any more; a changed
    // parent pid reveals that case.
    if (getppid() != parent) _exit(127);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    // Drops the descriptors inherited from the test, such as its X connections, which would
    // otherwise stay open as long as this child lives. A keepFd of -1 keeps none of them.
    for (int fd = 3; fd < 1024; fd++)
      if (fd != keepFd) close(fd);
    // putenv stores the pointer itself, not a copy, hence the strdup.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached when exec failed. _exit skips the atexit handlers copied from the parent, one of
    // which removes the parent's runtime directory.
    _exit(127);
  }
  return pid;
}

} // namespace

Variant variant() {
  const char* v = getenv("ZZ_XVFB_VARIANT");
  if (!v || !*v || !strcmp(v, "24")) return Variant::depth24;
  if (!strcmp(v, "noshm")) return Variant::noShm;
  if (!strcmp(v, "16")) return Variant::depth16;
  if (!strcmp(v, "8")) return Variant::pseudo8;
  // An unknown name aborts rather than falling back to 24 bits, so a misspelt registration cannot
  // pass as a run of another variant.
  fprintf(stderr, "unknown ZZ_XVFB_VARIANT \"%s\"\n", v);
  abort();
}

const char* variantName() {
  switch (variant()) {
  case Variant::depth24: return "24";
  case Variant::noShm: return "noshm";
  case Variant::depth16: return "16";
  case Variant::pseudo8: return "8";
  }
  return "?";
}

// The server picks a free display number and writes it, ended by a newline, to the pipe given with
// -displayfd; the constructor waits up to 30 seconds for that line. If the server writes "99\n",
// name_ becomes ":99".
Xvfb::Xvfb(const std::vector<std::string>& args) : owner_(getpid()) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten",
                                   "tcp"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawn(argv, {}, fds[1]);
  // The parent must give up its write end: only then does read() return 0 when the server exits
  // early, instead of the loop waiting out the whole limit.
  close(fds[1]);
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The number may arrive in several pieces, so text is complete only once it holds the newline.
  // The remaining time is computed afresh each round, which keeps interrupted polls from extending
  // the deadline.
  while (text.find('\n') == std::string::npos) {
    int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now())
                   .count();
    if (left <= 0) break;
    pollfd p = {fds[0], POLLIN, 0};
    int n = poll(&p, 1, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buf[32];
    ssize_t got = read(fds[0], buf, sizeof buf);
    if (got <= 0) break;
    text.append(buf, (size_t)got);
  }
  close(fds[0]);
  if (text.find('\n') == std::string::npos) {
    stopProcess(pid_);
    throw std::runtime_error("Xvfb did not start");
  }
  name_ = ":" + text.substr(0, text.find('\n'));
}

Xvfb::~Xvfb() {
  // A forked copy of the process also holds this object; the pid check keeps its destructor from
  // stopping the parent's server.
  if (getpid() == owner_) stopProcess(pid_);
}

void setTestIdentity() {
  static bool done = [] {
    if (!os::AppInfo::isInitialised())
      os::AppInfo::set("xtester", "ZizSoft", "ziz", nullptr, nullptr);
    // Never destroyed: images may outlive static destruction order.
    static filetest::TempDir* runtime = new filetest::TempDir("xrun-");
    plat::setSharedMemRuntimeDirForTest(runtime->path().c_str());
    // Removal is left to atexit because the TempDir object is leaked and its destructor does not
    // run.
    atexit([] { filetest::removeTempDir(runtime->path()); });
    return true;
  }();
  (void)done;
}

const std::string& displayName() {
  static std::string name = [] {
    setTestIdentity();
    // A death test's child runs the program again and connects on its own:
    // a forked one would talk over this process's connections, and what it
    // sends or reads before it dies leaves them out of step.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With an inherited server no exit handler is registered below, so the child leaves the server
    // running for the process that started it.
    const char* inherited = getenv("ZZ_XTEST_DISPLAY");
    if (inherited && *inherited) {
      setenv("DISPLAY", inherited, 1);
      return std::string(inherited);
    }
    std::vector<std::string> args;
    switch (variant()) {
    case Variant::depth24: args = {"-screen", "0", "1280x1024x24"}; break;
    case Variant::noShm: args = {"-screen", "0", "1280x1024x24", "-extension", "MIT-SHM"}; break;
    case Variant::depth16: args = {"-screen", "0", "1280x1024x16"}; break;
    case Variant::pseudo8: args = {"-screen", "0", "1280x1024x8"}; break;
    }
    // Never destroyed: the server goes at exit (below) or with the process.
    static Xvfb* server = new Xvfb(args);
    // Exit handlers are copied by fork, so the handler compares pids and stops the server just in
    // the process that started it.
    static pid_t owner = getpid();
    atexit([] {
      if (getpid() == owner) stopProcess(server->pid());
    });
    setenv("DISPLAY", server->name().c_str(), 1);
    // Set after the server is up, so that test programs run again from here take the inherited
    // branch above.
    setenv("ZZ_XTEST_DISPLAY", server->name().c_str(), 1);
    return server->name();
  }();
  return name;
}

Client::Client() : Client(displayName()) {}

Client::Client(const std::string& name) : dpy_(XOpenDisplay(name.c_str())) {
  if (!dpy_) throw std::runtime_error("cannot connect to " + name);
}

Client::~Client() { XCloseDisplay(dpy_); }

Client& client() {
  static Client* c = new Client();  // open for the life of the process
  return *c;
}

// The condition is tested before the deadline, so it is evaluated at least once even with a limit
// of 0.
bool waitUntil(const std::function<bool()>& cond, int limitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int run(const std::string& command, std::string* output) {
  // In a pipeline this prefix reaches the first command; the later ones get DISPLAY from the
  // environment, which displayName() has set by then.
  std::string cmd = "DISPLAY='" + displayName() + "' " + command;
  fflush(nullptr);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  for (;;) {
    n = fread(buf, 1, sizeof buf, p);
    if (n > 0) {
      out.append(buf, n);
      continue;
    }
    // A signal of the process's own (another child's SIGCHLD, served by the
    // program's handler) cuts a read short: read on.
    if (ferror(p) && errno == EINTR) {
      clearerr(p);
      continue;
    }
    break;
  }
  int status = pclose(p);
  if (output) *output = out;
  // For a pipeline the shell reports the last command's status, so a failure further forward does
  // not show here.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---------------------------------------------------------------- openbox

namespace {

// Returns 0 while the property is missing or malformed. Xlib delivers format 32 items as unsigned
// longs, even where those have 64 bits, hence the cast.
Window checkWindow(Display* dpy) {
  Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  Window w = 0;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type,
                         &format, &items, &after, &data) == Success &&
      data && items == 1 && format == 32)
    w = (Window)((unsigned long*)data)[0];
  if (data) XFree(data);
  return w;
}

} // namespace

Openbox::Openbox() {
  Display* dpy = client();
  // A check window left by an earlier window manager says nothing.
  XDeleteProperty(dpy, DefaultRootWindow(dpy),
                  XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False));
  // The server must have processed the deletion before openbox starts, or it could wipe the
  // property openbox sets.
  XSync(dpy, False);
  home_ = filetest::makeTempDir("obox-");
  mkdir((home_ + "/config").c_str(), 0700);
  mkdir((home_ + "/cache").c_str(), 0700);
  pid_ = spawn({"openbox"},
               {"HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/config",
                "XDG_CACHE_HOME=" + home_ + "/cache", "DISPLAY=" + displayName()},
               -1);
  bool up = waitUntil([&] { return checkWindow(dpy) != 0; }, 20000);
  // The check window comes before openbox takes map requests (one that
  // comes too early is dropped): ready once it manages a probe window,
  // mapped again until it does.
  if (up) {
    Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    Atom wmState = XInternAtom(dpy, "WM_STATE", False);
    auto managed = [&] {
      // The server reports type None for a property that does not exist, so any other type means
      // WM_STATE has been set on the probe.
      Atom type = None;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(dpy, probe, wmState, 0, 2, False, AnyPropertyType, &type, &format,
                         &items, &after, &data);
      if (data) XFree(data);
      return type != None;
    };
    up = false;
    // At most 100 tries of 200 ms each, about 20 seconds.
    for (int attempt = 0; attempt < 100 && !up; attempt++) {
      XMapWindow(dpy, probe);
      XSync(dpy, False);
      up = waitUntil(managed, 200);
      if (!up) {
        // Mapping a window that is already mapped does nothing, so it is unmapped first to make
        // the next XMapWindow count.
        XUnmapWindow(dpy, probe);
        XSync(dpy, False);
      }
    }
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
  }
  if (!up) {
    // The destructor does not run when a constructor throws, so the process and the directory are
    // cleaned up here.
    stopProcess(pid_);
    filetest::removeTempDir(home_);
    throw std::runtime_error("openbox did not start");
  }
}

Openbox::~Openbox() {
  stopProcess(pid_);
  filetest::removeTempDir(home_);
}

// ---------------------------------------------------------------- screenshots

Screenshot screenshot(Window w, const std::string& name) {
  // Failure is told by a width and height of 0 and empty rgb, for which at() must not be called. A
  // path alone proves nothing, since it is filled in before the capture runs.
  Screenshot shot;
  XWindowAttributes attr;
  Display* dpy = client();
  XSync(dpy, False);
  if (!XGetWindowAttributes(dpy, w, &attr)) return shot;
  std::string dir = std::string(ZZ_BINARY_DIR) + "/screenshots/" + variantName();
  (void)!system(("mkdir -p '" + dir + "'").c_str());
  shot.path = dir + "/" + name + ".png";
  char id[32];
  snprintf(id, sizeof id, "0x%lx", (unsigned long)w);
  std::string out;
  // One capture serves both results: convert writes the PNG, then sends the same pixels as raw RGB
  // bytes to stdout.
  int rc = run(std::string("xwd -silent -id ") + id + " | convert xwd:- -write png:'" +
                   shot.path + "' -depth 8 rgb:-",
               &out);
  // The size check also catches a failed xwd, whose status the pipeline hides. A 100x50 window
  // must give 15000 bytes.
  if (rc != 0 || out.size() != (size_t)attr.width * attr.height * 3) return shot;
  shot.width = attr.width;
  shot.height = attr.height;
  shot.rgb.assign(out.begin(), out.end());
  return shot;
}

bool sameColour(Rgb shown, Rgb exact) {
  // Compares just the bits a 565 pixel keeps: red 131 and 128 match, as both give 16 after the
  // shift by 3, while 136 gives 17 and differs.
  if (variant() == Variant::depth16)
    return (shown.r >> 3) == (exact.r >> 3) && (shown.g >> 2) == (exact.g >> 2) &&
           (shown.b >> 3) == (exact.b >> 3);
  return shown == exact;
}

// ---------------------------------------------------------------- input

void fakeMotion(int x, int y) {
  // The position is absolute on screen 0, not relative to a window.
  Display* dpy = client();
  XTestFakeMotionEvent(dpy, 0, x, y, CurrentTime);
  XSync(dpy, False);
}

void fakeButton(unsigned button, bool press) {
  Display* dpy = client();
  XTestFakeButtonEvent(dpy, button, press ? True : False, CurrentTime);
  XSync(dpy, False);
}

void fakeKey(unsigned keycode, bool press) {
  Display* dpy = client();
  XTestFakeKeyEvent(dpy, keycode, press ? True : False, CurrentTime);
  XSync(dpy, False);
}

// Each step is synced before the next, so the server has moved the pointer before it handles the
// press.
void click(int x, int y, unsigned button) {
  fakeMotion(x, y);
  fakeButton(button, true);
  fakeButton(button, false);
}

} // namespace xtest
