// Spinners off-screen: the image element and frame names of each variant
// in the light and the dark theme, starting and stopping, and the turning
// on a fake clock.

#include "zudadu/base/plat/Colours.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuImageWvw.h"
#include "zudadu/uilibs/mui/MuSpinner.h"
#include "zudadu/uilibs/mui/MuiWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mutest::TestContainer;

// The image hook set to the widget flavour (put back afterwards) and the
// widget toolkit's colour source, which follows "_DarkMode".
struct SpinnerScene {
  SpinnerScene() { mui::muImageFactory = mui::MuImageWvw::factory; }
  ~SpinnerScene() { mui::muImageFactory = saved; }
  filetest::ParamScope ppmm{"ppmm", "4"};
  mui::MuiWvw toolkit;
  mui::MuImageFactory saved = mui::muImageFactory;
};

std::string shownName(mui::MuSpinner& s) {
  const char* n = s.image()->imageName();
  return n ? n : "<null>";
}

std::string frameNames(mui::MuSpinner& s) {
  std::string out;
  for (const plat::String& f : s.frames()) out += (out.empty() ? "" : " ") + std::string(f.get());
  return out;
}

std::string expectedNames(const char* word) {
  std::string out;
  char buf[32];
  for (int i = 0; i < 12; i++) {
    snprintf(buf, sizeof buf, "spinner%s%02d", word, i);
    out += (out.empty() ? "" : " ") + std::string(buf);
  }
  return out;
}

TEST(MuSpinner, VariantsAndTheDarkThemeChooseTheFrames) {
  SpinnerScene scene;
  struct Case {
    int variant;
    const char* dark;
    const char* word;
  } cases[] = {
      {mui::MuSpinner::black, "0", "black"}, {mui::MuSpinner::plain, "0", ""},
      {7, "0", ""},                          {-1, "0", ""},
      {mui::MuSpinner::black, "1", ""},      {mui::MuSpinner::plain, "1", "black"},
      {7, "1", "black"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("variant " + std::to_string(c.variant) + ", _DarkMode " + c.dark);
    filetest::ParamScope dark("_DarkMode", c.dark);
    ASSERT_EQ(c.dark[0] == '1', plat::isDarkTheme());
    TestContainer root(nullptr, "dlg");
    mui::MuSpinner s(&root, c.variant, fb::Size(40, 40));
    ASSERT_EQ(1, root.childCount());
    EXPECT_EQ(s.image(), root.childAt(0));
    EXPECT_STREQ("spinner", s.image()->name());
    EXPECT_EQ(expectedNames(c.word), frameNames(s));
    // The first picture is the first of the frames it cycles through.
    EXPECT_EQ(std::string("spinner") + c.word + "00", shownName(s));
    EXPECT_EQ(fb::Size(40, 40), s.frameSize());
    EXPECT_EQ(100u, s.period());
    EXPECT_FALSE(s.image()->isShown());
    EXPECT_FALSE(s.isRunning());
    EXPECT_EQ(0u, s.frame());
  }
}

TEST(MuSpinner, RunsEveryHundredMillisecondsAndRestsHiddenOnFrameZero) {
  SpinnerScene scene;
  wvwtest::FakeClock clock;
  TestContainer root(nullptr, "dlg");
  mui::MuSpinner s(&root, mui::MuSpinner::plain, fb::Size(16, 16));
  clock.advance(500);
  EXPECT_EQ(0u, s.frame()) << "created stopped";

  s.setRunning(true);
  EXPECT_TRUE(s.image()->isShown());
  EXPECT_TRUE(s.isRunning());
  clock.advance(99);
  EXPECT_EQ(0u, s.frame());
  clock.advance(1);
  EXPECT_EQ("spinner01", shownName(s));
  for (int i = 0; i < 4; i++) clock.advance(100);
  EXPECT_EQ("spinner05", shownName(s));

  s.setRunning(false);
  EXPECT_FALSE(s.image()->isShown());
  EXPECT_FALSE(s.isRunning());
  EXPECT_EQ(0u, s.frame());
  EXPECT_EQ("spinner00", shownName(s));
  clock.advance(1000);
  EXPECT_EQ("spinner00", shownName(s));

  // Again: on from frame 0; stopping twice changes nothing more.
  s.setRunning(true);
  clock.advance(100);
  EXPECT_EQ("spinner01", shownName(s));
  s.setRunning(false);
  s.setRunning(false);
  EXPECT_EQ("spinner00", shownName(s));
  EXPECT_FALSE(s.image()->isShown());
}

} // namespace
