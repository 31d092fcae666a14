// The owner-drawn button off-screen: faces per state and kind, the focus
// frame, pointer and key activation, captions, sizes and placement, and
// the background images of Custom buttons.

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/zududi/Font.h"
#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/Mui.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using mui::MuButton;
using mui::MuButtonWvw;
using mutest::addTo;
using wvwtest::colourAt;
using wvwtest::str;

// Drives MuButtonWvw through real widgets on an off-screen host: pointer states go in at a layout
// and keys at the button's widget, pixels come back as "r,g,b" text, and activations reach a log
// through an observer on the element root. Bench holds the two trees a button belongs to, elements
// under root and widgets under frame, and add() enters it in both. Most tests are tables that
// build a new Bench per case, so no pointer state or focus carries over. A probe that shows this
// background colour means the button painted nothing there, so it has to differ from the face
// colours.
constexpr uint32_t background = 0x123456;
// The same colour as text: 0x12 is 18, 0x34 is 52 and 0x56 is 86. The two constants must change
// together.
const char* const backgroundText = "18,52,86";

// A button in a plain layout hosted off-screen (the layout keeps the focus
// to itself until a child asks), observed from the element tree's root.
struct Bench {
  // Declared first, so it is in place before a widget is made and outlives them all.
  wvwtest::FakeClock clock;  // the widgets' click timer
  wvwtest::TestHost host;
  mutest::TestContainer root{nullptr, "dlg"};
  wvw::WLayout frame{nullptr, true};
  std::string log;
  mutest::LogObserver obs{"o", &log};

  Bench() {
    mutest::installedRoot();
    // Larger than the 40 x 20 button, so that a pointer position can lie in the layout and still
    // be outside the button.
    frame.resize(fb::Size(200, 60));
    host.host(&frame);
    root.attachObserver(&obs, true);
  }
  // Runs before the members are destroyed; obs goes before root, which must not keep a pointer to
  // it.
  ~Bench() { root.attachObserver(&obs, false); }

  MuButtonWvw* add(const char* label, uint32_t type, uint32_t flags = 0,
                   fb::Size size = fb::Size(40, 20)) {
    // The element name is fixed to "b" whatever the label, which is why activations in these tests
    // read "o:1:b".
    auto* b = addTo<MuButtonWvw>(&root, "b", label, type, flags);
    // addTo() enters the button in the element tree. Without this second step it would get no
    // pointer states and would not be painted.
    frame.addChild(&b->widget());
    b->resize(size);
    return b;
  }
  std::unique_ptr<fb::ManagedPixelBuffer> paint() { return host.paint(background); }
  // Pointer states at layout coordinates, in order.
  void pointer(const std::vector<std::pair<fb::Point, uint8_t>>& steps) {
    // A step gives the whole button mask at that moment, not a change, so {in, 1} followed by {in,
    // 0} is a press and its release. Mask 1 is the left button, 2 the middle and 4 the right one.
    for (const auto& s : steps) frame.setMouseState(s.first, s.second);
  }
};

std::string at(const fb::ManagedPixelBuffer& pb, int x, int y) { return str(colourAt(pb, x, y)); }

// The caller owns the result: it keeps it for an image that is lent to a button, or calls
// release() to hand it over.
std::unique_ptr<fb::ManagedPixelBuffer> solid(fb::Size size, uint32_t rgb) {
  auto pb = std::make_unique<fb::ManagedPixelBuffer>(fb::PixelFormat::rgb888(),
                                                     fb::Rect(0, 0, size.width, size.height));
  fb::fillRect(*pb, pb->getRect(), rgb);
  return pb;
}

// With the button at the layout's origin and 40 x 20 in size, (10, 10) is inside it and (100, 10)
// is beside it but still within the 200 x 60 layout.
const fb::Point in(10, 10), out(100, 10);

TEST(MuButtonWvw, NormalFacesFollowThePointerAndTheFlags) {
  // Probes of a 40 x 20 button: the gradient's first and last rows inside
  // the 2-pixel inset, the outer and inner outline, the (rounded) corner.
  struct Case {
    const char* name;
    // Cases that press an enabled button carry noFocus, since a focus frame would paint the outer
    // outline black. The disabled case does without, as a disabled button does not accept the
    // focus.
    uint32_t type, flags;
    std::vector<std::pair<fb::Point, uint8_t>> steps;
    bool enabled;
    // Pressing swaps the two outlines: the outer goes from 165 to 238 and the inner from 238 to
    // 165. The gradient changes as well, from 238 down to 184 at rest to 184 down to 216 when
    // pressed. A disabled face is flat, 238 in both rows.
    const char *top, *bottom, *outer, *inner;
  } cases[] = {
      {"at rest", MuButton::Normal, 0, {}, true, "238,238,238", "184,184,184", "165,165,165",
       "238,238,238"},
      {"pointer over", MuButton::Normal, 0, {{in, 0}}, true, "238,238,238", "184,184,184",
       "165,165,165", "238,238,238"},
      {"pressed", MuButton::Normal, MuButtonWvw::noFocus, {{in, 0}, {in, 1}}, true,
       "184,184,184", "216,216,216", "238,238,238", "165,165,165"},
      {"pressed, pointer gone", MuButton::Normal, MuButtonWvw::noFocus,
       {{in, 0}, {in, 1}, {out, 1}}, true, "238,238,238", "184,184,184", "165,165,165",
       "238,238,238"},
      {"pressed and back", MuButton::Normal, MuButtonWvw::noFocus,
       {{in, 0}, {in, 1}, {out, 1}, {in, 1}}, true, "184,184,184", "216,216,216",
       "238,238,238", "165,165,165"},
      {"disabled, pointer pressing", MuButton::Normal, 0, {{in, 0}, {in, 1}}, false,
       "238,238,238", "238,238,238", "165,165,165", "238,238,238"},
      {"face on hover, away", MuButton::Normal, MuButtonWvw::faceOnHover, {}, true,
       backgroundText, backgroundText, backgroundText, backgroundText},
      {"face on hover, over", MuButton::Normal, MuButtonWvw::faceOnHover, {{in, 0}}, true,
       "238,238,238", "184,184,184", "165,165,165", "238,238,238"},
      {"face on hover, left again", MuButton::Normal, MuButtonWvw::faceOnHover,
       {{in, 0}, {out, 0}}, true, backgroundText, backgroundText, backgroundText,
       backgroundText},
      {"no face", MuButton::Normal, MuButtonWvw::noFace, {{in, 0}}, true, backgroundText,
       backgroundText, backgroundText, backgroundText},
      {"hyperlink", MuButton::Hyperlink, MuButtonWvw::noFocus, {{in, 0}, {in, 1}}, true, backgroundText,
       backgroundText, backgroundText, backgroundText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    MuButtonWvw* button = b.add(nullptr, c.type, c.flags);
    button->setEnabled(c.enabled);
    b.pointer(c.steps);
    auto pb = b.paint();
    EXPECT_EQ(c.top, at(*pb, 20, 2));
    // The same colour near the left edge as in the middle: the gradient runs from top to bottom
    // only.
    EXPECT_EQ(c.top, at(*pb, 3, 2));
    // Row 17 is the last one inside the inset: 20 - 2 - 1.
    EXPECT_EQ(c.bottom, at(*pb, 20, 17));
    EXPECT_EQ(c.outer, at(*pb, 20, 0));
    EXPECT_EQ(c.outer, at(*pb, 20, 19));
    EXPECT_EQ(c.inner, at(*pb, 20, 1));
    // The corner shows the background in every case, with a face because it is rounded and without
    // one because nothing is drawn.
    EXPECT_EQ(backgroundText, at(*pb, 0, 0));
    // No case releases the button inside, so nothing may be activated, not even where the press is
    // still held.
    EXPECT_EQ("", b.log);
  }
}

TEST(MuButtonWvw, FocusFrameRoundedOrPlain) {
  struct Case {
    const char* name;
    uint32_t type;
    const char* corner;  // (0, 0): only a plain frame reaches it
  } cases[] = {
      {"normal", MuButton::Normal, backgroundText},
      {"hyperlink", MuButton::Hyperlink, backgroundText},
      {"custom", MuButton::Custom, "0,0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    MuButtonWvw* button = b.add(nullptr, c.type);
    EXPECT_TRUE(b.frame.setFocusChild(&button->widget(), false));
    ASSERT_TRUE(button->hasFocus());
    auto pb = b.paint();
    // The frame runs along the outermost pixels; the next two probes take the left edge and the
    // right one, x = 40 - 1.
    EXPECT_EQ("0,0,0", at(*pb, 20, 0));
    EXPECT_EQ("0,0,0", at(*pb, 0, 10));
    EXPECT_EQ("0,0,0", at(*pb, 39, 10));
    EXPECT_EQ(c.corner, at(*pb, 0, 0));
    // Losing it repaints without the frame.
    b.host.damageCalls = 0;
    b.frame.setFocusChild(nullptr, false);
    // The counter was set to zero after the first paint, so a count above zero comes from the loss
    // of the focus.
    EXPECT_LT(0, b.host.damageCalls);
    pb = b.paint();
    EXPECT_NE("0,0,0", at(*pb, 20, 0));
  }
  // Who takes the focus at all.
  Bench b;
  EXPECT_TRUE(b.add("a", MuButton::Normal)->widget().acceptsFocus());
  EXPECT_FALSE(b.add("b", MuButton::Normal, MuButtonWvw::noFocus)->widget().acceptsFocus());
  MuButtonWvw* off = b.add("c", MuButton::Normal);
  off->setEnabled(false);
  EXPECT_FALSE(off->widget().acceptsFocus());
  MuButtonWvw* hidden = b.add("d", MuButton::Normal);
  hidden->setShown(false);
  EXPECT_FALSE(hidden->widget().acceptsFocus());
}

TEST(MuButtonWvw, PointerActivatesOnAReleaseInsideAfterAPressOnIt) {
  struct Case {
    const char* name;
    std::vector<std::pair<fb::Point, uint8_t>> steps;
    bool enabled;
    const char* log;
    // In "press elsewhere, release inside" the pointer ends up in the button and the state is
    // still 0: a press that began beside the button does not reach it, and neither does its
    // release. A disabled button stays at 0 throughout.
    uint8_t state;  // the pointer state afterwards
  } cases[] = {
      {"press and release inside", {{in, 0}, {in, 1}, {in, 0}}, true, "o:1:b",
       MuButtonWvw::over},
      {"release outside", {{in, 0}, {in, 1}, {out, 1}, {out, 0}}, true, "", 0},
      {"out and back in", {{in, 0}, {in, 1}, {out, 1}, {in, 1}, {in, 0}}, true, "o:1:b",
       MuButtonWvw::over},
      {"press elsewhere, release inside", {{out, 0}, {out, 1}, {in, 1}, {in, 0}}, true, "",
       0},
      {"two clicks", {{in, 0}, {in, 1}, {in, 0}, {in, 1}, {in, 0}}, true, "o:1:b o:1:b",
       MuButtonWvw::over},
      {"right button", {{in, 0}, {in, 4}, {in, 0}}, true, "", MuButtonWvw::over},
      {"middle button", {{in, 0}, {in, 2}, {in, 0}}, true, "", MuButtonWvw::over},
      {"disabled", {{in, 0}, {in, 1}, {in, 0}}, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    MuButtonWvw* button = b.add("Go", MuButton::Normal);
    // Set before the first step, so a disabled button sees none of the sequence as an enabled one.
    button->setEnabled(c.enabled);
    b.pointer(c.steps);
    EXPECT_EQ(c.log, b.log);
    EXPECT_EQ(c.state, button->pointerState());
  }
}

TEST(MuButtonWvw, ControlClickIsNoClickButEndsThePress) {
  Bench b;
  MuButtonWvw* button = b.add("Go", MuButton::Normal);
  b.pointer({{in, 0}, {in, 1}});
  EXPECT_EQ(MuButtonWvw::over | MuButtonWvw::pressed, button->pointerState());
  // Control goes down after the press, so it is the key's state at the release that decides. The
  // press ends either way, and just the over bit is left.
  b.host.setKeyDown(wvw::keys::controlL, true);
  b.pointer({{in, 0}});
  EXPECT_EQ("", b.log);
  EXPECT_EQ(MuButtonWvw::over, button->pointerState());
}

TEST(MuButtonWvw, DisablingDropsAPressInProgress) {
  Bench b;
  MuButtonWvw* button = b.add("Go", MuButton::Normal);
  b.pointer({{in, 0}, {in, 1}});
  button->setEnabled(false);
  // Both bits go, the over bit too, although the pointer has not moved.
  EXPECT_EQ(0, button->pointerState());
  button->setEnabled(true);
  // Enabling again does not bring the press back, so for the button this is a release without a
  // press.
  b.pointer({{in, 0}});
  EXPECT_EQ("", b.log);
}

// The observer runs in the middle of the button's own handling of the release. After reporting the
// activation, that code must not touch the button again, because it may be gone.
TEST(MuButtonWvw, AnObserverMayDeleteTheButtonItActivated) {
  Bench b;
  MuButtonWvw* button = b.add("Go", MuButton::Normal);
  b.obs.action = [&] {
    b.obs.action = nullptr;
    b.root.removeChild(button);
  };
  b.pointer({{in, 0}, {in, 1}, {in, 0}});
  EXPECT_EQ("o:1:b", b.log);
  EXPECT_EQ(0, b.root.childCount());
  // One more pointer move after the removal: a layout that still remembered the widget would reach
  // into freed memory here.
  b.pointer({{out, 0}});
}

TEST(MuButtonWvw, SpaceAndReturnActivate) {
  struct Case {
    const char* name;
    uint32_t keysym;
    // taken is both the return value and whether the button was activated; the two agree in all
    // these cases. Space and Return act when they go down, and a release is refused.
    bool down, enabled, taken;
  } cases[] = {
      {"space", 0x20, true, true, true},
      {"return", 0xFF0D, true, true, true},
      {"return released", 0xFF0D, false, true, false},
      {"escape", 0xFF1B, true, true, false},
      {"letter", 'a', true, true, false},
      {"space, disabled", 0x20, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    MuButtonWvw* button = b.add("Go", MuButton::Normal);
    button->setEnabled(c.enabled);
    wvw::Widget& w = button->widget();
    // The key is handed straight to the widget, so the button needs no focus here.
    EXPECT_EQ(c.taken, w.keyEvent(c.keysym, c.down, &w));
    EXPECT_EQ(c.taken ? "o:1:b" : "", b.log);
  }
}

TEST(MuButtonWvw, CaptionsLoseTheirMnemonicMarkers) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"&Save", "Save"}, {"A&&B", "A&B"}, {"Sa&ve &&", "Save &"}, {"", ""}, {nullptr, ""},
  };
  Bench b;
  MuButtonWvw* button = b.add("x", MuButton::Normal);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    button->setText(c.text);
    // The label widget shows the text without its markers: a single ampersand is dropped and a
    // double one becomes one, so "Sa&ve &&" reads "Save &". A null caption shows as an empty text.
    EXPECT_STREQ(c.shown, button->labelWidget().text());
    if (c.text) {
      // The element keeps the caption as it was given, markers included.
      EXPECT_STREQ(c.text, button->label());
    }
    // Made with the caption, too.
    auto* made = addTo<MuButtonWvw>(&b.root, "m", c.text, MuButton::Normal, 0u);
    EXPECT_STREQ(c.shown, made->labelWidget().text());
  }
}

TEST(MuButtonWvw, HyperlinkColoursFollowThePointer) {
  Bench b;
  MuButtonWvw* link = b.add("More", MuButton::Hyperlink);
  wvw::WLabel& label = link->labelWidget();
  EXPECT_EQ("56,56,200", str(label.colours().text));
  b.pointer({{in, 0}});
  EXPECT_EQ("200,0,0", str(label.colours().text));
  b.pointer({{out, 0}});
  EXPECT_EQ("56,56,200", str(label.colours().text));
  // The style's colour does not replace the link colours.
  link->setStyleTextColour("#00ff00");
  EXPECT_EQ("56,56,200", str(label.colours().text));
  // Underlined: a row of link-coloured pixels under the text.
  auto pb = b.paint();
  int linkPixels = 0;
  for (int y = 0; y < 20; y++) {
    int run = 0;
    // Counts exact matches across the row, adjacent or not; glyph pixels blended with the
    // background do not match.
    for (int x = 0; x < 40; x++) run += at(*pb, x, y) == "56,56,200" ? 1 : 0;
    linkPixels = std::max(linkPixels, run);
  }
  // Letters leave gaps between them, so just an underline gets near the full width of the caption.
  // Two pixels of tolerance are allowed.
  EXPECT_LE(label.preferredSize().width - 2, linkPixels);
}

TEST(MuButtonWvw, StyleGivesFontAndTextColour) {
  Bench b;
  MuButtonWvw* button = b.add("Go", MuButton::Normal);
  wvw::WLabel& label = button->labelWidget();
  EXPECT_EQ(str(wvw::WColours::defaults().text), str(label.colours().text));
  button->setStyleTextColour("#ff0000");
  EXPECT_EQ("255,0,0", str(label.colours().text));
  button->setStyleTextColour("noSuchColour");
  // An unknown colour name falls back to the default text colour; the red set before does not
  // stay.
  EXPECT_EQ(str(wvw::WColours::defaults().text), str(label.colours().text));

  zududi::FontDesc bold;
  bold.size = 120;
  bold.weight = 700;
  // Measured before the style changes, to show below that the bold caption has another width.
  const int regularWidth = label.preferredSize().width;
  plat::Markup::Style st;
  st.weight = 700;
  button->setStyle(st);
  // The pointers are compared, not the looks: equal descriptions must lead to the same shared
  // font. The description gives the size too, while the style sets just the weight.
  EXPECT_EQ(zududi::Font::getFont(bold).get(), label.colours().font.get());
  // A caption in another font: the cached size is asked again.
  EXPECT_NE(regularWidth, label.preferredSize().width);
  // The 8 is 4 pixels on each side of the caption, and metric 5 is the least width of a button
  // with a face and a caption.
  EXPECT_EQ(std::max(label.preferredSize().width + 8, mui::Mui::metric(5)),
            button->cachedPreferredWidth(0));
  // A style set on an ancestor reaches the button too.
  b.root.setStyleTextColour("#0000ff");
  button->setStyle(plat::Markup::Style());
  EXPECT_EQ(str(wvw::WColours::defaults().text), str(label.colours().text));
}

TEST(MuButtonWvw, SizesOfTheContentRow) {
  // s(v) at "ppmm" 4: s(8) = 4, s(12) = 6, s(14) = 7.
  auto icon = solid(fb::Size(10, 30), 0x00FF00);
  Bench b;
  const int metricW = mui::Mui::metric(5), metricH = mui::Mui::metric(4);
  // Pins the two minimums the table relies on, so that a changed metric stops the test here and
  // not in a confusing size mismatch.
  ASSERT_EQ(68, metricW);
  ASSERT_EQ(24, metricH);

  MuButtonWvw* probe = b.add("Save", MuButton::Normal);
  // The caption is measured, not written down, so the expected sizes hold with whatever font is in
  // use.
  const fb::Size text = probe->labelWidget().preferredSize();
  ASSERT_LT(0, text.width);

  struct Case {
    const char* name;
    const char* label;
    uint32_t type, flags;
    bool withIcon;
    // For the icon case the width is 10 + 6 + text + 6 + 7 for icon, gap, caption, gap and arrow,
    // plus 8 for the face, and the height is 30 + 8 = 38, above the minimum of 24. An arrow alone
    // gives 15 x 15: without a caption the minimums do not apply.
    fb::Size wanted;
  } cases[] = {
      {"normal: at least the metrics", "Save", MuButton::Normal, 0, false,
       {std::max(text.width + 8, metricW), std::max(text.height + 8, metricH)}},
      {"normal without caption: no minimum", "", MuButton::Normal, 0, false, {8, 8}},
      {"no face: the content only", "Save", MuButton::Normal, MuButtonWvw::noFace, false,
       text},
      // (Room for the focus outline and a pixel of gap on each side: no
      // glyph of "Save" reaches beyond its text box.)
      {"hyperlink: the content and room for the focus", "Save", MuButton::Hyperlink, 0, false,
       {text.width + 4, text.height + 4}},
      {"icon, caption and arrow", "Save", MuButton::Normal, MuButtonWvw::downArrow, true,
       {std::max(10 + 6 + text.width + 6 + 7 + 8, metricW), std::max(30 + 8, metricH)}},
      {"arrow alone", "", MuButton::Normal, MuButtonWvw::downArrow, false, {7 + 8, 7 + 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MuButtonWvw* button = b.add(c.label, c.type, c.flags);
    if (c.withIcon) button->setImage(icon.get(), false, 0);
    EXPECT_EQ(c.wanted.width, button->cachedPreferredWidth(0));
    EXPECT_EQ(c.wanted.height, button->cachedPreferredHeight(c.wanted.width));
  }

  // Placement: the row centred, each part as high as the row.
  MuButtonWvw* row = b.add("Save", MuButton::Normal, MuButtonWvw::downArrow, fb::Size(100, 50));
  row->setImage(icon.get(), false, 0);
  std::vector<wvw::Widget*> parts = row->widget().children();
  // The order is icon, caption, arrow, as the indexes below assume.
  ASSERT_EQ(3u, parts.size());
  const int contentW = 10 + 6 + text.width + 6 + 7;
  // The tallest part is the icon, 30 high, so the row starts at y = (50 - 30) / 2 = 10.
  const int x0 = (100 - contentW) / 2, y0 = (50 - 30) / 2;
  EXPECT_EQ(str(fb::Rect(x0, y0, x0 + 10, y0 + 30)), str(row->widget().childRect(parts[0])));
  // The caption starts 16 in, after the icon's 10 and a gap of 6. The arrow follows at 22 + text,
  // which adds the second gap, and ends 7 further on, at 29 + text.
  EXPECT_EQ(str(fb::Rect(x0 + 16, y0, x0 + 16 + text.width, y0 + 30)),
            str(row->widget().childRect(parts[1])));
  EXPECT_EQ(str(fb::Rect(x0 + 22 + text.width, y0, x0 + 29 + text.width, y0 + 30)),
            str(row->widget().childRect(parts[2])));
  // A new size places it again.
  row->resize(fb::Size(120, 50));
  // The button grew by 20, so the centred row moves by half of that.
  EXPECT_EQ(x0 + 10, row->widget().childRect(parts[0]).x1);
  // Without the icon the caption starts the row.
  row->setImage(nullptr, false, 0);
  // The icon's gap goes along with it, leaving the caption, one gap of 6 and the arrow's 7.
  const int x1 = (120 - (text.width + 6 + 7)) / 2;
  EXPECT_EQ(x1, row->widget().childRect(parts[1]).x1);
  // The icon part remains a child and is given no width, so the indexes of the other parts do not
  // shift.
  EXPECT_EQ(0, row->widget().childRect(parts[0]).width());

  // A missing named image is nothing.
  MuButtonWvw* missing = b.add("", MuButton::Normal, MuButtonWvw::noFace);
  missing->setImageName("no-such-image", fb::Size(), 0);
  EXPECT_EQ(nullptr, missing->slotImage(0));
  // No face, no caption and no image found: nothing is left to take up width.
  EXPECT_EQ(0, missing->cachedPreferredWidth(0));
}

// A 12 x 12 image: a 3-pixel border of one colour round another.
std::unique_ptr<fb::ManagedPixelBuffer> bordered(uint32_t edge, uint32_t centre) {
  auto pb = solid(fb::Size(12, 12), edge);
  // Leaves a centre of 6 x 6, from 3 up to but not including 9. The 3-pixel border matches the
  // insets set in the test below.
  fb::fillRect(*pb, fb::Rect(3, 3, 9, 9), centre);
  return pb;
}

TEST(MuButtonWvw, CustomBackgroundPerState) {
  auto normal = bordered(0xFF0000, 0x800000), hover = bordered(0x00FF00, 0x008000),
       press = bordered(0x0000FF, 0x000080);
  const fb::ManagedPixelBuffer* images[] = {normal.get(), hover.get(), press.get()};
  const std::string edges[] = {"255,0,0", "0,255,0", "0,0,255"};
  const std::string centres[] = {"128,0,0", "0,128,0", "0,0,128"};
  struct Case {
    const char* name;
    std::vector<int> slots;  // the slots given an image
    // A slot without an image falls back: pressed takes the over image if there is one and else
    // the normal one, and over takes the normal one. With slots 0 and 2 the button therefore shows
    // 0, 0 and 2.
    int rest, over, pressed;  // the slot shown in each state
  } cases[] = {
      {"all three", {0, 1, 2}, 0, 1, 2},
      {"normal and over", {0, 1}, 0, 1, 1},
      {"normal and pressed", {0, 2}, 0, 0, 2},
      {"normal only", {0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    // A Custom button's focus frame is plain and reaches the corner, so it would cover the border
    // probes once the button is pressed.
    MuButtonWvw* button = b.add(nullptr, MuButton::Custom, MuButtonWvw::noFocus);
    button->setInsets(MuButton::Insets{3, 3, 3, 3});
    for (int s : c.slots) button->setImage(images[s], false, s);
    // The probes are for 40 x 20 with insets of 3: the centre runs from (3, 3) to (36, 16), and
    // (37, 17) is the first border pixel beyond it.
    auto check = [&](int slot) {
      auto pb = b.paint();
      // The border keeps its width, the centre stretches.
      for (fb::Point p : {fb::Point(0, 0), fb::Point(39, 19), fb::Point(20, 1), fb::Point(1, 10),
                          fb::Point(37, 17)})
        EXPECT_EQ(edges[slot], at(*pb, p.x, p.y)) << p.x << "," << p.y;
      for (fb::Point p : {fb::Point(3, 3), fb::Point(20, 10), fb::Point(36, 16)})
        EXPECT_EQ(centres[slot], at(*pb, p.x, p.y)) << p.x << "," << p.y;
      return pb;
    };
    check(c.rest);
    b.host.damageCalls = 0;
    b.pointer({{in, 0}});
    // A repaint is asked for exactly when the shown slot changes. With a normal image only, moving
    // and pressing cause no damage at all.
    EXPECT_EQ(c.over != c.rest, b.host.damageCalls > 0);
    check(c.over);
    b.host.damageCalls = 0;
    b.pointer({{in, 1}});
    EXPECT_EQ(c.pressed != c.over, b.host.damageCalls > 0);
    check(c.pressed);
    b.host.damageCalls = 0;
    // The pointer leaves with the button held and is released outside, so the press ends without
    // an activation and the resting image comes back.
    b.pointer({{out, 1}, {out, 0}});
    EXPECT_EQ(c.pressed != c.rest, b.host.damageCalls > 0);
    check(c.rest);
    EXPECT_EQ("", b.log);
  }
}

TEST(MuButtonWvw, CustomSizeAndOwnedImages) {
  Bench b;
  MuButtonWvw* button = b.add("Go", MuButton::Custom);
  button->setInsets(MuButton::Insets{4, 3, 5, 2});
  const fb::Size text = button->labelWidget().preferredSize();
  // A Custom button asks for its insets plus the caption; the 68 and 24 minimums of the normal
  // face do not apply.
  EXPECT_EQ(4 + 5 + text.width, button->cachedPreferredWidth(0));
  EXPECT_EQ(3 + 2 + text.height, button->cachedPreferredHeight(0));
  // The caption fills the button less the insets.
  button->resize(fb::Size(80, 40));
  // From 80 x 40: the right edge is 80 - 5 = 75 and the bottom edge 40 - 2 = 38.
  EXPECT_EQ(str(fb::Rect(4, 3, 75, 38)),
            str(button->widget().childRect(&button->labelWidget())));

  // At least the normal image's size; images handed over are deleted
  // when replaced or with the button (ASan tells).
  button->setImage(solid(fb::Size(200, 7), 0xFF0000).release(), true, 0);
  EXPECT_EQ(200, button->cachedPreferredWidth(0));
  // The minimum works per direction: the image's 200 sets the width, while its 7 is less than the
  // caption with its insets, which still sets the height. The next image, 7 x 100, turns this
  // round.
  EXPECT_EQ(3 + 2 + text.height, button->cachedPreferredHeight(0));
  button->setImage(solid(fb::Size(7, 100), 0x00FF00).release(), true, 0);
  EXPECT_EQ(4 + 5 + text.width, button->cachedPreferredWidth(0));
  EXPECT_EQ(100, button->cachedPreferredHeight(0));
  button->setImage(solid(fb::Size(7, 7), 0x0000FF).release(), true, 1);
  // The same owned image again stays owned once.
  const fb::PixelBuffer* kept = button->slotImage(1);
  // Handing over the buffer the slot already holds must not delete it as the old image, or the
  // slot would be left with a dead pointer.
  button->setImage(kept, true, 1);
  EXPECT_EQ(kept, button->slotImage(1));
  // Through the element's interface, with a name replacing an owned one.
  button->setStateImage("no-such-image", fb::Size(), 1);
  // A name that is not found still empties the slot, so kept must not be followed from here on.
  EXPECT_EQ(nullptr, button->slotImage(1));
  auto borrowed = solid(fb::Size(9, 9), 0x000000);
  button->setStateContent(borrowed.get(), false, 2);
  EXPECT_EQ(borrowed.get(), button->slotImage(2));
  // Emptying the slot is needed as well as checked: borrowed is declared after the bench and is
  // destroyed before the button that would point to it.
  button->setStateContent(nullptr, false, 2);
  button->setStateContent(borrowed.get(), false, 7);  // no such slot: ignored
  EXPECT_EQ(nullptr, button->slotImage(2));
}

TEST(MuButtonWvw, EnablingReachesThePartsAndMadeThroughTheHook) {
  Bench b;
  mui::MuButtonFactory saved = mui::muButtonFactory;
  mui::muButtonFactory = MuButtonWvw::factory;
  MuButton* made = MuButton::create(&b.root, "made", "Made", MuButton::Normal,
                                    MuButtonWvw::downArrow);
  // Put back at once, before an assertion can leave the test early with the hook still changed.
  mui::muButtonFactory = saved;
  auto* button = dynamic_cast<MuButtonWvw*>(made);
  ASSERT_NE(nullptr, button);
  EXPECT_EQ(made, b.root.childAt(b.root.childCount() - 1));
  std::vector<wvw::Widget*> parts = button->widget().children();
  ASSERT_EQ(3u, parts.size());  // icon, caption, arrow
  button->setEnabled(false);
  // The button's state has to be passed on to the parts, as each is a widget with an enabled state
  // of its own.
  for (wvw::Widget* w : parts) EXPECT_FALSE(w->isEnabled());
  button->setEnabled(true);
  for (wvw::Widget* w : parts) EXPECT_TRUE(w->isEnabled());
  // A Custom button has no icon part.
  EXPECT_EQ(1u, b.add("c", MuButton::Custom)->widget().children().size());
}

} // namespace
