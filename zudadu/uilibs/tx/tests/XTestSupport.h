#pragma once
// What every X test of the toolkit builds on (the library zz_xtestsupport;
// link it with TEST_LIBS zz_xtestsupport and register the test program's
// variants with zz_x_test_variants, both defined in
// zudadu/uilibs/tx/CMakeLists.txt).
//
// The X server. Each test process gets one Xvfb, started on first use of
// xtest::displayName() (or anything below that needs it) with
// "-displayfd" and "-nolisten tcp"; DISPLAY is set by this fixture only
// and the server dies with the process (a parent-death signal, and a kill
// at exit). The screen comes from the variant, read from the environment
// variable ZZ_XVFB_VARIANT, which ctest sets per registration:
//   (unset) or "24"   1280x1024x24, TrueColor 888
//   "noshm"           24-bit with "-extension MIT-SHM"
//   "16"              1280x1024x16, TrueColor 565
//   "8"               1280x1024x8, PseudoColor (where colour maps matter)
// A child process of a test (a death test, in "threadsafe" style once the
// server runs: the test program run again) finds the server in
// ZZ_XTEST_DISPLAY and uses it instead of starting another. Further servers (two screens, say) are
// made with xtest::Xvfb directly.
//
// Clients. xtest::client() is a second connection of the test itself (the
// "other client"), kept open for the whole process; Client makes more.
//
// Window manager. xtest::Openbox runs openbox on the fixture's server with
// HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME in a private temporary
// directory; the constructor returns once "_NET_SUPPORTING_WM_CHECK" names
// its check window, the destructor stops it. Without it no window manager
// runs.
//
// Screenshots. xtest::screenshot(window, name) runs
// "xwd -silent -id W | convert xwd:- png:-", saves the PNG under
// <build>/screenshots/<variant>/<name>.png (look at it) and returns the
// pixels as 8-bit RGB. xtest::sameColour compares a pixel with an exact
// colour the way the variant can show it (at 16 bpp on 5/6/5 bits).
//
// Input. XTest through the client connection (fakeMotion, fakeButton,
// fakeKey, click), or any command line through xtest::run (xdotool,
// wmctrl, xclip), which sees the fixture's DISPLAY.
//
// Include <gtest/gtest.h> before this header and any X header: Xlib
// defines None, Bool and Status as macros, which gtest's own names clash with.
//
// Waiting. waitUntil polls a condition until it holds or a limit that only
// catches hangs passes; never sleep for a fixed time.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace xtest {

enum class Variant { depth24, noShm, depth16, pseudo8 };

// The variant of this run and its name ("24", "noshm", "16", "8").
Variant variant();
const char* variantName();

// A running Xvfb. Args are the screen and extension arguments (the
// display number, "-displayfd" and "-nolisten tcp" are added). Throws
// std::runtime_error when it does not come up.
class Xvfb {
public:
  explicit Xvfb(const std::vector<std::string>& args);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":<n>"
  const std::string& name() const { return name_; }
  pid_t pid() const { return pid_; }

private:
  std::string name_;
  pid_t pid_ = -1;
  pid_t owner_ = -1;
};

// The fixture's server (started on first call) as ":<n>"; DISPLAY is set
// to it. The first call also sets the test identity (below).
const std::string& displayName();

// The program's identity for tests (application "xtester", company
// "ZizSoft", unless one is set already) and a private runtime directory
// for the shared-memory segments' markers, removed at exit.
void setTestIdentity();

// A connection of its own to the fixture's server (or to name).
class Client {
public:
  Client();
  explicit Client(const std::string& name);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  Display* dpy() const { return dpy_; }
  operator Display*() const { return dpy_; }
  Window root() const { return DefaultRootWindow(dpy_); }

private:
  Display* dpy_;
};

// The test's second client, open for the life of the process.
Client& client();

// openbox on the fixture's server, for the life of the object.
class Openbox {
public:
  Openbox();
  ~Openbox();
  Openbox(const Openbox&) = delete;
  Openbox& operator=(const Openbox&) = delete;

private:
  std::string home_;
  pid_t pid_ = -1;
};

// Polls cond every few milliseconds; false when it did not hold within
// limitMs.
bool waitUntil(const std::function<bool()>& cond, int limitMs = 10000);

// Runs a shell command with the fixture's DISPLAY; its exit status (-1 when
// it did not exit normally). output, when given, receives its stdout.
int run(const std::string& command, std::string* output = nullptr);

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
  std::string path;          // the PNG
  Rgb at(int x, int y) const {
    size_t i = ((size_t)y * width + x) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Screenshot of window w of the fixture's server, saved as name.
Screenshot screenshot(Window w, const std::string& name);

// Whether a shown pixel is the exact colour as the variant can show it.
bool sameColour(Rgb shown, Rgb exact);

// XTest input through client(); each call is synced.
void fakeMotion(int x, int y);
void fakeButton(unsigned button, bool press);
void fakeKey(unsigned keycode, bool press);
void click(int x, int y, unsigned button = 1);

} // namespace xtest
