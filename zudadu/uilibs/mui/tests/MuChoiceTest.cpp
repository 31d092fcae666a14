// Choices over their widget: which changes notify (and how often), the
// automation actions, the state and item dumps, item texts shown as they
// are, the item count, completion by flag and the label row's widths.

#include "zudadu/uilibs/mui/MuChoiceWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"
#include "zudadu/uilibs/wvw/tests/PopupTestRoot.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mui::MuChoice;
using mui::MuChoiceWvw;
using mutest::addTo;
using mutest::LogObserver;
using mutest::TestContainer;

// X keysyms of the Up and Down arrows. Printable keys need no constant, as their keysym is the
// character code, which is why the tests can call press('T').
constexpr uint32_t keyUp = 0xFF52, keyDown = 0xFF54;

// The part of a dump after the element's own lines.
std::string choiceLines(MuChoice* choice) {
  // The dump is copied into a string before the temporary that holds it goes. Without an "element
  // Choice" line, find gives npos and substr throws, so the test fails instead of comparing the
  // wrong lines.
  std::string dump = choice->stateDump().get();
  return dump.substr(dump.find("element Choice"));
}

// A root holding a choice "lang" (flags as given) with the items 1 "One",
// 2 "Two", 3 "Three", and an observer on the root.
struct Scene {
  // The observer is attached last, so the log starts empty whatever adding the items does. Nothing
  // is selected yet.
  explicit Scene(uint32_t flags = 0) {
    choice = addTo<MuChoiceWvw>(&root, "lang", "Language:", flags);
    choice->addItem(1, "One");
    choice->addItem(2, "Two");
    choice->addItem(3, "Three");
    root.attachObserver(&observer, true);
  }
  wvw::WEditAutocomplete& field() { return choice->widget().choice().edit(); }
  // Hands the press and the release straight to the edit field, bypassing any focus handling of a
  // host.
  void press(uint32_t keysym) {
    field().deliverKey(keysym, true);
    field().deliverKey(keysym, false);
  }

  TestContainer root{nullptr, "dlg"};
  MuChoiceWvw* choice;
  // Declared before the observer, which is built with its address.
  std::string log;
  LogObserver observer{"o", &log};
};

TEST(MuChoice, CreateGoesThroughTheHook) {
  TestContainer root(nullptr, "dlg");
  // Needs the hook to be null still, so it comes before the factory is set. The assertion ends
  // only the child process of the death test, so the root here has no child from it and the count
  // below is 2.
  EXPECT_DEATH(MuChoice::create(&root, "lang", "Language:", 0),
               "Assertion 'muChoiceFactory' failed");
  mui::muChoiceFactory = MuChoiceWvw::factory;
  MuChoice* plain = MuChoice::create(&root, "lang", "Language:", 0);
  MuChoice* editable = MuChoice::create(&root, "name", "Name:", MuChoiceWvw::editable);
  // The hook is global: left set, it would leak into later tests and make the death check above
  // fail when the tests are repeated in one process.
  mui::muChoiceFactory = nullptr;
  ASSERT_EQ(2, root.childCount());
  EXPECT_EQ(plain, root.childAt(0));
  EXPECT_STREQ("choice", plain->typeName());
  // The downcasts hold only because the hook in force at creation was the widget flavour's
  // factory.
  EXPECT_FALSE(static_cast<MuChoiceWvw*>(plain)->widget().choice().isEditable());
  EXPECT_TRUE(static_cast<MuChoiceWvw*>(editable)->widget().choice().isEditable());
  EXPECT_STREQ("Language:", static_cast<MuChoiceWvw*>(plain)->widget().label().text());
}

TEST(MuChoice, TheProgramsChangesNotifyNobody) {
  Scene s(MuChoiceWvw::editable);
  s.choice->select(2);
  EXPECT_STREQ("Two", s.choice->text());
  EXPECT_EQ(2, s.choice->selected());
  // In an editable choice the new text is selected, ready to be typed over.
  int32_t lo, hi;
  s.field().selection(lo, hi);
  EXPECT_EQ(0, lo);
  EXPECT_EQ(3, hi);
  s.choice->setText("Tw");
  // "Tw" is only the start of an item's text, and setting it from the program neither completes it
  // nor selects "Two".
  EXPECT_EQ(-1, s.choice->selected());
  // An unknown id is not ignored: it empties the text, here replacing "Tw".
  s.choice->select(99);
  EXPECT_STREQ("", s.choice->text());
  s.choice->addItem(4, "Four");
  s.choice->removeItem(1);
  s.choice->clear();
  // One check at the end covers the whole sequence, including the removal and the clearing, since
  // any notification would have stayed in the log.
  EXPECT_EQ("", s.log);
}

TEST(MuChoice, TheUsersChangesNotifyOnceEach) {
  wvwtest::FakeClock clock;
  wvwtest::PopupTestRoot popups;
  // Declared before the scene, so the scene is destroyed first; that is why unhost is called by
  // hand at the end, while the widget still exists.
  wvwtest::TestHost host(fb::Point(), &popups);
  Scene s;
  s.choice->resize(fb::Size(200, 24));
  host.host(&s.choice->widget());
  // Down and Up step through the items.
  s.press(keyDown);
  EXPECT_STREQ("One", s.choice->text());
  s.press(keyDown);
  s.press(keyUp);
  // Down to "One", Down to "Two", Up back to "One": three changes, three entries. An entry is the
  // observer's name, an event number (0 for a change, 1 for a click in the action table below) and
  // the element's name.
  EXPECT_EQ("o:0:lang o:0:lang o:0:lang", s.log);
  EXPECT_EQ(1, s.choice->selected());

  // An item picked from the open list.
  s.log.clear();
  wvw::WChoice& w = s.choice->widget().choice();
  w.button().activated(&w.button());
  ASSERT_TRUE(w.menu().isOpen());
  // Items are indexed from 0 in list order, so index 2 is the item with id 3. The pointer is used
  // again after the list has closed and reopened, so the menu has to keep its item objects.
  wvw::WMenuItem* three = w.menu().items()[2];
  three->activated(three);
  EXPECT_STREQ("Three", s.choice->text());
  EXPECT_EQ("o:0:lang", s.log);
  EXPECT_FALSE(w.menu().isOpen());

  // Picking the item already shown changes nothing and says nothing.
  s.log.clear();
  w.button().activated(&w.button());
  three->activated(three);
  EXPECT_EQ("", s.log);
  host.unhost();
}

TEST(MuChoice, TypingNotifiesAndCompletesOnlyWithTheFlag) {
  for (uint32_t flags : {uint32_t(MuChoiceWvw::editable),
                         uint32_t(MuChoiceWvw::editable | MuChoiceWvw::autocomplete)}) {
    SCOPED_TRACE(flags);
    wvwtest::TestHost host;
    Scene s(flags);
    host.host(&s.choice->widget());
    s.press('T');
    s.press('h');
    bool completes = flags & MuChoiceWvw::autocomplete;
    // With completion, "T" first finds "Two", which stands before "Three" in the list; the "h"
    // then replaces the completed rest, giving "Th", which finds "Three". Without the flag the
    // text stays as typed and matches no item, hence -1.
    EXPECT_STREQ(completes ? "Three" : "Th", s.choice->text());
    EXPECT_EQ(completes ? 3 : -1, s.choice->selected());
    // Every change of the text counts: with completion "T", "Two", "Th",
    // "Three".
    EXPECT_EQ(completes ? "o:0:lang o:0:lang o:0:lang o:0:lang" : "o:0:lang o:0:lang", s.log);
    // Items added later complete as well.
    s.choice->setText("");
    s.choice->addItem(7, "Zebra");
    s.press('Z');
    EXPECT_STREQ(completes ? "Zebra" : "Z", s.choice->text());
    host.unhost();
  }
}

TEST(MuChoice, AutomationActions) {
  // One call of automationAction: its action and argument, the state of the choice, then the
  // expected return value, log and text. Item 1 is selected beforehand, so a refused action shows
  // as "One" with an empty log. An unknown but well-formed id still counts as performed and
  // empties the text, while "2x" is refused. Hiding stops a click but not a select.
  struct Case {
    const char* name;
    const char* action;
    const char* argument;
    bool disabled, locked, hidden;
    bool performed;
    const char* log;
    const char* text;
  } cases[] = {
      {"select", "select", "2", false, false, false, true, "o:0:lang", "Two"},
      {"select an unknown id", "select", "9", false, false, false, true, "o:0:lang", ""},
      {"select on a disabled choice", "select", "2", true, false, false, false, "", "One"},
      {"select on a locked choice", "select", "2", false, true, false, false, "", "One"},
      {"select while hidden", "select", "2", false, false, true, true, "o:0:lang", "Two"},
      {"select without an id", "select", nullptr, false, false, false, false, "", "One"},
      {"select a malformed id", "select", "2x", false, false, false, false, "", "One"},
      {"settext", "settext", "hello world", false, false, false, true, "o:0:lang",
       "hello world"},
      {"settext without a text", "settext", nullptr, false, false, false, false, "", "One"},
      {"settext on a disabled choice", "settext", "x", true, false, false, false, "", "One"},
      {"click", "click", nullptr, false, false, false, true, "o:1:lang", "One"},
      {"click while hidden", "click", nullptr, false, false, true, false, "", "One"},
      {"click on a disabled choice", "click", nullptr, true, false, false, false, "", "One"},
      {"another action", "dblclick", "1", false, false, false, false, "", "One"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    // Done before the state is set, and silent as a change by the program, so the log holds only
    // what the action causes.
    s.choice->select(1);
    mutest::setActionState(s.choice, c.disabled, c.locked, c.hidden);
    EXPECT_EQ(c.performed, s.choice->automationAction(c.action, c.argument));
    EXPECT_EQ(c.log, s.log);
    EXPECT_STREQ(c.text, s.choice->text());
  }
}

TEST(MuChoice, StateAndItemDumps) {
  Scene s;
  s.choice->select(2);
  EXPECT_EQ("element Choice\nvalue 2\nvaluestr Two\n", choiceLines(s.choice));
  s.choice->setText("a\nb\\c\r");
  // Newline, backslash and carriage return are written as two characters each, which keeps the
  // value on one line of the dump. The text matches no item, so the value is -1.
  EXPECT_EQ("element Choice\nvalue -1\nvaluestr a\\nb\\\\c\\r\n", choiceLines(s.choice));
  // Items in the list's order: a replaced item moves to the end.
  s.choice->addItem(1, "Uno");
  EXPECT_EQ("2:Two\n3:Three\n1:Uno\n", std::string(s.choice->itemsDump().get()));
  s.choice->clear();
  EXPECT_EQ("", std::string(s.choice->itemsDump().get()));
}

TEST(MuChoice, ItemTextsShowAsTheyAre) {
  Scene s;
  s.choice->addItem(5, "A&B");
  s.choice->addItem(6, "&&x&");
  wvw::WChoice& w = s.choice->widget().choice();
  EXPECT_STREQ("A&B", w.menu().items()[3]->label().text());
  // No mnemonic is taken from the "&", unlike in captions such as a check box's, where it is a
  // marker.
  EXPECT_EQ(0u, w.menu().items()[3]->mnemonic());
  // A doubled "&" is not folded into one either; the text reaches the menu label unchanged.
  EXPECT_STREQ("&&x&", w.menu().items()[4]->label().text());
  EXPECT_EQ("1:One\n2:Two\n3:Three\n5:A&B\n6:&&x&\n", std::string(s.choice->itemsDump().get()));
  s.choice->select(5);
  EXPECT_STREQ("A&B", s.choice->text());
  EXPECT_EQ(5, s.choice->selected());
}

TEST(MuChoice, ItemCountIsWhatTheChoiceHolds) {
  Scene s;
  EXPECT_EQ(3, s.choice->itemCount());
  s.choice->addItem(2, "Deux");  // replaces
  EXPECT_EQ(3, s.choice->itemCount());
  s.choice->removeItem(1);
  s.choice->removeItem(42);  // unknown
  // Three items less the one with id 1; removing the unknown id 42 has no effect.
  EXPECT_EQ(2, s.choice->itemCount());
  s.choice->clear();
  EXPECT_EQ(0, s.choice->itemCount());
}

TEST(MuChoice, ItemsAndWidthsFeedThePreferredSize) {
  Scene s;
  int narrow = s.choice->cachedPreferredWidth(24);
  s.choice->addItem(9, "A much longer item than the others");
  int wide = s.choice->cachedPreferredWidth(24);
  // The width was already asked for once, so this fails if adding an item leaves an outdated
  // cached value in place.
  EXPECT_LT(narrow, wide);
  EXPECT_EQ(s.choice->widget().preferredWidth(), wide);

  // The caption's width for forms, and the row's rules from them.
  EXPECT_EQ(s.choice->widget().label().preferredWidth(), s.choice->labelWidth());
  // Keeps the comparison above from passing with both widths at 0.
  EXPECT_GT(s.choice->labelWidth(), 0);
  s.choice->setWidths(150, -1);
  s.choice->resize(fb::Size(400, 24));
  // The caption ends at x 150 and the choice begins there, with no gap between them. The row is
  // 400 wide, so there is room for both.
  EXPECT_EQ(150, s.choice->widget().childRect(&s.choice->widget().label()).x2);
  EXPECT_EQ(150, s.choice->widget().childRect(&s.choice->widget().choice()).x1);
  // Setting the widths must not leave an outdated cached width behind either.
  EXPECT_EQ(s.choice->widget().preferredWidth(), s.choice->cachedPreferredWidth(24));
}

} // namespace
