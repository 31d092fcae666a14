/*
 * Tests the element tree without a window: events climbing to the root, enabled, locked and shown
 * state, paths and lookup, styles, cached sizes and the container for one child. Most tests build
 * a Tree, act on one element and read the outcome from logs. A LogObserver writes "id:code:source"
 * for each event it gets, while the recorder behind an element notes what the element told its
 * widget and counts the size questions that reached it. Tests also write to a recorder's fields to
 * play the widget's part; the element is not told of that, so a cached answer stays until
 * something drops it.
 */
#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuContainerSingle.h"
#include "zudadu/uilibs/mui/MuLayoutCheckObserver.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using mutest::LogObserver;
using mutest::recorder;
using mutest::TestContainer;
using mutest::TestLeaf;

// root "dlg" > unnamed layout > button "ok"
struct Tree {
  // The order of these members matters: each one is built from the one before it. The tree owns
  // the layout and the button, so both pointers dangle once a test removes their elements.
  TestContainer root{nullptr, "dlg"};
  TestContainer* layout = root.add<TestContainer>(nullptr);
  TestLeaf* button = layout->add<TestLeaf>("ok");
};

TEST(MuElementEvents, TravelUpToTheRootWithTheSourceKept) {
  Tree t;
  std::string log;
  LogObserver b("b", &log), l("l", &log), r("r", &log);
  t.button->attachObserver(&b, true);
  t.layout->attachObserver(&l, true);
  t.root.attachObserver(&r, true);
  // The element called is where the climb starts; the argument is the source that observers are
  // given at every level.
  t.button->notify(t.button, mui::evActivated);
  EXPECT_EQ("b:1:ok l:1:ok r:1:ok", log);
  log.clear();
  // Starting at the layout leaves out the button's own observer, although the button is the
  // source.
  t.layout->notify(t.button, mui::evChanged);  // a container may send for a child
  EXPECT_EQ("l:0:ok r:0:ok", log);
}

TEST(MuElementEvents, ObserverAttachedTwiceIsCalledTwiceAndOneDetachRemovesBoth) {
  Tree t;
  std::string log;
  LogObserver a("a", &log), other("x", &log);
  t.button->attachObserver(&a, true);
  t.button->attachObserver(&other, true);
  // A second entry, not a replacement: calls follow the order of attaching, which gives a, x, a.
  t.button->attachObserver(&a, true);
  EXPECT_EQ(3, t.button->observerCount());
  t.button->notify(t.button, mui::evChanged);
  EXPECT_EQ("a:0:ok x:0:ok a:0:ok", log);
  t.button->attachObserver(&a, false);
  log.clear();
  t.button->notify(t.button, mui::evChanged);
  EXPECT_EQ("x:0:ok", log);
  EXPECT_EQ(1, t.button->observerCount());
}

TEST(MuElementEvents, ObserverDetachedMidEventIsNotCalledEvenInNestedEvents) {
  Tree t;
  std::string log;
  LogObserver first("1", &log), second("2", &log), third("3", &log);
  t.button->attachObserver(&first, true);
  t.button->attachObserver(&second, true);
  t.button->attachObserver(&third, true);
  // The first observer sends a nested event, whose first observer (again
  // the first) detaches the third: neither event calls the third any more.
  int depth = 0;
  // The outer event finds depth 0 and sends the nested one; the nested call finds depth 1 and
  // detaches the third before either event has reached it. The nested event runs to its end inside
  // the first observer's call, so the log reads 1:1, 1:0, 2:0 and only then 2:1.
  first.action = [&] {
    if (depth++ == 0)
      t.button->notify(t.button, mui::evChanged);
    else
      t.button->attachObserver(&third, false);
  };
  t.button->notify(t.button, mui::evActivated);
  EXPECT_EQ("1:1:ok 1:0:ok 2:0:ok 2:1:ok", log);
  // Attaching during an event does not add to the event in progress.
  log.clear();
  depth = 5;
  // The third is attached while the event is still at the first observer, yet only the two that
  // were there at the start are called.
  first.action = [&] { t.button->attachObserver(&third, true); };
  t.button->notify(t.button, mui::evActivated);
  EXPECT_EQ("1:1:ok 2:1:ok", log);
}

TEST(MuElementEvents, ElementDeletedMidEventStopsTheEvent) {
  Tree t;
  std::string log;
  LogObserver killer("k", &log), later("later", &log), parentObs("p", &log);
  t.button->attachObserver(&killer, true);
  t.button->attachObserver(&later, true);
  t.layout->attachObserver(&parentObs, true);
  // Removing the button deletes it while its own notify is still running. Nothing may touch the
  // element after that, so the event neither goes on to "later" nor climbs to the layout's
  // observer.
  killer.action = [&] { t.layout->remove(t.button); };
  t.button->notify(t.button, mui::evActivated);
  EXPECT_EQ("k:1:ok", log);
  EXPECT_EQ(0, t.layout->childCount());

  // Deleted from inside a nested event: the outer one stops too.
  TestLeaf* b2 = t.layout->add<TestLeaf>("b2");
  log.clear();
  LogObserver nester("n", &log);
  b2->attachObserver(&nester, true);
  b2->attachObserver(&later, true);
  int calls = 0;
  // The first call sends the nested event and the second, inside it, deletes the element. Both
  // notify calls are then on the stack of a deleted element, and both must end without calling
  // "later" or the layout's observer "p", which is still attached.
  nester.action = [&] {
    if (calls++ == 0)
      b2->notify(b2, mui::evChanged);
    else
      t.layout->remove(b2);
  };
  b2->notify(b2, mui::evActivated);
  EXPECT_EQ("n:1:b2 n:0:b2", log);
}

TEST(MuElementEvents, ObserverExceptionReachesTheSenderAndLeavesNoTrace) {
  Tree t;
  std::string log;
  LogObserver thrower("t", &log), later("later", &log), parentObs("p", &log);
  t.button->attachObserver(&thrower, true);
  t.button->attachObserver(&later, true);
  t.layout->attachObserver(&parentObs, true);
  thrower.action = [] { throw plat::Exception("observer failed"); };
  // The exception passes through notify to the caller and cuts the event short: neither the next
  // observer nor the parent's hears of it.
  EXPECT_THROW(t.button->notify(t.button, mui::evActivated), plat::Exception);
  EXPECT_EQ("t:1:ok", log);
  // The frame of the failed event is gone: a detach and the next event
  // work normally.
  log.clear();
  // Without an action the observer only logs. All three observers are still attached after the
  // failure, so this event reaches each of them.
  thrower.action = nullptr;
  t.button->notify(t.button, mui::evChanged);
  EXPECT_EQ("t:0:ok later:0:ok p:0:ok", log);
  t.button->attachObserver(&later, false);
  log.clear();
  t.button->notify(t.button, mui::evChanged);
  EXPECT_EQ("t:0:ok p:0:ok", log);
}

// Overrides only the hooks and leaves notify to the base class, so the log shows which hook the
// base picks for a code.
class HookObserver : public mui::MuObserver {
public:
  void activated(mui::MuElement* e) override { log += "activated(" + who(e) + ")"; }
  void changed(mui::MuElement* e) override { log += "changed(" + who(e) + ")"; }
  void dialogClosed(mui::MuElement* d) override { log += "closed(" + who(d) + ")"; }
  void dialogLaidOut(mui::MuElement* d) override { log += "laidOut(" + who(d) + ")"; }
  static std::string who(mui::MuElement* e) { return e && e->name() ? e->name() : "-"; }
  std::string log;
};

TEST(MuObserver, DefaultDispatchByCode) {
  Tree t;
  struct Row {
    uint32_t code;
    const char* expected;
  } rows[] = {
      {0, "changed(ok)"}, {1, "activated(ok)"}, {2, ""},           {3, "closed(dlg)"},
      {4, ""},            {5, ""},              {6, "laidOut(dlg)"}, {7, ""},
      {99, ""},
  };
  for (const Row& r : rows) {
    HookObserver o;
    // Codes 3 and 6 are sent with the button as the source, but their hooks receive the dialog,
    // which is the root "dlg". Codes without a hook here leave the log empty.
    static_cast<mui::MuObserver&>(o).notify(t.button, r.code);
    EXPECT_EQ(r.expected, o.log) << r.code;
  }
  // An element observing another gets the hooks; the event does not start
  // travelling from the observing element.
  struct WatchingLeaf : TestLeaf {
    using TestLeaf::TestLeaf;
    void activated(mui::MuElement* e) override { seen = e; }
    mui::MuElement* seen = nullptr;
  };
  std::string log;
  LogObserver rootObs("r", &log);
  t.root.attachObserver(&rootObs, true);
  TestContainer other(nullptr, "other");
  TestLeaf* source = other.add<TestLeaf>("src");
  auto* watcher = t.layout->add<WatchingLeaf>("w");
  // The watcher lives in the first tree and the source in another. An event that went on from the
  // watcher would climb to the first tree's root and show up in "r".
  source->attachObserver(watcher, true);
  source->notify(source, mui::evActivated);
  EXPECT_EQ(source, watcher->seen);
  EXPECT_EQ("", log);
}

TEST(MuElementState, LockKeepsTheWidgetDisabled) {
  Tree t;
  // Counts the calls of enabledChanged. It comes once for each of the five setter calls below,
  // including those that leave the widget disabled as before.
  struct CountingLeaf : TestLeaf {
    using TestLeaf::TestLeaf;
    void enabledChanged() override { changes++; }
    int changes = 0;
  };
  auto* e = t.layout->add<CountingLeaf>("e");
  e->setLocked(true);
  e->setEnabled(true);
  // The widget gets the combined state, enabled and not locked, so enabling a locked element tells
  // it "disable" a second time.
  EXPECT_EQ("disable disable", recorder(e)->log);
  EXPECT_FALSE(recorder(e)->enabled);
  std::string dump = e->stateDump().get();
  EXPECT_NE(std::string::npos, dump.find("enabled 1\nlocked 1\n")) << dump;
  e->setEnabled(false);
  e->setLocked(false);
  // Unlocking does not enable: the element was disabled while locked, and that setting is kept on
  // its own.
  EXPECT_FALSE(recorder(e)->enabled);
  dump = e->stateDump().get();
  EXPECT_NE(std::string::npos, dump.find("enabled 0\nlocked 0\n")) << dump;
  e->setEnabled(true);
  EXPECT_TRUE(recorder(e)->enabled);
  EXPECT_EQ(0u, e->disabled());
  EXPECT_EQ(5, e->changes);
}

TEST(MuElementState, DumpOfALeaf) {
  Tree t;
  auto* leaf = t.layout->add<TestLeaf>("l", "a\nb");
  leaf->move(fb::Point(10, 20));
  leaf->resize(fb::Size(80, 24));
  // The line break in the label is written as a backslash and "n", which keeps the dump at one
  // line per value.
  EXPECT_STREQ("shown 1\nenabled 1\nlocked 0\npos 10,20\nsize 80,24\nlabel a\\nb\n",
               leaf->stateDump().get());
  // No label line without a label; shown follows the ancestors.
  recorder(t.layout)->shown = false;
  EXPECT_STREQ("shown 0\nenabled 1\nlocked 0\npos 0,0\nsize 0,0\n",
               t.button->stateDump().get());
  // isShown answers for the element's own setting; isVisible, like the dump, also takes in the
  // hidden layout above it.
  EXPECT_TRUE(t.button->isShown());
  EXPECT_FALSE(t.button->isVisible());
  // An element without a bridge answers zeros.
  mui::MuElement bare(nullptr, "bare", "x\\y\r");
  EXPECT_STREQ("shown 0\nenabled 1\nlocked 0\npos 0,0\nsize 0,0\nlabel x\\\\y\\r\n",
               bare.stateDump().get());
  EXPECT_STREQ("", bare.itemsDump().get());
  EXPECT_STREQ("element", bare.typeName());
  EXPECT_STREQ("container", t.layout->typeName());
}

TEST(MuElementTree, PathsAndSearch) {
  Tree t;
  auto* main = t.layout->add<TestContainer>("main");
  // This "ok" sits in an unnamed container inside "main". Unnamed levels add nothing to a path,
  // hence "main.ok".
  auto* ok = main->add<TestContainer>(nullptr)->add<TestLeaf>("ok");
  auto* a1 = t.root.add<TestLeaf>("a");
  auto* a2 = t.root.add<TestLeaf>("a");
  auto* inner = main->add<TestContainer>("a");
  auto* b = inner->add<TestLeaf>("b");

  EXPECT_STREQ("main.ok", ok->path().get());
  EXPECT_STREQ("ok", t.button->path().get());
  EXPECT_STREQ("main.a.b", b->path().get());
  // The root has no path at all, while an unnamed child of it has an empty one.
  EXPECT_EQ(nullptr, t.root.path().get());
  EXPECT_STREQ("", t.layout->path().get());

  // The search looks through unnamed containers but not past named ones: "ok" finds the button,
  // and "a.b" fails because the "a" that holds "b" is under "main". Of two children with the same
  // name the first wins. An empty path finds nothing, even though it is what the layout's path()
  // returns.
  struct Row {
    const char* path;
    mui::MuElement* expected;
  } rows[] = {
      {nullptr, &t.root}, {"main.ok", ok},   {"ok", t.button}, {"main", main},
      {"a", a1},          {"main.a.b", b},   {"main.a", inner}, {"a.b", nullptr},
      {"main.x", nullptr}, {"", nullptr},    {"main.ok.z", nullptr},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.expected, t.root.findElement(r.path)) << (r.path ? r.path : "(null)");
  (void)a2;
  EXPECT_EQ(ok, main->findElement("ok"));
  // An element does not match its own name; the search covers only what is below it. A null path
  // gives the element itself.
  EXPECT_EQ(nullptr, ok->findElement("ok"));
  EXPECT_EQ(ok, ok->findElement(nullptr));
  EXPECT_EQ(&t.root, mui::MuElement::findDialog(b));
  EXPECT_EQ(&t.root, mui::MuElement::findDialog(&t.root));
}

TEST(MuElementTree, ContainerLockAndFocusFollowShownChildren) {
  Tree t;
  t.button->setLocked(true);
  EXPECT_TRUE(t.layout->isLocked());
  EXPECT_TRUE(t.root.isLocked());
  // With its only child hidden, the layout has no shown child to make it locked, and its own lock
  // is not set yet.
  recorder(t.button)->shown = false;
  EXPECT_FALSE(t.layout->isLocked());
  t.layout->setLocked(true);
  EXPECT_TRUE(t.layout->isLocked());

  // Keeps the element last passed to focusChanged. The call has to reach the root from "y" through
  // an unnamed container.
  struct FocusRoot : TestContainer {
    using TestContainer::TestContainer;
    void focusChanged(mui::MuElement* e) override { focused = e; }
    mui::MuElement* focused = nullptr;
  } root(nullptr, "r");
  auto* x = root.add<TestLeaf>("x");
  auto* y = root.add<TestContainer>(nullptr)->add<TestLeaf>("y");
  EXPECT_EQ(nullptr, root.focusedElement());
  y->setFocus();
  EXPECT_EQ(y, root.focused);
  EXPECT_EQ(y, root.focusedElement());
  x->setFocus();
  EXPECT_EQ(x, root.focusedElement());  // first in child order
}

class ProblemLog : public mui::MuLayoutCheckObserver {
public:
  // Joins the reports with "; ", so an unexpected second problem would break the comparison in the
  // test.
  void reportProblem(mui::MuElement* e, const char* text) override {
    log += std::string(log.empty() ? "" : "; ") + (e->name() ? e->name() : "-") + ": " + text;
  }
  std::string log;
};

TEST(MuElementTree, LayoutCheckReportsOverflowingShownLeaves) {
  Tree t;
  auto* tall = t.layout->add<TestLeaf>("tall");
  tall->resize(fb::Size(50, 10));
  recorder(tall)->preferred = fb::Size(50, 25);
  auto* fits = t.layout->add<TestLeaf>("fits");
  fits->resize(fb::Size(50, 25));
  recorder(fits)->preferred = fb::Size(50, 25);
  auto* hidden = t.layout->add<TestLeaf>("hidden");
  recorder(hidden)->preferred = fb::Size(5, 5);
  recorder(hidden)->shown = false;
  ProblemLog p;
  t.root.checkLayout(&p);
  // The leaf "tall" is 10 high and wants 25, which is 15 too little. "fits" has exactly what it
  // wants, and "hidden" is skipped although it was never given a size.
  EXPECT_EQ("tall: Overflowing by 15 units", p.log);
}

TEST(MuElementStyle, LookupSettersAndPropagation) {
  Tree t;
  // The addresses are compared: without a record of its own the button uses the ancestor's record
  // itself, not a copy.
  EXPECT_EQ(t.root.ownStyle(), &t.button->effectiveStyle());
  EXPECT_EQ(nullptr, t.button->ownStyle());
  t.layout->setStyleBackgroundColour("helpBg");
  EXPECT_STREQ("helpBg", t.button->effectiveStyle().background.get());
  EXPECT_EQ(120, t.button->effectiveStyle().size);
  // Children first, then the container itself; the same value again still
  // tells the element.
  recorder(t.button)->log.clear();
  recorder(t.layout)->log.clear();
  std::string order;
  t.layout->setStyleBackgroundColour("helpBg");
  EXPECT_EQ("style", recorder(t.button)->log);
  EXPECT_EQ("style", recorder(t.layout)->log);

  plat::Markup::Style s;
  s.flags = plat::Markup::Style::Italic;
  s.size = 150;
  s.weight = 700;
  s.color.assign("red");
  // setStyle gives the button a whole record of its own. Its background is unset there, so the
  // layout's "helpBg" is not merged in.
  t.button->setStyle(s);
  const plat::Markup::Style& own = *t.button->ownStyle();
  EXPECT_EQ(150, own.size);
  EXPECT_EQ(700, own.weight);
  EXPECT_EQ(1u, own.flags);
  EXPECT_STREQ("red", own.color.get());
  EXPECT_EQ(nullptr, own.background.get());
  // Null clears the one colour; the single setters change their own value in the record and leave
  // the others.
  t.button->setStyleTextColour(nullptr);
  t.button->setStyleSize(90);
  EXPECT_EQ(nullptr, t.button->ownStyle()->color.get());
  EXPECT_EQ(90, t.button->effectiveStyle().size);
}

TEST(MuElementMouse, EventsGoToTheDelegate) {
  struct Delegate : zududi::MouseCallback {
    bool mouseEvent(const zududi::MouseEvent& e) override {
      types += std::to_string((uint32_t)e.type);
      return true;
    }
    std::string types;
  } d;
  Tree t;
  zududi::MouseEvent e;
  e.type = zududi::MouseEventType::click;
  zududi::MouseCallback* asCallback = t.button;
  // Without a delegate the element reports the event as not handled; with one it returns the
  // delegate's answer.
  EXPECT_FALSE(asCallback->mouseEvent(e));
  t.button->setMouseDelegate(&d);
  EXPECT_TRUE(asCallback->mouseEvent(e));
  EXPECT_EQ("1", d.types);
}

TEST(MuContainerSingle, HoldsOneChild) {
  struct Tracked : TestLeaf {
    Tracked(mui::MuContainer* p, const char* n, int* deaths) : TestLeaf(p, n), deaths(deaths) {}
    ~Tracked() override { ++*deaths; }
    int* deaths;
  };
  // Declared before the box so that it outlives it: the fourth child is still in the box at the
  // end of the test and its destructor writes here.
  int deaths = 0;
  mui::MuContainerSingle box(nullptr, "box");
  EXPECT_EQ(0, box.childCount());
  EXPECT_EQ(nullptr, box.childAt(0));
  box.addChild(std::make_unique<Tracked>(&box, "first", &deaths));
  auto second = std::make_unique<Tracked>(&box, "second", &deaths);
  Tracked* s = second.get();
  // The box owns its child, so adding another deletes the first one at once.
  box.addChild(std::move(second));
  EXPECT_EQ(1, deaths);
  EXPECT_EQ(1, box.childCount());
  EXPECT_EQ(s, box.childAt(0));
  EXPECT_EQ(s, box.childAt(-1));
  EXPECT_EQ(nullptr, box.childAt(1));
  EXPECT_EQ(s, box.findElement("second"));
  box.remove(s);
  EXPECT_EQ(2, deaths);
  EXPECT_EQ(0, box.childCount());
  box.addChild(std::make_unique<Tracked>(&box, "third", &deaths));
  box.deleteChildren();
  EXPECT_EQ(3, deaths);
  box.addChild(std::make_unique<Tracked>(&box, "fourth", &deaths));
}

TEST(MuContainer, ResizeLaysOutAndLayoutChangesTravelUp) {
  Tree t;
  t.layout->resize(fb::Size(40, 30));
  EXPECT_EQ(1, t.layout->layouts);
  EXPECT_EQ(fb::Size(40, 30), t.layout->size());
  // The layout lays itself out again and passes the change to its parent, so its count goes from 1
  // to 2 and the root's from 0 to 1.
  t.layout->childLayoutChanged();
  EXPECT_EQ(2, t.layout->layouts);
  EXPECT_EQ(1, t.root.layouts);
  t.root.updateLayout();
  EXPECT_EQ(2, t.root.layouts);
}

// The number of questions each bridge of the tree got, as
// "root/layout/button" widths then heights.
std::string asked(Tree& t) {
  // Only questions that reach the recorder are counted, so a number that stays the same means the
  // answer came from the cache.
  auto n = [](mui::MuElement* e) {
    return std::to_string(recorder(e)->widthCalls) + "," +
           std::to_string(recorder(e)->heightCalls);
  };
  return n(&t.root) + " " + n(t.layout) + " " + n(t.button);
}

// Asks each element of the tree for both sizes at one extent.
void askAll(Tree& t, int extent) {
  // The casts give the braced list a single element type; with a mix of container and leaf
  // pointers the loop would not compile.
  for (mui::MuElement* e : {(mui::MuElement*)&t.root, (mui::MuElement*)t.layout,
                            (mui::MuElement*)t.button}) {
    e->cachedPreferredWidth(extent);
    e->cachedPreferredHeight(extent);
  }
}

TEST(MuElementSizeCache, AnswersPerExtentUntilSomethingChanges) {
  Tree t;
  recorder(t.button)->preferred = fb::Size(30, 12);
  EXPECT_EQ(30, t.button->cachedPreferredWidth(5));
  EXPECT_EQ(12, t.button->cachedPreferredHeight(5));
  // The same extent again is answered from the cache; a new one asks.
  recorder(t.button)->preferred = fb::Size(99, 99);
  EXPECT_EQ(30, t.button->cachedPreferredWidth(5));
  EXPECT_EQ(12, t.button->cachedPreferredHeight(5));
  EXPECT_EQ(99, t.button->cachedPreferredWidth(6));
  // The button was asked for the width at extents 5 and 6 and for the height at 5 only, hence
  // "2,1".
  EXPECT_EQ("0,0 0,0 2,1", asked(t));
  // More extents than the cache holds: every answer stays right, the
  // oldest is asked again.
  for (int h : {7, 8, 9, 10}) t.button->cachedPreferredWidth(h);
  // Two width questions so far plus four new extents make six.
  EXPECT_EQ(6, recorder(t.button)->widthCalls);
  t.button->cachedPreferredWidth(10);
  t.button->cachedPreferredWidth(7);
  EXPECT_EQ(6, recorder(t.button)->widthCalls);
  // Extent 5 was the first one asked and has been pushed out by the later ones, so it costs a
  // seventh question, while 7 and 10 above were still held.
  t.button->cachedPreferredWidth(5);
  EXPECT_EQ(7, recorder(t.button)->widthCalls);

  recorder(t.button)->preferred = fb::Size(41, 13);
  t.button->preferredSizeChanged();
  EXPECT_EQ(41, t.button->cachedPreferredWidth(5));
  EXPECT_EQ(13, t.button->cachedPreferredHeight(5));
}

TEST(MuElementSizeCache, ChangesDropTheElementAndItsAncestors) {
  // What changed, and which of root, layout, button ask again.
  struct Case {
    const char* what;
    std::function<void(Tree&)> change;
    const char* askedAgain;
  };
  // "2,2" means asked again and "1,1" still answered from the cache. A size change climbs to the
  // ancestors and spares the elements below; a style change also goes down, because descendants
  // may inherit the style. In the last case the button is a new leaf with a new recorder, so its
  // "1,1" is a first question.
  const Case cases[] = {
      {"button changed", [](Tree& t) { t.button->preferredSizeChanged(); }, "2,2 2,2 2,2"},
      {"layout changed", [](Tree& t) { t.layout->preferredSizeChanged(); }, "2,2 2,2 1,1"},
      {"button hidden", [](Tree& t) { t.button->setShown(false); }, "2,2 2,2 2,2"},
      {"button styled", [](Tree& t) { t.button->setStyleSize(150); }, "2,2 2,2 2,2"},
      {"layout styled: the button's style is inherited",
       [](Tree& t) { t.layout->setStyleTextColour("red"); }, "2,2 2,2 2,2"},
      {"root style record replaced",
       [](Tree& t) { t.root.setStyle(plat::Markup::Style()); }, "2,2 2,2 2,2"},
      {"style told from outside", [](Tree& t) { t.layout->styleChanged(); }, "2,2 2,2 2,2"},
      {"a sibling added", [](Tree& t) { t.layout->add<TestLeaf>("other"); }, "2,2 2,2 1,1"},
      {"the button removed: the layout and root ask again",
       [](Tree& t) { t.layout->removeChild(t.button); t.button = t.layout->add<TestLeaf>("ok"); },
       "2,2 2,2 1,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    askAll(t, 50);
    // The second round must add nothing, which proves that the cache is filled before the change.
    askAll(t, 50);
    EXPECT_EQ("1,1 1,1 1,1", asked(t));
    c.change(t);
    askAll(t, 50);
    EXPECT_EQ(c.askedAgain, asked(t));
  }
}

TEST(MuElementSizeCache, SingleContainerDropsOnChildChanges) {
  TestContainer root(nullptr, "dlg");
  auto* single = new mui::MuContainerSingle(&root, "single");
  // The constructor was only told its parent; this call hands the element over to the root, which
  // deletes it.
  root.addChild(std::unique_ptr<mui::MuElement>(single));
  single->setCommon(std::make_unique<mutest::RecordingCommon>());
  // Asks at the same extent every time, so the count rises only if the cache was dropped since the
  // last call.
  auto askedSingle = [&] {
    single->cachedPreferredWidth(1);
    return recorder(single)->widthCalls;
  };
  EXPECT_EQ(1, askedSingle());
  EXPECT_EQ(1, askedSingle());
  single->addChild(std::make_unique<TestLeaf>(single, "a"));
  EXPECT_EQ(2, askedSingle());
  single->removeChild(single->child());
  EXPECT_EQ(3, askedSingle());
  single->addChild(std::make_unique<TestLeaf>(single, "b"));
  // Nothing is asked between adding "b" and deleting it, so the two changes together cost one
  // question.
  single->deleteChildren();
  EXPECT_EQ(4, askedSingle());
}

TEST(MuElementDeathTest, MisuseStopsWithTheExpression) {
  Tree t;
  // With neither a parent nor a style of its own, the orphan has nowhere to look a style up.
  mui::MuElement orphan(nullptr, "o", nullptr);
  EXPECT_DEATH(mui::MuElement::findDialog(nullptr), "Assertion 'element' failed");
  EXPECT_DEATH(orphan.effectiveStyle(), "Assertion 'parent' failed");
  EXPECT_DEATH(t.root.absolutePosition(), "Assertion 'parent' failed");
  // The position is worked out by going up through the parents. Here that ends at a root without
  // one, so the button fails on the same assertion as the root itself.
  EXPECT_DEATH(t.button->absolutePosition(), "Assertion 'parent' failed");
  EXPECT_DEATH(t.layout->remove(nullptr), "Assertion 'element' failed");
  mui::MuContainerSingle box(nullptr, "box");
  // The box is empty, so its child is null and cannot match the orphan. The expected text is a
  // regular expression, which is why the parentheses are escaped.
  EXPECT_DEATH(box.removeChild(&orphan), "Assertion 'element == child.get\\(\\)' failed");
}

} // namespace
