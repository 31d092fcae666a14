// Checks on X: three radio buttons of one group under the mouse (the box
// of one, then the caption of another), what the root's observers hear,
// and the marks on screen; a check box's caption without its "&".

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/uilibs/mui/MuCheckWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <string>

namespace {

using mui::MuCheck;
using mui::MuCheckWvw;
using muxtest::allPixels;

// The radio buttons "&One", "&Two" and "T&hree" (the second and third
// made with the first as their mate), the first checked, and an observer
// on the root.
struct RadioScene {
  RadioScene() : f(fb::Size(200, 100)) {
    mui::muCheckFactory = MuCheckWvw::factory;
    a = static_cast<MuCheckWvw*>(MuCheck::create(&f.root(), "a", "&One", MuCheck::Radio, nullptr, 0));
    b = static_cast<MuCheckWvw*>(MuCheck::create(&f.root(), "b", "&Two", MuCheck::Radio, a, 0));
    c = static_cast<MuCheckWvw*>(MuCheck::create(&f.root(), "c", "T&hree", MuCheck::Radio, a, 0));
    // At their preferred width, the boxes right after the captions.
    for (MuCheckWvw* r : {a, b, c}) f.root().setChildLayout(r, mui::MuLayout::Start, 1);
    a->setChecked(true);
    f.root().attachObserver(&observer, true);
  }
  // The middle of a radio's box, in window coordinates.
  fb::Point boxMiddle(MuCheckWvw* r) {
    fb::Rect box = r->widget().childRect(&r->widget().checkBox());
    fb::Point p = f.windowPos(r);
    return fb::Point(p.x + (box.x1 + box.x2) / 2, p.y + (box.y1 + box.y2) / 2);
  }
  fb::Point captionMiddle(MuCheckWvw* r) {
    fb::Rect caption = r->widget().childRect(&r->widget().label());
    fb::Point p = f.windowPos(r);
    return fb::Point(p.x + (caption.x1 + caption.x2) / 2, p.y + (caption.y1 + caption.y2) / 2);
  }
  // Whether the radio's dot is drawn: the 2 x 2 pixels at the middle of
  // its box in the text colour, else the box's inside colour.
  ::testing::AssertionResult dot(const xtest::Screenshot& shot, MuCheckWvw* r, bool on) {
    fb::Point m = boxMiddle(r);
    const wvw::WColours& c = f.colours();
    return allPixels(shot, fb::Rect(m.x - 1, m.y - 1, m.x + 1, m.y + 1),
                     muxtest::rgb(on ? c.text : c.contentBg));
  }
  std::string states() {
    std::string s;
    for (MuCheck* r : {static_cast<MuCheck*>(a), static_cast<MuCheck*>(b), static_cast<MuCheck*>(c)})
      s += r->isChecked() ? "1" : "0";
    return s;
  }

  muxtest::MuXFixture f;
  MuCheckWvw *a, *b, *c;
  std::string log;
  mutest::LogObserver observer{"o", &log};
};

TEST(MuCheckX, ClickingARadioChecksItAlone) {
  RadioScene s;
  ASSERT_TRUE(s.f.show());
  xtest::Screenshot shot = s.f.shot();
  EXPECT_TRUE(s.dot(shot, s.a, true));
  EXPECT_TRUE(s.dot(shot, s.c, false));

  // A click on the third one's box: checked alone, one event from it.
  s.f.click(s.boxMiddle(s.c));
  ASSERT_TRUE(s.f.runUntil([&] { return !s.log.empty(); }));
  EXPECT_EQ("o:0:c", s.log);
  EXPECT_EQ("001", s.states());
  shot = s.f.shot();
  EXPECT_TRUE(s.dot(shot, s.a, false));
  EXPECT_TRUE(s.dot(shot, s.b, false));
  EXPECT_TRUE(s.dot(shot, s.c, true));

  // A click on the first one's caption does the same for it.
  s.log.clear();
  s.f.click(s.captionMiddle(s.a));
  ASSERT_TRUE(s.f.runUntil([&] { return !s.log.empty(); }));
  EXPECT_EQ("o:0:a", s.log);
  EXPECT_EQ("100", s.states());
  EXPECT_TRUE(s.a->hasFocus()) << "the caption gives the box the focus";

  // Clicking the checked one again keeps it checked.
  s.log.clear();
  s.f.click(s.boxMiddle(s.a));
  ASSERT_TRUE(s.f.runUntil([&] { return !s.log.empty(); }));
  EXPECT_EQ("100", s.states());
  EXPECT_TRUE(s.dot(s.f.shot(), s.a, true));
}

TEST(MuCheckX, CaptionWithoutTheMarker) {
  // The same caption made with and without the marker looks the same.
  muxtest::MuXFixture f(fb::Size(200, 60));
  mui::muCheckFactory = MuCheckWvw::factory;
  auto* marked = static_cast<MuCheckWvw*>(
      MuCheck::create(&f.root(), "marked", "&Save", MuCheck::Normal, nullptr, 0));
  auto* plain = static_cast<MuCheckWvw*>(
      MuCheck::create(&f.root(), "plain", "Save", MuCheck::Normal, nullptr, 0));
  f.root().setChildLayout(marked, mui::MuLayout::Start, 1);
  f.root().setChildLayout(plain, mui::MuLayout::Start, 1);
  ASSERT_TRUE(f.show());
  xtest::Screenshot shot = f.shot();
  ASSERT_EQ(marked->size(), plain->size());
  fb::Rect caption = marked->widget().childRect(&marked->widget().label());
  ASSERT_EQ(caption, plain->widget().childRect(&plain->widget().label()));
  // The caption's text (one of the two has the focus, whose frame lies
  // round the text).
  fb::Rect text = marked->widget().label().textBounds().translate(caption.tl());
  ASSERT_EQ(text, plain->widget().label().textBounds().translate(caption.tl()));
  fb::Point p = f.windowPos(marked).translate(text.tl());
  fb::Point q = f.windowPos(plain).translate(text.tl());
  int inked = 0;
  for (int y = 0; y < text.height(); y++)
    for (int x = 0; x < text.width(); x++) {
      ASSERT_EQ(shot.at(p.x + x, p.y + y), shot.at(q.x + x, q.y + y)) << x << "," << y;
      inked += muxtest::looksLike(shot.at(p.x + x, p.y + y), muxtest::rgb(f.colours().text));
    }
  EXPECT_GT(inked, 20) << "a caption is drawn";
}

} // namespace
