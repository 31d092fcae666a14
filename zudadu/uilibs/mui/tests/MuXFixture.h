#pragma once
// The fixture of the element tests on X (the program mui_x_tests: every
// tests/*XTest.cpp, one Xvfb per run, registered for the 24-bit, no-SHM
// and 16-bit screens; see zudadu/uilibs/tx/tests/XTestSupport.h).
//
// MuXFixture builds, for the life of the object:
//   - "ppmm" 4, a timer manager for the host window's timers, and the
//     process's widget toolkit root (mui::MuiWvw, made and installed once);
//   - the layout hook set to the widget flavour (MuLayoutWvw::factory);
//     every other hook is the test's to set (mui::muLineFactory = ...), and
//     all nineteen are put back as they were when the fixture goes;
//   - a root layout made by that factory function, with its own style
//     record, at (0, 0) on a canvas of the same size painting the toolkit's
//     background (as a dialog's content canvas does), hosted in a
//     tx::TXWParent window at (windowX, windowY) on the test's Xvfb
//     (override-redirect: no window manager moves it).
// Build the elements under root(), then show(); shot() lays out, paints
// the pending damage and returns the window's screenshot (saved under
// build/test/screenshots/<variant>/ for a person to look at).
//
// Include <gtest/gtest.h> first, then this header, before any other X
// header.

#include <gtest/gtest.h>

// First: the graphics headers under it use names that Xlib defines.
#include "zudadu/uilibs/tx/TXWParent.h"

#include "zudadu/base/plat/TimerManager.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/tx/tests/XTestSupport.h"
#include "zudadu/uilibs/wvw/WCanvas.h"
#include "zudadu/uilibs/wvw/WColours.h"

#include <functional>
#include <memory>
#include <string>

namespace mui {
class MuEdit;
class MuEditWvw;
class MuElement;
class MuiWvw;
} // namespace mui

namespace muxtest {

// The process's widget toolkit root, made and installed on first use.
mui::MuiWvw& toolkit();

// All nineteen factory hooks as they were when the object was made, put
// back when it goes; the test sets the ones it needs in between.
class HookScope {
public:
  HookScope();
  ~HookScope();
  HookScope(const HookScope&) = delete;
  HookScope& operator=(const HookScope&) = delete;

private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

class MuXFixture {
public:
  static constexpr int windowX = 20, windowY = 20;

  explicit MuXFixture(fb::Size size, uint32_t direction = mui::MuLayout::Vertical);
  ~MuXFixture();
  MuXFixture(const MuXFixture&) = delete;
  MuXFixture& operator=(const MuXFixture&) = delete;

  mui::MuLayout& root() { return *root_; }
  tx::TXWParent& host() { return *host_; }
  wvw::WCanvas& canvas() { return *canvas_; }
  // The toolkit's colours, the canvas's style record.
  const wvw::WColours& colours() const { return colours_; }

  // Maps the window, waits until it is viewable and gives it the keyboard
  // focus. False when it did not come up.
  bool show();
  // The root's updateLayout, then every pending damage painted and put.
  void flush();
  // flush, then the window's screenshot, named after the running test.
  xtest::Screenshot shot();

  // The top-left corner of an element of the tree in window coordinates.
  fb::Point windowPos(mui::MuElement* element);
  // Its rectangle in window coordinates, and the middle of that.
  fb::Rect windowRect(mui::MuElement* element);
  fb::Point windowMiddle(mui::MuElement* element);
  // The middle of an edit's field in window coordinates.
  fb::Point fieldMiddle(mui::MuEditWvw* edit);
  // Pointer input through XTest at window coordinates; each waits until the
  // window has handled it (the loop runs until the server's events are
  // in).
  void click(fb::Point at, unsigned button = 1);
  void doubleClick(fb::Point at);
  // A key by its xdotool name ("Down", "Return") to the focused window.
  void key(const char* name);
  // Types the text with xdotool into the focused window and waits until
  // the edit holds `expect`.
  bool typeInto(mui::MuEdit* edit, const char* keys, const char* expect);
  // Runs the event loop and the timers until cond holds (false after
  // limitMs), or for ms.
  bool runUntil(const std::function<bool()>& cond, int limitMs = 5000);
  void runFor(int ms);

private:
  filetest::ParamScope ppmm_{"ppmm", "4"};
  plat::TimerManager timers_{true};
  HookScope hooks_;
  wvw::WColours colours_;
  std::unique_ptr<wvw::WCanvas> canvas_;
  std::unique_ptr<mui::MuLayout> root_;
  std::unique_ptr<tx::TXWParent> host_;
};

// Until the events that the server made for the input sent so far are
// handled (the loop runs until none is pending).
void settle();

// Whether a shown pixel is the colour as the screen's variant can show it:
// exact at 24 bits; at 16 bits within one step of the 5/6/5 quantisation,
// whichever way the conversion rounded.
bool looksLike(xtest::Rgb shown, xtest::Rgb exact);
xtest::Rgb rgb(const plat::Colour& c);
// The colour at the middle of a named image (the test images are a flat
// picture in a rim).
xtest::Rgb insideOf(const char* image);
// Whether every pixel of the rectangle is the colour (looksLike); on
// failure, where the first other pixel is.
::testing::AssertionResult allPixels(const xtest::Screenshot& shot, const fb::Rect& r,
                                     xtest::Rgb colour);
// Whether no pixel of the rectangle is the colour.
::testing::AssertionResult noPixel(const xtest::Screenshot& shot, const fb::Rect& r,
                                   xtest::Rgb colour);

} // namespace muxtest
