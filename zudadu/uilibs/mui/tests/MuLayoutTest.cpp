/*
 * Checks how a layout divides its main extent among its children by rule, what size it asks for,
 * how it reports overflow and how it keeps the order of its children. A test fills a Bench with
 * leaves of chosen preferred sizes, resizes the layout and reads the result back as text from
 * rectsOf() or as problems collected by ProblemLog. Expected numbers are worked out by hand from
 * the spacing, the fixed sizes and the weights, so changing a default in Bench shifts many of
 * them. The factory hook is global state shared by the tests: the one that sets it must put it
 * back.
 */
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuLayoutCheckObserver.h"
#include "zudadu/uilibs/mui/MuSpacer.h"
#include "zudadu/uilibs/mui/Mui.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using mui::MuLayout;
using mutest::recorder;
using mutest::TestContainer;
using mutest::TestLeaf;

// A layout over a recording bridge, so that it has a size of its own.
class TestLayout : public MuLayout {
public:
  TestLayout(mui::MuContainer* parent, const char* name, uint32_t direction)
      : MuLayout(parent, name, direction) {
    setCommon(std::make_unique<mutest::RecordingCommon>());
  }
  // Passes the layout itself as the parent, so a test names only the remaining constructor
  // arguments, as in add<AreaLeaf>("text", 1200).
  template <typename T, typename... A>
  T* add(A&&... args) {
    return mutest::addTo<T>(this, std::forward<A>(args)...);
  }
};

// A leaf wanting a fixed area, as wrapped text does: the narrower, the
// taller and the lower, the wider (rounded up).
class AreaLeaf : public mui::MuElement {
public:
  AreaLeaf(mui::MuContainer* parent, const char* name, int area)
      : MuElement(parent, name, nullptr), area(area) {
    setCommon(std::make_unique<mutest::RecordingCommon>());
  }
  int preferredWidth(int h) override { return other(h); }
  int preferredHeight(int w) override { return other(w); }
  // Adding extent - 1 makes the division round up: area 1200 at extent 90 gives 1289 / 90 = 14, at
  // extent 10 it gives 120. An extent of 0 or less stands for no limit given and yields the whole
  // area, which also keeps the division from dividing by zero.
  int other(int extent) const { return extent <= 0 ? area : (area + extent - 1) / extent; }
  int area;
};

std::string rectOf(mui::MuElement* e) {
  fb::Point p = e->position();
  fb::Size s = e->size();
  return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(s.width) +
         "x" + std::to_string(s.height);
}

// Hidden children appear as "-" rather than being left out, so the position in the text still
// matches the child index.
std::string rectsOf(MuLayout& l) {
  std::string out;
  for (int i = 0; i < l.childCount(); i++)
    out += (i ? " | " : "") + (l.childAt(i)->isShown() ? rectOf(l.childAt(i)) : "-");
  return out;
}

// Keeps the reports in the order they arrive, joined by "; ", so one string comparison checks
// their number, order and wording.
class ProblemLog : public mui::MuLayoutCheckObserver {
public:
  void reportProblem(mui::MuElement* e, const char* text) override {
    // A null name must not reach std::string, so an unnamed element is logged as "-".
    log += std::string(log.empty() ? "" : "; ") + (e->name() ? e->name() : "-") + ": " + text;
  }
  std::string log;
};

// A dialog-like root holding one layout under test.
struct Bench {
  // The spacing is set explicitly, so the sums in the tests don't depend on the metric a new
  // layout starts with.
  explicit Bench(uint32_t direction, int spacing = 10) {
    layout = root.add<TestLayout>("l", direction);
    layout->setSpacing(spacing);
  }
  // A leaf wanting w x h, laid out by the given rule.
  TestLeaf* leaf(const char* name, uint32_t flags, int value, int w = 0, int h = 0) {
    // The meaning of value follows the rule: an extent along the axis for Fixed, a weight for
    // Stretch. The w and h given here are only what the leaf asks for, not what it gets.
    TestLeaf* c = layout->add<TestLeaf>(name);
    recorder(c)->preferred = fb::Size(w, h);
    layout->setChildLayout(c, flags, value);
    return c;
  }
  // Members are built in this order and destroyed in reverse, so the parameter is in place before
  // the toolkit starts and stays until it has gone; the elements live inside the toolkit's
  // lifetime.
  filetest::ParamScope ppmm{"ppmm", "4"};
  mui::Mui toolkit;
  TestContainer root{nullptr, "dlg"};
  TestLayout* layout;
};

TEST(MuLayout, ArrangesAlongTheAxisByRule) {
  struct Child {
    uint32_t flags;
    int value;
    fb::Size preferred;
    bool shown;
  };
  struct Case {
    const char* what;
    uint32_t direction;
    fb::Size size;
    std::vector<Child> children;
    const char* rects;
  };
  const uint32_t H = MuLayout::Horizontal, V = MuLayout::Vertical;
  const uint32_t fix = MuLayout::Fixed, nat = MuLayout::Natural, str = MuLayout::Stretch;
  // First case: 300 - 50 - 2 x 10 leaves 230, of which the weights get 230 / 3 = 76 and 460 / 3 =
  // 153, so the last child ends at 299. In the alignment case 100 - 41 leaves 59 free: Centre
  // starts at 59 / 2 = 29, End at 59, and the extra bit 0x40 places the child as Start does.
  const Case cases[] = {
      {"the spare room shared 1:2, the truncated pixel stays empty at the end",
       H, {300, 20}, {{fix, 50, {}, true}, {str, 1, {}, true}, {str, 2, {}, true}},
       "0,0 50x20 | 60,0 76x20 | 146,0 153x20"},
      {"fixed children past the edge: stretch gets 0, nothing is shrunk",
       V, {40, 100}, {{fix, 60, {}, true}, {fix, 60, {}, true}, {str, 1, {}, true}},
       "0,0 40x60 | 0,70 40x60 | 0,140 40x0"},
      {"natural size along the axis for the cross extent",
       H, {300, 20}, {{nat, 1, {35, 5}, true}, {str, 1, {}, true}},
       "0,0 35x20 | 45,0 255x20"},
      {"a hidden child takes neither room nor spacing",
       H, {300, 20}, {{fix, 50, {}, true}, {fix, 50, {}, false}, {str, 1, {}, true}},
       "0,0 50x20 | - | 60,0 240x20"},
      {"all weights 0: no share",
       H, {300, 20}, {{str, 0, {}, true}, {str, 0, {}, true}}, "0,0 0x20 | 10,0 0x20"},
      {"centred, start and end across; preferred 41 in a column of 100",
       V, {100, 200},
       {{fix | MuLayout::Centre, 10, {41, 7}, true}, {fix | MuLayout::Start, 10, {41, 7}, true},
        {fix | MuLayout::End, 10, {41, 7}, true}, {fix | 0x40, 10, {41, 7}, true}},
       "29,0 41x10 | 0,20 41x10 | 59,40 41x10 | 0,60 41x10"},
      {"preferred cross size not below the extent: the whole extent",
       V, {100, 200}, {{fix | MuLayout::Centre, 10, {120, 7}, true},
                       {fix | MuLayout::End, 10, {100, 7}, true}},
       "0,0 100x10 | 0,20 100x10"},
      {"odd free room centred rounds down",
       H, {100, 20}, {{fix | MuLayout::Centre, 10, {5, 7}, true}}, "0,6 10x7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b(c.direction);
    int i = 0;
    for (const Child& ch : c.children) {
      std::string name = "c" + std::to_string(i++);
      TestLeaf* l = b.leaf(name.c_str(), ch.flags, ch.value, ch.preferred.width,
                           ch.preferred.height);
      // Visibility is settled before the resize, so the arrangement compared below is made with
      // the final set of shown children.
      l->setShown(ch.shown);
    }
    b.layout->resize(c.size);
    // One side is a std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(c.rects, rectsOf(*b.layout));
  }
}

TEST(MuLayout, CheckReportsEachChildPastTheEdgeThenTheChildrensOwnChecks) {
  // The children land at 0 to 60, 70 to 130 and, with no spare room, 140 to 140. Against the edge
  // at 100 that makes 30 and 40 units too many. The third leaf then complains for itself, since it
  // wants a height of 5 and got 0.
  Bench b(MuLayout::Vertical);
  b.leaf("first", MuLayout::Fixed, 60);
  b.leaf("second", MuLayout::Fixed, 60);
  b.leaf("third", MuLayout::Stretch, 1, 0, 5);
  b.layout->resize(fb::Size(40, 100));
  ProblemLog p;
  b.root.checkLayout(&p);
  EXPECT_EQ("second: Overflowing V layout by 30 units; "
            "third: Overflowing V layout by 40 units; "
            "third: Overflowing by 5 units",
            p.log);

  // Horizontal; hidden children neither count nor are checked.
  Bench h(MuLayout::Horizontal);
  // The shown children take 70 + 10 + 25 = 105 of 100. The hidden one would push b much further
  // out if it counted, and its height of 99 would be reported if it were checked.
  h.leaf("a", MuLayout::Fixed, 70);
  h.leaf("hidden", MuLayout::Fixed, 500, 0, 99)->setShown(false);
  h.leaf("b", MuLayout::Fixed, 25);
  h.layout->resize(fb::Size(100, 10));
  ProblemLog q;
  h.layout->checkLayout(&q);
  EXPECT_EQ("b: Overflowing H layout by 5 units", q.log);
}

TEST(MuLayout, PreferredSizes) {
  // Horizontal, spacing 10: fixed 50, natural 30, weight 2 wanting 40.
  Bench b(MuLayout::Horizontal);
  b.leaf("fixed", MuLayout::Fixed, 50, 0, 12);
  b.leaf("natural", MuLayout::Natural, 1, 30, 8);
  TestLeaf* stretch = b.leaf("stretch", MuLayout::Stretch, 2, 40, 9);
  // The stretch child wants 40 for weight 2, so 20 per unit of weight: 50 + 30 + 40 + 20 = 140.
  EXPECT_EQ(50 + 30 + 2 * (40 / 2) + 2 * 10, b.layout->preferredWidth(0));
  // Across the axis the largest child decides, here 12 out of 12, 8 and 9; nothing is summed.
  EXPECT_EQ(12, b.layout->preferredHeight(300));
  // The highest ratio of preferred size to weight counts for every weight.
  TestLeaf* light = b.leaf("light", MuLayout::Stretch, 1, 35, 0);
  // The new child wants 35 per unit of weight against 20 for the other, so all 3 units are
  // reckoned at 35, giving 215. Only then does each stretch child get at least what it asked for.
  EXPECT_EQ(50 + 30 + 3 * 35 + 3 * 10, b.layout->preferredWidth(0));
  b.layout->removeChild(light);
  stretch->setShown(false);
  EXPECT_EQ(50 + 30 + 10, b.layout->preferredWidth(0));

  // No shown child: minus one spacing along, nothing across.
  Bench empty(MuLayout::Vertical);
  // The spacing is counted as the number of shown children minus one, which for none is -1 times
  // 10.
  EXPECT_EQ(-10, empty.layout->preferredHeight(100));
  EXPECT_EQ(0, empty.layout->preferredWidth(100));
  TestLeaf* only = empty.leaf("only", MuLayout::Natural, 1, 30, 40);
  EXPECT_EQ(40, empty.layout->preferredHeight(100));
  empty.layout->resize(fb::Size(100, 100));
  empty.layout->removeChild(only);
  // Arranging a layout without children must work, and nothing of the removed child may linger in
  // the sizes asked for next.
  empty.layout->layoutChildren();
  EXPECT_EQ(0, empty.layout->preferredWidth(100));
  EXPECT_EQ(-10, empty.layout->preferredHeight(100));
}

TEST(MuLayout, HugeSizesSaturateInsteadOfWrapping) {
  // A scroll area asks for unlimited extents: sums past the 32-bit range
  // stay at its top, and arranging such children overflows nothing.
  Bench b(MuLayout::Horizontal);
  b.leaf("a", MuLayout::Fixed, INT32_MAX);
  b.leaf("b", MuLayout::Natural, 1, INT32_MAX, INT32_MAX);
  b.leaf("c", MuLayout::Stretch, INT32_MAX, INT32_MAX, 0);
  EXPECT_EQ(INT32_MAX, b.layout->preferredWidth(0));
  EXPECT_EQ(INT32_MAX, b.layout->preferredHeight(INT32_MAX));
  b.layout->resize(fb::Size(100, 10));
  EXPECT_EQ(INT32_MAX, b.layout->childAt(0)->size().width);
  EXPECT_EQ(0, b.layout->childAt(2)->size().width);  // no spare room
  ProblemLog p;
  b.layout->checkLayout(&p);
  // The first child starts at 0, so it passes the edge by 2147483647 - 100. Only this report is
  // looked for, because the other children may add their own.
  EXPECT_NE(std::string::npos, p.log.find("a: Overflowing H layout by 2147483547 units"));
}

TEST(MuLayout, PreferredCrossSizeGivesStretchChildrenTheirShareOfTheMainExtent) {
  // A vertical column of 100: the text (area 1200) stretches, a fixed
  // child takes 30 of the height. Asked for its width at height 130, the
  // text gets 130 - 10 - 30 = 90 of height: 1200 / 90 rounds up to 14 wide,
  // below the fixed child's 20.
  Bench b(MuLayout::Vertical);
  b.leaf("bar", MuLayout::Fixed, 30, 20, 0);
  auto* text = b.layout->add<AreaLeaf>("text", 1200);
  b.layout->setChildLayout(text, MuLayout::Stretch, 1);
  EXPECT_EQ(20, b.layout->preferredWidth(130));
  // With height 50 the text has 10 left: 120 wide.
  EXPECT_EQ(120, b.layout->preferredWidth(50));
  // A natural child counts with its height for width 0 (600 here) and its
  // width for that height (25).
  b.leaf("note", MuLayout::Natural, 1, 25, 600);
  // Here 1000 - 20 - 30 - 600 leaves 350 for the text, which needs a width of just 4, so the
  // note's 25 is the largest.
  EXPECT_EQ(25, b.layout->preferredWidth(1000));
  // 660 - 2 x 10 - 30 - 600 leaves 10 for the text: 120 wide.
  EXPECT_EQ(120, b.layout->preferredWidth(660));
}

TEST(MuLayout, HiddenChildShownAgainGetsOneSpacingEachSide) {
  Bench b(MuLayout::Horizontal);
  b.leaf("a", MuLayout::Fixed, 50);
  TestLeaf* mid = b.leaf("mid", MuLayout::Fixed, 30);
  b.leaf("c", MuLayout::Fixed, 50);
  mid->setShown(false);
  b.layout->resize(fb::Size(300, 20));
  EXPECT_EQ("0,0 50x20 | - | 60,0 50x20", rectsOf(*b.layout));
  // This also fills the cache: the 150 expected further down appears only if showing the child
  // again drops the 110 stored here.
  EXPECT_EQ(110, b.layout->cachedPreferredWidth(20));
  mid->setShown(true);
  // The layout keeps its size, so no resize brings about the new arrangement and the test asks for
  // it.
  b.layout->layoutChildren();
  EXPECT_EQ("0,0 50x20 | 60,0 30x20 | 100,0 50x20", rectsOf(*b.layout));
  EXPECT_EQ(150, b.layout->cachedPreferredWidth(20));
}

TEST(MuLayout, AddGapIsAFixedSpacerAndLaterChildrenStretch) {
  Bench b(MuLayout::Horizontal, 8);
  recorder(b.layout->add<TestLeaf>("before"))->preferred = fb::Size(40, 3);
  mui::MuSpacer* gap = b.layout->addGap(true);
  TestLeaf* one = b.layout->add<TestLeaf>("one");
  TestLeaf* two = b.layout->add<TestLeaf>("two");
  ASSERT_EQ(4, b.layout->childCount());
  EXPECT_EQ(gap, b.layout->childAt(1));
  EXPECT_STREQ("spacer", gap->typeName());
  EXPECT_EQ(nullptr, gap->name());
  // Pins the metric that the literal 20 in the sums below rests on.
  EXPECT_EQ(20, mui::Mui::metric(7));
  EXPECT_EQ(MuLayout::Fixed, b.layout->entry(1).flags);
  // The gap has a spacing on either side, so it takes 20 - 8 = 12 itself: 8 + 12 + 8 makes the 28
  // between its neighbours.
  EXPECT_EQ(20 - 8, b.layout->entry(1).value);
  EXPECT_EQ(MuLayout::Stretch, b.layout->newChildFlags());
  EXPECT_EQ(MuLayout::Stretch, b.layout->entry(2).flags);
  EXPECT_EQ(1, b.layout->entry(2).value);
  EXPECT_EQ(MuLayout::Natural, b.layout->entry(0).flags);  // added before: kept
  b.layout->resize(fb::Size(200, 10));
  // The neighbours of the gap stand metric 7 plus one spacing apart.
  EXPECT_EQ(40 + 20 + 8, one->position().x);
  EXPECT_EQ(one->size().width, two->size().width);
  // What remains is 200 - 68 - 8 = 124, an even number, so two equal weights get 62 each with no
  // pixel lost to truncation.
  EXPECT_EQ(200 - 68 - 8, one->size().width + two->size().width);
  EXPECT_STREQ("48,0 12x10", gap->stateDump().get());

  // Without stretchAfter the rule for new children stays.
  Bench plain(MuLayout::Vertical, 8);
  plain.layout->addGap(false);
  plain.layout->add<TestLeaf>("x");
  EXPECT_EQ(MuLayout::Natural, plain.layout->entry(1).flags);
}

TEST(MuLayout, ChildrenByIndexOrderAndRemoval) {
  Bench b(MuLayout::Horizontal);
  TestLeaf* a = b.leaf("a", MuLayout::Fixed, 10);
  TestLeaf* c = b.leaf("c", MuLayout::Fixed, 10);
  TestLeaf* d = b.leaf("d", MuLayout::Fixed, 10);
  // Negative indexes count from the end, so with three children -3 is the first; beyond either end
  // the answer is null.
  EXPECT_EQ(d, b.layout->childAt(-1));
  EXPECT_EQ(a, b.layout->childAt(-3));
  EXPECT_EQ(nullptr, b.layout->childAt(-4));
  EXPECT_EQ(nullptr, b.layout->childAt(b.layout->childCount()));
  auto names = [&] {
    std::string s;
    for (int i = 0; i < b.layout->childCount(); i++) s += b.layout->childAt(i)->name();
    return s;
  };
  b.layout->moveChild(d, MuLayout::First, nullptr);
  EXPECT_EQ("dac", names());
  b.layout->moveChild(d, MuLayout::After, a);
  EXPECT_EQ("adc", names());
  b.layout->moveChild(c, MuLayout::Before, a);
  EXPECT_EQ("cad", names());
  b.layout->moveChild(c, MuLayout::Last, nullptr);
  EXPECT_EQ("adc", names());
  TestContainer elsewhere(nullptr, "other");
  TestLeaf* stranger = elsewhere.add<TestLeaf>("s");
  b.layout->moveChild(a, MuLayout::Before, stranger);  // no such reference: last
  EXPECT_EQ("dca", names());
  // Moving lays out again: the order shows in the positions.
  b.layout->resize(fb::Size(100, 5));
  EXPECT_EQ("0,0 10x5 | 20,0 10x5 | 40,0 10x5", rectsOf(*b.layout));
  // No layout call follows: a stood last at 40, and only the move itself can have brought it to 0.
  b.layout->moveChild(a, MuLayout::First, nullptr);
  EXPECT_EQ(0, a->position().x);

  b.layout->removeChild(stranger);  // not a child: nothing
  EXPECT_EQ(3, b.layout->childCount());
  EXPECT_EQ(1, elsewhere.childCount());
  b.layout->removeChild(c);
  EXPECT_EQ("ad", names());
  b.layout->deleteChildren();
  EXPECT_EQ(0, b.layout->childCount());
}

TEST(MuLayout, DumpAndTypeWord) {
  Bench b(MuLayout::Horizontal);
  EXPECT_STREQ("layout", b.layout->typeName());
  std::string dump = b.layout->stateDump().get();
  const std::string tail = "element Layout\ntype Horizontal\n";
  // Without this check a shorter dump would make the subtraction below wrap around and substr()
  // throw.
  ASSERT_GE(dump.size(), tail.size());
  EXPECT_EQ(tail, dump.substr(dump.size() - tail.size()));
  EXPECT_EQ(0u, dump.find("shown 1\n"));
  Bench v(MuLayout::Vertical);
  EXPECT_NE(std::string::npos, std::string(v.layout->stateDump().get()).find("type Vertical\n"));
  // The spacing starts at metric 0.
  TestLayout fresh(&b.root, "fresh", MuLayout::Vertical);
  // Bench sets a spacing of its own, so the initial value can be seen only on a layout made
  // without it.
  EXPECT_EQ(mui::Mui::metric(0), fresh.spacing());
}

mui::MuLayout* makeLayout(mui::MuContainer* parent, const char* name, uint32_t direction) {
  return new TestLayout(parent, name, direction);
}

TEST(MuLayout, CreatedThroughItsHook) {
  Bench b(MuLayout::Vertical);
  mui::muLayoutFactory = makeLayout;
  MuLayout* inner = MuLayout::create(b.layout, "inner", MuLayout::Horizontal);
  // The hook is global and outlives this test; MisuseStops expects it to be null.
  mui::muLayoutFactory = nullptr;
  // The test never adds the new layout itself: it must already be the last child when create()
  // returns.
  EXPECT_EQ(inner, b.layout->childAt(-1));
  EXPECT_EQ(MuLayout::Horizontal, inner->direction());
  EXPECT_STREQ("l.inner", inner->path().get());
}

TEST(MuSpacer, KeepsItsOwnGeometryAndHidesAsZero) {
  Bench b(MuLayout::Vertical);
  mui::MuSpacer* s = mui::MuSpacer::create(b.layout, 12, 34);
  EXPECT_EQ(s, b.layout->childAt(0));
  // With no bridge behind it the spacer has to hold position, size and visibility on its own,
  // which the following lines check.
  EXPECT_EQ(nullptr, s->common());
  EXPECT_EQ(12, s->preferredWidth(99));
  EXPECT_EQ(34, s->preferredHeight(99));
  s->move(fb::Point(3, 4));
  s->resize(fb::Size(50, 60));
  EXPECT_STREQ("3,4 50x60", s->stateDump().get());
  EXPECT_TRUE(s->isShown());
  s->setShown(false);
  EXPECT_FALSE(s->isShown());
  // Hidden, it reports a size of zero, yet the dump shows that the real one is kept and comes back
  // when it is shown again.
  EXPECT_EQ(fb::Size(0, 0), s->size());
  EXPECT_STREQ("3,4 50x60", s->stateDump().get());
  s->setShown(true);
  EXPECT_EQ(fb::Size(50, 60), s->size());
  // Hiding it changes the layout's preferred size.
  EXPECT_EQ(34, b.layout->cachedPreferredHeight(10));
  s->setShown(false);
  // With its only child hidden the layout asks for minus one spacing, just as an empty one does; a
  // stale cache would still say 34.
  EXPECT_EQ(-10, b.layout->cachedPreferredHeight(10));
}

TEST(MuLayoutDeathTest, MisuseStops) {
  Bench b(MuLayout::Horizontal);
  TestLayout* inner = b.layout->add<TestLayout>("inner", MuLayout::Vertical);
  TestLeaf* deep = inner->add<TestLeaf>("deep");
  // Each EXPECT_DEATH statement runs in a child process, so b is unharmed for the next one. The
  // leaf is a grandchild of the layout, which shows that only direct children are accepted; the
  // parentheses are escaped because the text is a regular expression.
  EXPECT_DEATH(b.layout->setChildLayout(deep, MuLayout::Fixed, 1),
               "Assertion 'i != children.end\\(\\)' failed.*"
               "Element 'l.inner.deep' is not a child of 'l'");
  EXPECT_DEATH(b.layout->moveChild(deep, MuLayout::First, nullptr),
               "Assertion 'i != children.end\\(\\)' failed");
  EXPECT_DEATH(b.layout->addChild(nullptr), "Assertion 'element' failed");
  EXPECT_DEATH(MuLayout::create(b.layout, "x", 0), "Assertion 'muLayoutFactory' failed");
}

} // namespace
