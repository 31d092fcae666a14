#pragma once
// The setup wizard in the test process, on the test program's Xvfb (the
// program qnSetup_x_tests: every tests/*XTest.cpp of this module, one
// Xvfb per run through the X test support, registered for the 24-bit,
// no-SHM and 16-bit screens).
//
// Once per process (wizardx::setUpProcess, called by the fixture):
//   - the identity of the program ("ravazidedoraror") with a path
//     component of its own, so that the user temporary directory
//     ("/tmp/.<component>-<uid>", with "installer" below it) is this
//     process's alone and goes at exit;
//   - HOME in a temporary directory, the user directories under it
//     ("$HOME/.ziz/config.d"); the real HOME is never touched;
//   - "ppmm" from the environment variable ZZ_WIZARD_PPMM when set (a
//     child run of a test that checks another density);
//   - the translation registry listening to "Locale", the setup
//     catalogue, the default package addresses and the cloud context;
//   - the main descriptor manager (its timers are the thread's), the
//     display, and the element toolkit as the program sets it up
//     (qnSetup::setUpToolkit: the widget root, the window icon, every
//     flavour factory, the automation server, idle without test
//     features).
// Per fixture object (WizardX):
//   - the GUI application loop (so that the wizard's exit timer can end
//     it: exited() tells), "Locale" at priority 30 cleared, an empty
//     installer directory, every log line captured (logged());
//   - make() / start() build the wizard (start also shows it, waits until
//     the window is viewable and painted); the wizard goes with the
//     fixture, or earlier with finish().
// Driving: find() an element by its path ("initial.install"), press() a
// button the way the automation server does, runUntil() pumps X events,
// timers and descriptors until a condition holds (the time limit only
// catches hangs), showing() waits for a page. boxes() answers the modal
// boxes a test opens (the wizard's own, and the packages' through the
// message-box hook): each box is recorded (title, message) and its
// default button pressed, from the box's own modal run.
// Screenshots: pageShot(id) saves the dialog window as
// <build>/screenshots/<variant>/<id>.png (the road tests own
// <build>/screenshots/<id>.png: the real program's pages).
//
// Include <gtest/gtest.h> first, then this header, before any other X
// header.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuDialogScene.h"

#include "libs/hosted/VendorConfig.h"
#include "libs/qnSetup/ErrorPage.h"
#include "libs/qnSetup/Page.h"
#include "libs/qnSetup/SetupDlg.h"
#include "libs/qnSetup/SetupParams.h"
#include "libs/qnSetup/Toolkit.h"
#include "libs/qnSetup/tests/Refusals.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/AppLoop.h"
#include "zudadu/base/os/ProgramCopy.h"
#include "zudadu/base/os/UriScheme.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/plat/Timer.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/base/plat/tests/LogTestUtil.h"
#include "zudadu/libs/product/Product.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuMessageBox.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuText.h"
#include "zudadu/uilibs/mui/Mui.h"
#include "zudadu/uilibs/ui/AppLoop.h"

#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace wizardx {

// The process's private HOME.
inline const std::string& home() {
  static filetest::TempDir* dir = new filetest::TempDir("qnx-home-");
  return dir->path();
}

// See the header comment; only the first call acts.
inline void setUpProcess() {
  static bool done = [] {
    unsetenv("LANGUAGE");
    setenv("LANG", "C.UTF-8", 1);
    static std::string pathComp = "qnx" + std::to_string(getpid());
    os::AppInfo::set("ravazidedoraror", "ZizSoft", pathComp.c_str(), "qnSetup_setupapp_name_r",
                     nullptr);
    static pid_t owner = getpid();
    atexit([] {
      if (getpid() != owner) return;
      std::string dir = "/tmp/." + pathComp + "-" + std::to_string(geteuid());
      std::string cmd = "chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
      (void)!system(cmd.c_str());
    });
    setenv("HOME", home().c_str(), 1);
    product::initConfigDirs();
    qnSetup::initDataDir();

    // A density of the run's own, before anything measures with it (the
    // toolkit's metrics and fonts are made once per process).
    if (const char* ppmm = getenv("ZZ_WIZARD_PPMM"))
      plat::Configuration::global()->set("ppmm", ppmm, 10);
    os::AppLoop::mainManager();
    txtest::dpy();
    loc::Localize::instance().init({});
    qnSetup::initMessageCatalogue();
    qnSetup::setDefaultUris();
    // The cloud context (made on first use in the program) made now, so
    // that the portal address its configuration gives is there to save.
    qnSetup::cloudContext();

    qnSetup::setUpToolkit();
    return true;
  }();
  (void)done;
}

// A rectangle as "(x1,y1)-(x2,y2)", for failure messages.
inline std::string rectText(const fb::Rect& r) {
  return "(" + std::to_string(r.x1) + "," + std::to_string(r.y1) + ")-(" + std::to_string(r.x2) +
         "," + std::to_string(r.y2) + ")";
}

// The plain text of a text element: its markup's text and links' texts
// ("" for none).
inline std::string plainText(mui::MuElement* element) {
  struct Plain : plat::Markup::Handler {
    void startParagraph(uint32_t, float, float) override {}
    void text(const plat::Markup::Style&, const char* t) override { out += t; }
    void link(const plat::Markup::Style&, const char*, const char* t) override { out += t; }
    std::string out;
  } plain;
  auto* text = dynamic_cast<mui::MuText*>(element);
  if (!text) return "";
  EXPECT_TRUE(plat::Markup::ParserHtml::instance().parse(text->markup(), &plain))
    << text->markup();
  return plain.out;
}

// The density this run checks: 4, or ZZ_WIZARD_PPMM in a child run.
inline int density() {
  const char* p = getenv("ZZ_WIZARD_PPMM");
  return p ? atoi(p) : 4;
}

// A screenshot name's ending: "-<lang>", with "-ppmm8" at density 8.
inline std::string shotSuffix(const char* lang) {
  return std::string("-") + lang + (density() == 4 ? "" : "-ppmm8");
}

// Runs the named test of this program in a child, its density set to 8
// before its toolkit is made; the child's output comes above.
inline void runAtDensity8(const char* test) {
  std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
  std::string filter = std::string("--gtest_filter=") + test;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("ZZ_WIZARD_PPMM", "8", 1);
    execl(self.c_str(), self.c_str(), filter.c_str(), (char*)nullptr);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
    << "the run at ppmm 8 failed (its output is above), status " << status;
}

// ---- Refusals of the sign-in's registration (tests/Refusals.h).

using refusaltest::copyRefused;
using refusaltest::registrationRefused;
using refusaltest::trustRefusal;

// The refusal of the sign-in's registration when ~/.local/share of a user
// with a long name is open to all and the program runs from below /tmp, as
// the program copy reports it.
inline os::ProgramRefused refusedShareOpenToAll() {
  const std::string home = "/home/maria-fernanda.albuquerque";
  return copyRefused(home, plat::TrustFault::writableByOthers, home + "/.local/share",
                     home + "/.local/share is writable by other users (mode 0777)");
}

// A HOME of exactly length bytes (at least 40): "/home/" and names of up
// to 30 characters, the last one the user's.
inline std::string longHome(size_t length) {
  std::string home = "/home";
  const char* names[] = {"research-and-development", "user-experience-laboratory",
                         "visiting-researchers-2026", "maria-fernanda.albuquerque"};
  for (size_t i = 0; home.size() + 31 < length; i++)
    home += std::string("/") + names[i % 4] + "-" + std::to_string(i);
  home += "/" + std::string(length - home.size() - 1, 'a');
  return home;
}

// A path of length bytes (at most 4095, the system's limit less its NUL)
// whose every name is as long as a name may be (255 bytes, the last
// shorter): no two of its names fit the advice's length limit together.
inline std::string widePath(size_t length) {
  std::string path;
  for (char c = 'a'; path.size() + 256 <= length; c = c == 'z' ? 'a' : c + 1)
    path += "/" + std::string(255, c);
  if (path.size() + 1 < length) path += "/" + std::string(length - path.size() - 1, '0');
  return path;
}

// The refusals the sign-in failure page is photographed with, each with
// a name for its screenshot: each fault kind the user meets on the way,
// at the places they meet it, for a HOME at home.
struct NamedRefusal {
  std::string name;
  std::shared_ptr<plat::Exception> error;
};
inline std::vector<NamedRefusal> refusalGallery(const std::string& home) {
  using F = plat::TrustFault;
  std::string local = home + "/.local";
  std::string share = local + "/share";
  std::string dir = share + "/ravazidedoraror";
  std::string apps = share + "/applications";
  auto copy = [&](F fault, const std::string& path, const std::string& why,
                  const std::string& related = "") {
    auto refused = std::make_shared<os::ProgramRefused>(copyRefused(home, fault, path, why));
    if (!related.empty()) refused->places.front().refusal.related.assign(related.c_str());
    return refused;
  };
  auto step = [&](F fault, const std::string& path, const std::string& why,
                  const std::string& related = "") {
    return std::make_shared<os::RegistrationRefused>(registrationRefused(fault, path, why, related));
  };
  // The program kept in the copy's place, its own path refused above
  // home: the advice names the program file.
  auto kept = std::make_shared<os::ProgramRefused>(
    copyRefused(home, F::keptProgram, dir + "/ravazidedoraror",
                dir + "/ravazidedoraror is the running program itself, which no copy replaces",
                trustRefusal(F::writableByOthers, "/home",
                             "/home is writable by other users (mode 0777)")));
  return {
    // (The applications folder below it cannot be made.)
    {"root-local", refusaltest::ownable(step(F::rootOwned, local, local + " is owned by root"))},
    // Another user's folder: moved aside by the user, never made one's own.
    {"other-owner", [&] {
       auto r = copy(F::otherOwner, share, share + " is owned by user 1001");
       r->places.front().refusal.remedy = plat::Remedy::moveAside;
       r->places.front().refusal.movable = true;
       return r;
     }()},
    {"link-loop", copy(F::linkLoop, local, local + ": too many levels of symbolic links")},
    {"root-applications", refusaltest::ownable(step(F::rootOwned, apps, apps + " is owned by root"))},
    {"home-not-writable", step(F::notWritable, home, home + " is not writable by you (mode 0555)")},
    {"not-searchable", [&] {
       auto r = copy(F::notWritable, local, share + " cannot be opened: Permission denied");
       r->places.front().refusal.noSearch = true;
       return r;
     }()},
    {"home-read-only", step(F::readOnly, home, home + " lies on a file system mounted read-only")},
    {"tool-failed", step(F::toolFailed, "/usr/bin/update-desktop-database",
                         "Registering URL scheme handler failed: update-desktop-database ended "
                         "with status 1",
                         "desktop-file-utils")},
    {"tool-missing", step(F::toolMissing, "/usr/bin/xdg-mime",
                          "Registering URL scheme handler failed: execve(/usr/bin/xdg-mime): No "
                          "such file or directory (2)",
                          "xdg-utils")},
    {"tool-unstartable", step(F::toolUnstartable, "/usr/bin/xdg-mime",
                              "Registering URL scheme handler failed: execve(/usr/bin/xdg-mime): "
                              "No such file or directory (2)",
                              "xdg-utils")},
    {"shared-group", copy(F::unboundedGroup, local,
                          local + " is writable by group domain users (mode 0775), which the "
                                  "account databases cannot show to be the user's alone",
                          "domain users")},
    {"link-missing", step(F::linkMissing, local, local + " leads to /mnt/data/.local, which is not there",
                          "/mnt/data/.local")},
    {"home-noexec", copy(F::noexec, home, home + " lies on a file system mounted noexec")},
    {"noexec-link", copy(F::noexec, local,
                         local + " leads to /mnt/scratch, which does not let programs run (noexec)",
                         "/mnt/scratch")},
    {"home-full", step(F::full, home, home + " cannot take the folder .local: No space left on "
                                             "device (its file system is full)")},
    {"full-link", copy(F::full, "/mnt/scratch/local",
                       "/mnt/scratch/local cannot take the folder share: No space left on device "
                       "(its file system is full)",
                       local)},
    {"root-link", step(F::rootOwned, "/srv/data",
                       "/srv/data cannot take the folder share: Permission denied (it belongs to "
                       "root, mode 0755)",
                       local)},
    // Root's link in root's folder to a system folder: replaced by the
    // administrator.
    {"admin-link", [&] {
       auto r = step(F::rootOwned, "/srv/data",
                     "/srv/data cannot take the folder share: Permission denied (it belongs to "
                     "root, mode 0755)",
                     local);
       r->refusal.remedy = plat::Remedy::replaceLink;
       r->refusal.byAdmin = true;
       return r;
     }()},
    // HOME itself a mount of root's folder: HOME unmounted by root.
    {"mount-home", [&] {
       auto r = step(F::rootOwned, local,
                     local + " cannot take the folder share: Permission denied (it belongs to "
                             "root, mode 0755)");
       r->refusal.mount.assign(home.c_str());
       r->refusal.remedy = plat::Remedy::unmount;
       r->refusal.byAdmin = true;
       return r;
     }()},
    // Root's folder brought into HOME by a mount on ~/.local: unmounted by
    // root, never made one's own.
    {"mount-local", [&] {
       auto r = step(F::rootOwned, share,
                     share + " cannot take the folder applications: Permission denied (it "
                             "belongs to root, mode 0755)");
       r->refusal.mount.assign(local.c_str());
       return r;
     }()},
    // Root's file reached through the user's link to a folder higher up:
    // the file named with the link, moved aside by the administrator (a
    // sticky folder the user may write, where only its owner moves it) or
    // by the user (a folder of the user's).
    {"file-link-admin", [&] {
       auto r = step(F::rootOwned, "/srv/team/config/mimeapps.list",
                     "Registering URL scheme handler failed: xdg-mime ended with status 3",
                     home + "/.config");
       r->refusal.file = true;
       return r;
     }()},
    {"file-link-own", [&] {
       auto r = step(F::rootOwned, home + "/dotfiles/config/mimeapps.list",
                     "Registering URL scheme handler failed: xdg-mime ended with status 3",
                     home + "/.config");
       r->refusal.file = true;
       r->refusal.movable = true;
       return r;
     }()},
    {"access-list", copy(F::accessList, share, share + " has an access list that lets user 1001 write")},
    {"kept-program", kept},
    {"home-open", copy(F::writableByOthers, home, home + " is writable by other users (mode 0777)")},
    {"unreadable-path", step(F::unreadablePath, home + "%41",
                             "The path of HOME " + home + "%41 holds a \"%\", which launchers do "
                             "not read in an entry")},
  };
}

// The package addresses at a port nobody listens on, so that no download
// leaves the machine whatever the download page does with them.
struct NoNetwork {
  filetest::ParamScope viewer{"_VwrUri", "https://127.0.0.1:1/viewer.deb", 100};
  filetest::ParamScope server{"_SvrUri", "https://127.0.0.1:1/server.deb", 100};
};

// The built-in portal address, put back after a test that changes it.
// (The process's set-up loads the cloud configuration, which sets it.)
struct PortalScope {
  plat::String saved = (setUpProcess(), hosted::portalUri);
  ~PortalScope() { hosted::portalUri = saved; }
};

// One turn of the program's loop: the X events Xlib holds, then one wait
// of the main descriptor manager (which runs its due timers) of at most
// 20 ms.
inline void turn() {
  tx::processEvents();
  os::AppLoop::mainManager()->wait(20);
  tx::processEvents();
}

// Turns until cond holds; false after limitMs.
inline bool runUntil(const std::function<bool()>& cond, int limitMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    turn();
  }
}

inline void runFor(int ms) { runUntil([] { return false; }, ms); }

// The pixels of a window (or of a part of it) as 8-bit RGB, read straight
// from the server: no file is written (see pageShot for one), so that a
// test may look at every focus stop of every page. The result is as large
// as the window, black outside the part. Its pixels are those of the
// window's screenshot (xtest::screenshot) at every depth, colour cells
// included.
inline xtest::Screenshot grab(Window w, const fb::Rect& part = fb::Rect(0, 0, 1 << 15, 1 << 15)) {
  xtest::Screenshot shot;
  Display* dpy = xtest::client();
  XSync(dpy, False);
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) return shot;
  fb::Rect r = part.intersect(fb::Rect(0, 0, a.width, a.height));
  shot.width = a.width;
  shot.height = a.height;
  shot.rgb.assign((size_t)a.width * a.height * 3, 0);
  if (r.isEmpty()) return shot;
  XImage* image = XGetImage(dpy, w, r.x1, r.y1, (unsigned)r.width(), (unsigned)r.height(),
                            AllPlanes, ZPixmap);
  if (!image) return shot;
  // Each channel widened from its mask to 8 bits by repeating its bits
  // (5-bit v as v << 3 | v >> 2), as xtest::screenshot's PNGs have it: a
  // grab and a screenshot of one window are the same pixels at every
  // depth (at 16 bits, scaling by 255 / 31 and truncating read the 5-bit
  // red 30 as 246 where the PNG has 247).
  auto channel = [](unsigned long pixel, unsigned long mask) {
    if (!mask) return (uint8_t)0;
    int shift = __builtin_ctzl(mask);
    int bits = __builtin_popcountl(mask);
    unsigned long v = (pixel & mask) >> shift;
    if (bits >= 8) return (uint8_t)(v >> (bits - 8));
    unsigned long out = 0;
    for (int filled = 0; filled < 8; filled += bits) out |= (v << (8 - bits)) >> filled;
    return (uint8_t)out;
  };
  // The common layouts read straight from the image's rows.
  auto pixelAt = [&](int x, int y) -> unsigned long {
    const char* row = image->data + (size_t)y * image->bytes_per_line;
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst)
      return (unsigned long)((const uint8_t*)row)[x * 4] |
             (unsigned long)((const uint8_t*)row)[x * 4 + 1] << 8 |
             (unsigned long)((const uint8_t*)row)[x * 4 + 2] << 16 |
             (unsigned long)((const uint8_t*)row)[x * 4 + 3] << 24;
    if (image->bits_per_pixel == 16 && image->byte_order == LSBFirst)
      return (unsigned long)((const uint8_t*)row)[x * 2] |
             (unsigned long)((const uint8_t*)row)[x * 2 + 1] << 8;
    return XGetPixel(image, x, y);
  };
  // A screen of colour cells (8-bit PseudoColor): each pixel's colour as
  // the window's colour map holds it, rounded to 8 bits.
  std::vector<XColor> cells;
  if (!image->red_mask && !image->green_mask && !image->blue_mask && a.colormap != None &&
      image->depth <= 12) {
    cells.resize((size_t)1 << image->depth);
    for (size_t i = 0; i < cells.size(); i++) cells[i].pixel = i;
    XQueryColors(dpy, a.colormap, cells.data(), (int)cells.size());
  }
  auto eight = [](unsigned short v) { return (uint8_t)((v * 255u + 32767u) / 65535u); };
  for (int y = 0; y < r.height(); y++)
    for (int x = 0; x < r.width(); x++) {
      unsigned long p = pixelAt(x, y);
      uint8_t* out = &shot.rgb[((size_t)(y + r.y1) * a.width + x + r.x1) * 3];
      if (!cells.empty()) {
        const XColor& c = cells[p < cells.size() ? p : 0];
        out[0] = eight(c.red);
        out[1] = eight(c.green);
        out[2] = eight(c.blue);
        continue;
      }
      out[0] = channel(p, image->red_mask);
      out[1] = channel(p, image->green_mask);
      out[2] = channel(p, image->blue_mask);
    }
  XDestroyImage(image);
  return shot;
}

// One Tab at the dialog's window, handled and painted.
inline void tab(mui::MuDialog* dialog) {
  static unsigned code = XKeysymToKeycode(xtest::client(), XK_Tab);
  xtest::fakeKey(code, true);
  xtest::fakeKey(code, false);
  muxtest::drawPending(dialog);
  turn();
}

// A modal box as the test saw it.
struct Box {
  std::string name;     // the dialog's element name ("messagebox", ...)
  std::string title;    // the window's title
  std::string message;  // the box's message markup (message boxes only)
  fb::Size size;        // the dialog's size when it was answered
  std::string shot;     // the screenshot's path
};

// The window's WM_NAME as another client reads it.
inline std::string windowTitle(Window w) {
  char* name = nullptr;
  std::string out;
  if (XFetchName(xtest::client(), w, &name) && name) out = name;
  if (name) XFree(name);
  return out;
}

// Answers every dialog of the process that gets shown while it lives and
// is not the wizard: records it, photographs it and presses its default
// key button (Return), else hides it. Runs inside the box's modal run.
class BoxAnswerer : public mui::MuObserver, public plat::Timer::Callback {
public:
  explicit BoxAnswerer(mui::MuDialog* wizard) : wizard_(wizard) {
    mui::Mui::instance().attachObserver(this, true);
  }
  ~BoxAnswerer() override {
    mui::Mui::instance().attachObserver(this, false);
    if (timer_) timer_->cancel();
  }
  BoxAnswerer(const BoxAnswerer&) = delete;
  BoxAnswerer& operator=(const BoxAnswerer&) = delete;

  void notify(mui::MuElement* element, uint32_t code) override {
    if (code != mui::evDialogLaidOut && code != mui::evDialogFocused) return;
    auto* d = static_cast<mui::MuDialog*>(mui::MuElement::findDialog(element));
    if (d == wizard_ || !(d->flags() & (mui::MuDialog::modal | mui::MuDialog::modalLoop)))
      return;
    pending_ = d;
    tries_ = 0;
    // On the timers of the run in progress: the last event comes from the
    // box's modal run, whose timers serve it.
    timer_ = std::make_unique<plat::Timer>(this);
    timer_->start(10);
  }
  bool timerExpired(plat::Timer*) override {
    mui::MuDialog* d = pending_;
    const auto& dialogs = mui::Mui::instance().dialogs();
    bool alive = false;
    for (const auto& entry : dialogs) alive = alive || entry.second == d;
    if (!alive) {
      pending_ = nullptr;
      return false;
    }
    // Until the box's window is up (a box that never shows is hidden
    // again after about 10 s, so that its run ends).
    if (!d->isShown() || !muxtest::viewable(muxtest::xid(d))) {
      if (++tries_ < 1000) return true;
      ADD_FAILURE() << "the box " << (d->name() ? d->name() : "") << " did not come up";
      pending_ = nullptr;
      d->setShown(false);
      return false;
    }
    if (inspect) inspect(d);
    Box box;
    box.name = d->name() ? d->name() : "";
    box.title = windowTitle(muxtest::xid(d));
    // The message, or the scrolled text shown in its place.
    for (const char* path : {"main.frame.info.output.text", "main.frame.info.msg",
                             "main.frame.split.info.msg"}) {
      mui::MuElement* e = d->findElement(path);
      if (e && e->isShown()) {
        box.message = static_cast<mui::MuText*>(e)->markup();
        break;
      }
    }
    box.size = d->size();
    box.shot = muxtest::dialogShot(d).path;
    boxes.push_back(box);
    pending_ = nullptr;
    mui::MuElement* ok = d->keyButton(mui::MuDialog::defaultButton);
    if (ok && answerDefault)
      ok->automationAction("click", nullptr);
    else
      d->setShown(false);
    return false;
  }

  std::vector<Box> boxes;
  bool answerDefault = true;
  // Called with each box once it is up, from its modal run, before the
  // box is recorded and answered.
  std::function<void(mui::MuDialog*)> inspect;

private:
  mui::MuDialog* wizard_;
  mui::MuDialog* pending_ = nullptr;
  int tries_ = 0;
  std::unique_ptr<plat::Timer> timer_;
};

class WizardX {
public:
  WizardX() {
    setUpProcess();
    loop_ = std::make_unique<ui::AppLoop>();
    if (plat::ConfigParameter* p = plat::Configuration::global()->find("Locale"))
      p->unsetParam(30);
    plat::setLogRouting("*:capture:110");
    clearInstaller();
  }
  ~WizardX() {
    finish();
    plat::setLogRouting(nullptr);
    if (plat::ConfigParameter* p = plat::Configuration::global()->find("Locale"))
      p->unsetParam(30);
    // The language of the environment again, the C library's included
    // (system error texts).
    loc::Localize::instance().resetForTest();
    loop_.reset();
  }
  WizardX(const WizardX&) = delete;
  WizardX& operator=(const WizardX&) = delete;

  // The wizard, built (not shown).
  qnSetup::SetupDlg& make() {
    dlg_ = std::make_unique<qnSetup::SetupDlg>();
    answerer_ = std::make_unique<BoxAnswerer>(dlg_->dialog());
    return *dlg_;
  }
  // make(), then start: the window viewable and painted.
  qnSetup::SetupDlg& start() {
    make();
    dlg_->start();
    Window w = muxtest::xid(dlg_->dialog());
    EXPECT_TRUE(runUntil([&] { return muxtest::viewable(w); })) << "the wizard's window";
    muxtest::drawPending(dlg_->dialog());
    return *dlg_;
  }
  // The wizard goes (what the boxes saw stays).
  void finish() {
    if (answerer_) boxes_ = answerer_->boxes;
    answerer_.reset();
    dlg_.reset();
  }

  qnSetup::SetupDlg* dlg() const { return dlg_.get(); }
  mui::MuDialog* dialog() const { return dlg_->dialog(); }
  Window window() const { return muxtest::xid(dlg_->dialog()); }

  // The element at path in the wizard's tree (null when none).
  mui::MuElement* find(const char* path) const { return dlg_->dialog()->findElement(path); }
  template <typename T> T* get(const char* path) const {
    mui::MuElement* e = find(path);
    EXPECT_NE(nullptr, e) << path;
    return dynamic_cast<T*>(e);
  }
  // The automation server's "click" on the element at path (a button, or a
  // check with "0"/"1"); false when there is none or it refused.
  bool press(const char* path, const char* argument = nullptr) {
    mui::MuElement* e = find(path);
    EXPECT_NE(nullptr, e) << path;
    return e && e->automationAction("click", argument);
  }
  bool runUntil(const std::function<bool()>& cond, int limitMs = 10000) {
    return wizardx::runUntil(cond, limitMs);
  }
  void runFor(int ms) { wizardx::runFor(ms); }

  // The id of the page shown now ("" before any).
  std::string pageId() const {
    qnSetup::Page* p = dlg_ ? dlg_->currentPage() : nullptr;
    return p && p->root()->name() ? p->root()->name() : "";
  }
  // Waits until the page id is shown.
  bool showing(const std::string& id, int limitMs = 10000) {
    bool ok = runUntil([&] { return pageId() == id; }, limitMs);
    EXPECT_TRUE(ok) << "page " << id << " not shown; now " << pageId();
    return ok;
  }

  // What is pending painted, then the dialog window's screenshot as
  // <id>.png (see the header comment).
  xtest::Screenshot pageShot(const std::string& id) {
    muxtest::drawPending(dlg_->dialog());
    return xtest::screenshot(window(), id);
  }

  // The boxes answered so far.
  const std::vector<Box>& boxes() const { return answerer_ ? answerer_->boxes : boxes_; }
  BoxAnswerer* answerer() const { return answerer_.get(); }

  // Whether something asked the loop to end (os::AppLoop::exit).
  bool exited() const { return loop_->getImpl()->isQuitting(); }

  // The captured lines of a log source, and whether one contains text.
  std::vector<plat::test::CapturedLine> logged(const char* src) { return log_.from(src); }
  bool hasLog(const char* src, const std::string& text, int level = -1) {
    for (auto& l : log_.from(src))
      if (l.text.find(text) != std::string::npos && (level < 0 || l.level == level)) return true;
    return false;
  }
  std::string logText(const char* src) {
    std::string out;
    for (auto& l : log_.from(src)) out += l.text + "\n";
    return out;
  }

  // The installer directory removed (with whatever a test left in it).
  static void clearInstaller() {
    plat::String dir = qnSetup::ErrorPage::installerDir();
    xtest::run(std::string("chmod -R u+w '") + dir.get() + "' 2>/dev/null; rm -rf '" +
               dir.get() + "'");
  }

private:
  plat::test::CaptureDest log_{"capture"};
  std::unique_ptr<ui::AppLoop> loop_;
  std::unique_ptr<qnSetup::SetupDlg> dlg_;
  std::unique_ptr<BoxAnswerer> answerer_;
  std::vector<Box> boxes_;
};

} // namespace wizardx
