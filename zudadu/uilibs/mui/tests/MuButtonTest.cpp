// The button element and the button bar, over recording bridges (no
// widgets): events, automation, the dump, and the bar's rows, ids and
// key buttons in a dialog and in a layout.

#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuButtonBar.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuFrame.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuSpacer.h"
#include "zudadu/uilibs/mui/Mui.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mui::MuButton;
using mui::MuButtonBar;
using mui::MuDialog;
using mui::MuLayout;
using mutest::LogObserver;
using mutest::TestDialog;

// Runs the button element and the button bar on a bare element tree: the factory hooks are pointed
// at small subclasses whose common part is a recorder, so nothing is drawn. Hooks swaps the
// factories in and puts the earlier ones back, and DialogBench adds a dialog, a content panel and
// an observer that writes activations into a string. The bar tests mostly compare two strings, the
// row as row() spells it and the log left by Return and Escape. Hooks has to exist before a
// button, layout or frame is made through the factories.
class TestButton : public MuButton {
public:
  TestButton(mui::MuContainer* parent, const char* name, const char* label, uint32_t type,
             uint32_t flags)
      : MuButton(parent, name, label, type, flags) {
    // LabelAndInsets reaches this object through mutest::recorder() to set a preferred size and to
    // count width queries.
    setCommon(std::make_unique<mutest::RecordingCommon>());
  }
  // Images given to this button leave no trace, so nothing about them can be checked with it.
  void setStateImage(const char*, const fb::Size&, int) override {}
  void setStateContent(const fb::PixelBuffer*, bool, int) override {}
};

// Entries and child order stay those of MuLayout, which is what row() reads back through entry()
// and childAt().
class TestLayout : public MuLayout {
public:
  TestLayout(mui::MuContainer* parent, const char* name, uint32_t direction)
      : MuLayout(parent, name, direction) {
    setCommon(std::make_unique<mutest::RecordingCommon>());
  }
};

class TestFrame : public mui::MuFrame {
public:
  TestFrame(mui::MuContainer* parent, const char* name, const char* title, uint32_t type)
      : MuFrame(parent, name, title, type) {
    setCommon(std::make_unique<mutest::RecordingCommon>());
  }
};

// The hooks of the kinds a bar makes, set for the life of the object.
struct Hooks {
  Hooks() {
    mutest::installedRoot();
    mui::muButtonFactory = [](mui::MuContainer* p, const char* n, const char* l, uint32_t t,
                              uint32_t f) -> MuButton* { return new TestButton(p, n, l, t, f); };
    mui::muLayoutFactory = [](mui::MuContainer* p, const char* n, uint32_t d) -> MuLayout* {
      return new TestLayout(p, n, d);
    };
    mui::muFrameFactory = [](mui::MuContainer* p, const char* n, const char* t,
                             uint32_t k) -> mui::MuFrame* { return new TestFrame(p, n, t, k); };
  }
  // Hooks may nest. The last part of InALayoutOfTheCaller makes a second one while the bench's is
  // alive: it saves the test lambdas, sets equal ones and puts the saved ones back, and the
  // bench's later restores the real earlier hooks.
  ~Hooks() {
    mui::muButtonFactory = button;
    mui::muLayoutFactory = layout;
    mui::muFrameFactory = frame;
  }
  // Default member initialisers run before the constructor body, so these three hold the factories
  // as they were before Hooks() replaces them. Saving them in the body after the assignments would
  // restore the test lambdas instead.
  mui::MuButtonFactory button = mui::muButtonFactory;
  mui::MuLayoutFactory layout = mui::muLayoutFactory;
  mui::MuFrameFactory frame = mui::muFrameFactory;
};

// The row, left to right: "name:caption" for buttons, "stretch" for a
// stretching spacer, "gap<width>" for a fixed one.
std::string row(MuLayout* layout) {
  std::string out;
  for (int i = 0; i < layout->childCount(); i++) {
    mui::MuElement* e = layout->childAt(i);
    const MuLayout::Entry& entry = layout->entry(i);
    std::string item;
    // A spacer's entry tells which kind it is. The mode is masked out of flags because other bits
    // share the field, and for a mode other than Stretch the entry's value is the width, so a
    // fixed spacer of 8 reads "gap8".
    if (dynamic_cast<mui::MuSpacer*>(e))
      item = (entry.flags & MuLayout::ModeMask) == MuLayout::Stretch
                 ? "stretch"
                 : "gap" + std::to_string(entry.value);
    else
      item = std::string(e->name() ? e->name() : "-") + ":" + (e->label() ? e->label() : "-");
    // The separator goes before an item and is left out for the first, so an empty row gives an
    // empty string.
    out += (out.empty() ? "" : " ") + item;
  }
  return out;
}

TEST(MuButton, ClickSendsActivatedAndTheDumpNamesTheType) {
  Hooks hooks;
  mutest::TestContainer root(nullptr, "root");
  std::string log;
  LogObserver obs("o", &log);
  root.attachObserver(&obs, true);
  MuButton* b = MuButton::create(&root, "go", "&Go", MuButton::Hyperlink, 0);
  EXPECT_EQ(b, root.childAt(0));
  EXPECT_STREQ("button", b->typeName());
  EXPECT_STREQ("&Go", b->label());
  EXPECT_EQ(MuButton::Hyperlink, b->type());

  const std::string dump = b->stateDump().get();
  // Just the last three lines of the dump are compared, so lines written before them can change
  // without touching this test. The label appears with its ampersand.
  const std::string tail = "label &Go\nelement Button\ntype Hyperlink\n";
  // Guards the subtraction below: with a dump shorter than the tail, the unsigned difference would
  // wrap and substr() would throw.
  ASSERT_GE(dump.size(), tail.size());
  EXPECT_EQ(tail, dump.substr(dump.size() - tail.size()));

  // done is what automationAction() returns and log is what the observer got. An entry such as
  // "o:1:go" starts with the observer's name and ends with the name of the button.
  struct Case {
    const char* action;
    const char* argument;
    bool enabled;
    bool done;
    const char* log;
  } cases[] = {
      {"click", nullptr, true, true, "o:1:go"},
      {"click", "1", true, true, "o:1:go"},
      {"click", nullptr, false, false, ""},
      {"dblclick", nullptr, true, false, ""},
      {"select", "0", true, false, ""},
  };
  // The cases share one button, so the log is cleared and the enabled state set anew before an
  // action is tried.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.enabled ? " enabled" : " disabled"));
    log.clear();
    b->setEnabled(c.enabled);
    EXPECT_EQ(c.done, b->automationAction(c.action, c.argument));
    EXPECT_EQ(c.log, log);
  }
  // Locked counts as disabled too.
  b->setEnabled(true);
  b->setLocked(true);
  EXPECT_FALSE(b->automationAction("click", nullptr));
  // obs is declared after root and so is destroyed before it; detaching keeps root from holding a
  // pointer to a dead observer.
  root.attachObserver(&obs, false);
}

TEST(MuButton, LabelAndInsets) {
  Hooks hooks;
  mutest::TestContainer root(nullptr, "root");
  MuButton* b = MuButton::create(&root, "b", "one", MuButton::Normal, 0);
  mutest::recorder(b)->preferred = fb::Size(40, 20);
  // This query fills the width cache. Without it the recorder would be asked below in any case,
  // and the count could not show that setLabel() dropped the cached size.
  EXPECT_EQ(40, root.childAt(0)->cachedPreferredWidth(0));
  b->setLabel("two");
  EXPECT_STREQ("two", b->label());
  // A new caption drops the cached sizes (the recorder is asked again).
  const int asked = mutest::recorder(b)->widthCalls;
  b->cachedPreferredWidth(0);
  EXPECT_EQ(asked + 1, mutest::recorder(b)->widthCalls);
  // A null caption stays null and does not turn into an empty string.
  b->setLabel(nullptr);
  EXPECT_EQ(nullptr, b->label());

  // Insets live in the two drawing parameters, negative ones included.
  EXPECT_EQ(0, b->drawParam(0));
  EXPECT_EQ(0, b->drawParam(1));
  // 70000 is above 65535, so the check fails if an inset is squeezed into 16 bits, and -4 fails it
  // if a sign is lost or spills into a neighbouring value.
  b->setInsets(MuButton::Insets{3, -4, 70000, 0});
  MuButton::Insets in = b->insets();
  EXPECT_EQ(3, in.left);
  EXPECT_EQ(-4, in.top);
  EXPECT_EQ(70000, in.right);
  EXPECT_EQ(0, in.bottom);
  b->setDrawParams(1, 2);
  EXPECT_EQ(1, b->drawParam(0));
  EXPECT_EQ(2, b->drawParam(1));
}

// A dialog with one content panel, the bar's host.
struct DialogBench {
  // The member order matters. The hooks are set before the dialog exists and put back after it is
  // gone, and log comes before obs, which is given its address.
  Hooks hooks;
  TestDialog dialog{"dlg"};
  std::string log;
  LogObserver obs{"o", &log};
  DialogBench() {
    // This panel is child 0, so a footer made by a bar turns up as child 1; the child counts in
    // the tests below include it.
    dialog.add<mutest::TestLeaf>("content");
    dialog.attachObserver(&obs, true);
  }
  // The destructor body runs while the members are still alive, so the observer leaves the dialog
  // before either is destroyed.
  ~DialogBench() { dialog.attachObserver(&obs, false); }
  // Return and Escape through the dialog; what was sent.
  std::string keys() {
    // Clearing first makes the result cover just these two keys, not activations from earlier
    // calls.
    log.clear();
    dialog.handleKey(0xFF0D);
    dialog.handleKey(0xFF1B);
    return log;
  }
};

TEST(MuButtonBar, StandardRowsAndTheirKeys) {
  mutest::installedRoot();  // the metrics
  const std::string gap = "gap" + std::to_string(mui::Mui::metric(0));
  // The order in the row comes from the bar, not from the mask. 0x3FF sets ten bits and gives ten
  // buttons, while 0x400 and 0x800 give none. With all ten present Return goes to ok, although
  // next, save and yes are there too. In this table a gap appears just in the rows that have
  // Cancel.
  struct Case {
    const char* name;
    uint32_t buttons;
    bool setKeys;
    std::string row;
    const char* keys;  // what Return, then Escape sends
  } cases[] = {
      {"ok cancel", MuButtonBar::Ok | MuButtonBar::Cancel, true,
       "stretch " + gap + " cancel:Cancel ok:OK", "o:1:ok o:1:cancel"},
      {"back next cancel", MuButtonBar::Back | MuButtonBar::Next | MuButtonBar::Cancel, true,
       "stretch back:< Back next:Next > " + gap + " cancel:Cancel", "o:1:next o:1:cancel"},
      {"all", 0x3FF, true,
       "stretch back:< Back next:Next > " + gap +
           " apply:Apply cancel:Cancel no:No save:Save open:Open ok:OK yes:Yes"
           " continue:Continue",
       "o:1:ok o:1:cancel"},
      {"yes no", MuButtonBar::Yes | MuButtonBar::No, true, "stretch no:No yes:Yes",
       "o:1:yes o:1:no"},
      {"save only", MuButtonBar::Save, true, "stretch save:Save", "o:1:save"},
      {"ok without keys", MuButtonBar::Ok, false, "stretch ok:OK", ""},
      {"empty, unknown bits", 0x400 | 0x800, true, "stretch", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogBench b;
    {
      // The inner block ends the bar's life while the dialog still stands, so what its destructor
      // takes away can be checked afterwards.
      MuButtonBar bar(&b.dialog, c.buttons, c.setKeys);
      // A footer frame at the bottom of the dialog holding the row.
      ASSERT_EQ(2, b.dialog.childCount());
      auto* frame = dynamic_cast<mui::MuFrame*>(b.dialog.childAt(1));
      ASSERT_NE(nullptr, frame);
      EXPECT_EQ(frame, bar.footer());
      EXPECT_STREQ("buttons", frame->name());
      EXPECT_EQ(mui::MuFrame::Footer, frame->type());
      EXPECT_EQ(MuDialog::bottom, b.dialog.panelKind(1));
      EXPECT_EQ(bar.layout(), frame->child());
      EXPECT_STREQ("layout", bar.layout()->name());
      EXPECT_EQ(MuLayout::Horizontal, bar.layout()->direction());
      EXPECT_EQ(mui::Mui::metric(0), bar.layout()->spacing());
      EXPECT_EQ(c.row, row(bar.layout()));
      EXPECT_EQ(c.keys, b.keys());
      if (c.buttons & MuButtonBar::Ok) {
        // The path is made of the names of the footer frame, the row and the button.
        EXPECT_EQ(b.dialog.findElement("buttons.layout.ok"), bar.buttonFor(MuButtonBar::Ok));
      }
    }
    // The bar's end takes the footer and the key buttons with it.
    EXPECT_EQ(1, b.dialog.childCount());
    EXPECT_EQ(nullptr, b.dialog.keyButton(MuDialog::defaultButton));
    EXPECT_EQ(nullptr, b.dialog.keyButton(MuDialog::cancelButton));
    EXPECT_EQ("", b.keys());
  }
}

TEST(MuButtonBar, RebuildingLetsGoOfTheOldButtonsFirst) {
  DialogBench b;
  MuButtonBar bar(&b.dialog, MuButtonBar::Back | MuButtonBar::Next | MuButtonBar::Cancel, true);
  // Used just before setButtons(), which takes this button out of the tree; the pointer must not
  // be followed after that.
  mui::MuElement* oldNext = bar.buttonFor(MuButtonBar::Next);
  ASSERT_EQ(oldNext, b.dialog.keyButton(MuDialog::defaultButton));

  // Without keys: the old ones are gone and nothing answers Return or
  // Escape, not even the new OK and Cancel.
  bar.setButtons(MuButtonBar::Ok | MuButtonBar::Cancel, false);
  EXPECT_EQ("stretch gap" + std::to_string(mui::Mui::metric(0)) + " cancel:Cancel ok:OK",
            row(bar.layout()));
  EXPECT_EQ(nullptr, b.dialog.findElement("buttons.layout.next"));
  EXPECT_EQ(nullptr, bar.buttonFor(MuButtonBar::Next));
  EXPECT_EQ("", b.keys());

  // A key button that is not the bar's stays.
  mutest::TestLeaf* other = b.dialog.add<mutest::TestLeaf>("other");
  b.dialog.setKeyButton(MuDialog::cancelButton, other);
  bar.setButtons(MuButtonBar::Yes, true);
  EXPECT_EQ("stretch yes:Yes", row(bar.layout()));
  // The new row has neither Cancel nor No to offer for Escape, so the foreign leaf keeps that role
  // while Yes takes Return.
  EXPECT_EQ("o:1:yes o:1:other", b.keys());
  bar.setButtons(MuButtonBar::Ok, false);
  // Yes went with its row and OK was added without keys, so Return sends nothing.
  EXPECT_EQ("o:1:other", b.keys());
}

TEST(MuButtonBar, CustomButtonsKeepTheirOrderLeftOfTheStandardOnes) {
  DialogBench b;
  MuButtonBar bar(&b.dialog, MuButtonBar::Ok | MuButtonBar::Cancel, true);
  MuButton* a = bar.addButton(MuButtonBar::Custom, "a", "&Alpha");
  MuButton* bb = bar.addButton(MuButtonBar::Custom, "b", "Beta");
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, bb);
  const std::string gap = "gap" + std::to_string(mui::Mui::metric(0));
  // The custom buttons go in behind the stretch, in the order they were added, and push the gap
  // and the standard buttons to the right.
  EXPECT_EQ("stretch a:&Alpha b:Beta " + gap + " cancel:Cancel ok:OK", row(bar.layout()));
  EXPECT_EQ(MuButtonBar::Custom, bar.idOf(a));
  EXPECT_EQ(MuButtonBar::Ok, bar.idOf(bar.buttonFor(MuButtonBar::Ok)));
  // Custom buttons share one id, so the name is needed to tell them apart.
  EXPECT_EQ(bb, bar.buttonFor(MuButtonBar::Custom, "b"));
  EXPECT_EQ(a, bar.buttonFor(MuButtonBar::Custom, "a"));
  EXPECT_EQ(nullptr, bar.buttonFor(MuButtonBar::Custom, "c"));
  EXPECT_EQ(nullptr, bar.buttonFor(MuButtonBar::Yes));

  // A standard id added later goes to the end, with its table name.
  MuButton* apply = bar.addButton(MuButtonBar::Apply, "ignored", "Ignored");
  EXPECT_STREQ("apply", apply->name());
  EXPECT_STREQ("Apply", apply->label());
  // A negative index counts from the end, so -1 is the last child.
  EXPECT_EQ(apply, bar.layout()->childAt(-1));

  // A custom button removed from the row: the next one goes after the
  // stretch again, and the removed one is no longer the bar's.
  bar.layout()->removeChild(bb);
  bar.layout()->removeChild(a);
  MuButton* c = bar.addButton(MuButtonBar::Custom, "c", "Gamma");
  // Index 0 is the stretch. With a and b gone, the place for the next custom button falls back to
  // 1.
  EXPECT_EQ(c, bar.layout()->childAt(1));
  EXPECT_EQ(nullptr, bar.buttonFor(MuButtonBar::Custom, "a"));

  // Ids outside the table add nothing; foreign elements have no id.
  const int count = bar.layout()->childCount();
  // 3 and 4097 have two bits set, 0 has none, and 1024 and 2048 are the unknown bits 0x400 and
  // 0x800 from the table of standard rows.
  for (uint32_t id : {0u, 1024u, 3u, 2048u, 4097u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(nullptr, bar.addButton(id, "x", "X"));
  }
  EXPECT_EQ(count, bar.layout()->childCount());
  mutest::TestLeaf* foreign = b.dialog.add<mutest::TestLeaf>("foreign");
  EXPECT_EQ(0u, bar.idOf(foreign));
  EXPECT_EQ(0u, bar.idOf(nullptr));
  EXPECT_EQ(0u, bar.idOf(bar.layout()->childAt(0)));  // the stretch

  // Rebuilding drops the custom buttons too.
  bar.setButtons(MuButtonBar::Ok, true);
  EXPECT_EQ("stretch ok:OK", row(bar.layout()));
}

TEST(MuButtonBar, KeyButtonsFromAListAndEnabling) {
  DialogBench b;
  MuButtonBar bar(&b.dialog, MuButtonBar::Ok | MuButtonBar::Cancel | MuButtonBar::Apply, false);
  EXPECT_EQ("", b.keys());
  // The lists end with 0. Neither id here is in the bar, so no default button is set.
  const uint32_t missing[] = {MuButtonBar::Yes, MuButtonBar::Next, 0};
  bar.setKeyButtonFrom(MuDialog::defaultButton, missing);
  EXPECT_EQ(nullptr, b.dialog.keyButton(MuDialog::defaultButton));
  // The first id the bar has wins: Yes is missing, so Apply is taken although OK is there as well.
  const uint32_t list[] = {MuButtonBar::Yes, MuButtonBar::Apply, MuButtonBar::Ok, 0};
  bar.setKeyButtonFrom(MuDialog::defaultButton, list);
  const uint32_t none[] = {0};
  bar.setKeyButtonFrom(MuDialog::cancelButton, none);
  EXPECT_EQ("o:1:apply", b.keys());

  // Disabled buttons: the dialog does not press them.
  bar.assignKeys();
  // assignKeys() has just replaced Apply by the bar's own choice, even though the bar was made
  // without keys.
  bar.setEnabled(false);
  for (const char* name : {"ok", "cancel", "apply"})
    EXPECT_NE(0u, b.dialog.findElement((std::string("buttons.layout.") + name).c_str())->disabled())
        << name;
  EXPECT_EQ("", b.keys());
  bar.setEnabled(true);
  // Disabling does not clear the key buttons; they answer again once enabled, without another
  // assignKeys().
  EXPECT_EQ("o:1:ok o:1:cancel", b.keys());
}

TEST(MuButtonBar, InALayoutOfTheCaller) {
  DialogBench b;
  auto* host = b.dialog.add<TestLayout>("page", MuLayout::Vertical);
  {
    MuButtonBar bar(host, MuButtonBar::Ok | MuButtonBar::Cancel, true);
    EXPECT_EQ(nullptr, bar.footer());
    // The two children are the content panel and the page.
    EXPECT_EQ(2, b.dialog.childCount());  // no footer
    ASSERT_EQ(1, host->childCount());
    EXPECT_EQ(bar.layout(), host->childAt(0));
    EXPECT_STREQ("buttons", bar.layout()->name());
    EXPECT_EQ(MuLayout::Horizontal, bar.layout()->direction());
    // Without a footer the row itself is named "buttons", so the path is one name shorter than in
    // a dialog's own bar.
    EXPECT_EQ(b.dialog.findElement("page.buttons.ok"), bar.buttonFor(MuButtonBar::Ok));
    // The keys are the dialog's all the same.
    EXPECT_EQ("o:1:ok o:1:cancel", b.keys());
  }
  EXPECT_EQ(0, host->childCount());
  EXPECT_EQ("", b.keys());

  // A tree without a dialog has no key buttons; nothing breaks.
  Hooks hooks;
  mutest::TestContainer root(nullptr, "root");
  // Keys are asked for here too; with no dialog above the row the request comes to nothing.
  MuButtonBar loose(&root, MuButtonBar::Ok, true);
  loose.assignKeys();
  EXPECT_STREQ("buttons", root.childAt(0)->name());
  EXPECT_EQ("stretch ok:OK", row(loose.layout()));
}

TEST(MuButtonBar, ARowTakenAwayByOthersLeavesTheBarIdle) {
  DialogBench b;
  auto* page = b.dialog.add<TestLayout>("page", MuLayout::Vertical);
  MuButtonBar footer(&b.dialog, MuButtonBar::Ok | MuButtonBar::Cancel, true);
  MuButtonBar inPage(page, MuButtonBar::Yes, false);
  b.dialog.removeChild(footer.footer());
  page->removeChild(inPage.layout());
  // The dialog forgot the key buttons with the buttons themselves.
  EXPECT_EQ("", b.keys());
  // Both ways of hosting are tried: a bar that lost its footer and one that lost its row inside a
  // page. Each call has to cope with the missing row, and so do the destructors at the end of the
  // test.
  for (MuButtonBar* bar : {&footer, &inPage}) {
    EXPECT_EQ(nullptr, bar->buttonFor(MuButtonBar::Ok));
    EXPECT_EQ(nullptr, bar->addButton(MuButtonBar::Custom, "c", "C"));
    bar->setButtons(MuButtonBar::Ok, true);
    bar->setEnabled(false);
    bar->assignKeys();
  }
  // The content panel and the page are left: setButtons() did not build a new footer.
  EXPECT_EQ(2, b.dialog.childCount());
  EXPECT_EQ(0, page->childCount());
  EXPECT_EQ("", b.keys());
}

TEST(MuButtonBarDeathTest, MisuseStops) {
  DialogBench b;
  // EXPECT_DEATH runs the statement in a child process, so the bench here is unchanged by the
  // failed construction.
  EXPECT_DEATH(MuButtonBar(&b.dialog, MuButtonBar::Ok | MuButtonBar::Custom, false),
               "Assertion '!\\(buttons & Custom\\)' failed");
  MuButtonBar bar(&b.dialog, MuButtonBar::Ok, false);
  EXPECT_DEATH(bar.setButtons(MuButtonBar::Custom, false),
               "Assertion '!\\(buttons & Custom\\)' failed");
  // This comes last because no button can be made from here on in this test. The bench's Hooks
  // puts the factory back when it is destroyed.
  mui::muButtonFactory = nullptr;
  EXPECT_DEATH(MuButton::create(&b.dialog, "x", "X", 0, 0),
               "Assertion 'muButtonFactory' failed");
}

} // namespace
