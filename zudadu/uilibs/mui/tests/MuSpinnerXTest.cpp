// Spinners on X: the frames turning on the real loop, with the plain and
// black pictures swapped in the dark theme; hidden when stopped; turning
// inside a modal run while one started before the run waits for its end.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/base/zududi/NamedImagePixelBuffer.h"
#include "zudadu/uilibs/mui/MuDialogTx.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuImageWvw.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/mui/MuSpinner.h"
#include "zudadu/uilibs/tx/tests/HostTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <functional>
#include <memory>
#include <string>

namespace {

using mui::MuLayout;
using mui::MuSpinner;
using muxtest::allPixels;
using muxtest::noPixel;

// The picture's colour at (x, y), read from the decoded test image.
xtest::Rgb imageColour(const std::string& name, int x, int y) {
  zududi::NamedImageRef img = zududi::getNamedImage(name.c_str());
  EXPECT_TRUE(img) << name;
  return img ? muxtest::rgb(wvwtest::colourAt(*img, x, y)) : xtest::Rgb{};
}

std::string frameName(const char* word, uint32_t frame) {
  char buf[32];
  snprintf(buf, sizeof buf, "spinner%s%02u", word, frame);
  return buf;
}

TEST(MuSpinnerX, TurnsOnTheLoopAndHidesWhenStopped) {
  struct Case {
    int variant;
    const char* dark;
    const char* word;  // of the pictures on screen
  } cases[] = {
      {MuSpinner::plain, "0", ""},
      {MuSpinner::black, "0", "black"},
      {MuSpinner::black, "1", ""},
      {MuSpinner::plain, "1", "black"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("variant ") + std::to_string(c.variant) + ", _DarkMode " + c.dark);
    filetest::ParamScope dark("_DarkMode", c.dark);
    muxtest::MuXFixture fx(fb::Size(60, 40));
    mui::muImageFactory = mui::MuImageWvw::factory;
    MuSpinner spinner(&fx.root(), c.variant, fb::Size(16, 16));
    fx.root().setChildLayout(spinner.image(), MuLayout::Fixed, 40);
    ASSERT_TRUE(fx.show());
    // The 16 x 16 frame sits centred at (22, 12): a 2-pixel rim around
    // an inside whose colour tells the frame.
    const fb::Rect inside(24, 14, 36, 26), rimRow(22, 12, 38, 14);
    const xtest::Rgb rim = imageColour(frameName(c.word, 0), 0, 0);
    xtest::Screenshot shot = fx.shot();
    EXPECT_TRUE(noPixel(shot, rimRow, rim)) << "stopped: hidden";

    spinner.setRunning(true);
    ASSERT_TRUE(fx.runUntil([&] { return spinner.frame() == 3; }));
    shot = fx.shot();
    EXPECT_TRUE(allPixels(shot, rimRow, rim));
    EXPECT_TRUE(allPixels(shot, inside, imageColour(frameName(c.word, 3), 8, 8)));
    ASSERT_TRUE(fx.runUntil([&] { return spinner.frame() == 4; }));
    shot = fx.shot();
    EXPECT_TRUE(allPixels(shot, inside, imageColour(frameName(c.word, 4), 8, 8)));

    spinner.setRunning(false);
    shot = fx.shot();
    EXPECT_TRUE(noPixel(shot, rimRow, rim)) << "stopped: hidden";
    EXPECT_EQ(0u, spinner.frame());
    EXPECT_STREQ(frameName(c.word, 0).c_str(), spinner.image()->imageName());
  }
}

// How many pixels of the shot are the colour.
int pixelsOf(const xtest::Screenshot& shot, xtest::Rgb colour) {
  int n = 0;
  for (int y = 0; y < shot.height; y++)
    for (int x = 0; x < shot.width; x++) n += muxtest::looksLike(shot.at(x, y), colour);
  return n;
}

struct TimerFn : plat::Timer::Callback {
  explicit TimerFn(std::function<bool()> f) : fn(std::move(f)), timer(this) {}
  bool timerExpired(plat::Timer*) override { return fn(); }
  std::function<bool()> fn;
  plat::Timer timer;
};

// A modal dialog that runs a function as it is about to be shown: timers
// started there belong to its modal run.
struct ModalProbe : mui::MuDialogTx {
  explicit ModalProbe(std::function<void()> f)
      : MuDialogTx("probe", "Spinner", fb::Size(120, 60), mui::MuDialog::modalLoop, nullptr, 0),
        onShow(std::move(f)) {}
  void beforeShow() override {
    MuDialogTx::beforeShow();
    if (onShow) onShow();
  }
  std::function<void()> onShow;
};

TEST(MuSpinnerX, TurnsDuringAModalRunStartedInIt) {
  muxtest::MuXFixture fx(fb::Size(60, 40));
  mui::muImageFactory = mui::MuImageWvw::factory;
  mui::muDialogFactory = mui::MuDialogTx::factory;
  // One of the main window, started before the run.
  MuSpinner outer(&fx.root(), MuSpinner::plain, fb::Size(16, 16));
  fx.root().setChildLayout(outer.image(), MuLayout::Fixed, 40);
  ASSERT_TRUE(fx.show());
  outer.setRunning(true);
  ASSERT_TRUE(fx.runUntil([&] { return outer.frame() == 1; }));

  std::unique_ptr<MuSpinner> inner;
  std::unique_ptr<TimerFn> watch, guard;
  uint32_t outerDuringRun = 99;
  int shownInRun = 0;
  bool timedOut = false;
  ModalProbe* probe = nullptr;
  ModalProbe dlg([&] {
    inner->setRunning(true);
    // Ends the run once the dialog's spinner has turned four frames.
    watch = std::make_unique<TimerFn>([&] {
      if (inner->frame() < 4) return true;
      outerDuringRun = outer.frame();
      // On screen too: the dialog shows frame 4 of the black pictures.
      probe->updateLayout();
      XSync(txtest::dpy(), False);
      probe->flushDamage();
      XSync(txtest::dpy(), False);
      xtest::Screenshot shot = xtest::screenshot(probe->tx::TXWindow::window(), txtest::shotName());
      shownInRun = pixelsOf(shot, imageColour("spinnerblack04", 8, 8));
      probe->setShown(false);
      return false;
    });
    watch->timer.start(10);
    guard = std::make_unique<TimerFn>([&] {
      timedOut = true;
      probe->setShown(false);
      return false;
    });
    guard->timer.start(10000);
  });
  probe = &dlg;
  MuLayout* box = MuLayout::create(&dlg, "box", MuLayout::Vertical);
  inner = std::make_unique<MuSpinner>(box, MuSpinner::black, fb::Size(16, 16));
  dlg.setShown(true);  // returns when the run ends

  EXPECT_FALSE(timedOut) << "the dialog's spinner did not turn in the run";
  EXPECT_EQ(4u, inner->frame());
  EXPECT_EQ(1u, outerDuringRun) << "the main window's spinner waits for the end of the run";
  EXPECT_EQ(12 * 12, shownInRun) << "the inside of frame 4";
  // The run's timers end with it; the main window's spinner turns on.
  EXPECT_FALSE(inner->isRunning());
  EXPECT_TRUE(fx.runUntil([&] { return outer.frame() == 3; }));
  inner.reset();
}

} // namespace
