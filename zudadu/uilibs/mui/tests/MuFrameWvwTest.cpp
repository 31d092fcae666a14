// Frames over their widget, off-screen: the widget of each kind, the room
// border, margins and title take around the child, the child's widget
// joining and leaving the frame's, and the background from the style.
// What the kinds look like on screen is in MuFrameXTest.

#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuFrameWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mui::MuFrame;
using mui::MuFrameWvw;
using mutest::addTo;
using mutest::BoxElement;
using mutest::TestContainer;

// A child that remembers the extents it was asked about and wants
// (100 + the height asked) x (50 + the width asked) / 10.
class Probe : public mutest::TestLeaf {
public:
  using TestLeaf::TestLeaf;
  int preferredWidth(int height) override {
    askedHeight = height;
    return 100 + height / 10;
  }
  int preferredHeight(int width) override {
    askedWidth = width;
    return 50 + width / 10;
  }
  int askedHeight = -999, askedWidth = -999;
};

TEST(MuFrameWvw, EachKindGetsItsWidget) {
  struct Case {
    uint32_t type;
    const char* title;
    bool panel, border, top, bottom;
    int header;
  } cases[] = {
      {MuFrame::Plain, "ignored", false, false, false, false, 0},
      {MuFrame::Titled, "Group", true, false, false, false, 10},
      {MuFrame::Titled, nullptr, true, false, false, false, 0},
      {MuFrame::Titled, "", true, false, false, false, 0},
      {MuFrame::Header, nullptr, false, false, false, true, 0},
      {MuFrame::Footer, nullptr, false, false, true, false, 0},
      {MuFrame::Bordered, nullptr, false, true, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + (c.title ? c.title : "null"));
    TestContainer root(nullptr, "dlg");
    auto* frame = static_cast<MuFrameWvw*>(MuFrameWvw::factory(&root, "f", c.title, c.type));
    root.addChild(std::unique_ptr<mui::MuElement>(frame));
    EXPECT_EQ(&frame->widget(), mui::MuCommonWvw::widgetOf(frame, true));
    EXPECT_EQ(c.header, frame->headerHeight());
    ASSERT_EQ(c.panel, frame->panel() != nullptr);
    ASSERT_EQ(!c.panel, frame->bgLayout() != nullptr);
    if (c.panel) {
      EXPECT_STREQ(c.title ? c.title : "", frame->panel()->caption().text());
      continue;
    }
    EXPECT_EQ(c.border, frame->bgLayout()->border());
    EXPECT_EQ(c.top, frame->bgLayout()->topLine());
    EXPECT_EQ(c.bottom, frame->bgLayout()->bottomLine());
    EXPECT_TRUE(frame->bgLayout()->hasBackground());
  }
}

TEST(MuFrameWvw, BorderMarginsAndTitleAroundTheChild) {
  struct Case {
    const char* name;
    uint32_t type;
    const char* title;
    int h, v;
    // Preferred size without and with the probe (asked at 400 x 300),
    // the heights and widths the probe was asked about, and where the
    // child goes in a 400 x 300 frame.
    fb::Size empty, wanted;
    int askedHeight, askedWidth;
    fb::Rect child;
  } cases[] = {
      {"plain", MuFrame::Plain, nullptr, 3, 5, {6, 10}, {6 + 129, 10 + 89}, 290, 394,
       {3, 5, 397, 295}},
      {"bordered 16", MuFrame::Bordered, nullptr, 16, 16, {36, 36}, {36 + 126, 36 + 86}, 264,
       364, {18, 18, 382, 282}},
      {"titled", MuFrame::Titled, "Group", 4, 6, {12, 26}, {12 + 127, 26 + 88}, 274, 388,
       {6, 18, 394, 292}},
      {"titled, no title", MuFrame::Titled, nullptr, 4, 6, {12, 16}, {12 + 128, 16 + 88}, 284,
       388, {6, 8, 394, 292}},
      {"footer", MuFrame::Footer, nullptr, 0, 0, {0, 0}, {130, 90}, 300, 400, {0, 0, 400, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContainer root(nullptr, "dlg");
    auto* frame = addTo<MuFrameWvw>(&root, "f", c.title, c.type);
    frame->setMargin(c.h, c.v);
    EXPECT_EQ(c.empty.width, frame->cachedPreferredWidth(300));
    EXPECT_EQ(c.empty.height, frame->cachedPreferredHeight(400));
    auto* probe = addTo<Probe>(frame, "p");
    EXPECT_EQ(c.wanted.width, frame->cachedPreferredWidth(300));
    EXPECT_EQ(c.askedHeight, probe->askedHeight);
    EXPECT_EQ(c.wanted.height, frame->cachedPreferredHeight(400));
    EXPECT_EQ(c.askedWidth, probe->askedWidth);
    frame->resize(fb::Size(400, 300));
    EXPECT_EQ(c.child.tl(), probe->position());
    EXPECT_EQ(fb::Size(c.child.width(), c.child.height()), probe->size());
  }
}

TEST(MuFrameWvw, ChildWidgetsFollowMarginsAndReplacement) {
  filetest::ParamScope ppmm("ppmm", "4");
  mui::Mui toolkit;
  for (uint32_t type : {(uint32_t)MuFrame::Bordered, (uint32_t)MuFrame::Titled}) {
    SCOPED_TRACE(type);
    TestContainer root(nullptr, "dlg");
    auto* frame = addTo<MuFrameWvw>(&root, "f", "T", type);
    // Margins start at metric 3.
    EXPECT_EQ(mui::Mui::metric(3), frame->marginX());
    frame->resize(fb::Size(200, 100));
    frame->setMargin(16, 16);
    int top = frame->headerHeight() + 2 + 16;
    auto* a = addTo<BoxElement>(frame, "a");
    // Part of the frame's widget at once, placed inside.
    EXPECT_EQ(frame->widget().children().back(), &a->box);
    EXPECT_EQ(fb::Point(18, top), a->box.position());
    EXPECT_EQ(fb::Size(164, 100 - top - 18), a->box.size());
    int before = frame->cachedPreferredWidth(100);
    frame->setMargin(4, 16);
    EXPECT_EQ(fb::Point(6, top), a->box.position());
    EXPECT_EQ(before - 24, frame->cachedPreferredWidth(100));
    // Resized from outside (a layout resizes widgets directly), the child
    // follows.
    frame->widget().resize(fb::Size(300, 100));
    EXPECT_EQ(fb::Size(288, 100 - top - 18), a->box.size());

    // A new child replaces the old one's widget.
    size_t own = frame->panel() ? 2 : 0;  // caption and content
    auto* b = addTo<BoxElement>(frame, "b");
    ASSERT_EQ(own + 1, frame->widget().children().size());
    EXPECT_EQ(&b->box, frame->widget().children().back());
    EXPECT_EQ(b, frame->child());
    frame->removeChild(b);
    EXPECT_EQ(own, frame->widget().children().size());
    EXPECT_EQ(nullptr, frame->child());
    // Deleted with a child in place: the child goes first.
    addTo<BoxElement>(frame, "c");
  }
}

TEST(MuFrameWvw, BackgroundFromTheEffectiveStyle) {
  struct Case {
    const char* rootBg;
    const char* ownBg;
    plat::Colour shown;
  } cases[] = {
      {nullptr, nullptr, {216, 216, 216}},
      {"helpBg", nullptr, {255, 255, 211}},
      {"no-such-colour", nullptr, {216, 216, 216}},
      {"contentBg", "helpBg", {255, 255, 211}},
      {"#102030", nullptr, {16, 32, 48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rootBg ? c.rootBg : "-") + " " + (c.ownBg ? c.ownBg : "-"));
    TestContainer root(nullptr, "dlg");
    if (c.rootBg) root.setStyleBackgroundColour(c.rootBg);
    auto* frame = addTo<MuFrameWvw>(&root, "f", nullptr, MuFrame::Footer);
    if (c.ownBg) frame->setStyleBackgroundColour(c.ownBg);
    EXPECT_EQ(c.shown, frame->bgLayout()->background());
  }
  // A change up the tree reaches the frame through styleChanged.
  TestContainer root(nullptr, "dlg");
  auto* frame = addTo<MuFrameWvw>(&root, "f", nullptr, MuFrame::Bordered);
  EXPECT_EQ((plat::Colour{216, 216, 216}), frame->bgLayout()->background());
  root.setStyleBackgroundColour("helpBg");
  EXPECT_EQ((plat::Colour{255, 255, 211}), frame->bgLayout()->background());
}

} // namespace
