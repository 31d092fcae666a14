// Buttons, check boxes and arrows: pressing and activation, the face,
// sizes, check states and marks.

#include "zudadu/base/zududi/tests/ImageFixtures.h"
#include "zudadu/uilibs/wvw/WArrow.h"
#include "zudadu/uilibs/wvw/WArrowButton.h"
#include "zudadu/uilibs/wvw/WCheckBox.h"
#include "zudadu/uilibs/wvw/WIconButton.h"
#include "zudadu/uilibs/wvw/WLabelButton.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

using namespace wvwtest;

namespace {

// A widget in a routing layout with a focusable box after it; the handler
// log names the widget "w" and records valueChanged and activated.
template <typename W>
struct Scene {
  // Members go in reverse order, so the host, declared first, outlives the layout, the log and the
  // box.
  TestHost host;
  wvw::WLayout top;
  HandlerLog log;
  // Borrowed: a test declares its widget before the Scene, so that it is still there when the
  // Scene goes.
  W& w;
  Box next;

  Scene(W& widget, fb::Size size = fb::Size(40, 20)) : w(widget) {
    top.resize(fb::Size(100, 100));
    // With the default size the widget covers (10, 10) to (50, 30). In the scripts 15,15 and 20,20
    // therefore hit it, while 70,70 hits neither it nor the box at (80, 80).
    top.addChildAt(&w, fb::Rect(10, 10, 10 + size.width, 10 + size.height));
    top.addChildAt(&next, fb::Rect(80, 80, 90, 90));
    log.name(&w, "w");
    // Attached to the layout and not to the widget, so the log holds what travels up from the
    // children.
    top.setInputHandler(&log);
    host.host(&top);
  }
  // "d x,y" presses the button n at a point, "m x,y" moves, "u x,y"
  // releases; points in the layout's coordinates.
  void run(const std::string& script, int button = 0) {
    std::istringstream in(script);
    std::string op;
    while (in >> op) {
      int x, y;
      char comma;
      in >> x >> comma >> y;
      // Button n is bit n of the mask, so button 2 gives 4; a release clears the whole mask.
      uint8_t mask = op == "u" ? 0 : (uint8_t)(1u << button);
      // A move passes on the buttons the layout already holds, which turns "m" after "d" into a
      // drag. The state goes in at the layout, so its routing to the child is tested as well.
      top.setMouseState(fb::Point(x, y), op == "m" ? top.buttons() : mask);
    }
  }
  // Only the notifications the tests look at.
  std::string events() const {
    // Splits the log at blanks and keeps the entries that start with one of the two names (rfind
    // at position 0 is a prefix test), joined by single blanks in their order.
    std::istringstream in(log.log);
    std::string e, out;
    while (in >> e)
      if (e.rfind("valueChanged", 0) == 0 || e.rfind("activated", 0) == 0)
        out += (out.empty() ? "" : " ") + e;
    return out;
  }
};

} // namespace

// Each change of the pressed state gives one valueChanged, and activated follows when the release
// is over the button. Dragging off and back adds no valueChanged, because the button stays pressed
// until the release: hence two in the third case as in the first.
TEST(WButton, PressingAndActivation) {
  struct Case {
    const char* name;
    const char* script;
    int button;
    const char* events;
  } cases[] = {
      {"click", "d 15,15 u 15,15", 0, "valueChanged(w) valueChanged(w) activated(w)"},
      {"press, drag off, release", "d 15,15 m 70,70 u 70,70", 0, "valueChanged(w) valueChanged(w)"},
      {"off and back on", "d 15,15 m 70,70 m 20,20 u 20,20", 0,
       "valueChanged(w) valueChanged(w) activated(w)"},
      {"middle button", "d 15,15 m 16,16 u 16,16", 1, ""},
      {"right button", "d 15,15 m 16,16 u 16,16", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wvw::WLabelButton b("OK");
    Scene<wvw::WLabelButton> s(b);
    s.run(c.script, c.button);
    // Holds for the other two buttons as well, whose presses must leave no trace.
    EXPECT_FALSE(b.isPressed());
    EXPECT_EQ(s.events(), c.events);
  }
  // Pressed until the release, also off the button.
  wvw::WLabelButton b("OK");
  Scene<wvw::WLabelButton> s(b);
  s.run("d 15,15 m 70,70");
  EXPECT_TRUE(b.isPressed());
  s.run("u 70,70");
  EXPECT_FALSE(b.isPressed());
  // The result tells whether the state changed: the button is already up here, so false, and the
  // next call presses it.
  EXPECT_FALSE(b.setPressed(false));
  EXPECT_TRUE(b.setPressed(true));
}

TEST(WButton, KeysActivateWithoutThePressedLook) {
  wvw::WLabelButton b("OK");
  Scene<wvw::WLabelButton> s(b);
  // The keys below are delivered to the layout, which hands them to the focused child.
  b.setFocus();
  // 0x20 is the keysym of the space bar.
  for (uint32_t k : {0x20u, (uint32_t)wvw::keys::returnKey}) {
    s.log.log.clear();
    s.top.deliverKey(k, true);
    // activated stands alone: a valueChanged would mean that the pressed state had been switched
    // on and off again.
    EXPECT_EQ(s.events(), "activated(w)");
    EXPECT_FALSE(b.isPressed());
  }
  // The button leaves Tab to the base keys, which move the focus on to the box after it.
  s.top.deliverKey(wvw::keys::tab, true);
  EXPECT_TRUE(s.next.hasFocus());
}

TEST(WButton, FaceAndSizes) {
  const wvw::WColours& d = wvw::WColours::defaults();
  struct Case {
    const char* name;
    bool pressed, enabled, focused;
    const char* faceTop;  // first face row, y = 2
    const char* labelInk;
  } cases[] = {
      {"rest", false, true, false, "238,238,238", "0,0,0"},
      {"pressed", true, true, false, "184,184,184", "0,0,0"},
      {"disabled", false, false, false, "238,238,238", "128,128,128"},
      {"focused", false, true, true, "238,238,238", "0,0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wvw::WLabelButton b("OK");
    Scene<wvw::WLabelButton> s(b, fb::Size(60, 24));
    // The states are set directly, without pointer or keys, so each look is tested by itself.
    b.setPressed(c.pressed);
    b.setEnabled(c.enabled);
    if (c.focused) b.setFocus();
    fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 60, 24));
    // Drawn straight into a buffer of the button's size, with no layout background around or
    // beneath it.
    b.draw(pb);
    // Rows 0 and 1 belong to the two frame lines. The face is probed in the middle and near the
    // left end of its first row, which must have one colour throughout.
    EXPECT_EQ(str(colourAt(pb, 30, 2)), c.faceTop);
    EXPECT_EQ(str(colourAt(pb, 4, 2)), c.faceTop);
    // The label: its glyphs in the text or disabled colour.
    std::set<std::string> ink;
    // The label's place in the button's coordinates, which are also the buffer's.
    fb::Rect lr = b.childRect(&b.label());
    for (int y = lr.y1; y < lr.y2; y++)
      for (int x = lr.x1; x < lr.x2; x++) {
        std::string px = str(colourAt(pb, x, y));
        // Blended pixels at the edges of glyphs match no exact colour and are passed over. The set
        // can hold just the wanted colour, so a size of 1 means that it occurred at least once.
        if (px == c.labelInk) ink.insert(px);
      }
    EXPECT_EQ(ink.size(), 1u);
    EXPECT_EQ(b.label().isEnabled(), c.enabled);
    // The outer frame: bevelDark at rest, bevelLight pressed; the focus
    // outline (radius 3) replaces it in the frame colour.
    std::string outer = str(colourAt(pb, 30, 0));
    // Focus comes first in the choice: a focused button shows the frame colour here whatever its
    // pressed state.
    EXPECT_EQ(outer, c.focused ? str(d.frame) : c.pressed ? str(d.bevelLight) : str(d.bevelDark));
    // The inner line is the counterpart of the outer one, light at rest and dark when pressed, and
    // focus does not touch it.
    EXPECT_EQ(str(colourAt(pb, 30, 1)), c.pressed ? str(d.bevelDark) : str(d.bevelLight));
  }
  wvw::WLabelButton ok("OK");
  // The text's width depends on the font, so only a lower bound is tested.
  EXPECT_GE(ok.preferredSize().width, 60);
  // The 6 is a margin of 3 on both sides. The bare button below consists of nothing else, the 4 x
  // 2 icon gives 10 x 8, and at 30 x 20 the icon fills (3, 3) to (27, 17).
  EXPECT_EQ(ok.preferredSize().height, ok.label().preferredSize().height + 6);
  wvw::WBevelButton bare;
  EXPECT_EQ(bare.preferredSize(), fb::Size(6, 6));
  static const uint8_t bits[2] = {0xF0, 0xF0};
  wvw::WIconButton icon(bits, fb::Size(4, 2));
  EXPECT_EQ(icon.preferredSize(), fb::Size(10, 8));
  icon.resize(fb::Size(30, 20));
  EXPECT_EQ(icon.childRect(&icon.icon()), fb::Rect(3, 3, 27, 17));
}

TEST(WCheckBox, ClicksAndStates) {
  wvw::WCheckBox box("WCheck_check", wvw::WCheckBox::indeterminate);
  // The box has its size from construction, before any layout places it.
  EXPECT_EQ(box.size(), fb::Size(16, 16));
  Scene<wvw::WCheckBox> s(box, fb::Size(16, 16));
  // The first click leads from indeterminate to on, and later ones toggle; a click does not bring
  // indeterminate back.
  const int expected[] = {wvw::WCheckBox::on, wvw::WCheckBox::off, wvw::WCheckBox::on};
  for (int want : expected) {
    s.log.log.clear();
    s.run("d 15,15 u 15,15");
    EXPECT_EQ(box.state(), want);
    // Pressed, released, the new state, and only then activated.
    EXPECT_EQ(s.events(), "valueChanged(w) valueChanged(w) valueChanged(w) activated(w)");
  }
  s.log.log.clear();
  // The loop left the box on, so this call changes nothing and is silent, as is the second
  // setIndeterminate(). One valueChanged remains, without activated, since no user acted.
  box.setChecked(true);
  box.setIndeterminate();
  box.setIndeterminate();
  EXPECT_EQ(s.events(), "valueChanged(w)");
  EXPECT_EQ(box.state(), wvw::WCheckBox::indeterminate);
}

TEST(WCheckBox, MarksAndBevels) {
  // Turns the 8 x 8 pixels from (x0, y0) into text, a # for each black one, so that a wrong mark
  // can be read from the failure message.
  auto marks = [](const fb::ManagedPixelBuffer& pb, int x0, int y0) {
    std::string rows;
    for (int y = 0; y < 8; y++) {
      for (int x = 0; x < 8; x++) rows += str(colourAt(pb, x0 + x, y0 + y)) == "0,0,0" ? '#' : '.';
      rows += '/';
    }
    return rows;
  };
  const std::string tick = "......#./.....##./#...###./##.###../#####.../.###..../..#...../......../";
  const std::string dot = "......../......../...##.../..####../..####../...##.../......../......../";
  struct Case {
    const char* style;
    int state;
    const std::string* mark;
  } cases[] = {{"WCheck_check", 1, &tick}, {"WCheck_check", 2, &dot}, {"WCheck_check", 0, nullptr},
               {"WCheck_dot", 1, &dot},    {"WCheck_dot", 2, &dot}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " " + std::to_string(c.state));
    wvw::WCheckBox box(c.style, c.state);
    fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 16, 16));
    // A colour that no part of the box uses, so pixels the box leaves alone can be told apart; in
    // decimal it is 18,52,86.
    fb::fillRect(pb, pb.getRect(), 0x123456);
    box.draw(pb);
    std::string none;
    for (int i = 0; i < 8; i++) none += "......../";
    // An 8 x 8 mark centred in the 16 x 16 box starts at (16 - 8) / 2 = 4.
    EXPECT_EQ(marks(pb, 4, 4), c.mark ? *c.mark : none);
    // The bevel on the box grown by 2: a round one leaves (1, 5) alone.
    bool round = std::string(c.style) == "WCheck_dot";
    EXPECT_EQ(str(colourAt(pb, 1, 5)), round ? "18,52,86" : "165,165,165");
    EXPECT_EQ(str(colourAt(pb, 8, 1)), "165,165,165");
    EXPECT_EQ(str(colourAt(pb, 8, 3)), "255,255,255");  // contentBg inside
  }
}

TEST(WCheckBox, ImageStyle) {
  // "off-tst" and "ind-tst" exist, "on-tst" does not.
  const imgtest::Bytes& small = imgtest::fixture("small.png");
  // The names are made of the state, a dash, the style given to the constructor and the extension.
  plat::registerResource("off-tst.png", (unsigned)small.size(), small.data());
  plat::registerResource("ind-tst.png", (unsigned)small.size(), small.data());
  wvw::WCheckBox box("tst", 0);
  // The size comes out although one of the three images does not exist.
  EXPECT_EQ(box.preferredSize(), fb::Size(30, 30));
  EXPECT_EQ(box.size(), fb::Size(30, 30));
  // Counts the pixels that differ from the fill; 0 means that draw() left the buffer alone.
  auto drawn = [&] {
    fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 30, 30));
    fb::fillRect(pb, pb.getRect(), 0x123456);
    box.draw(pb);
    int changed = 0;
    for (int y = 0; y < 30; y++)
      for (int x = 0; x < 30; x++) changed += str(colourAt(pb, x, y)) != "18,52,86";
    return changed;
  };
  EXPECT_GT(drawn(), 0);
  box.setChecked(true);
  EXPECT_EQ(drawn(), 0);  // no image for "on": nothing drawn
  box.setIndeterminate();
  EXPECT_GT(drawn(), 0);
  // Disabled, the image goes over the background at half strength: every
  // channel of every pixel halfway between the background and the enabled
  // picture (within rounding), and the picture visibly lighter.
  auto picture = [&] {
    fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 30, 30));
    fb::fillRect(pb, pb.getRect(), 0x123456);
    box.draw(pb);
    std::vector<int> channels;
    for (int y = 0; y < 30; y++)
      for (int x = 0; x < 30; x++) {
        auto c = colourAt(pb, x, y);
        // Three entries per pixel in the order r, g, b, which is what lets i % 3 below pick the
        // matching background channel.
        channels.insert(channels.end(), {(int)c.r, (int)c.g, (int)c.b});
      }
    return channels;
  };
  std::vector<int> enabled = picture();
  // The box is still indeterminate, a state that has an image; both pictures show that same image.
  box.setEnabled(false);
  std::vector<int> disabled = picture();
  box.setEnabled(true);
  const int bg[3] = {0x12, 0x34, 0x56};
  int differing = 0;
  for (size_t i = 0; i < enabled.size(); i++) {
    // With 200 in the enabled picture over 0x12, which is 18, half is 109, and 107 to 111 are
    // accepted.
    int half = (enabled[i] + bg[i % 3]) / 2;
    EXPECT_NEAR(half, disabled[i], 2) << "channel " << i;
    // Without this count the loop would also pass for an image that looks just like the
    // background. A step of more than 8 at half strength needs a channel about 16 or more away
    // from it.
    differing += std::abs(enabled[i] - disabled[i]) > 8;
  }
  EXPECT_GT(differing, 0);
  // No image at all: size 0 x 0, nothing drawn in any state.
  wvw::WCheckBox missing("nothing", 1);
  EXPECT_EQ(missing.preferredSize(), fb::Size(0, 0));
}

TEST(WArrow, Strips) {
  auto shape = [](int direction, fb::Size size) {
    wvw::WArrow a(direction);
    a.resize(size);
    fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, size.width, size.height));
    // The buffer starts white and the arrow is black, so looking at the red channel alone is
    // enough to tell them apart.
    fb::fillRect(pb, pb.getRect(), 0xFFFFFF);
    a.draw(pb);
    std::string rows;
    for (int y = 0; y < size.height; y++) {
      for (int x = 0; x < size.width; x++) rows += colourAt(pb, x, y).r == 0 ? '#' : '.';
      rows += '/';
    }
    return rows;
  };
  // 20 x 10: the centred square (5..15) shrunk by 2 to 7..13, q = 1.
  EXPECT_EQ(shape(wvw::WArrow::right, fb::Size(20, 10)),
            "..................../"
            "..................../"
            "........#.........../"
            "........##........../"
            "........###........./"
            "........###........./"
            "........##........../"
            "........#.........../"
            "..................../"
            "..................../");
  // In a 10 x 10 widget the square is the whole area, shrunk to 2..8. From y = 3 on the strips
  // narrow by one pixel at each end: columns 2 to 7, 3 to 6, then 4 and 5.
  EXPECT_EQ(shape(wvw::WArrow::down, fb::Size(10, 10)),
                "........../"
                "........../"
                "........../"
                "..######../"
                "...####.../"
                "....##..../"
                "........../"
                "........../"
                "........../"
                "........../");
  wvw::WArrow a(wvw::WArrow::up);
  EXPECT_EQ(a.preferredSize(), fb::Size(4, 4));
  EXPECT_FALSE(a.acceptsFocus());
  wvw::WArrowButton button(wvw::WArrow::left);
  // The arrow's 4 x 4 plus the button margin of 3 on each side.
  EXPECT_EQ(button.preferredSize(), fb::Size(10, 10));
}
