// The keyboard focus drawn where a person sees it: a dotted frame round a
// check box's or radio's caption and round a focused link, a dark outline
// round a pictured check box, and round a selectable text, scrolled or not;
// every selectable text is a stop for Tab.

#include "zudadu/base/zududi/tests/ImageFixtures.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/uilibs/wvw/WLabelCheckBox.h"
#include "zudadu/uilibs/wvw/WRichText.h"
#include "zudadu/uilibs/wvw/WScrollView.h"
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

// Every selectable text is a stop for Tab, with or without a link or a
// selection; focused, a text without links shows the dotted frame round
// its text, and a press of the pointer gives it the focus as well.
TEST(FocusDraw, SelectableTextsAreTabStopsAndShowAFrame) {
  TestHost host;
  wvw::WLayout top;
  Box start;
  wvw::WRichText plain(nullptr, "just words");
  wvw::WRichText linked(nullptr, "a <a href=\"http://x/\">link</a>");
  wvw::WLabel label("picked words");
  wvw::WLabel unselectable("not a stop");
  for (wvw::WLabel* l : {static_cast<wvw::WLabel*>(&plain), static_cast<wvw::WLabel*>(&linked),
                         &label})
    l->setSelectable(true);
  top.resize(fb::Size(520, 30));
  top.addChildAt(&start, fb::Rect(0, 0, 10, 10));
  top.addChildAt(&plain, fb::Rect(10, 0, 130, 30));
  top.addChildAt(&linked, fb::Rect(130, 0, 260, 30));
  top.addChildAt(&label, fb::Rect(260, 0, 400, 30));
  top.addChildAt(&unselectable, fb::Rect(400, 0, 520, 30));
  host.host(&top);
  start.setFocus();
  auto before = host.paint(0xFFFFFF);

  std::string walk;
  for (int i = 0; i < 5; i++) {
    top.deliverKey(wvw::keys::tab, true);
    walk += start.hasFocus()       ? "start "
            : plain.hasFocus()     ? "plain "
            : linked.hasFocus()    ? "linked "
            : label.hasFocus()     ? "label "
            : unselectable.hasFocus() ? "unselectable "
                                   : "? ";
    if (!plain.hasFocus() && !label.hasFocus()) continue;
    // The frame: two pixels beside the text, one above and below; dotted;
    // none of it on the text.
    wvw::WLabel& l = plain.hasFocus() ? static_cast<wvw::WLabel&>(plain) : label;
    SCOPED_TRACE(l.text());
    fb::Rect at = top.childRect(&l);
    fb::Rect text = l.textBounds().translate(at.tl());
    auto focused = host.paint(0xFFFFFF);
    fb::Rect frame = changed(*before, *focused);
    EXPECT_EQ(fb::Rect(text.x1 - 2, text.y1 - 1, text.x2 + 2, text.y2 + 1), frame)
      << str(frame) << " round " << str(text);
    EXPECT_EQ(std::string::npos, row(*focused, frame.y1, frame.x1, frame.x2).find("##"));
    for (int y = text.y1; y < text.y2; y++)
      EXPECT_EQ(row(*before, y, text.x1, text.x2), row(*focused, y, text.x1, text.x2)) << y;
  }
  EXPECT_EQ("plain linked label start plain ", walk);

  // The pointer gives a text the focus too, which stays after the release.
  top.setMouseState(fb::Point(300, 15), 1);
  top.setMouseState(fb::Point(300, 15), 0);
  EXPECT_TRUE(label.hasFocus());
  host.unhost();
}

// A scrolled text shows the frame round the part in view: the scroll
// view keeps a ring free round its viewport and draws the frame there,
// one pixel clear of the viewport, so that it never crosses the text
// (whose lines the view cuts); scrolling leaves it where it is.
TEST(FocusDraw, ScrolledTextFramedRoundThePartInView) {
  std::string many;
  for (int i = 1; i <= 40; i++) many += "line " + std::to_string(i) + " of the tool's output\n";
  TestHost host;
  wvw::WLayout top;
  Box start;
  wvw::WScrollView view(10);
  view.setFocusRing(true);
  wvw::WLabel text(many.c_str());
  text.setSelectable(true);
  text.setMargin(0);
  text.setAlignment(0, 0);
  text.resize(fb::Size(240, text.preferredHeight(240)));
  view.setContent(&text);
  top.resize(fb::Size(300, 120));
  top.addChildAt(&start, fb::Rect(0, 0, 10, 10));
  top.addChildAt(&view, fb::Rect(20, 10, 300, 110));
  host.host(&top);
  start.setFocus();
  auto before = host.paint(0xFFFFFF);
  top.deliverKey(wvw::keys::tab, true);
  ASSERT_TRUE(text.hasFocus());
  auto focused = host.paint(0xFFFFFF);
  fb::Rect frame = changed(*before, *focused);
  fb::Rect port = view.childRect(&view.viewport()).translate(fb::Point(20, 10));
  EXPECT_EQ(wvw::Widget::grow(port, wvw::WScrollView::ringWidth - 1), frame)
    << str(frame) << " round " << str(port);
  EXPECT_EQ(fb::Rect(20, 10, 300 - view.verticalBar().width(), 110), wvw::Widget::grow(port, 3));
  // Nothing changed in the view: the text draws no frame of its own.
  for (int y = port.y1; y < port.y2; y++)
    EXPECT_EQ(row(*before, y, port.x1, port.x2), row(*focused, y, port.x1, port.x2)) << y;
  // Scrolled: the frame stays round the part in view, and goes with the
  // focus.
  view.verticalBar().setValue(50);
  view.relayout();
  ASSERT_EQ(-50, view.viewport().childRect(&text).y1);
  auto scrolled = host.paint(0xFFFFFF);
  top.deliverKey(wvw::keys::tab, true);
  ASSERT_TRUE(start.hasFocus());
  EXPECT_EQ(frame, changed(*scrolled, *host.paint(0xFFFFFF)));
  host.unhost();
}
