// Edits over their widget: the numeric filter's rules, the field asking
// the element's filter, which changes notify, selections, focus, the dump
// that never shows a password, the automation "settext", the field's
// background from the style and its byte limit.

#include "zudadu/uilibs/mui/MuEditWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using mui::MuEdit;
using mui::MuEditWvw;
using mutest::addTo;
using mutest::LogObserver;
using mutest::TestContainer;

constexpr uint32_t keyBackSpace = 0xFF08;

// The part of a dump after the element's own lines.
std::string editLines(MuEdit* edit) {
  std::string dump = edit->stateDump().get();
  return dump.substr(dump.find("element Edit"));
}

// A root holding an edit "port" of the given type, hosted off-screen, with
// an observer on the root.
struct Scene {
  explicit Scene(uint32_t type = MuEdit::Text) {
    edit = addTo<MuEditWvw>(&root, "port", "Port:", type, 0u);
    edit->resize(fb::Size(200, 24));
    host.host(&edit->widget());
    root.attachObserver(&observer, true);
  }
  ~Scene() { host.unhost(); }
  // Keys as the user types them into the field.
  void type(const std::string& keys) {
    for (char c : keys) {
      uint32_t keysym = c == '\b' ? keyBackSpace : (uint32_t)(unsigned char)c;
      edit->field().deliverKey(keysym, true);
      edit->field().deliverKey(keysym, false);
    }
  }

  wvwtest::TestHost host;
  TestContainer root{nullptr, "dlg"};
  MuEditWvw* edit;
  std::string log;
  LogObserver observer{"o", &log};
};

TEST(MuEdit, NumericFilterRules) {
  MuEdit::NumericFilter port(1, 65535);
  MuEdit::NumericFilter& any = MuEdit::NumericFilter::anyInteger();
  MuEdit::NumericFilter negative(-50, -10);
  struct Case {
    MuEdit::NumericFilter* filter;
    const char* text;
    bool accepted;
  } cases[] = {
      {&port, "", true},
      {&port, nullptr, true},
      {&port, "-", false},
      {&port, "0", false},
      {&port, "1", true},
      {&port, "65535", true},
      {&port, "65536", false},
      {&port, "080", false},
      {&port, "+80", true},
      {&port, "+080", false},
      {&port, "8a", false},
      {&port, " 80", false},
      {&port, "80 ", false},
      {&port, "+", false},
      {&any, "-", true},
      {&any, "-0", false},
      {&any, "+0", true},
      {&any, "0", true},
      {&any, "00", false},
      {&any, "007", false},
      {&any, "+01", false},
      {&any, "-05", false},
      {&any, "+7", true},
      {&any, "--7", false},
      {&any, "2147483647", true},
      {&any, "2147483648", false},
      {&any, "-2147483648", true},
      {&any, "-2147483649", false},
      {&any, "99999999999999999999999", false},
      {&negative, "-", true},
      {&negative, "-9", false},
      {&negative, "-10", true},
      {&negative, "-50", true},
      {&negative, "-51", false},
      {&negative, "10", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " in [" +
                 std::to_string(c.filter->min()) + ", " + std::to_string(c.filter->max()) + "]");
    EXPECT_EQ(c.accepted, c.filter->accept(c.text));
  }
  EXPECT_EQ(INT32_MIN, any.min());
  EXPECT_EQ(INT32_MAX, any.max());
}

TEST(MuEdit, CreateGoesThroughTheHook) {
  TestContainer root(nullptr, "dlg");
  EXPECT_DEATH(MuEdit::create(&root, "name", "Name:", MuEdit::Text, 0),
               "Assertion 'muEditFactory' failed");
  mui::muEditFactory = MuEditWvw::factory;
  MuEdit* plain = MuEdit::create(&root, "name", "Name:", MuEdit::Text, 5);
  MuEdit* secret = MuEdit::create(&root, "pw", "Password:", MuEdit::Password, 0);
  mui::muEditFactory = nullptr;
  ASSERT_EQ(2, root.childCount());
  EXPECT_EQ(plain, root.childAt(0));
  EXPECT_STREQ("edit", plain->typeName());
  EXPECT_EQ(5u, plain->flags());
  EXPECT_EQ(MuEdit::Password, secret->editType());
  EXPECT_STREQ("Name:", static_cast<MuEditWvw*>(plain)->widget().label().text());
  EXPECT_EQ(8192, static_cast<MuEditWvw*>(plain)->field().maxLength());
}

TEST(MuEdit, TheFieldAsksTheElementsFilter) {
  Scene s;
  // Without a filter anything goes.
  s.type("-x7");
  EXPECT_STREQ("-x7", s.edit->text());

  MuEdit::NumericFilter port(1, 65535);
  s.edit->setFilter(&port);
  s.edit->setText("");
  s.log.clear();
  // Rejected keys leave the field as it was and say nothing.
  s.type("-0x8a0-8");
  EXPECT_STREQ("808", s.edit->text());
  EXPECT_EQ("o:0:port o:0:port o:0:port", s.log);
  // Deleting is asked too: "80" is fine, "8" too, "" too.
  s.type("\b\b\b");
  EXPECT_STREQ("", s.edit->text());
  s.type("65536");
  EXPECT_STREQ("6553", s.edit->text());

  // The process-wide filter, and none again.
  s.edit->setNumericFilter();
  EXPECT_EQ(&MuEdit::NumericFilter::anyInteger(), s.edit->filter());
  s.edit->setText("");
  s.type("-0-12");
  EXPECT_STREQ("-12", s.edit->text());
  s.edit->setFilter(nullptr);
  s.type("x");
  EXPECT_STREQ("-12x", s.edit->text());
}

TEST(MuEdit, TheProgramsChangesNotifyNobody) {
  Scene s;
  MuEdit::NumericFilter port(1, 65535);
  s.edit->setFilter(&port);
  // The program's text is not filtered; the cursor goes to its end.
  s.edit->setText("not a number");
  EXPECT_STREQ("not a number", s.edit->text());
  EXPECT_EQ(12, s.edit->field().cursor());
  s.edit->setSelection(0, 3);
  s.edit->setAuxiliaryText("aux");
  EXPECT_STREQ("aux", s.edit->auxiliaryText());
  EXPECT_EQ("", s.log);
  s.edit->setFilter(nullptr);
  s.type("!");
  EXPECT_EQ("o:0:port", s.log);
}

TEST(MuEdit, Selections) {
  struct Case {
    const char* name;
    int start, length;
    int expectStart, expectLength;
  } cases[] = {
      {"a range", 2, 3, 2, 3},
      {"to the end", 2, -1, 2, 9},
      {"none", -1, 5, 0, 0},
      {"empty", 4, 0, 4, 0},
      {"past the end", 5, 100, 5, 6},
      {"huge length", 5, INT_MAX, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.edit->setText("hello world");
    s.edit->setSelection(0, 4);  // something selected before
    int length = -9;
    if (c.start < 0) {
      // Removing the selection keeps the cursor where it was.
      int cursor = s.edit->field().cursor();
      s.edit->setSelection(c.start, c.length);
      EXPECT_EQ(cursor, s.edit->selection(length));
    } else {
      s.edit->setSelection(c.start, c.length);
      EXPECT_EQ(c.expectStart, s.edit->selection(length));
    }
    EXPECT_EQ(c.expectLength, length);
  }
  // Offsets fall on whole characters: "\xC3\xA9" is two bytes, so a start
  // inside one moves past it and the end takes all of the last one.
  Scene s;
  s.edit->setText("\xC3\xA9t\xC3\xA9");
  s.edit->setSelection(1, 3);
  int length;
  EXPECT_EQ(2, s.edit->selection(length));
  EXPECT_EQ(3, length);
}

TEST(MuEdit, FocusSelectsEverything) {
  Scene s;
  s.edit->setText("secret");
  s.edit->setSelection(-1, 0);
  EXPECT_EQ(0u, s.host.focusRequests.size());
  s.edit->setFocus();
  EXPECT_EQ(1u, s.host.focusRequests.size());
  int length;
  EXPECT_EQ(0, s.edit->selection(length));
  EXPECT_EQ(6, length);
}

TEST(MuEdit, StateDumpNeverShowsAPassword) {
  struct Case {
    uint32_t type;
    const char* text;
    const char* lines;
  } cases[] = {
      {MuEdit::Text, "plain", "element Edit\ntype Text\nvalue plain\n"},
      {MuEdit::Text, "a\nb\\c\r", "element Edit\ntype Text\nvalue a\\nb\\\\c\\r\n"},
      {MuEdit::Password, "hunter2", "element Edit\ntype Password\nvalue <hidden>\n"},
      {MuEdit::Password, "", "element Edit\ntype Password\nvalue <hidden>\n"},
      {MuEdit::Multiline, "one\ntwo", "element Edit\ntype Multiline\nvalue one\\ntwo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    Scene s(c.type);
    s.edit->setText(c.text);
    EXPECT_EQ(c.lines, editLines(s.edit));
    std::string dump = s.edit->stateDump().get();
    if (c.type == MuEdit::Password && *c.text) {
      EXPECT_EQ(std::string::npos, dump.find(c.text)) << dump;
    }
  }
}

TEST(MuEdit, PasswordFieldIsMasked) {
  // The password field keeps the typed text and draws what a plain field
  // with "*" for every character draws.
  Scene secret(MuEdit::Password), plain;
  secret.edit->setText("ab\xC3\xA9");
  plain.edit->setText("***");
  EXPECT_STREQ("ab\xC3\xA9", secret.edit->text());
  auto masked = secret.host.paint(), stars = plain.host.paint();
  ASSERT_EQ(masked->getRect(), stars->getRect());
  for (int y = 0; y < masked->height(); y++)
    for (int x = 0; x < masked->width(); x++)
      ASSERT_EQ(masked->getPixel(fb::Point(x, y)), stars->getPixel(fb::Point(x, y)))
          << x << "," << y;
  Scene clear;
  clear.edit->setText("ab\xC3\xA9");
  auto shown = clear.host.paint();
  bool differs = false;
  for (int y = 0; y < shown->height() && !differs; y++)
    for (int x = 0; x < shown->width() && !differs; x++)
      differs = shown->getPixel(fb::Point(x, y)) != stars->getPixel(fb::Point(x, y));
  EXPECT_TRUE(differs) << "the clear text looks different";
}

TEST(MuEdit, AutomationSetText) {
  struct Case {
    const char* name;
    const char* action;
    const char* argument;
    bool disabled, locked, hidden;
    bool performed;
  } cases[] = {
      {"settext", "settext", "hello world", false, false, false, true},
      {"settext while hidden", "settext", "hello world", false, false, true, true},
      {"settext an empty text", "settext", "", false, false, false, true},
      {"without a text", "settext", nullptr, false, false, false, false},
      {"disabled", "settext", "x", true, false, false, false},
      {"locked", "settext", "x", false, true, false, false},
      {"another action", "click", "1", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.edit->setText("before");
    mutest::setActionState(s.edit, c.disabled, c.locked, c.hidden);
    EXPECT_EQ(c.performed, s.edit->automationAction(c.action, c.argument));
    EXPECT_EQ(c.performed ? "o:0:port" : "", s.log);
    EXPECT_STREQ(c.performed ? c.argument : "before", s.edit->text());
  }
}

TEST(MuEdit, FieldBackgroundFollowsTheStyle) {
  Scene s;
  const plat::Colour initial = s.edit->field().colours().contentBg;
  EXPECT_EQ(s.edit->field().ownColours(), &s.edit->field().colours()) << "a record of its own";
  // A style set on the parent reaches the field.
  s.root.setStyleBackgroundColour("#405060");
  EXPECT_EQ((plat::Colour{0x40, 0x50, 0x60}), s.edit->field().colours().contentBg);
  // The edit's own wins; without a colour the field takes the toolkit's
  // field background again.
  s.edit->setStyleBackgroundColour("helpBg");
  EXPECT_EQ((plat::Colour{255, 255, 211}), s.edit->field().colours().contentBg);
  s.edit->setStyleBackgroundColour(nullptr);
  EXPECT_EQ(initial, s.edit->field().colours().contentBg);
  // The caption keeps the row's colours.
  EXPECT_NE(&s.edit->field().colours(), &s.edit->widget().label().colours());
}

TEST(MuEdit, TextIsCutAtTheByteLimit) {
  Scene s;
  std::string longText(8191, 'a');
  longText += "\xC3\xA9";  // a two-byte character across the limit
  s.edit->setText(longText.c_str());
  EXPECT_EQ(std::string(8191, 'a'), s.edit->text());
  s.type("b");
  EXPECT_EQ(8192u, std::string(s.edit->text()).size());
  s.type("c");
  EXPECT_EQ(8192u, std::string(s.edit->text()).size());
}

TEST(MuEdit, LabelWidths) {
  Scene s;
  EXPECT_EQ(s.edit->widget().label().preferredWidth(), s.edit->labelWidth());
  s.edit->setWidths(120, -1);
  EXPECT_EQ(120, s.edit->widget().childRect(&s.edit->field()).x1);
  EXPECT_EQ(s.edit->widget().preferredWidth(), s.edit->cachedPreferredWidth(24));
}

} // namespace
