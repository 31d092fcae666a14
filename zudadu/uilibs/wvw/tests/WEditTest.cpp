// Edit fields: the byte limit, filters, editing keys, dead keys, paste
// and copy (masked too), double clicks, selection on entry, completion.

#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/wvw/WEdit.h"
#include "zudadu/uilibs/wvw/WEditAutocomplete.h"
#include "zudadu/uilibs/wvw/WMenuItem.h"
#include "zudadu/uilibs/wvw/WRootMenu.h"
#include "zudadu/uilibs/wvw/tests/PopupTestRoot.h"

#include <gtest/gtest.h>

#include <string>

using namespace wvwtest;

namespace {

constexpr uint32_t keyHome = 0xFF50, keyEnd = 0xFF57, keyBackSpace = 0xFF08,
                   keyDelete = 0xFFFF, deadAcute = 0xFE51;

// An edit field hosted alone; the log counts valueChanged.
template <typename E = wvw::WEdit>
struct EditScene {
  PopupTestRoot ownRoot;
  PopupTestRoot& root;
  TestHost host{fb::Point(20, 30), &root};
  E& edit;
  HandlerLog log;

  // A root that shows the field's menu must outlive the field.
  explicit EditScene(E& e, PopupTestRoot* popupRoot = nullptr)
      : root(popupRoot ? *popupRoot : ownRoot), edit(e) {
    edit.resize(fb::Size(200, 24));
    host.host(&edit);
    edit.setInputHandler(&log);
    log.name(&edit, "e");
  }
  ~EditScene() { host.unhost(); }
  void type(const std::string& text) {
    for (unsigned char c : text) press(c);
  }
  void press(uint32_t key) {
    edit.deliverKey(key, true);
    edit.deliverKey(key, false);
  }
  // Presses with a modifier held.
  void chord(uint32_t modifier, uint32_t key) {
    host.setKeyDown(modifier, true);
    press(key);
    host.setKeyDown(modifier, false);
  }
  std::string selected() {
    int lo, hi;
    edit.selection(lo, hi);
    return std::string(edit.text()).substr(lo, hi - lo);
  }
  int changes() {
    int n = 0;
    for (size_t at = 0; (at = log.log.find("valueChanged", at)) != std::string::npos; at++) n++;
    return n;
  }
};

} // namespace

TEST(WEdit, ByteLimitCutsWholeCharacters) {
  wvw::WEdit given(5, "abcdef", false);
  EXPECT_STREQ("abcde", given.text());
  EXPECT_EQ(5, given.cursor());

  wvw::WEdit typed(5, nullptr, false);
  EditScene<> s(typed);
  s.type("abcd");
  s.press(0xE9);  // é: two bytes would cross the limit
  EXPECT_STREQ("abcd", typed.text());
  EXPECT_EQ(4, typed.cursor());

  typed.setText("ab\xC3\xA9" "cd", true);
  typed.setMaxLength(3);
  EXPECT_STREQ("ab", typed.text());
  EXPECT_EQ(2, typed.cursor());
}

TEST(WEdit, UnsignedNumberFilter) {
  wvw::WEdit edit(20, nullptr, false);
  EditScene<> s(edit);
  edit.setFilter(wvw::WEditUnsignedNumberFilter::instance());
  EXPECT_EQ(wvw::WEditUnsignedNumberFilter::instance(),
            wvw::WEditUnsignedNumberFilter::instance());
  struct Case {
    const char* start;
    const char* typed;
    const char* result;
  } cases[] = {
      {"12", "-", "12"},        {"12", "a", "12"},
      {"", " ", ""},            {"", "+", ""},
      {"214748364", "8", "214748364"},
      {"214748364", "7", "2147483647"},
      {"99999999999", "", "99999999999"},  // setText is not filtered
  };
  for (const Case& c : cases) {
    edit.setText(c.start, true);
    s.type(c.typed);
    EXPECT_STREQ(c.result, edit.text()) << c.start << " + " << c.typed;
  }
  // Deleting everything is accepted.
  edit.setText("42", true);
  s.press(keyBackSpace);
  s.press(keyBackSpace);
  EXPECT_STREQ("", edit.text());
}

TEST(WEdit, EditingKeys) {
  wvw::WEdit edit(50, nullptr, false);
  EditScene<> s(edit);
  edit.setText("hello", false);
  s.log.log.clear();
  s.press(keyBackSpace);  // at 0: nothing
  edit.setText("hello", true);
  s.press(keyDelete);  // at the end: nothing
  EXPECT_STREQ("hello", edit.text());
  EXPECT_EQ(1, s.changes());  // only the setText

  // Shift+Home, then a letter replaces everything before the cursor.
  s.press(wvw::keys::left);
  s.press(wvw::keys::left);
  s.chord(wvw::keys::shiftL, keyHome);
  EXPECT_EQ("hel", s.selected());
  s.type("x");
  EXPECT_STREQ("xlo", edit.text());
  EXPECT_EQ(1, edit.cursor());

  // Backspace and Delete remove whole characters.
  edit.setText("a\xC3\xA9z", true);
  s.press(wvw::keys::left);
  s.press(keyBackSpace);
  EXPECT_STREQ("az", edit.text());
  s.press(keyHome);
  s.press(keyDelete);
  EXPECT_STREQ("z", edit.text());

  // Words: Control+Left stops at a word's first character, Control+Right
  // after a word.
  edit.setText("one, two three", true);
  s.chord(wvw::keys::controlL, wvw::keys::left);
  EXPECT_EQ(9, edit.cursor());
  s.chord(wvw::keys::controlL, wvw::keys::left);
  EXPECT_EQ(5, edit.cursor());
  s.press(keyHome);
  s.chord(wvw::keys::controlL, wvw::keys::right);
  EXPECT_EQ(3, edit.cursor());
  s.press(keyEnd);
  EXPECT_EQ(14, edit.cursor());

  // Control+A selects all; Alt swallows keys.
  s.chord(wvw::keys::controlL, 'a');
  EXPECT_EQ("one, two three", s.selected());
  s.chord(wvw::keys::altL, 'q');
  EXPECT_STREQ("one, two three", edit.text());
}

TEST(WEdit, DeadKeysCompose) {
  wvw::WEdit edit(50, nullptr, false);
  EditScene<> s(edit);
  s.press(deadAcute);
  EXPECT_STREQ("", edit.text());
  s.type("e");
  EXPECT_STREQ("\xC3\xA9", edit.text());
  s.press(0x7D9);  // Greek capital omega
  EXPECT_STREQ("\xC3\xA9\xCE\xA9", edit.text());
}

TEST(WEdit, PasteDropsControlCharacters) {
  filetest::LogCapture logs("WEdit");
  wvw::WEdit edit(50, nullptr, false);
  EditScene<> s(edit);
  s.host.clipboard = "a\tb\nc";
  s.chord(wvw::keys::controlL, 'v');
  EXPECT_STREQ("abc", edit.text());
  EXPECT_TRUE(logs.has("paste length 5"));
  // Invalid UTF-8 and an empty clipboard change nothing.
  s.host.clipboard = "\xC3(";
  s.chord(wvw::keys::controlL, 'v');
  s.host.clipboard = "";
  s.chord(wvw::keys::controlL, 'v');
  EXPECT_STREQ("abc", edit.text());
  EXPECT_EQ(0, s.host.bells);
}

TEST(WEdit, MaskedFieldDrawsStarsAndCopiesClearText) {
  filetest::LogCapture logs("WEdit");
  wvw::WEdit edit(50, "h\xC3\xA9llo", false);
  EditScene<> s(edit);
  const zududi::Font& font = *edit.colours().font;
  edit.setMasked(true);
  EXPECT_EQ(font.textWidth("*****") + 12, edit.preferredSize().width);
  s.chord(wvw::keys::controlL, 'a');
  s.chord(wvw::keys::controlL, 'c');
  EXPECT_EQ(std::vector<std::string>{"h\xC3\xA9llo"}, s.host.cutTexts);
  EXPECT_TRUE(logs.has("set cut text length 6"));
  // Copy without a selection leaves the clipboard alone.
  s.press(keyEnd);
  s.chord(wvw::keys::controlL, 'c');
  EXPECT_EQ(1u, s.host.cutTexts.size());

  // Drawn: focus (the test host gives it) and the whole text selected.
  s.chord(wvw::keys::controlL, 'a');
  auto pb = s.host.paint();
  const wvw::WColours& c = edit.colours();
  int starW = font.textWidth("*");
  bool selectionShown = false;
  for (int x = 6; x < 6 + 5 * starW; x++)
    selectionShown |= str(colourAt(*pb, x, 12)) == str(c.selectionBg);
  EXPECT_TRUE(selectionShown);
  EXPECT_EQ(str(c.contentBg), str(colourAt(*pb, 6 + 5 * starW + 4, 12)));
}

TEST(WEdit, DoubleClickSelectsAllAndEntryByTabSelects) {
  FakeClock clock;
  wvw::WEdit edit(50, "some words", false);
  EditScene<> s(edit);
  fb::Point p(30, 10);
  edit.setMouseState(p, 1);
  edit.setMouseState(p, 0);
  EXPECT_EQ("", s.selected());
  clock.advance(200);
  edit.setMouseState(p, 1);
  edit.setMouseState(p, 0);
  EXPECT_EQ("some words", s.selected());

  // Too slow: a fresh click.
  clock.advance(600);
  edit.setMouseState(p, 1);
  edit.setMouseState(p, 0);
  EXPECT_EQ("", s.selected());
  clock.advance(200);
  edit.setMouseState(fb::Point(31, 10), 1);  // elsewhere: a fresh click too
  edit.setMouseState(fb::Point(31, 10), 0);
  EXPECT_EQ("", s.selected());

  // A drag selects from the press to the pointer.
  clock.advance(600);
  edit.setMouseState(fb::Point(6, 10), 1);
  edit.setMouseState(fb::Point(190, 10), 1);
  edit.setMouseState(fb::Point(190, 10), 0);
  EXPECT_EQ("some words", s.selected());

  // Focus gained with Tab held selects all; otherwise nothing.
  s.press(keyEnd);
  edit.focusChanged(false, &edit);
  EXPECT_EQ("", s.selected());
  s.host.setKeyDown(wvw::keys::tab, true);
  edit.focusChanged(false, &edit);
  s.host.setKeyDown(wvw::keys::tab, false);
  EXPECT_EQ("some words", s.selected());
}

TEST(WEdit, RightClickMenuCommands) {
  PopupTestRoot root;
  wvw::WEdit edit(50, "text", true);
  EditScene<> s(edit, &root);
  edit.setMouseState(fb::Point(10, 10), 4);
  edit.setMouseState(fb::Point(10, 10), 0);
  ASSERT_NE(nullptr, edit.editMenu());
  EXPECT_EQ(3u, edit.editMenu()->menu().items().size());
  EXPECT_TRUE(s.root.isShown(&edit.editMenu()->menu()));
  // At the pointer's screen position.
  EXPECT_EQ(fb::Point(30, 40), s.root.popups.back().position);
  wvw::WMenuItem* all = edit.editMenu()->selectAllItem();
  all->activated(all);
  EXPECT_EQ("text", s.selected());
  EXPECT_FALSE(s.root.isShown(&edit.editMenu()->menu()));
  s.host.clipboard = "!";
  edit.editMenuCommand(wvw::WEditMenu::pasteCommand);
  EXPECT_STREQ("!", edit.text());

  // Without the menu flag the right button opens nothing.
  wvw::WEdit plain(50, "text", false);
  EditScene<> p(plain);
  plain.setMouseState(fb::Point(10, 10), 4);
  plain.setMouseState(fb::Point(10, 10), 0);
  EXPECT_EQ(nullptr, plain.editMenu());
}

TEST(WEditAutocomplete, CompletesAndSelectsTheAddedPart) {
  wvw::WEditAutocomplete edit(50, false);
  EditScene<wvw::WEditAutocomplete> s(edit);
  edit.setCompletions({"alphabet", "beta", "alpha"}, false);
  // The shorter completion comes first.
  EXPECT_EQ((std::vector<std::string>{"alpha", "alphabet", "beta"}), edit.completions());
  s.type("al");
  EXPECT_STREQ("alpha", edit.text());
  EXPECT_EQ("pha", s.selected());
  s.type("phab");
  EXPECT_STREQ("alphabet", edit.text());
  EXPECT_EQ("et", s.selected());
  // Deleting completes nothing.
  s.press(keyBackSpace);
  EXPECT_STREQ("alphab", edit.text());
  // Case-insensitive unless asked.
  edit.setText("", true);
  s.type("B");
  EXPECT_STREQ("beta", edit.text());
  edit.setCompletions({"beta"}, true);
  edit.setText("", true);
  s.type("B");
  EXPECT_STREQ("B", edit.text());
}
