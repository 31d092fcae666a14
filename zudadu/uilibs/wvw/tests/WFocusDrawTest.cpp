// The keyboard focus drawn where a person sees it: a dotted frame round a
// check box's or radio's caption and round a focused link, a dark outline
// round a pictured check box; and texts that could show nothing are no
// stops for Tab.

#include "zudadu/base/zududi/tests/ImageFixtures.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/uilibs/wvw/WLabelCheckBox.h"
#include "zudadu/uilibs/wvw/WRichText.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace wvwtest;

namespace {

// The box of the pixels that differ between two paints of one size.
fb::Rect changed(const fb::FullFramePixelBuffer& a, const fb::FullFramePixelBuffer& b) {
  fb::Rect box;
  bool any = false;
  for (int y = 0; y < a.height(); y++)
    for (int x = 0; x < a.width(); x++) {
      if (a.getPixel(fb::Point(x, y)) == b.getPixel(fb::Point(x, y))) continue;
      box = any ? fb::Rect(std::min(box.x1, x), std::min(box.y1, y), std::max(box.x2, x + 1),
                           std::max(box.y2, y + 1))
                : fb::Rect(x, y, x + 1, y + 1);
      any = true;
    }
  return box;
}

// The row y from x1 to x2 as '#' (frame colour, black) and '.' (other).
std::string row(const fb::FullFramePixelBuffer& pb, int y, int x1, int x2) {
  std::string out;
  for (int x = x1; x < x2; x++) out += str(colourAt(pb, x, y)) == "0,0,0" ? '#' : '.';
  return out;
}

// A widget in a layout beside a focusable box, hosted at its size.
struct Scene {
  TestHost host;
  wvw::WLayout top;
  Box after;

  Scene(wvw::Widget& w, fb::Size size) {
    top.resize(fb::Size(size.width + 20, size.height));
    top.addChildAt(&w, fb::Rect(0, 0, size.width, size.height));
    top.addChildAt(&after, fb::Rect(size.width, 0, size.width + 20, 10));
    host.host(&top);
  }
  ~Scene() { host.unhost(); }
};

} // namespace

// A labelled check box and radio: the caption gets a dotted frame, clear
// of its text and inside the compound, while the box has the focus; the
// frame goes with the focus.
TEST(FocusDraw, CaptionOfCheckAndRadio) {
  for (const char* style : {"WCheck_check", "WCheck_dot"}) {
    SCOPED_TRACE(style);
    wvw::WLabelCheckBox box("Send usage data", style, wvw::WCheckBox::off);
    fb::Size size = box.preferredSize();
    Scene s(box, size);
    auto before = s.host.paint(0xFFFFFF);
    box.checkBox().setFocus();
    ASSERT_TRUE(box.checkBox().hasFocus());
    auto focused = s.host.paint(0xFFFFFF);

    fb::Rect at = box.childRect(&box.label());
    fb::Rect text = box.label().textBounds().translate(at.tl());
    fb::Rect frame = changed(*before, *focused);
    // Round the caption's text (and the box's own ring, beside it), one
    // pixel of the pad clear of the text on the left.
    EXPECT_EQ(text.x1 - wvw::WLabelCheckBox::focusPad, frame.x1) << str(frame);
    EXPECT_LE(frame.y1, text.y1);
    EXPECT_GE(frame.y2, text.y2);
    EXPECT_TRUE(fb::Rect(0, 0, size.width, size.height).encloses(frame)) << str(frame);
    // Dotted: every other pixel of the frame's left column is black.
    std::string left;
    for (int y = frame.y1; y < frame.y2; y++) left += row(*focused, y, frame.x1, frame.x1 + 1);
    EXPECT_NE(std::string::npos, left.find("#.#.#")) << left;
    EXPECT_EQ(std::string::npos, left.find("##")) << left;
    // Nothing of it on the text's first column.
    for (int y = text.y1; y < text.y2; y++)
      EXPECT_EQ(row(*before, y, text.x1, text.x1 + 1), row(*focused, y, text.x1, text.x1 + 1));

    // The focus moves on: the caption is as before.
    s.top.deliverKey(wvw::keys::tab, true);
    ASSERT_TRUE(s.after.hasFocus());
    auto after = s.host.paint(0xFFFFFF);
    fb::Rect left0 = changed(*before, *after);
    EXPECT_FALSE(left0.overlaps(at)) << str(left0);
  }
}

// A check box drawn from pictures: a dark double outline round the picture
// while it has the focus, whatever its state.
TEST(FocusDraw, PicturedCheckBox) {
  const imgtest::Bytes& small = imgtest::fixture("small.png");
  plat::registerResource("off-focustst.png", (unsigned)small.size(), small.data());
  plat::registerResource("on-focustst.png", (unsigned)small.size(), small.data());
  wvw::WCheckBox box("focustst", wvw::WCheckBox::on);
  fb::Size size = box.preferredSize();
  Scene s(box, size);
  auto before = s.host.paint(0xFFFFFF);
  box.setFocus();
  auto focused = s.host.paint(0xFFFFFF);
  EXPECT_EQ(fb::Rect(0, 0, size.width, size.height), changed(*before, *focused));
  // Two dark rows at the top, away from the rounded corners.
  int mid = size.width / 2;
  EXPECT_EQ("#", row(*focused, 0, mid, mid + 1));
  EXPECT_EQ("#", row(*focused, 1, mid, mid + 1));
  EXPECT_EQ("#", row(*focused, size.height - 1, mid, mid + 1));
  box.setChecked(false);
  EXPECT_EQ("##", row(*s.host.paint(0xFFFFFF), size.height / 2, 0, 2));
}

// A focused link: a dotted frame round each of its runs, clear of the text
// and the underline; Tab moves it to the next link; losing the focus takes
// it away.
TEST(FocusDraw, LinkFrame) {
  wvw::WRichText text(nullptr, "see <a href=\"http://x/\">alpha</a> or "
                               "<a href=\"http://y/\">gamma</a> here");
  Scene s(text, fb::Size(300, 40));
  auto plain = s.host.paint(0xFFFFFF);
  auto runOf = [&](const std::string& t) {
    for (const auto& r : text.runs())
      if (r.text == t) return r.rect;
    ADD_FAILURE() << t;
    return fb::Rect();
  };
  fb::Rect alpha = runOf("alpha"), gamma = runOf("gamma");

  text.setFocus();
  auto first = s.host.paint(0xFFFFFF);
  fb::Rect frame = changed(*plain, *first);
  // The link turns red inside its run; the frame lies round it.
  EXPECT_EQ(fb::Rect(alpha.x1 - 2, alpha.y1 - 1, alpha.x2 + 2, alpha.y2 + 1)
              .intersect(fb::Rect(0, 0, 300, 40)),
            frame)
    << str(frame) << " for the run " << str(alpha);
  EXPECT_EQ(std::string::npos, row(*first, frame.y1, frame.x1, frame.x2).find("##"));

  s.top.deliverKey(wvw::keys::tab, true);
  auto second = s.host.paint(0xFFFFFF);
  fb::Rect moved = changed(*plain, *second);
  EXPECT_TRUE(moved.encloses(gamma)) << str(moved);
  EXPECT_FALSE(moved.overlaps(alpha)) << str(moved);

  s.top.deliverKey(wvw::keys::tab, true);
  ASSERT_TRUE(s.after.hasFocus());
  EXPECT_TRUE(changed(*plain, *s.host.paint(0xFFFFFF)).isEmpty());
}

// Tab stops among selectable texts: a text with nothing to show when
// focused (no link, no selection) is passed over; one with a link or a
// selection is a stop. A press of the pointer still gives a plain text the
// focus (to select and copy), and it keeps it.
TEST(FocusDraw, TextsWithNothingToShowAreNoTabStops) {
  TestHost host;
  wvw::WLayout top;
  Box start;
  wvw::WRichText plain(nullptr, "just words");
  wvw::WRichText linked(nullptr, "a <a href=\"http://x/\">link</a>");
  wvw::WLabel selected("picked words");
  for (wvw::WLabel* l : {static_cast<wvw::WLabel*>(&plain), static_cast<wvw::WLabel*>(&linked),
                         &selected})
    l->setSelectable(true);
  top.resize(fb::Size(400, 30));
  top.addChildAt(&start, fb::Rect(0, 0, 10, 10));
  top.addChildAt(&plain, fb::Rect(10, 0, 130, 30));
  top.addChildAt(&linked, fb::Rect(130, 0, 260, 30));
  top.addChildAt(&selected, fb::Rect(260, 0, 400, 30));
  host.host(&top);
  selected.selectAll();
  start.setFocus();

  std::string walk;
  for (int i = 0; i < 4; i++) {
    top.deliverKey(wvw::keys::tab, true);
    walk += start.hasFocus() ? "start " : plain.hasFocus() ? "plain " : linked.hasFocus() ? "linked "
            : selected.hasFocus()                          ? "selected "
                                                           : "? ";
  }
  EXPECT_EQ("linked selected start linked ", walk);

  // The pointer: a press on the plain text takes the focus, which stays
  // after the release (and a selection shows while it lasts).
  fb::Point p(20, 15);
  top.setMouseState(p, 1);
  EXPECT_TRUE(plain.hasFocus());
  top.setMouseState(fb::Point(60, 15), 1);
  top.setMouseState(fb::Point(60, 15), 0);
  EXPECT_TRUE(plain.hasFocus());
  host.unhost();
}
