/*
 * Drives a pager through the calls of a program, of a user and of automation, and reads the
 * results back as strings. The pager under test appends each hook call to one string, while an
 * observer writes the events it is told of to another, so a test can tell a silent change of page
 * from an announced one. Most tests build a fresh set of pages, act on the pager, then compare the
 * current index, the two strings and which children are shown.
 */
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mui::MuPager;
using mutest::LogObserver;
using mutest::TestContainer;
using mutest::TestLeaf;

// A pager over a recording bridge, logging its hooks.
class TestPager : public MuPager {
public:
  TestPager(mui::MuContainer* parent, const char* name, uint32_t mode)
      : MuPager(parent, name, mode) {
    setCommon(std::make_unique<mutest::RecordingCommon>());
  }
  // The index and a trailing space make order and repeats visible: two calls for page 2 read
  // "title2 title2 ".
  void titleChanged(int index) override { hooks += "title" + std::to_string(index) + " "; }
  void pageChanged() override { hooks += "page" + std::to_string(current()) + " "; }
  std::string hooks;
};

// root > pager with pages p0, p1, p2 (page 0 current and shown), an
// observer on the pager.
struct Pages {
  explicit Pages(int count = 3) {
    pager = root.add<TestPager>("pager", MuPager::untabbed);
    for (int i = 0; i < count; i++) {
      std::string name = "p" + std::to_string(i);
      auto page = std::make_unique<TestLeaf>(pager, name.c_str());
      // The raw pointer is taken before the move below, which leaves page empty.
      pages.push_back(page.get());
      pager->addChild(std::move(page));
    }
    pager->layoutChildren();
    // Attached last, so nothing that happens while the pages are built can reach log.
    pager->attachObserver(&observer, true);
  }
  // Gives one digit per child in index order, so "010" means that page 1 alone is shown.
  std::string shown() {
    std::string s;
    for (int i = 0; i < pager->childCount(); i++) s += pager->childAt(i)->isShown() ? "1" : "0";
    return s;
  }
  TestContainer root{nullptr, "dlg"};
  TestPager* pager;
  std::vector<TestLeaf*> pages;
  // Declared before observer, which is given its address, and therefore also destroyed after it.
  std::string log;
  LogObserver observer{"o", &log};
};

TEST(MuPager, ShowsExactlyTheCurrentPage) {
  Pages p;
  EXPECT_EQ(0, p.pager->current());
  EXPECT_EQ("100", p.shown());
  p.pager->selectPage(2);
  EXPECT_EQ(2, p.pager->current());
  EXPECT_EQ("001", p.shown());
  EXPECT_EQ("page2 ", p.pager->hooks);
  EXPECT_EQ("", p.log);  // the program's choice tells nobody
  // One below the first index and one past the last: selectPage ignores both, without a hook call
  // or an event.
  for (int bad : {-1, 3}) {
    p.pager->selectPage(bad);
    EXPECT_EQ(2, p.pager->current());
  }
  EXPECT_EQ("page2 ", p.pager->hooks);
  EXPECT_EQ("", p.log);

  // The user's choice is an event of the pager.
  p.pager->userSelectPage(1);
  EXPECT_EQ(1, p.pager->current());
  EXPECT_EQ("010", p.shown());
  EXPECT_EQ("o:0:pager", p.log);
}

TEST(MuPager, RemovingPagesKeepsTheCurrentPageWherePossible) {
  struct Case {
    const char* what;
    int current, removed;
    // With page 2 current and page 0 removed, p1 and p2 move down to 0 and 1, so p2 stays current
    // under index 1.
    int expected;  // the current index afterwards
  };
  const Case cases[] = {
      {"the current page 0", 0, 0, 0},
      {"a page before the current one: the same page stays current", 2, 0, 1},
      {"a page after it", 1, 2, 1},
      {"the current page 2: the one before it", 2, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pages p;
    p.pager->selectPage(c.current);
    TestLeaf* wasCurrent = p.pages[c.current];
    p.pager->removeChild(p.pages[c.removed]);
    EXPECT_EQ(2, p.pager->childCount());
    EXPECT_EQ(c.expected, p.pager->current());
    // Equal indexes mean the current page itself went, so there is no old page to find again.
    if (c.removed != c.current) {
      EXPECT_EQ(wasCurrent, p.pager->childAt(p.pager->current()));
    }
    EXPECT_EQ("", p.log);
  }
  Pages p;
  p.pager->selectPage(2);
  p.pager->deleteChildren();
  EXPECT_EQ(0, p.pager->childCount());
  EXPECT_EQ(0, p.pager->current());
  // The current index is still 0 although no child has it, so layout must cope with an index
  // without a page.
  p.pager->layoutChildren();  // nothing to show
}

TEST(MuPager, ChildrenByIndex) {
  Pages p;
  // Negative indexes count from the end: with three pages -1 is index 2, -3 is index 0, and -4
  // falls off the front and gives null.
  EXPECT_EQ(p.pages[2], p.pager->childAt(-1));
  EXPECT_EQ(p.pages[0], p.pager->childAt(-3));
  EXPECT_EQ(nullptr, p.pager->childAt(-4));
  EXPECT_EQ(nullptr, p.pager->childAt(p.pager->childCount()));
  EXPECT_EQ(p.pages[1], p.root.findElement("pager.p1"));
}

TEST(MuPager, TitlesDumpAndType) {
  Pages p;
  p.pager->setPageTitle(p.pages[0], "Intro");
  p.pager->setPageTitle(p.pages[2], "End");
  p.pager->setPageTitle(p.pages[2], "End");  // unchanged: still told
  TestContainer other(nullptr, "other");
  // A leaf of another container is no page here, so its title causes no hook call and does not
  // appear in the dump.
  p.pager->setPageTitle(other.add<TestLeaf>("x"), "No page");
  EXPECT_EQ("title0 title2 title2 ", p.pager->hooks);
  EXPECT_STREQ("0:Intro\n1:\n2:End\n", p.pager->itemsDump().get());
  EXPECT_STREQ("Intro", p.pager->pageTitle(0));
  EXPECT_EQ(nullptr, p.pager->pageTitle(1));
  p.pager->selectPage(1);
  std::string dump = p.pager->stateDump().get();
  const std::string tail = "element Pager\npage 1\n";
  // Must stop the test when the dump is too short, since the unsigned subtraction below would wrap
  // and substr would throw.
  ASSERT_GE(dump.size(), tail.size());
  EXPECT_EQ(tail, dump.substr(dump.size() - tail.size()));
  EXPECT_STREQ("pager", p.pager->typeName());
  EXPECT_EQ(MuPager::untabbed, p.pager->mode());
}

TEST(MuPager, AutomationSelect) {
  struct Case {
    const char* action;
    const char* argument;
    bool handled;
    // Each case starts on page 0, so 0 here means that the request moved nothing.
    int current;
    const char* log;
  };
  const Case cases[] = {
      {"select", "2", true, 2, "o:0:pager"},
      {"select", "7", true, 0, "o:0:pager"},   // no such page: still told
      {"select", "-1", true, 0, "o:0:pager"},
      {"select", "1x", true, 0, "o:0:pager"},  // no number: no page
      {"select", "", true, 0, "o:0:pager"},
      {"select", nullptr, false, 0, ""},
      {"click", "1", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + (c.argument ? c.argument : "(none)"));
    Pages p;
    EXPECT_EQ(c.handled, p.pager->automationAction(c.action, c.argument));
    EXPECT_EQ(c.current, p.pager->current());
    EXPECT_EQ(c.log, p.log);
  }
  // Disabled or locked: not handled.
  Pages p;
  p.pager->setEnabled(false);
  EXPECT_FALSE(p.pager->automationAction("select", "1"));
  // Enabled again before locking, so that the second refusal can come from the lock alone.
  p.pager->setEnabled(true);
  p.pager->setLocked(true);
  EXPECT_FALSE(p.pager->automationAction("select", "1"));
  EXPECT_EQ(0, p.pager->current());
  EXPECT_EQ("", p.log);
}

// Does not add the pager to its parent; that root holds it afterwards is the work of create.
mui::MuPager* makePager(mui::MuContainer* parent, const char* name, uint32_t mode) {
  return new TestPager(parent, name, mode);
}

TEST(MuPager, CreatedThroughItsHook) {
  TestContainer root(nullptr, "dlg");
  mui::muPagerFactory = makePager;
  MuPager* pager = MuPager::create(&root, "pages", MuPager::tabbed);
  // Cleared again because MisuseStops relies on a null hook for its last assertion.
  mui::muPagerFactory = nullptr;
  EXPECT_EQ(pager, root.childAt(0));
  EXPECT_EQ(MuPager::tabbed, pager->mode());
  EXPECT_EQ(0, pager->current());
}

// Each EXPECT_DEATH statement runs in a child process, so p stays usable for the next one. The
// messages are regular expressions, hence the escaped parentheses.
TEST(MuPagerDeathTest, MisuseStops) {
  Pages p;
  TestContainer other(nullptr, "other");
  TestLeaf* stranger = other.add<TestLeaf>("s");
  EXPECT_DEATH(p.pager->removeChild(stranger), "Assertion 'i != pages.end\\(\\)' failed");
  // Unlike selectPage, which ignores a bad index, userSelectPage asserts; 3 is the first index
  // past p0 to p2.
  EXPECT_DEATH(p.pager->userSelectPage(3), "Assertion 'isValid\\(i\\)' failed");
  EXPECT_DEATH(p.pager->userSelectPage(-1), "Assertion 'isValid\\(i\\)' failed");
  EXPECT_DEATH(p.pager->addChild(nullptr), "Assertion 'element' failed");
  EXPECT_DEATH(MuPager::create(&p.root, "x", 0), "Assertion 'muPagerFactory' failed");
}

} // namespace
