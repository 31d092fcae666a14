/*
 * Exercises a dialog that has no window behind it: how panels are stacked, how the height is
 * fitted, and how keys, closing and child removal behave. Most tests drive a TestDialog directly,
 * several of them through the Panels fixture, and compare rectangles or a text log. A LogObserver
 * appends "observer:event:element" entries to a string the test owns, so a test clears that string
 * before a step it wants to judge alone. The last two tests depend on a global factory hook that
 * must be null again once it has been used.
 */
#include "zudadu/uilibs/mui/MuDialog.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using mui::MuDialog;
using mutest::LogObserver;
using mutest::recorder;
using mutest::TestContainer;
using mutest::TestDialog;
using mutest::TestLeaf;

// Formats the rectangle as "x,y WxH", so one comparison checks four numbers and a failure prints
// the whole rectangle.
std::string rectOf(mui::MuElement* e) {
  fb::Point p = e->position();
  fb::Size s = e->size();
  return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(s.width) +
         "x" + std::to_string(s.height);
}

// A dialog with a leaf panel of each kind: menu (top, 20 high), buttons
// (bottom, 30 high) and two pages (content), added in a mixed order.
struct Panels {
  // The order of these calls fixes the indices other tests use: page1 is 0, buttons 1, menu 2 and
  // page2 3. The observer is attached last, so nothing sent while the panels are added can reach
  // the log.
  explicit Panels(uint32_t flags = 0, fb::Size size = fb::Size(400, 250)) : dlg("dlg", flags, size) {
    page1 = panel("page1", MuDialog::content, fb::Size(100, 90));
    buttons = panel("buttons", MuDialog::bottom, fb::Size(80, 30));
    menu = panel("menu", MuDialog::top, fb::Size(60, 20));
    page2 = panel("page2", MuDialog::content, fb::Size(100, 120));
    dlg.attachObserver(&observer, true);
  }
  // Ownership passes to the dialog; the raw pointer is good only while the dialog keeps the panel.
  // The kind is set after addChild because setPanelValue asserts that the element is already a
  // panel. Content needs no call, being the kind a new panel starts with.
  TestLeaf* panel(const char* name, uint32_t kind, fb::Size preferred) {
    auto leaf = std::make_unique<TestLeaf>(&dlg, name);
    TestLeaf* raw = leaf.get();
    recorder(raw)->preferred = preferred;
    dlg.addChild(std::move(leaf));
    if (kind != MuDialog::content) dlg.setPanelValue(raw, kind);
    return raw;
  }
  // Declaration order matters: the observer holds the address of log, and dlg comes after both, so
  // it is destroyed while its observer and the string still exist.
  std::string log;
  LogObserver observer{"o", &log};
  TestDialog dlg;
  TestLeaf *page1, *buttons, *menu, *page2;
};

TEST(MuDialog, PanelsStackAroundTheContentInsideTheMargin) {
  Panels p;
  EXPECT_EQ(8, p.dlg.margin());  // metric 2 at "ppmm" 4
  p.dlg.resize(fb::Size(400, 300));
  // With bars of 20 and 30 and a margin of 8, a page starts at y = 20 + 8 = 28 and measures 400 -
  // 16 = 384 by 300 - 20 - 30 - 16 = 234.
  EXPECT_EQ("0,0 400x20", rectOf(p.menu));
  EXPECT_EQ("0,270 400x30", rectOf(p.buttons));
  // Both pages get the same rectangle between the bars, inside the margin.
  EXPECT_EQ("8,28 384x234", rectOf(p.page1));
  EXPECT_EQ("8,28 384x234", rectOf(p.page2));
  // One layout pass sends a single event 6, however many panels it placed.
  EXPECT_EQ("o:6:dlg", p.log);

  // A hidden bar takes no room; a second top panel stacks below the first.
  p.menu->setShown(false);
  TestLeaf* header = p.panel("header", MuDialog::top, fb::Size(10, 15));
  p.log.clear();
  p.dlg.layoutChildren();
  EXPECT_EQ("0,0 400x15", rectOf(header));
  // Only the 15 high header counts at the top now: y = 15 + 8 = 23 and height = 300 - 15 - 30 - 16
  // = 239.
  EXPECT_EQ("8,23 384x239", rectOf(p.page1));
  EXPECT_EQ("o:6:dlg", p.log);

  // Bars taller than the dialog leave the content no room, not less.
  p.dlg.resize(fb::Size(10, 40));
  // The sums would be 10 - 16 = -6 wide and 40 - 15 - 30 - 16 = -21 high; both stop at zero while
  // the position is still set.
  EXPECT_EQ("8,23 0x0", rectOf(p.page1));
}

TEST(MuDialog, SizeZeroPlacesNothingAndSendsNothing) {
  // One zero side is enough to suppress the layout, and calling layoutChildren directly does not
  // get round that.
  for (fb::Size size : {fb::Size(0, 300), fb::Size(400, 0), fb::Size(0, 0)}) {
    Panels p;
    p.dlg.resize(size);
    p.dlg.layoutChildren();
    EXPECT_EQ("", p.log);
    EXPECT_EQ("0,0 0x0", rectOf(p.page1));
    EXPECT_EQ("0,0 0x0", rectOf(p.menu));
  }
}

TEST(MuDialog, HeightFitsTheContentWhenAsked) {
  // Menu 20 + buttons 30 + per content page: the content height (250) or
  // its preferred height plus the margins (90 + 16 and 120 + 16).
  struct Case {
    uint32_t flags;
    int height;
  };
  // When both fit flags are set the preferred heights win, giving 292 and not 550. absFixedSize
  // switches either fit off, so the height stays at the 100 set by resize.
  const Case cases[] = {
      {0, 100},                                       // no fit
      {MuDialog::fixedSize, 20 + 30 + 250 + 250},     // content height per page
      {MuDialog::fitContent, 20 + 30 + 106 + 136},    // preferred heights
      {MuDialog::fixedSize | MuDialog::fitContent, 20 + 30 + 106 + 136},
      {MuDialog::fixedSize | MuDialog::absFixedSize, 100},
      {MuDialog::fitContent | MuDialog::absFixedSize, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Panels p(c.flags);
    p.dlg.resize(fb::Size(400, 100));
    p.dlg.updateLayout();
    EXPECT_EQ(fb::Size(400, c.height), p.dlg.size());
  }
  // Hidden panels do not count; the fit lays the panels out again.
  Panels p(MuDialog::fitContent);
  p.page2->setShown(false);
  p.dlg.resize(fb::Size(400, 100));
  p.log.clear();
  p.dlg.updateLayout();
  // The fitted height is 156, which leaves page1 156 - 20 - 30 - 16 = 90, its preferred height.
  // The two events come from one updateLayout call, as the changed height needs a second pass.
  EXPECT_EQ(fb::Size(400, 20 + 30 + 106), p.dlg.size());
  EXPECT_EQ("8,28 384x90", rectOf(p.page1));
  EXPECT_EQ("o:6:dlg o:6:dlg", p.log);
}

// Appends the number of each key button it is asked about, without separators, so "01" means
// button 0 and then button 1. Its answer, take, decides whether the dialog still activates the
// button.
class KeyLog : public MuDialog::KeyCallback {
public:
  bool keyPressed(int which, MuDialog*) override {
    log += std::to_string(which);
    return take;
  }
  std::string log;
  bool take = false;
};

TEST(MuDialog, ReturnAndEscapeActivateTheKeyButtons) {
  TestDialog dlg("dlg");
  TestContainer* bar = dlg.add<TestContainer>("bar");
  TestLeaf* ok = bar->add<TestLeaf>("ok");
  TestLeaf* cancel = bar->add<TestLeaf>("cancel");
  std::string log;
  LogObserver o("o", &log);
  dlg.attachObserver(&o, true);
  dlg.setKeyButton(MuDialog::defaultButton, ok);
  dlg.setKeyButton(MuDialog::cancelButton, cancel);

  // These are the X keysyms for Return and Escape; 0x61 is the letter a, which belongs to no key
  // button.
  EXPECT_TRUE(dlg.handleKey(0xFF0D));
  EXPECT_TRUE(dlg.handleKey(0xFF1B));
  EXPECT_FALSE(dlg.handleKey(0x61));
  EXPECT_EQ("o:1:ok o:1:cancel", log);

  // A disabled or locked key button leaves the key unhandled.
  log.clear();
  cancel->setEnabled(false);
  EXPECT_FALSE(dlg.handleKey(0xFF1B));
  ok->setLocked(true);
  EXPECT_FALSE(dlg.handleKey(0xFF0D));
  EXPECT_EQ("", log);

  // The key callback is asked first; when it takes the key nothing else
  // happens.
  ok->setLocked(false);
  KeyLog keys;
  dlg.keyCallback = &keys;
  // The callback is asked but declines, so the press goes on to activate ok.
  EXPECT_TRUE(dlg.pressKeyButton(MuDialog::defaultButton));
  EXPECT_EQ("0", keys.log);
  EXPECT_EQ("o:1:ok", log);
  keys.take = true;
  EXPECT_TRUE(dlg.handleKey(0xFF1B));
  EXPECT_EQ("01", keys.log);
  EXPECT_EQ("o:1:ok", log);
  dlg.keyCallback = nullptr;

  // Cleared, or gone with its container: no button, no key.
  dlg.setKeyButton(MuDialog::defaultButton, nullptr);
  EXPECT_FALSE(dlg.handleKey(0xFF0D));
  // Enabled again first, so that the failure below can only come from the button being gone and
  // not from its disabled state.
  cancel->setEnabled(true);
  dlg.removeChild(bar);
  EXPECT_EQ(nullptr, dlg.keyButton(MuDialog::cancelButton));
  EXPECT_FALSE(dlg.handleKey(0xFF1B));
  // An unknown button number is simply refused here, whereas setKeyButton asserts on one.
  EXPECT_FALSE(dlg.pressKeyButton(7));
  EXPECT_EQ("o:1:ok", log);
}

class Veto : public MuDialog::CloseCallback {
public:
  bool closeRequested(MuDialog*) override {
    asked++;
    return allow;
  }
  int asked = 0;
  bool allow = false;
};

class ClosedLog : public mui::MuObserver {
public:
  void dialogClosed(mui::MuElement* dialog) override { closed.push_back(dialog); }
  std::vector<mui::MuElement*> closed;
};

TEST(MuDialog, CloseAsksTheCallbackHidesAndTellsTheObservers) {
  TestDialog dlg("dlg");
  dlg.setShown(true);
  std::string log;
  LogObserver o("o", &log);
  ClosedLog closed;
  dlg.attachObserver(&o, true);
  dlg.attachObserver(&closed, true);
  Veto veto;
  dlg.closeCallback = &veto;
  // A refused close leaves no trace: the dialog stays shown and no event is sent.
  EXPECT_FALSE(dlg.close());
  EXPECT_EQ(1, veto.asked);
  EXPECT_TRUE(dlg.isShown());
  EXPECT_EQ("", log);

  veto.allow = true;
  EXPECT_TRUE(dlg.close());
  EXPECT_FALSE(dlg.isShown());
  EXPECT_EQ("o:3:dlg", log);
  ASSERT_EQ(1u, closed.closed.size());
  EXPECT_EQ(&dlg, closed.closed[0]);
  // Without a callback it just closes; the dialog stays usable.
  dlg.closeCallback = nullptr;
  dlg.setShown(true);
  EXPECT_TRUE(dlg.close());
  EXPECT_EQ("o:3:dlg o:3:dlg", log);
}

TEST(MuDialog, DumpNamesFiveFlags) {
  struct Case {
    uint32_t flags;
    const char* tail;
  };
  // The third case sets three bits but only two lines read 1, so not every flag shows in the dump.
  // Modal also reads 1 there without bit 8.
  const Case cases[] = {
      {3, "element Dialog\nfixedsize 1\ndisableclose 0\nnohide 1\nmodal 0\nabsfixedsize 0\n"},
      {4 | 8, "element Dialog\nfixedsize 0\ndisableclose 1\nnohide 0\nmodal 1\nabsfixedsize 0\n"},
      {16 | 0x1000 | 64,
       "element Dialog\nfixedsize 0\ndisableclose 0\nnohide 0\nmodal 1\nabsfixedsize 1\n"},
  };
  for (const Case& c : cases) {
    TestDialog dlg("dlg", c.flags);
    std::string dump = dlg.stateDump().get();
    EXPECT_EQ(0u, dump.find("shown 0\n")) << dump;
    // Checked first because the subtraction below is unsigned and would wrap on a dump shorter
    // than the tail.
    ASSERT_GE(dump.size(), strlen(c.tail));
    EXPECT_EQ(c.tail, dump.substr(dump.size() - strlen(c.tail))) << c.flags;
  }
  TestDialog dlg("dlg");
  EXPECT_STREQ("dialog", dlg.typeName());
}

TEST(MuDialog, PanelsByIndexAndRemoval) {
  Panels p;
  EXPECT_EQ(4, p.dlg.childCount());
  // Negative indices count from the end, so with four panels -1 is the last and -4 the first;
  // beyond either end the answer is null.
  EXPECT_EQ(p.page2, p.dlg.childAt(-1));
  EXPECT_EQ(p.page1, p.dlg.childAt(-4));
  EXPECT_EQ(nullptr, p.dlg.childAt(-5));
  EXPECT_EQ(nullptr, p.dlg.childAt(p.dlg.childCount()));
  EXPECT_EQ(MuDialog::bottom, p.dlg.panelKind(1));

  // An element that is no panel (here one inside a panel) is not deleted.
  TestContainer* box = p.dlg.add<TestContainer>("box");
  TestLeaf* inner = box->add<TestLeaf>("inner");
  p.dlg.removeChild(inner);
  EXPECT_EQ(5, p.dlg.childCount());
  EXPECT_EQ(inner, box->childAt(0));
  EXPECT_STREQ("inner", inner->name());
  p.dlg.removeChild(nullptr);
  EXPECT_EQ(5, p.dlg.childCount());

  p.dlg.removeChild(p.buttons);
  EXPECT_EQ(4, p.dlg.childCount());
  // The menu moves up from index 2 to 1 and its kind moves with it.
  EXPECT_EQ(p.menu, p.dlg.childAt(1));
  EXPECT_EQ(MuDialog::top, p.dlg.panelKind(1));
  EXPECT_EQ(p.menu, p.dlg.findElement("menu"));
  p.dlg.deleteChildren();
  EXPECT_EQ(0, p.dlg.childCount());
}

TEST(MuDialog, MovingPlacesItAndTheRootKeepsItsOwnStyle) {
  TestDialog parent("parent");
  TestDialog dlg("dlg", 0, fb::Size(300, 200), &parent);
  EXPECT_EQ(&parent, dlg.parentDialog());
  EXPECT_EQ(200, dlg.contentHeight());
  EXPECT_NE(nullptr, dlg.ownStyle());
  TestLeaf* leaf = dlg.add<TestLeaf>("leaf");
  EXPECT_EQ(dlg.ownStyle(), &leaf->effectiveStyle());
  EXPECT_FALSE(dlg.placed());
  dlg.move(fb::Point(30, 40));
  EXPECT_TRUE(dlg.placed());
  EXPECT_EQ(fb::Point(30, 40), dlg.absolutePosition());
  recorder(leaf)->pos = fb::Point(5, 6);
  // A leaf's absolute position adds its own to the dialog's: 30 + 5 and 40 + 6.
  EXPECT_EQ(fb::Point(35, 46), leaf->absolutePosition());
  // The window flavour's operations do nothing here.
  EXPECT_EQ(nullptr, dlg.window());
  EXPECT_EQ(nullptr, dlg.menuBar(nullptr));
  dlg.setMinimumSize(fb::Size(10, 10));
  dlg.setClipboardText("x");
}

mui::MuDialog* makeDialog(const char* name, const char*, const fb::Size& size, uint32_t flags,
                          mui::MuDialog* parentDialog, unsigned long) {
  return new TestDialog(name, flags, size, parentDialog);
}

TEST(MuDialog, CreatedThroughItsHookAndRegisteredWhileItLives) {
  mui::muDialogFactory = makeDialog;
  std::unique_ptr<MuDialog> d = MuDialog::create("made", "Title", fb::Size(10, 20), 3, nullptr, 0);
  // The hook is global, so it is cleared at once; the death test below relies on finding it null.
  mui::muDialogFactory = nullptr;
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(3u, d->flags());
  auto& dialogs = mui::Mui::instance().dialogs();
  ASSERT_TRUE(dialogs.count(d->number()));
  EXPECT_EQ(d.get(), dialogs.at(d->number()));
  // Copied now because the dialog cannot be asked for its number after reset.
  int32_t number = d->number();
  d.reset();
  EXPECT_FALSE(dialogs.count(number));
}

TEST(MuDialogDeathTest, MisuseStops) {
  TestDialog dlg("dlg");
  TestContainer* box = dlg.add<TestContainer>("box");
  TestLeaf* inner = box->add<TestLeaf>("inner");
  // EXPECT_DEATH runs its statement in a child process, so this dialog is unchanged for the next
  // check. The leaf sits inside box and is therefore no panel of the dialog.
  EXPECT_DEATH(dlg.setPanelValue(inner, MuDialog::top),
               "Assertion 'i != panels.end\\(\\)' failed");
  EXPECT_DEATH(dlg.addChild(nullptr), "Assertion 'element' failed");
  EXPECT_DEATH(dlg.setKeyButton(2, inner), "Assertion");
  EXPECT_DEATH(MuDialog::create("x", "", fb::Size(), 0, nullptr, 0),
               "Assertion 'muDialogFactory' failed");
}

} // namespace
