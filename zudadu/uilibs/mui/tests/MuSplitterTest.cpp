// Splitters without widgets: pane arrangement, preferred size, adding and
// removing panes, pane sizes, divider drags and misuse.

#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuSplitter.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using mutest::LogObserver;
using mutest::recorder;
using mutest::RecordingCommon;
using mutest::TestContainer;
using mutest::TestLeaf;

// A splitter over a recording bridge, logging its drag hooks.
class TestSplitter : public mui::MuSplitter {
public:
  // The name is fixed to "split", which is why the expected observer entries read "o:0:split"
  // throughout.
  TestSplitter(mui::MuContainer* parent, bool vertical, uint32_t thin, bool keep)
      : MuSplitter(parent, "split", vertical, thin, keep) {
    setCommon(std::make_unique<RecordingCommon>());
  }
  void dragStarted(int size) override { log("started" + std::to_string(size)); }
  void dragEnded() override { log("ended"); }
  void pointerOverDivider(const fb::Point& p) override {
    log("over" + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  // Entries are separated by one space and go wherever sink points, so the hooks can share a
  // string with an observer.
  void log(const std::string& s) { *sink += (sink->empty() ? "" : " ") + s; }

  std::string own;
  // Hook entries stay in the splitter's own string by default, out of the observer's log. The drag
  // test redirects the pointer to check both kinds in one string.
  std::string* sink = &own;
};

// A leaf wanting the given size, made before it is asked.
TestLeaf* leaf(mui::MuContainer* parent, const char* name, fb::Size preferred,
               bool shown = true) {
  // The recorder is filled in before addChild because a splitter takes a new pane's minimum and
  // size from the child's preferred size at that moment. Setting it later would need
  // preferredSizeChanged and fitPanes.
  auto l = std::make_unique<TestLeaf>(parent, name);
  recorder(l.get())->preferred = preferred;
  recorder(l.get())->shown = shown;
  // The parent takes ownership in the next step, so the returned pointer is valid only until the
  // pane is removed or the splitter goes.
  TestLeaf* raw = l.get();
  parent->addChild(std::move(l));
  return raw;
}

struct PaneSpec {
  int minimum, size;
  bool shown;
};

// A root holding a splitter with the given panes; it gets its size only
// once they are set (and is not arranged yet).
struct Rig {
  // The order matters: adding a pane gives it the leaf's preferred 10, which setPaneSizes then
  // replaces with the values from the spec. The observer comes last, so none of this building
  // shows up in events.
  Rig(bool vertical, uint32_t thin, bool keep, fb::Size size, const std::vector<PaneSpec>& panes) {
    auto s = std::make_unique<TestSplitter>(&root, vertical, thin, keep);
    splitter = s.get();
    root.addChild(std::move(s));
    for (size_t i = 0; i < panes.size(); i++) {
      std::string name = "p" + std::to_string(i);
      leaf(splitter, name.c_str(), fb::Size(10, 10), panes[i].shown);
      splitter->setPaneSizes((int)i, panes[i].minimum, panes[i].size);
    }
    // Written straight into the recorder instead of through a resize, so the test decides when
    // layoutChildren first runs at this size.
    recorder(splitter)->sz = size;
    splitter->attachObserver(&observer, true);
  }
  // "position+size" along the axis of each pane, e.g. "0+50 55+40".
  std::string placed() {
    std::string s;
    // Hidden panes are listed as well, with whatever position and length their recorder holds; one
    // that was never arranged reads "0+0".
    for (int i = 0; i < splitter->childCount(); i++) {
      RecordingCommon* r = recorder(splitter->childAt(i));
      int pos = splitter->isVertical() ? r->pos.y : r->pos.x;
      int len = splitter->isVertical() ? r->sz.height : r->sz.width;
      s += (s.empty() ? "" : " ") + std::to_string(pos) + "+" + std::to_string(len);
    }
    return s;
  }
  // The remembered sizes can differ from the placed lengths: the last pane may be stored as 20 and
  // yet be placed 100 long, because it fills what is left.
  std::string stored() {
    std::string s;
    for (int i = 0; i < splitter->paneCount(); i++)
      s += (s.empty() ? "" : ",") + std::to_string(splitter->paneSize(i));
    return s;
  }

  TestContainer root{nullptr, "dlg"};
  TestSplitter* splitter;
  std::string events;
  LogObserver observer{"o", &events};
};

// In the first row the dividers are 5 thick, so the panes start at 0, 55 and 100 and the last gets
// 200 - 100 = 100. In the shrinking row pane 0 may take 120 - (30 + 5 + 20 + 5) = 60, and pane 1
// then 120 - 65 - (5 + 20) = 30. When 80 is less than the minimums plus dividers (90), nothing
// shrinks and the last length is 80 - 150 = -70. Thin dividers are 3 thick: 30 + 3 = 33.
TEST(MuSplitter, ArrangesPanesAlongTheAxis) {
  struct Case {
    const char* name;
    bool vertical;
    uint32_t thin;
    bool keep;
    fb::Size size;
    std::vector<PaneSpec> panes;
    const char* placed;  // position+size per pane along the axis
    const char* stored;  // pane sizes afterwards
    int events;          // evChanged from the arrangement
    int cross;           // every pane's extent across the axis
  } cases[] = {
      {"room for all: the last pane takes the rest", false, 0, false, {200, 40},
       {{30, 50, true}, {30, 40, true}, {20, 20, true}}, "0+50 55+40 100+100", "50,40,20", 0, 40},
      {"too little room: panes shrink for the later minimums", false, 0, false, {120, 40},
       {{30, 80, true}, {30, 60, true}, {20, 20, true}}, "0+60 65+30 100+20", "60,30,20", 1, 40},
      {"below the sum of minimums: sizes kept, the last overflows", false, 0, false, {80, 40},
       {{30, 80, true}, {30, 60, true}, {20, 20, true}}, "0+80 85+60 150+-70", "80,60,20", 0, 40},
      {"keepSizes never shrinks", false, 0, true, {120, 40},
       {{30, 80, true}, {30, 60, true}, {20, 20, true}}, "0+80 85+60 150+-30", "80,60,20", 0, 40},
      {"a hidden pane takes no room and no divider", false, 0, false, {200, 40},
       {{30, 50, true}, {30, 40, false}, {20, 20, true}}, "0+50 0+0 55+145", "50,40,20", 0, 40},
      {"stacked with thin dividers", true, 1, false, {60, 100},
       {{10, 30, true}, {10, 30, true}}, "0+30 33+67", "30,30", 0, 60},
      {"thinDividers 2 is thin too", true, 2, false, {60, 100},
       {{10, 30, true}, {10, 30, true}}, "0+30 33+67", "30,30", 0, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.vertical, c.thin, c.keep, c.size, c.panes);
    // The rig has not arranged anything at this size yet, so the events counted below come from
    // this one call.
    rig.splitter->layoutChildren();
    EXPECT_EQ(c.placed, rig.placed());
    EXPECT_EQ(c.stored, rig.stored());
    // Each log entry, such as "o:0:split", has two colons, so half the colon count is the number
    // of events. Of these rows only the one that shrinks stored sizes expects one.
    EXPECT_EQ(c.events, (int)std::count(rig.events.begin(), rig.events.end(), ':') / 2);
    for (int i = 0; i < rig.splitter->childCount(); i++) {
      // A hidden pane is not given the cross extent, so checking it against c.cross would fail.
      if (!c.panes[i].shown) continue;
      RecordingCommon* r = recorder(rig.splitter->childAt(i));
      EXPECT_EQ(c.cross, c.vertical ? r->sz.width : r->sz.height) << "pane " << i;
      EXPECT_EQ(0, c.vertical ? r->pos.x : r->pos.y) << "pane " << i;
    }
  }
}

// Pane 0 ends at 50 and its divider covers 50 to 54, with pane 2 starting at 55. The hidden pane 1
// has a divider index of its own, but with thickness 0, so no coordinate hits it.
TEST(MuSplitter, DividersLieInTheGapsAfterShownPanes) {
  Rig rig(false, 0, false, {200, 40}, {{30, 50, true}, {30, 40, false}, {20, 20, true}});
  rig.splitter->layoutChildren();
  EXPECT_EQ(5, rig.splitter->dividerThickness());
  EXPECT_EQ(50, rig.splitter->dividerPosition(0));
  EXPECT_EQ(5, rig.splitter->dividerThicknessAt(0));
  EXPECT_EQ(0, rig.splitter->dividerThicknessAt(1));
  // The probes sit on both sides of each edge: the start of a divider belongs to it, the end does
  // not.
  struct Probe {
    int coordinate, divider;
  } probes[] = {{49, -1}, {50, 0}, {54, 0}, {55, -1}, {0, -1}, {199, -1}};
  for (const Probe& p : probes)
    EXPECT_EQ(p.divider, rig.splitter->dividerAt(p.coordinate)) << "at " << p.coordinate;
}

TEST(MuSplitter, PreferredSizeAddsUpPanesAndDividers) {
  struct Case {
    const char* name;
    bool vertical, keep;
    fb::Size expected;  // both directions, whatever extent is given
  } cases[] = {
      // Minimums 30 + 25 + 20 (the hidden pane counts), 2 dividers of 5;
      // across the tallest child (35) plus the same 10.
      {"side by side", false, false, {85, 45}},
      {"side by side keeping sizes", false, true, {50 + 40 + 20 + 10, 45}},
      {"stacked", true, false, {24 + 10, 85}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.vertical, 0, c.keep, {200, 200}, {{30, 50, true}, {25, 40, false}, {20, 20, true}});
    // The hidden pane gets the largest cross size on purpose: 35 and 24 in the expected values
    // come from it, which shows that hidden panes count here although they take no room when
    // arranged.
    recorder(rig.splitter->childAt(1))->preferred = fb::Size(24, 35);
    // The preferred size was changed directly in the recorder, so the element has to be told
    // before the splitter asks for it.
    rig.splitter->childAt(1)->preferredSizeChanged();
    for (int extent : {-1, 0, 500}) {
      EXPECT_EQ(c.expected.width, rig.splitter->preferredWidth(extent));
      EXPECT_EQ(c.expected.height, rig.splitter->preferredHeight(extent));
    }
  }
  // Without panes there is no divider: nothing is wanted (a negative size
  // would reach the layout).
  TestContainer root(nullptr, "dlg");
  // Lives on the stack and is never added to root; the parent is only passed to the constructor.
  TestSplitter empty(&root, false, 1, false);
  EXPECT_EQ(0, empty.preferredWidth(100));
  EXPECT_EQ(0, empty.preferredHeight(100));
}

TEST(MuSplitter, AddingRemovingAndSizingPanes) {
  TestContainer root(nullptr, "dlg");
  auto owned = std::make_unique<TestSplitter>(&root, false, 0, false);
  TestSplitter* s = owned.get();
  root.addChild(std::move(owned));
  // The size must be in place before the first pane is added, since adding arranges at once and
  // the positions below depend on the 300.
  recorder(s)->sz = fb::Size(300, 50);
  std::string events;
  LogObserver o("o", &events);
  s->attachObserver(&o, true);

  // A new pane starts at the child's preferred width; evChanged, arranged.
  TestLeaf* a = leaf(s, "a", fb::Size(70, 12));
  EXPECT_EQ(70, s->paneMinimum(0));
  EXPECT_EQ(70, s->paneSize(0));
  EXPECT_EQ("o:0:split", events);
  EXPECT_EQ(fb::Size(300, 50), recorder(a)->sz);  // the only pane takes all
  TestLeaf* b = leaf(s, "b", fb::Size(40, 12));
  // Pane a filled all 300 while alone, but its stored size stayed 70. With b as the last pane it
  // drops back to that, and b starts at 70 + 5 = 75.
  EXPECT_EQ(fb::Size(70, 50), recorder(a)->sz);
  EXPECT_EQ(fb::Point(75, 0), recorder(b)->pos);
  EXPECT_EQ(2, s->childCount());
  EXPECT_EQ(b, s->childAt(1));
  // An index outside the panes, above or below, gives null rather than an assertion.
  EXPECT_EQ(nullptr, s->childAt(2));
  EXPECT_EQ(nullptr, s->childAt(-1));

  // setPaneSizes: the size is at least the minimum.
  events.clear();
  // The requested size 10 is raised to the new minimum 90, which moves b to 90 + 5 = 95. Below, a
  // request for 50 is held at 90 the same way, while 120 is accepted.
  s->setPaneSizes(0, 90, 10);
  EXPECT_EQ(90, s->paneMinimum(0));
  EXPECT_EQ(90, s->paneSize(0));
  EXPECT_EQ("o:0:split", events);
  EXPECT_EQ(fb::Point(95, 0), recorder(b)->pos);
  s->setPaneSize(0, 50);
  EXPECT_EQ(90, s->paneSize(0));
  s->setPaneSize(0, 120);
  EXPECT_EQ(fb::Point(125, 0), recorder(b)->pos);

  // fitPanes: minimums from the children again, sizes kept when larger;
  // the parent arranges too.
  recorder(b)->preferred = fb::Size(60, 12);
  b->preferredSizeChanged();
  // Earlier steps may already have arranged the root, so the check compares against this count
  // rather than a fixed number.
  int parentLayouts = root.layouts;
  s->fitPanes();
  // Pane a's minimum falls from 90 back to its preferred 70 while its size stays 120. Pane b's
  // size rises from 40 to 60 along with its minimum.
  EXPECT_EQ(70, s->paneMinimum(0));
  EXPECT_EQ(120, s->paneSize(0));
  EXPECT_EQ(60, s->paneMinimum(1));
  EXPECT_EQ(60, s->paneSize(1));
  EXPECT_EQ(parentLayouts + 1, root.layouts);
  EXPECT_EQ(70 + 5 + 60, s->preferredWidth(0));  // the minimums

  // setPaneShown hides the element and arranges without it.
  s->setPaneShown(false, 0);
  EXPECT_FALSE(recorder(a)->shown);
  EXPECT_EQ(fb::Point(0, 0), recorder(b)->pos);
  EXPECT_EQ(fb::Size(300, 50), recorder(b)->sz);
  s->setPaneShown(true, 0);

  // Removing deletes the element; a stranger changes nothing.
  bool gone = false;
  // Sets the flag from its destructor, which proves that removeChild destroys the pane and doesn't
  // merely drop it from the list.
  struct Tracked : TestLeaf {
    Tracked(mui::MuContainer* p, bool* flag) : TestLeaf(p, "t"), flag(flag) {}
    ~Tracked() override { *flag = true; }
    bool* flag;
  };
  // A stack object that is no pane of s: removeChild must neither notify nor delete it.
  TestLeaf stranger(&root, "x");
  events.clear();
  s->removeChild(&stranger);
  EXPECT_EQ("", events);
  EXPECT_EQ(2, s->childCount());
  s->addChild(std::make_unique<Tracked>(s, &gone));
  // Drops the event from adding the pane, so the entry checked below can only come from the
  // removal.
  events.clear();
  s->removeChild(s->childAt(2));
  EXPECT_TRUE(gone);
  EXPECT_EQ("o:0:split", events);
  EXPECT_EQ(2, s->paneCount());
  s->remove(a);
  EXPECT_EQ(1, s->paneCount());
  EXPECT_EQ(fb::Size(300, 50), recorder(b)->sz);
  s->deleteChildren();
  EXPECT_EQ(0, s->childCount());
}

// Pane a is added before the observer is attached, so its event deletes nothing. Adding b
// notifies, the action removes the splitter from root, and addChild then returns into an object
// that no longer exists, so it must not touch any member after notifying. The pointer returned by
// leaf dangles here and is ignored.
TEST(MuSplitter, ObserverDeletingTheSplitterOnAnEventIsSafe) {
  TestContainer root(nullptr, "dlg");
  auto owned = std::make_unique<TestSplitter>(&root, false, 0, false);
  TestSplitter* s = owned.get();
  root.addChild(std::move(owned));
  recorder(s)->sz = fb::Size(300, 50);
  leaf(s, "a", fb::Size(70, 12));
  std::string events;
  LogObserver o("o", &events);
  o.action = [&] { root.removeChild(s); };
  s->attachObserver(&o, true);
  leaf(s, "b", fb::Size(40, 12));  // the event after adding deletes it
  EXPECT_EQ(0, root.childCount());
  EXPECT_EQ("o:0:split", events);
}

// The default y of 7 is the coordinate across a side-by-side splitter; it turns up in the hover
// entries, as in "over52,7".
zududi::MouseEvent mouse(zududi::MouseEventType type, int x, int y = 7) {
  zududi::MouseEvent e;
  e.type = type;
  e.x = x;
  e.y = y;
  return e;
}

// During a drag the new size is the pointer minus the press position plus the size at the press:
// pressing at 52 and moving to 62 gives 62 - 52 + 50 = 60. The result is held between the pane's
// own minimum and what the later panes' minimums leave. A move that doesn't change the size
// returns false and notifies nobody, and a release clears the hover even when the pointer is still
// over the divider.
TEST(MuSplitter, DraggingADividerResizesThePaneBeforeIt) {
  using T = zududi::MouseEventType;
  struct Step {
    T type;
    int at;           // along the axis
    bool handled;
    const char* log;  // hooks and observer events of this step
    int size;         // pane 0 afterwards
    int hover;
  };
  struct Case {
    const char* name;
    bool vertical;
    std::vector<Step> steps;
  } cases[] = {
      {"hover, drag, stop at the minimum, release",
       false,
       {{T::move, 10, false, "", 50, -1},
        {T::move, 52, true, "over52,7", 50, 0},
        {T::leave, 200, false, "", 50, 0},  // ignored: the hover stays
        {T::press, 52, true, "started50", 50, 0},
        {T::move, 62, true, "o:0:split", 60, 0},
        {T::move, 62, false, "", 60, 0},
        {T::move, 0, true, "o:0:split", 30, 0},  // 52 - 52 + 50 = 0: the minimum
        {T::move, -20, false, "", 30, 0},        // still below: nothing new
        {T::click, -20, true, "ended", 30, -1}}},
      {"a drag ending where it began changes nothing",
       false,
       {{T::press, 53, true, "started50", 50, 0},
        {T::move, 70, true, "o:0:split", 67, 0},
        {T::move, 53, true, "o:0:split", 50, 0},
        {T::click, 53, true, "ended", 50, -1},
        {T::press, 53, true, "started50", 50, 0},
        {T::click, 53, true, "ended", 50, -1}}},
      {"the later panes keep their minimums",
       false,
       {{T::press, 52, true, "started50", 50, 0},
        {T::move, 500, true, "o:0:split", 140, 0},  // 200 - (30 + 5 + 20 + 5)
        {T::move, 520, false, "", 140, 0},          // held there: nothing new
        {T::move, 100, true, "o:0:split", 98, 0},
        {T::contextClick, 100, true, "ended", 98, -1}}},
      {"presses and releases away from dividers",
       false,
       {{T::press, 20, false, "", 50, -1},
        {T::click, 20, true, "", 50, -1},
        {T::doubleClick, 52, true, "", 50, 0},
        {T::clickConfirmed, 700, false, "", 50, 0}}},
      {"stacked panes follow y",
       true,
       {{T::move, 52, true, "over7,52", 50, 0},
        {T::press, 52, true, "started50", 50, 0},
        {T::move, 42, true, "o:0:split", 40, 0},
        {T::doubleClick, 42, true, "ended", 40, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fb::Size size = c.vertical ? fb::Size(40, 200) : fb::Size(200, 40);
    // With sizes 50, 40 and 20, divider 0 covers 50 to 54 along the axis in both directions, so a
    // press at 52 or 53 takes hold of it.
    Rig rig(c.vertical, 0, false, size, {{30, 50, true}, {30, 40, true}, {20, 20, true}});
    rig.splitter->layoutChildren();
    rig.events.clear();
    // Hooks and observer now write into one string, so each step's log shows which of them fired.
    rig.splitter->sink = &rig.events;
    int n = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE("step " + std::to_string(n++));
      rig.events.clear();
      // The step's coordinate goes on the splitter's axis and 7 on the other, which lets the
      // stacked case use the same kind of steps.
      zududi::MouseEvent e = c.vertical ? mouse(s.type, 7, s.at) : mouse(s.type, s.at);
      EXPECT_EQ(s.handled, rig.splitter->mouseEvent(e));
      EXPECT_EQ(s.log, rig.events);
      EXPECT_EQ(s.size, rig.splitter->paneSize(0));
      EXPECT_EQ(s.hover, rig.splitter->hoverDivider());
    }
    // Each case must finish without a drag, whether it ended by click, doubleClick or contextClick
    // or never began.
    EXPECT_FALSE(rig.splitter->isDragging());
  }
}

TEST(MuSplitter, RemovingAPaneEndsADragInProgress) {
  Rig rig(false, 0, false, {200, 40}, {{30, 50, true}, {30, 40, true}, {20, 20, true}});
  rig.splitter->layoutChildren();
  using T = zududi::MouseEventType;
  // Divider 1 starts after pane 0, divider 0 and pane 1, at 50 + 5 + 40 = 95, so 97 lies on it.
  // Removing the last pane takes this divider away in mid-drag.
  ASSERT_TRUE(rig.splitter->mouseEvent(mouse(T::press, 97)));  // divider 1
  ASSERT_EQ(1, rig.splitter->hoverDivider());
  rig.splitter->removeChild(rig.splitter->childAt(2));
  EXPECT_FALSE(rig.splitter->isDragging());
  EXPECT_EQ(-1, rig.splitter->hoverDivider());
  // The divider is gone: moving and releasing touch nothing.
  EXPECT_FALSE(rig.splitter->mouseEvent(mouse(T::move, 150)));
  // A click is reported as handled even with no drag going on, as in the case of releases away
  // from dividers.
  EXPECT_TRUE(rig.splitter->mouseEvent(mouse(T::click, 150)));
  EXPECT_EQ("50,40", rig.stored());
}

TEST(MuSplitter, DumpAndTypeWord) {
  Rig rig(false, 0, false, {200, 40}, {{30, 50, true}});
  EXPECT_STREQ("splitter", rig.splitter->typeName());
  std::string dump = rig.splitter->stateDump().get();
  // The expected ending is 18 characters long, counting both newlines; the number has to change
  // along with the text.
  EXPECT_EQ("element Splitter\n\n", dump.substr(dump.size() - 18)) << dump;
}

// Has the hook's signature but drops the name, because TestSplitter always calls itself "split".
mui::MuSplitter* makeTestSplitter(mui::MuContainer* parent, const char*, bool vertical,
                                  uint32_t thin, bool keep) {
  return new TestSplitter(parent, vertical, thin, keep);
}

TEST(MuSplitter, CreateGoesThroughTheHook) {
  TestContainer root(nullptr, "dlg");
  mui::muSplitterFactory = makeTestSplitter;
  mui::MuSplitter* s = mui::MuSplitter::create(&root, "split", true, 2, true);
  // Cleared right after use, because the hook is global and the death test for create expects it
  // to be null.
  mui::muSplitterFactory = nullptr;
  ASSERT_EQ(1, root.childCount());
  EXPECT_EQ(s, root.childAt(0));
  EXPECT_TRUE(s->isVertical());
  EXPECT_EQ(2u, s->thinDividers());
  EXPECT_TRUE(s->keepsSizes());
}

// Two panes have a single divider, index 0, so 1 is already out of range for the divider calls,
// while for setPaneSize the first bad index is 2. The expected texts are regular expressions
// matched against the assertion message, hence the escaped parentheses, and the spacing in "-1"
// has to match the asserted expression exactly.
TEST(MuSplitterDeathTest, MisuseStops) {
  Rig rig(false, 0, false, {200, 40}, {{30, 50, true}, {30, 40, true}});
  EXPECT_DEATH(rig.splitter->dividerPosition(-1), "Assertion 'index >= 0' failed");
  EXPECT_DEATH(rig.splitter->dividerPosition(1),
               "Assertion 'index < \\(int\\)children.size\\(\\) -1' failed");
  EXPECT_DEATH(rig.splitter->dividerThicknessAt(1),
               "Assertion 'index < \\(int\\)children.size\\(\\) -1' failed");
  EXPECT_DEATH(rig.splitter->addChild(nullptr), "Assertion 'element' failed");
  EXPECT_DEATH(rig.splitter->setPaneSize(2, 10), "Assertion 'index >= 0 && index < ");
  EXPECT_DEATH(mui::MuSplitter::create(&rig.root, "s", false, 0, false),
               "Assertion 'muSplitterFactory' failed");
}

} // namespace
