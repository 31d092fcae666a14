// Frame animations off-screen: the image element they make, the frame
// each tick shows, frames frozen while the image is hidden or disabled,
// the timer's period and its end (no frames, the animation deleted).
// Ticks are driven directly and through a timer manager on a fake clock.

#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/mui/MuAnimation.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuImageWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using mutest::TestContainer;

// An animation over n frames "f0", "f1", ... whose timer the test starts.
class TestAnimation : public mui::MuAnimation {
public:
  // Appends "f0" to "f(n-1)" after the base has made the image with the name "first"; with n = 0
  // the frame list stays empty.
  TestAnimation(mui::MuContainer* parent, int n, uint32_t period = 100)
      : MuAnimation(parent, "anim", period, "first", fb::Size(16, 16)) {
    for (int i = 0; i < n; i++) appendFrame(("f" + std::to_string(i)).c_str());
  }
  using MuAnimation::startTimer;
  using MuAnimation::stopTimer;
};

// The image hook set to the widget flavour, put back afterwards.
struct ImageHook {
  // The member initialiser of saved runs before this body, so it holds the previous factory by the
  // time the hook is replaced.
  ImageHook() { mui::muImageFactory = mui::MuImageWvw::factory; }
  ~ImageHook() { mui::muImageFactory = saved; }
  filetest::ParamScope ppmm{"ppmm", "4"};
  mui::MuImageFactory saved = mui::muImageFactory;
};

// Maps a null name to visible text, since a std::string must not be built from a null pointer.
std::string shownName(mui::MuAnimation& a) {
  const char* n = a.image()->imageName();
  return n ? n : "<null>";
}

TEST(MuAnimation, MakesItsImageInTheParent) {
  ImageHook hook;
  TestContainer root(nullptr, "dlg");
  TestAnimation a(&root, 3, 250);
  ASSERT_EQ(1, root.childCount());
  EXPECT_EQ(a.image(), root.childAt(0));
  EXPECT_STREQ("anim", a.image()->name());
  EXPECT_EQ("first", shownName(a));
  EXPECT_EQ(fb::Size(16, 16), a.frameSize());
  EXPECT_EQ(0u, a.frame());
  EXPECT_EQ(250u, a.period());
  EXPECT_EQ(3u, a.frames().size());
  EXPECT_FALSE(a.isRunning());

  a.showFrame(2);
  EXPECT_EQ(2u, a.frame());
  EXPECT_EQ("f2", shownName(a));
  // Index 3 is one past the last of three frames. The death test runs the call in a child process,
  // so this one carries on.
  EXPECT_DEATH(a.showFrame(3), "Assertion 'index < frames_.size\\(\\)' failed");
}

TEST(MuAnimation, EachTickShowsTheNextFrameAndWrapsAround) {
  ImageHook hook;
  TestContainer root(nullptr, "dlg");
  TestAnimation a(&root, 12);
  // 25 ticks over 12 frames pass the end twice: tick 12 shows frame 0, tick 24 shows it again and
  // tick 25 shows frame 1.
  for (int tick = 1; tick <= 25; tick++) {
    EXPECT_TRUE(a.timerExpired(nullptr)) << tick;
    EXPECT_EQ(uint32_t(tick % 12), a.frame()) << tick;
    EXPECT_EQ("f" + std::to_string(tick % 12), shownName(a)) << tick;
  }
  // With one frame it stays there.
  TestContainer other(nullptr, "dlg");
  TestAnimation one(&other, 1);
  EXPECT_TRUE(one.timerExpired(nullptr));
  EXPECT_EQ(0u, one.frame());
  EXPECT_EQ("f0", shownName(one));
}

TEST(MuAnimation, AHiddenDisabledOrLockedImageFreezesTheFrame) {
  ImageHook hook;
  struct Case {
    const char* what;
    void (*freeze)(mui::MuElement*, bool);
  } cases[] = {
      {"hidden", [](mui::MuElement* e, bool on) { e->setShown(!on); }},
      {"disabled", [](mui::MuElement* e, bool on) { e->setEnabled(!on); }},
      {"locked", [](mui::MuElement* e, bool on) { e->setLocked(on); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestContainer root(nullptr, "dlg");
    TestAnimation a(&root, 4);
    // One tick first, so that the frozen frame is 1 and can't be confused with the initial frame
    // 0.
    a.timerExpired(nullptr);
    c.freeze(a.image(), true);
    // The return value stays true while frozen; false would end the timer, and the animation could
    // not resume by itself.
    for (int i = 0; i < 5; i++) EXPECT_TRUE(a.timerExpired(nullptr)) << "the timer keeps going";
    EXPECT_EQ(1u, a.frame());
    EXPECT_EQ("f1", shownName(a));
    c.freeze(a.image(), false);
    EXPECT_TRUE(a.timerExpired(nullptr));
    // The five ticks spent frozen are dropped, not caught up: the next frame after 1 is 2.
    EXPECT_EQ(2u, a.frame());
  }
}

TEST(MuAnimation, TheTimerTicksWithThePeriodAndStopsWithoutFrames) {
  ImageHook hook;
  // Declared before the animations, so the clock is destroyed after them and outlasts their
  // timers.
  wvwtest::FakeClock clock;
  TestContainer root(nullptr, "dlg");
  TestAnimation a(&root, 12);
  a.startTimer();
  // The default period is 100, so nothing may happen at 99 and the first tick is due one step
  // later.
  clock.advance(99);
  EXPECT_EQ(0u, a.frame());
  clock.advance(1);
  EXPECT_EQ(1u, a.frame());
  EXPECT_TRUE(a.isRunning()) << "re-armed";
  // Eleven more periods make twelve ticks in all, and 12 % 12 brings the frame back to 0.
  for (int i = 0; i < 11; i++) clock.advance(100);
  EXPECT_EQ(0u, a.frame()) << "twelve ticks: round once";
  a.image()->setShown(false);
  // Three periods pass while the image is hidden: the timer keeps running, but the frame doesn't
  // move.
  clock.advance(300);
  EXPECT_EQ(0u, a.frame());
  EXPECT_TRUE(a.isRunning());
  a.image()->setShown(true);
  // The timer kept its rhythm while hidden, so one further period is enough for the next frame.
  clock.advance(100);
  EXPECT_EQ(1u, a.frame());
  a.stopTimer();
  clock.advance(500);
  EXPECT_EQ(1u, a.frame());

  TestContainer other(nullptr, "dlg");
  // The timer does start without frames; it is the first tick, after 100, that finds none and ends
  // it. The image keeps its initial name.
  TestAnimation empty(&other, 0);
  empty.startTimer();
  clock.advance(100);
  EXPECT_FALSE(empty.isRunning()) << "no frames: the first tick stops the timer";
  EXPECT_EQ("first", shownName(empty));
}

TEST(MuAnimation, DeletingARunningAnimationEndsItsTimer) {
  ImageHook hook;
  wvwtest::FakeClock clock;
  TestContainer root(nullptr, "dlg");
  // Held by pointer so that the animation can be deleted while its parent and the clock are still
  // alive.
  auto a = std::make_unique<TestAnimation>(&root, 3);
  a->startTimer();
  // Fetched before the reset, as the animation can't be asked for it afterwards; the parent keeps
  // the element alive.
  mui::MuImage* image = a->image();
  a.reset();
  // Ten periods would have moved the image on to a frame name if the timer were still registered,
  // so "first" below shows that no tick ran.
  clock.advance(1000);  // nothing of the animation runs any more
  EXPECT_EQ(1, root.childCount()) << "the image stays with its parent";
  EXPECT_STREQ("first", image->imageName());
}

} // namespace
