// The progress bar on X, 300 pixels wide across the window: the colours
// of every column for values at and around the pixel boundaries, the
// absence of any repaint for values that do not move the boundary, its
// natural height, and keys and clicks passing it by; and the same bar as
// the content of a dialog window.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/libs/muimisc/tests/DialogScene.h"

#include "zudadu/libs/muimisc/ProgressBarWvw.h"
#include "zudadu/uilibs/mui/Mui.h"
#include "zudadu/uilibs/mui/MuiCommsConn.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <string>

namespace {

using muimisc::ProgressBar;
using muimisc::ProgressBarWvw;

const xtest::Rgb blue{40, 140, 244}, grey{208, 208, 208};

// A bar under the fixture's root, made through its hook, with an observer
// on the root.
struct BarScene {
  BarScene() : f(fb::Size(300, 24)) {
    muimisc::progressBarFactory = ProgressBarWvw::factory;
    bar = ProgressBar::create(&f.root(), "bar");
    f.root().attachObserver(&observer, true);
  }
  ~BarScene() {
    f.root().attachObserver(&observer, false);
    muimisc::progressBarFactory = nullptr;
  }
  fb::Rect rect() { return f.windowRect(bar); }

  muxtest::MuXFixture f;
  ProgressBar* bar;
  std::string log;
  mutest::LogObserver observer{"o", &log};
};

TEST(ProgressBarX, ColumnsFollowTheValue) {
  BarScene s;
  ASSERT_TRUE(s.f.show());
  const fb::Rect r = s.rect();
  ASSERT_EQ(300, r.width());
  ASSERT_EQ(4, r.height());  // "ppmm" 4: one millimetre
  struct Case {
    uint16_t value;
    int blueColumns;
  };
  const Case cases[] = {{0, 0}, {65535, 300}, {0, 0}, {219, 1}, {32768, 150}, {65534, 299}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    s.bar->setValue(c.value);
    xtest::Screenshot shot = s.f.shot();
    int split = r.x1 + c.blueColumns;
    EXPECT_TRUE(muxtest::allPixels(shot, fb::Rect(r.x1, r.y1, split, r.y2), blue));
    EXPECT_TRUE(muxtest::allPixels(shot, fb::Rect(split, r.y1, r.x2, r.y2), grey));
    // Nothing of the bar below it.
    EXPECT_TRUE(muxtest::noPixel(shot, fb::Rect(r.x1, r.y2, r.x2, r.y2 + 4), blue));
    EXPECT_TRUE(muxtest::noPixel(shot, fb::Rect(r.x1, r.y2, r.x2, r.y2 + 4), grey));
  }
}

TEST(ProgressBarX, ValuesInsideOnePixelDoNotRepaint) {
  BarScene s;
  ASSERT_TRUE(s.f.show());
  s.bar->setValue(0);
  s.f.flush();
  ASSERT_TRUE(s.f.host().pendingDamage().isEmpty());
  for (int v = 1; v <= 218; v++) {
    s.bar->setValue((uint16_t)v);
    ASSERT_TRUE(s.f.host().pendingDamage().isEmpty()) << v;
  }
  s.bar->setValue(219);
  EXPECT_FALSE(s.f.host().pendingDamage().isEmpty());
  EXPECT_TRUE(s.f.runUntil([&] { return s.f.host().pendingDamage().isEmpty(); }));
  xtest::Screenshot shot = s.f.shot();
  const fb::Rect r = s.rect();
  EXPECT_TRUE(muxtest::looksLike(shot.at(r.x1, r.y1), blue)) << shot.path;
  EXPECT_TRUE(muxtest::looksLike(shot.at(r.x1 + 1, r.y1), grey)) << shot.path;
}

TEST(ProgressBarX, KeysAndClicksPassItBy) {
  BarScene s;
  s.bar->setValue(32768);
  ASSERT_TRUE(s.f.show());
  const fb::Rect r = s.rect();
  s.f.click(fb::Point(r.x1 + 10, r.y1 + 1));
  s.f.click(fb::Point(r.x1 + 200, r.y1 + 2), 3);
  s.f.key("Tab");
  s.f.key("Return");
  s.f.key("space");
  s.f.key("Right");
  EXPECT_FALSE(s.bar->hasFocus());
  EXPECT_EQ(32768, s.bar->value());
  EXPECT_STREQ("50%", s.bar->itemsDump().get());
  EXPECT_EQ("", s.log);
  xtest::Screenshot shot = s.f.shot();
  EXPECT_TRUE(muxtest::allPixels(shot, fb::Rect(r.x1, r.y1, r.x1 + 150, r.y2), blue));
  EXPECT_TRUE(muxtest::allPixels(shot, fb::Rect(r.x1 + 150, r.y1, r.x2, r.y2), grey));
}

TEST(ProgressBarX, InADialogWindow) {
  muimiscxtest::DialogHooks hooks;
  muimisc::progressBarFactory = ProgressBarWvw::factory;
  // The dialog's margin (8 at "ppmm" 4) around a bar 300 x 4.
  auto dialog = muimiscxtest::makeDialog("download", fb::Size(316, 20));
  ProgressBar* bar = ProgressBar::create(dialog.get(), "bar");
  bar->setValue(32768);
  ASSERT_TRUE(muimiscxtest::showFocused(*dialog));
  const fb::Rect r = muimiscxtest::windowRect(*dialog, bar);
  ASSERT_EQ(fb::Size(300, 4), bar->size());
  hosttest::runUntil([&] { return dialog->pendingDamage().isEmpty(); });
  XSync(txtest::dpy(), False);
  xtest::Screenshot shot = xtest::screenshot(muimiscxtest::xid(*dialog), txtest::shotName());
  EXPECT_TRUE(muxtest::allPixels(shot, fb::Rect(r.x1, r.y1, r.x1 + 150, r.y2), blue));
  EXPECT_TRUE(muxtest::allPixels(shot, fb::Rect(r.x1 + 150, r.y1, r.x2, r.y2), grey));
  EXPECT_STREQ("50%", bar->itemsDump().get());
  // Through the automation server: the text gets its line end; the bar
  // takes no action.
  std::string ref = std::to_string(dialog->number()) + ".bar";
  auto ask = [](const std::string& line) {
    return std::string(mui::MuiCommsConn::execute(&mui::Mui::instance(), line.c_str()).c_str());
  };
  EXPECT_EQ("50%\n\n", ask("listitems " + ref));
  for (const char* action : {"click ", "dblclick ", "rightclick ", "select "})
    EXPECT_EQ("0\n\n", ask(action + ref + " 1")) << action;
  dialog.reset();
  muimisc::progressBarFactory = nullptr;
}

} // namespace
