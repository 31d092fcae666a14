// A progress bar in an auto-hiding window docked at the bottom of a dialog
// window: the bar's columns on the screen while the window is shown, the
// few pixels left when it is hidden, and the bar's missing hook stopping
// the program.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/libs/muimisc/tests/DialogScene.h"

#include "zudadu/libs/muimisc/ProgressBarWvw.h"
#include "zudadu/uilibs/mui/MuAutoHiderTx.h"

#include <memory>

namespace {

using muimisc::ProgressBar;
using Edge = ui::AutoHider::Edge;

const xtest::Rgb blue{40, 140, 244}, grey{208, 208, 208}, black{0, 0, 0};

// Dialog "main" (400 x 200) and the auto-hider "progress" (316 x 20, the
// bottom edge, 4 pixels left visible): the dialog's margin (8) around a
// bar 300 x 4.
struct Scene {
  Scene() {
    mui::muAutoHiderFactory = mui::MuAutoHiderTx::factory;
    main = muimiscxtest::makeDialog("main", fb::Size(400, 200));
    dock = mui::MuAutoHider::create("progress", fb::Size(316, 20), Edge::bottom, 4, nullptr);
  }
  ~Scene() {
    dock.reset();  // before the window it lives in
    main.reset();
    muimisc::progressBarFactory = nullptr;
  }
  bool waitAtY(int y) { return muxtest::dockAtY(*dock, y); }
  xtest::Screenshot shot() { return muxtest::dockedShot(*dock, *main, muimiscxtest::xid(*main)); }

  muimiscxtest::DialogHooks hooks;
  std::unique_ptr<mui::MuDialogTx> main;
  std::unique_ptr<mui::MuAutoHider> dock;
};

TEST(MuAutoHiderBarX, ProgressInADockedWindow) {
  Scene s;
  muimisc::progressBarFactory = muimisc::ProgressBarWvw::factory;
  ProgressBar* bar = ProgressBar::create(s.dock->dialog(), "bar");
  bar->setValue(16384);  // a quarter
  ASSERT_TRUE(muimiscxtest::showFocused(*s.main));
  s.dock->setParentWindow(s.main->window());
  ASSERT_TRUE(s.waitAtY(180));
  ASSERT_EQ(fb::Size(300, 4), bar->size());
  EXPECT_EQ(fb::Point(8, 8), bar->position());

  // In the dialog window: the dock at (42, 180), its bar 8 pixels in.
  const fb::Rect r(50, 188, 350, 192);
  xtest::Screenshot shot = s.shot();
  EXPECT_TRUE(muxtest::allPixels(shot, fb::Rect(r.x1, r.y1, r.x1 + 75, r.y2), blue));
  EXPECT_TRUE(muxtest::allPixels(shot, fb::Rect(r.x1 + 75, r.y1, r.x2, r.y2), grey));
  EXPECT_TRUE(muxtest::allPixels(shot, fb::Rect(42, 180, 358, 181), black));

  // Hidden: 4 pixels of the window stay, the bar is out of sight.
  s.dock->setVisible(false, 0);
  ASSERT_TRUE(s.waitAtY(196));
  shot = s.shot();
  EXPECT_TRUE(muxtest::allPixels(shot, fb::Rect(42, 196, 358, 197), black));
  EXPECT_TRUE(muxtest::noPixel(shot, fb::Rect(0, 0, 400, 200), blue));

  // The value keeps moving while hidden, and shows when it comes back.
  bar->setValue(49152);
  s.dock->setVisible(true, 0);
  ASSERT_TRUE(s.waitAtY(180));
  shot = s.shot();
  EXPECT_TRUE(muxtest::allPixels(shot, fb::Rect(r.x1, r.y1, r.x1 + 225, r.y2), blue));
  EXPECT_TRUE(muxtest::allPixels(shot, fb::Rect(r.x1 + 225, r.y1, r.x2, r.y2), grey));
}

TEST(MuAutoHiderBarXDeathTest, MissingBarHookStops) {
  Scene s;
  muimisc::progressBarFactory = nullptr;
  EXPECT_DEATH(ProgressBar::create(s.dock->dialog(), "bar"),
               "Assertion 'progressBarFactory' failed");
  EXPECT_EQ(0, s.dock->dialog()->childCount());
}

} // namespace
