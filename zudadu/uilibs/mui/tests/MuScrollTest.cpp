// Scroll areas without widgets: the room of frame and bars, preferred
// sizes with and without scrolling, the maximum size, the fitting of bars
// and content, dumps and the creation hook.

#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuScroll.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using mutest::RecordingCommon;
using mutest::TestContainer;

// A scroll area with a 3x2 frame and bars 16 thick.
class TestScroll : public mui::MuScroll {
public:
  TestScroll(mui::MuContainer* parent, uint32_t style) : MuScroll(parent, "scroll", style) {
    setCommon(std::make_unique<RecordingCommon>());
  }
  fb::Size frameInsets() override { return insets; }
  int horizontalBarHeight() override { return 16; }
  int verticalBarWidth() override { return 16; }

  fb::Size insets{3, 2};
};

// A child of a fixed area that wraps: the narrower, the taller (at least
// minWidth wide and minHeight tall); logs the extents it is asked for.
class WrappingLeaf : public mui::MuElement {
public:
  WrappingLeaf(mui::MuContainer* parent, int area, int minWidth, int minHeight = 0)
      : MuElement(parent, "child", nullptr), area(area), minWidth(minWidth), minHeight(minHeight) {}
  int preferredWidth(int height) override {
    asked += "w(" + std::to_string(height) + ")";
    return std::max(minWidth, area / std::max(height, 1));
  }
  int preferredHeight(int width) override {
    asked += "h(" + std::to_string(width) + ")";
    return std::max(minHeight, area / std::max(width, 1));
  }
  int area, minWidth, minHeight;
  std::string asked;
};

TEST(MuScroll, SpaceAndPreferredSizeByStyle) {
  enum : uint32_t {
    V = mui::MuScroll::vertical,
    H = mui::MuScroll::horizontal,
    F = mui::MuScroll::framed
  };
  struct Case {
    const char* name;
    uint32_t style;
    fb::Size space;
    int width;           // preferred width for height 100
    const char* askedW;  // the child's question
    int height;          // preferred height for width 100
    const char* askedH;
  } cases[] = {
      // Child area 20000, at least 50 wide.
      {"no scrolling", 0, {0, 0}, 200, "w(100)", 200, "h(100)"},
      {"vertical: the child's own width", V, {16, 0}, 16 + 50, "w(1073741823)", 20000 / 84,
       "h(84)"},
      {"horizontal: the child's own height", H, {0, 16}, 20000 / 84, "w(84)", 16 + 0,
       "h(1073741823)"},
      {"framed, both", V | H | F, {6 + 16, 4 + 16}, 22 + 50, "w(1073741803)", 20 + 0,
       "h(1073741801)"},
      {"framed, neither", F, {6, 4}, 6 + 20000 / 96, "w(96)", 4 + 20000 / 94, "h(94)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContainer root(nullptr, "dlg");
    TestScroll* scroll = root.add<TestScroll>(c.style);
    EXPECT_EQ(c.space, scroll->scrollbarSpace());
    // Without a child only the space counts.
    EXPECT_EQ(c.space.width, scroll->preferredWidth(100));
    EXPECT_EQ(c.space.height, scroll->preferredHeight(100));
    auto owned = std::make_unique<WrappingLeaf>(scroll, 20000, 50);
    WrappingLeaf* child = owned.get();
    scroll->addChild(std::move(owned));
    EXPECT_EQ(c.width, scroll->preferredWidth(100));
    EXPECT_EQ(c.askedW, child->asked);
    child->asked.clear();
    EXPECT_EQ(c.height, scroll->preferredHeight(100));
    EXPECT_EQ(c.askedH, child->asked);
  }
}

TEST(MuScroll, InsetsCountOnlyWhenFramedAndMaximumLimits) {
  TestContainer root(nullptr, "dlg");
  TestScroll* plain = root.add<TestScroll>(0u);
  EXPECT_EQ(fb::Size(0, 0), plain->scrollbarSpace());

  auto owned = std::make_unique<WrappingLeaf>(plain, 20000, 50);
  plain->addChild(std::move(owned));
  EXPECT_EQ(fb::Size(0x7FFFFFFF, 0x7FFFFFFF), plain->maximumSize());
  EXPECT_EQ(200, plain->cachedPreferredWidth(100));
  plain->setMaximumSize(fb::Size(150, 120));
  // The cached answers are dropped.
  EXPECT_EQ(150, plain->cachedPreferredWidth(100));
  EXPECT_EQ(120, plain->cachedPreferredHeight(50));
  EXPECT_EQ(100, plain->cachedPreferredHeight(200));
}

TEST(MuScroll, FittingDecidesBarsAndContentSize) {
  enum : uint32_t { V = mui::MuScroll::vertical, H = mui::MuScroll::horizontal };
  struct Case {
    const char* name;
    uint32_t style;
    int area, minWidth, minHeight;
    fb::Size available;
    bool needH, needV;
    fb::Size content;
  } cases[] = {
      {"fits", V | H, 10000, 50, 0, {200, 100}, false, false, {200, 100}},
      {"tall: a vertical bar, the child gets the rest of the width", V, 30000, 50, 0, {200, 100},
       false, true, {184, 30000 / 184}},
      {"wide: a horizontal bar", H, 1000, 300, 0, {200, 100}, true, false, {300, 84}},
      // 184 wide is below the child's 190: a horizontal bar too; the
      // vertical check runs again and keeps its bar.
      {"tall, then too wide: both bars", V | H, 30000, 190, 0, {200, 100}, true, true,
       {190, 30000 / 184}},
      // 90 tall fits in 100, not in the 84 left beside the horizontal bar.
      {"wide, then too tall: the second check adds the vertical bar", V | H, 0, 250, 90,
       {200, 100}, true, true, {250, 90}},
      {"vertical scrolling alone never widens", V, 30000, 190, 0, {200, 100}, false, true,
       {184, 30000 / 184}},
      {"no scrolling: the area as it is", 0, 30000, 190, 0, {100, 50}, false, false, {100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContainer root(nullptr, "dlg");
    TestScroll* scroll = root.add<TestScroll>(c.style);
    EXPECT_EQ(c.available, scroll->fit(c.available).content);  // no child: as it is
    scroll->addChild(std::make_unique<WrappingLeaf>(scroll, c.area, c.minWidth, c.minHeight));
    mui::MuScroll::Fit f = scroll->fit(c.available);
    EXPECT_EQ(c.needH, f.needHorizontal);
    EXPECT_EQ(c.needV, f.needVertical);
    EXPECT_EQ(c.content, f.content);
  }
}

TEST(MuScroll, DefaultsDumpAndCreate) {
  TestContainer root(nullptr, "dlg");
  mui::muScrollFactory = [](mui::MuContainer* parent, const char*, uint32_t style) {
    return static_cast<mui::MuScroll*>(new TestScroll(parent, style));
  };
  mui::MuScroll* scroll = mui::MuScroll::create(&root, "scroll", 5);
  mui::muScrollFactory = nullptr;
  ASSERT_EQ(1, root.childCount());
  EXPECT_EQ(scroll, root.childAt(0));
  EXPECT_EQ(fb::Point(0, 0), scroll->scrollPosition());
  scroll->scrollTo(fb::Point(5, 5));
  EXPECT_EQ(fb::Point(0, 0), scroll->scrollPosition());
  EXPECT_STREQ("scroll", scroll->typeName());
  std::string dump = scroll->stateDump().get();
  EXPECT_EQ("element Scroll\nstyle 5\n", dump.substr(dump.size() - 23)) << dump;
  // The abstract area has no frame and no bars.
  mui::MuScroll bare(&root, "bare", 7);
  EXPECT_EQ(fb::Size(0, 0), bare.frameInsets());
  EXPECT_EQ(fb::Size(0, 0), bare.scrollbarSpace());
  EXPECT_DEATH(mui::MuScroll::create(&root, "s", 1), "Assertion 'muScrollFactory' failed");
}

} // namespace
