// Buttons on X, driven with xdotool: the face of a Normal button at rest,
// pressed, focused and disabled; what a press, a drag out and a release
// send; Space and Return; the face shown on hover only; link colours; a
// Custom button drawn from a named face image in every state; and button
// bars laid out in a row.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/base/fb/Compose.h"
#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/zududi/NamedImagePixelBuffer.h"
#include "zudadu/uilibs/mui/MuButtonBar.h"
#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuSpacer.h"
#include "zudadu/uilibs/mui/Mui.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <string>

namespace {

using mui::MuButton;
using mui::MuButtonWvw;
using mui::MuLayout;
using muxtest::allPixels;
using muxtest::looksLike;
using muxtest::noPixel;

const xtest::Rgb light{238, 238, 238}, shadow{184, 184, 184}, pressedBottom{216, 216, 216},
    outline{165, 165, 165}, black{0, 0, 0}, link{56, 56, 200}, linkHot{200, 0, 0};

// A row of buttons at the top of the window, each at its preferred size,
// observed from the root.
struct ButtonScene {
  explicit ButtonScene(fb::Size size = fb::Size(360, 80)) : f(size, MuLayout::Horizontal) {
    mui::muButtonFactory = MuButtonWvw::factory;
    f.root().attachObserver(&observer, true);
  }
  ~ButtonScene() { f.root().attachObserver(&observer, false); }

  MuButtonWvw* add(const char* name, const char* label, uint32_t type, uint32_t flags = 0) {
    auto* b = static_cast<MuButtonWvw*>(MuButton::create(&f.root(), name, label, type, flags));
    f.root().setChildLayout(b, MuLayout::Natural | MuLayout::Start, 0);
    return b;
  }
  // xdotool with window coordinates turned into screen ones.
  void pointer(const std::string& what, fb::Point at) {
    std::string cmd = "xdotool mousemove " + std::to_string(muxtest::MuXFixture::windowX + at.x) +
                      " " + std::to_string(muxtest::MuXFixture::windowY + at.y) + " " + what;
    EXPECT_EQ(0, xtest::run(cmd)) << cmd;
  }
  bool stateBecomes(MuButtonWvw* b, uint8_t state) {
    return f.runUntil([&] { return b->pointerState() == state; });
  }

  muxtest::MuXFixture f;
  std::string log;
  mutest::LogObserver observer{"o", &log};
};

fb::Point middle(const fb::Rect& r) { return fb::Point((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2); }

// The face's column at x = 3 (left of any text): gradient ends and both
// outlines, top and bottom.
void expectFace(const xtest::Screenshot& s, const fb::Rect& r, xtest::Rgb top, xtest::Rgb bottom,
                xtest::Rgb outer, xtest::Rgb inner) {
  const int x = r.x1 + 3, mid = (r.x1 + r.x2) / 2;
  EXPECT_TRUE(looksLike(s.at(x, r.y1 + 2), top)) << s.path;
  EXPECT_TRUE(looksLike(s.at(x, r.y2 - 3), bottom)) << s.path;
  EXPECT_TRUE(allPixels(s, fb::Rect(mid - 5, r.y1, mid + 5, r.y1 + 1), outer));
  EXPECT_TRUE(allPixels(s, fb::Rect(mid - 5, r.y2 - 1, mid + 5, r.y2), outer));
  EXPECT_TRUE(allPixels(s, fb::Rect(mid - 5, r.y1 + 1, mid + 5, r.y1 + 2), inner));
  EXPECT_TRUE(allPixels(s, fb::Rect(r.x1, r.y1 + 5, r.x1 + 1, r.y2 - 5), outer));
}

TEST(MuButtonX, NormalFacePressFocusAndDisabled) {
  ButtonScene s;
  MuButtonWvw* save = s.add("save", "&Save", MuButton::Normal);
  MuButtonWvw* quiet = s.add("quiet", "Quiet", MuButton::Normal, MuButtonWvw::noFocus);
  ASSERT_TRUE(s.f.show());
  xtest::Screenshot shot = s.f.shot();
  const fb::Rect r = s.f.windowRect(save), q = s.f.windowRect(quiet);
  EXPECT_LE(68, r.width());
  EXPECT_LE(24, r.height());
  EXPECT_STREQ("Save", save->labelWidget().text());
  // The window's focus went to the first button that takes it: a black
  // rounded outline round its face.
  ASSERT_TRUE(save->hasFocus());
  expectFace(shot, r, light, shadow, black, light);
  expectFace(shot, q, light, shadow, outline, light);
  // Rounded: the corner pixel is the background.
  EXPECT_TRUE(looksLike(shot.at(r.x1, r.y1), muxtest::rgb(s.f.colours().background)));
  EXPECT_TRUE(looksLike(shot.at(q.x1, q.y1), muxtest::rgb(s.f.colours().background)));

  // Pressed (a button that keeps the focus away shows the bevel swapped).
  s.pointer("mousedown 1", middle(q));
  ASSERT_TRUE(s.stateBecomes(quiet, MuButtonWvw::over | MuButtonWvw::pressed));
  expectFace(s.f.shot(), q, shadow, pressedBottom, light, outline);
  // Dragged out: the plain face again; released outside: nothing sent.
  s.pointer("", fb::Point(q.x2 + 40, q.y2 + 30));
  ASSERT_TRUE(s.stateBecomes(quiet, MuButtonWvw::pressed));
  expectFace(s.f.shot(), q, light, shadow, outline, light);
  s.pointer("mouseup 1", fb::Point(q.x2 + 40, q.y2 + 30));
  ASSERT_TRUE(s.stateBecomes(quiet, 0));
  EXPECT_EQ("", s.log);

  // Pressed and released inside: one activation.
  s.pointer("mousedown 1", middle(q));
  ASSERT_TRUE(s.stateBecomes(quiet, MuButtonWvw::over | MuButtonWvw::pressed));
  s.pointer("mouseup 1", middle(q));
  EXPECT_TRUE(s.f.runUntil([&] { return !s.log.empty(); }));
  EXPECT_EQ("o:1:quiet", s.log);

  // The click on it left the focus where it was: Space and Return press
  // the focused one.
  ASSERT_TRUE(save->hasFocus());
  s.log.clear();
  s.f.key("space");
  s.f.key("Return");
  s.f.key("a");
  EXPECT_TRUE(s.f.runUntil([&] { return s.log.size() >= 17; }));
  EXPECT_EQ("o:1:save o:1:save", s.log);

  // Disabled: a flat face, and the pointer does nothing.
  s.log.clear();
  quiet->setEnabled(false);
  expectFace(s.f.shot(), q, light, light, outline, light);
  s.f.click(middle(q));
  s.f.runFor(50);
  EXPECT_EQ("", s.log);
  EXPECT_EQ(0, quiet->pointerState());
}

TEST(MuButtonX, FaceOnHoverAndLinkColours) {
  ButtonScene s;
  // Neither takes the focus, which would draw its outline.
  MuButtonWvw* hover = s.add("hover", "Hover", MuButton::Normal,
                             MuButtonWvw::faceOnHover | MuButtonWvw::noFocus);
  MuButtonWvw* more = s.add("more", "More details", MuButton::Hyperlink, MuButtonWvw::noFocus);
  ASSERT_TRUE(s.f.show());
  const fb::Rect h = s.f.windowRect(hover), m = s.f.windowRect(more);
  xtest::Screenshot shot = s.f.shot();
  const xtest::Rgb bg = muxtest::rgb(s.f.colours().background);
  EXPECT_TRUE(allPixels(shot, fb::Rect(h.x1, h.y1, h.x1 + 4, h.y2), bg));
  EXPECT_TRUE(noPixel(shot, h, outline));
  // The link: its text in link blue, no face.
  EXPECT_FALSE(noPixel(shot, m, link));
  EXPECT_TRUE(noPixel(shot, m, linkHot));
  EXPECT_TRUE(noPixel(shot, m, outline));

  s.pointer("", middle(h));
  ASSERT_TRUE(s.stateBecomes(hover, MuButtonWvw::over));
  expectFace(s.f.shot(), h, light, shadow, outline, light);

  s.pointer("", middle(m));
  ASSERT_TRUE(s.stateBecomes(more, MuButtonWvw::over));
  ASSERT_TRUE(s.stateBecomes(hover, 0));
  shot = s.f.shot();
  EXPECT_FALSE(noPixel(shot, m, linkHot));
  EXPECT_TRUE(noPixel(shot, m, link));
  EXPECT_TRUE(noPixel(shot, h, outline));
}

// The image's pixel as the screen shows an opaque image.
xtest::Rgb imagePixel(const fb::PixelBuffer& image, int x, int y) {
  fb::ManagedPixelBuffer one(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 1, 1));
  fb::copyRect(image, fb::Point(x, y), one, fb::Rect(0, 0, 1, 1), fb::composeCopy);
  uint32_t p = one.getPixel(fb::Point(0, 0));
  return xtest::Rgb{(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p};
}

TEST(MuButtonX, CustomFaceLooksTheSameInEveryState) {
  ButtonScene s;
  zududi::NamedImageRef face = zududi::getNamedImage("custom_face");
  ASSERT_TRUE(face.get());
  ASSERT_EQ(16, face->width());
  const xtest::Rgb edge = imagePixel(*face, 0, 0), inside = imagePixel(*face, 8, 8);
  ASSERT_FALSE(edge == inside);

  MuButtonWvw* custom = s.add("custom", "", MuButton::Custom, MuButtonWvw::noFocus);
  custom->setInsets(MuButton::Insets{4, 4, 4, 4});
  custom->setStateImage("custom_face", fb::Size(), 0);
  s.f.root().setChildLayout(custom, MuLayout::Fixed | MuLayout::Start, 60);
  ASSERT_TRUE(s.f.show());
  const fb::Rect r = s.f.windowRect(custom);
  ASSERT_EQ(60, r.width());
  ASSERT_LE(16, r.height());

  auto check = [&](const char* state) {
    SCOPED_TRACE(state);
    xtest::Screenshot shot = s.f.shot();
    // The 4-pixel border keeps its width all round; the inside stretches.
    EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1, r.y1, r.x2, r.y1 + 4), edge));
    EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1, r.y2 - 4, r.x2, r.y2), edge));
    EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1, r.y1, r.x1 + 4, r.y2), edge));
    EXPECT_TRUE(allPixels(shot, fb::Rect(r.x2 - 4, r.y1, r.x2, r.y2), edge));
    EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1 + 4, r.y1 + 4, r.x2 - 4, r.y2 - 4), inside));
  };
  check("at rest");
  s.pointer("", middle(r));
  ASSERT_TRUE(s.stateBecomes(custom, MuButtonWvw::over));
  check("hovered");
  s.pointer("mousedown 1", middle(r));
  ASSERT_TRUE(s.stateBecomes(custom, MuButtonWvw::over | MuButtonWvw::pressed));
  check("pressed");
  s.pointer("mouseup 1", middle(r));
  EXPECT_TRUE(s.f.runUntil([&] { return !s.log.empty(); }));
  EXPECT_EQ("o:1:custom", s.log);
  check("released");
}

TEST(MuButtonX, BarsInARowOfTheCaller) {
  muxtest::MuXFixture f(fb::Size(420, 60), MuLayout::Vertical);
  mui::muButtonFactory = MuButtonWvw::factory;
  mui::MuButtonBar bar(&f.root(), mui::MuButtonBar::Ok | mui::MuButtonBar::Cancel, true);
  EXPECT_STREQ("buttons", bar.layout()->name());
  ASSERT_TRUE(f.show());
  const int spacing = bar.layout()->spacing(), gap = mui::Mui::metric(0);
  auto x1 = [&](mui::MuElement* e) { return f.windowPos(e).x; };
  auto x2 = [&](mui::MuElement* e) { return f.windowPos(e).x + e->size().width; };

  // Cancel, then OK at the right edge.
  xtest::Screenshot shot = f.shot();
  MuButton* ok = bar.buttonFor(mui::MuButtonBar::Ok);
  MuButton* cancel = bar.buttonFor(mui::MuButtonBar::Cancel);
  EXPECT_EQ(420, x2(ok));
  EXPECT_EQ(x1(ok) - spacing, x2(cancel));
  EXPECT_LE(68, ok->size().width);
  // Faces where the buttons are (the inner outline; the outer one of the
  // focused button is the focus outline).
  EXPECT_TRUE(allPixels(shot, fb::Rect(x1(ok) + 4, 1, x2(ok) - 4, 2), light));
  EXPECT_TRUE(allPixels(shot, fb::Rect(x1(cancel) + 4, 1, x2(cancel) - 4, 2), light));

  // Back, Next, the gap, Cancel.
  bar.setButtons(mui::MuButtonBar::Back | mui::MuButtonBar::Next | mui::MuButtonBar::Cancel, true);
  shot = f.shot();
  MuButton* back = bar.buttonFor(mui::MuButtonBar::Back);
  MuButton* next = bar.buttonFor(mui::MuButtonBar::Next);
  cancel = bar.buttonFor(mui::MuButtonBar::Cancel);
  EXPECT_EQ(420, x2(cancel));
  EXPECT_EQ(x2(next) + spacing + gap + spacing, x1(cancel));
  EXPECT_EQ(x2(back) + spacing, x1(next));
  EXPECT_EQ(nullptr, bar.buttonFor(mui::MuButtonBar::Ok));
  const xtest::Rgb bg = muxtest::rgb(f.colours().background);
  EXPECT_TRUE(allPixels(shot, fb::Rect(x2(next), 0, x1(cancel), 24), bg));
  EXPECT_TRUE(allPixels(shot, fb::Rect(0, 0, x1(back), 24), bg));
}

} // namespace
