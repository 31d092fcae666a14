// Superboxes off-screen: the suggestion dialog made through the dialog
// hook (its name, flags, size and owner) and deleted with the superbox,
// the keys that close it and which of them are consumed, where it is
// placed when shown, the automation actions and the dump; and the widget
// flavour's field: the program's text is silent and selected, typing
// notifies, keys go through the key handling, the 255-byte limit, the
// hint and the anchor.

#include "zudadu/uilibs/mui/MuSuperboxWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using mui::MuDialog;
using mui::MuSuperbox;
using mui::MuSuperboxWvw;
using mutest::LogObserver;
using mutest::TestContainer;
using mutest::TestDialog;

constexpr uint32_t keyTab = 0xFF09, keyReturn = 0xFF0D, keyEscape = 0xFF1B,
                   keyKpEnter = 0xFF8D, keyDown = 0xFF54;

// What the dialog hook was asked for (mutest::recordingDialogFactory).
using mutest::DialogCall;
using mutest::recordingDialogFactory;
std::vector<DialogCall>& dialogCalls = mutest::dialogCalls();

// A superbox over a recording bridge: the text is a string, the edit area
// a fixed rectangle.
class TestSuperbox : public MuSuperbox {
public:
  TestSuperbox(mui::MuContainer* parent, const char* name, Callback* callback = nullptr,
               int popupHeight = 120)
      : MuSuperbox(parent, name, "Address:", callback, popupHeight) {
    setCommon(std::make_unique<mutest::RecordingCommon>());
  }
  const char* text() override { return value.c_str(); }
  void setText(const char* t) override { value = t ? t : ""; }
  fb::Rect anchorRect() override { return anchor; }

  std::string value;
  fb::Rect anchor{60, 2, 260, 26};
};

// Logs the keys offered ("k<hex>") and takes those listed.
struct KeyLog : MuSuperbox::Callback {
  bool keyPressed(MuSuperbox* superbox, uint32_t keysym) override {
    char buf[16];
    snprintf(buf, sizeof buf, "%s%x", log.empty() ? "" : " ", keysym);
    log += buf;
    EXPECT_NE(nullptr, superbox);
    for (uint32_t k : take)
      if (k == keysym) return true;
    return false;
  }
  std::string log;
  std::vector<uint32_t> take;
};

// The dialog hook set to the recording factory (and the superbox hook to
// the widget flavour) for the life of the scene, the calls forgotten.
struct Hooks {
  Hooks() {
    mutest::installedRoot();
    dialogCalls.clear();
    mui::muDialogFactory = recordingDialogFactory;
    mui::muSuperboxFactory = [](mui::MuContainer* parent, const char* name, const char* label,
                                MuSuperbox::Callback* callback, int popupHeight) -> MuSuperbox* {
      return new MuSuperboxWvw(parent, name, label, callback, popupHeight);
    };
  }
  ~Hooks() {
    mui::muDialogFactory = dialog;
    mui::muSuperboxFactory = superbox;
  }
  mui::MuDialogFactory dialog = mui::muDialogFactory;
  mui::MuSuperboxFactory superbox = mui::muSuperboxFactory;
};

TEST(MuSuperbox, CreateGoesThroughTheHook) {
  TestContainer root(nullptr, "dlg");
  EXPECT_DEATH(MuSuperbox::create(&root, "url", "Address:", nullptr, 100),
               "Assertion 'muSuperboxFactory' failed");
  Hooks h;
  KeyLog keys;
  MuSuperbox* box = MuSuperbox::create(&root, "url", "Address:", &keys, 100);
  ASSERT_EQ(1, root.childCount());
  EXPECT_EQ(box, root.childAt(0));
  EXPECT_STREQ("superbox", box->typeName());
  EXPECT_EQ(&keys, box->callback());
  auto* wvw = static_cast<MuSuperboxWvw*>(box);
  EXPECT_STREQ("Address:", wvw->widget().label().text());
  EXPECT_EQ(255, wvw->field().maxLength());
  EXPECT_EQ(box, box->popupFor(false));
  EXPECT_EQ(nullptr, box->popupFor(true));
}

TEST(MuSuperbox, SuggestionDialogNamedAfterTheDialogAndThePath) {
  Hooks h;
  auto& dialogs = mutest::installedRoot().dialogs();
  TestDialog main("main");
  TestContainer* box = main.add<TestContainer>("box");
  TestContainer* outer = main.add<TestContainer>("outer");
  TestContainer* inner = outer->add<TestContainer>("inner");
  TestContainer* unnamed = main.add<TestContainer>(nullptr);
  struct Case {
    mui::MuContainer* parent;
    const char* expected;
  } cases[] = {
      {&main, "main_url_popup"},
      {box, "main_box_url_popup"},
      {inner, "main_outer_inner_url_popup"},
      {unnamed, "main_url_popup"},  // unnamed containers are left out of paths
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    dialogCalls.clear();
    const size_t before = dialogs.size();
    auto sb = std::make_unique<TestSuperbox>(c.parent, "url", nullptr, 140);
    ASSERT_EQ(1u, dialogCalls.size());
    const DialogCall& call = dialogCalls[0];
    EXPECT_EQ(c.expected, call.name);
    EXPECT_EQ("", call.title);
    EXPECT_EQ(fb::Size(1, 140), call.size);
    EXPECT_EQ(32u, call.flags);  // override-redirect
    EXPECT_EQ(&main, call.parentDialog);
    EXPECT_EQ(0ul, call.parentWindow);
    ASSERT_NE(nullptr, sb->popup());
    EXPECT_STREQ(c.expected, sb->popup()->name());
    EXPECT_FALSE(sb->popup()->isShown());
    EXPECT_EQ(before + 1, dialogs.size());
    sb.reset();  // the suggestion dialog goes with it
    EXPECT_EQ(before, dialogs.size());
  }

  // A tree whose root is no dialog: the root's name, and no owner.
  TestContainer panel(nullptr, "panel");
  dialogCalls.clear();
  TestSuperbox sb(&panel, "url");
  ASSERT_EQ(1u, dialogCalls.size());
  EXPECT_EQ("panel_url_popup", dialogCalls[0].name);
  EXPECT_EQ(nullptr, dialogCalls[0].parentDialog);
}

TEST(MuSuperbox, TabReturnAndEscapeCloseTheSuggestions) {
  Hooks h;
  TestDialog main("main");
  struct Case {
    const char* name;
    bool shown;
    uint32_t key;
    std::vector<uint32_t> take;  // what the callback consumes
    bool consumed, shownAfter;
    const char* offered;
  } cases[] = {
      {"escape hidden: the dialog's", false, keyEscape, {}, false, false, "ff1b"},
      {"escape shown: closes, consumed", true, keyEscape, {}, true, false, "ff1b"},
      {"return shown: closes, goes on", true, keyReturn, {}, false, false, "ff0d"},
      {"keypad enter is return", true, keyKpEnter, {}, false, false, "ff0d"},
      {"tab shown: closes, goes on", true, keyTab, {}, false, false, "ff09"},
      {"other keys leave it open", true, 'a', {}, false, true, "61"},
      {"down leaves it open", true, keyDown, {}, false, true, "ff54"},
      {"the callback's key", true, 'a', {'a'}, true, true, "61"},
      {"the callback takes escape first", true, keyEscape, {keyEscape}, true, true, "ff1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyLog keys;
    keys.take = c.take;
    TestSuperbox sb(&main, "url", &keys);
    sb.setPopupShown(c.shown);
    EXPECT_EQ(c.consumed, sb.keyPressed(c.key));
    EXPECT_EQ(c.shownAfter, sb.popup()->isShown());
    EXPECT_EQ(c.offered, keys.log);
  }
  // Without a callback the same rules hold.
  TestSuperbox plain(&main, "plain");
  plain.setPopupShown(true);
  EXPECT_TRUE(plain.keyPressed(keyEscape));
  EXPECT_FALSE(plain.popup()->isShown());
  EXPECT_FALSE(plain.keyPressed(keyEscape));
}

TEST(MuSuperbox, ShownJustBelowTheEditAreaAtItsWidth) {
  Hooks h;
  TestDialog main("main");
  main.move(fb::Point(300, 200));
  TestContainer* box = main.add<TestContainer>("box");
  box->move(fb::Point(16, 40));
  TestSuperbox sb(box, "url", nullptr, 90);
  sb.move(fb::Point(8, 12));
  sb.anchor = fb::Rect(60, 2, 260, 26);
  sb.setPopupShown(true);
  MuDialog* popup = sb.popup();
  EXPECT_TRUE(popup->isShown());
  // (300 + 16 + 8 + 60, 200 + 40 + 12 + 26), the area's width, the height
  // kept.
  EXPECT_EQ(fb::Point(384, 278), popup->position());
  EXPECT_EQ(fb::Size(200, 90), popup->size());
  EXPECT_TRUE(popup->placed());
  sb.setPopupShown(false);
  EXPECT_FALSE(popup->isShown());
  EXPECT_EQ(fb::Size(200, 90), popup->size());
}

TEST(MuSuperbox, AutomationActions) {
  Hooks h;
  TestDialog main("main");
  std::string log;
  LogObserver observer("o", &log);
  main.attachObserver(&observer, true);
  KeyLog keys;
  TestSuperbox* sb = main.add<TestSuperbox>("url", &keys);

  EXPECT_TRUE(sb->automationAction("settext", "example.org"));
  EXPECT_EQ("example.org", sb->value);
  EXPECT_EQ("o:0:url", log);

  // Return is never consumed by the superbox itself: the answer is false,
  // the suggestions close all the same.
  sb->setPopupShown(true);
  EXPECT_FALSE(sb->automationAction("pressenter", nullptr));
  EXPECT_FALSE(sb->popup()->isShown());
  EXPECT_EQ("ff0d", keys.log);
  keys.take = {keyReturn};
  EXPECT_TRUE(sb->automationAction("pressenter", "ignored"));

  log.clear();
  keys.log.clear();
  struct Refused {
    const char* name;
    uint32_t disabled;  // 1 user, 2 lock
    const char* action;
    const char* argument;
  } refused[] = {
      {"settext without an argument", 0, "settext", nullptr},
      {"unknown action", 0, "click", nullptr},
      {"null action", 0, nullptr, nullptr},
      {"disabled settext", 1, "settext", "x"},
      {"disabled pressenter", 1, "pressenter", nullptr},
      {"locked settext", 2, "settext", "x"},
      {"locked pressenter", 2, "pressenter", nullptr},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    sb->setEnabled(r.disabled != 1);
    sb->setLocked(r.disabled == 2);
    EXPECT_FALSE(sb->automationAction(r.action, r.argument));
  }
  EXPECT_EQ("example.org", sb->value);
  EXPECT_EQ("", log);
  EXPECT_EQ("", keys.log);
  main.attachObserver(&observer, false);
}

TEST(MuSuperbox, StateDump) {
  Hooks h;
  TestDialog main("main");
  TestContainer* box = main.add<TestContainer>("box");
  TestSuperbox* sb = box->add<TestSuperbox>("url");
  sb->value = "host:5900";
  std::string dump = sb->stateDump().get();
  EXPECT_EQ(0u, dump.find("shown ")) << dump;
  EXPECT_NE(std::string::npos, dump.find("label Address:\n")) << dump;
  EXPECT_NE(std::string::npos,
            dump.find("element Superbox\nvalue host:5900\npopup-dialogid main_box_url_popup\n"))
      << dump;
  // A line break in the text cannot start a line of its own.
  sb->value = "a\nfake 1\\";
  dump = sb->stateDump().get();
  EXPECT_NE(std::string::npos, dump.find("\nvalue a\\nfake 1\\\\\npopup-dialogid ")) << dump;
}

// ---- The widget flavour's field.

// A superbox "url" in dialog "main", its widget in a layout whose handler
// logs what climbs past the superbox, hosted off-screen.
struct FieldScene {
  FieldScene() {
    sb = main.add<MuSuperboxWvw>("url", "Address:", &keys, 100);
    frame.resize(fb::Size(300, 24));
    frame.addChild(&sb->widget());
    sb->resize(fb::Size(300, 24));
    frame.setInputHandler(&above);
    host.host(&frame);
    main.attachObserver(&observer, true);
  }
  ~FieldScene() {
    main.attachObserver(&observer, false);
    host.unhost();
  }
  void type(const std::string& text) {
    for (char c : text) {
      sb->field().deliverKey((unsigned char)c, true);
      sb->field().deliverKey((unsigned char)c, false);
    }
  }
  // Pixels of the field that are not its background.
  int inked() {
    auto pb = host.paint();
    fb::Rect a = sb->anchorRect();
    const plat::Colour bg = wvwtest::colourAt(*pb, a.x1 + 2, a.y1 + 2);
    int n = 0;
    for (int y = a.y1 + 2; y < a.y2 - 2; y++)
      for (int x = a.x1 + 2; x < a.x2 - 2; x++)
        if (wvwtest::str(wvwtest::colourAt(*pb, x, y)) != wvwtest::str(bg)) n++;
    return n;
  }

  Hooks h;
  wvwtest::TestHost host;
  TestDialog main{"main"};
  KeyLog keys;
  MuSuperboxWvw* sb;
  wvw::WLayout frame{nullptr, true};
  wvwtest::HandlerLog above;
  std::string log;
  LogObserver observer{"o", &log};
};

TEST(MuSuperboxWvw, TheProgramsTextIsSilentAndSelectedTypingNotifies) {
  FieldScene s;
  s.sb->setText("example.org");
  EXPECT_STREQ("example.org", s.sb->text());
  int32_t lo, hi;
  s.sb->field().selection(lo, hi);
  EXPECT_EQ(0, lo);
  EXPECT_EQ(11, hi);
  EXPECT_EQ("", s.log);
  // Typing replaces the selection and notifies once per change; each
  // press is offered to the callback, releases are not.
  s.type("ab");
  EXPECT_STREQ("ab", s.sb->text());
  EXPECT_EQ("o:0:url o:0:url", s.log);
  EXPECT_EQ("61 62", s.keys.log);
  // A key the callback takes never reaches the field.
  s.keys.take = {'c'};
  s.type("cd");
  EXPECT_STREQ("abd", s.sb->text());
}

TEST(MuSuperboxWvw, KeysOfTheFieldGoThroughTheKeyHandling) {
  FieldScene s;
  s.above.take = "key";  // the dialog above takes what reaches it
  s.above.log.clear();
  // Shown: Escape closes the suggestions and goes no further.
  s.sb->setPopupShown(true);
  s.sb->field().deliverKey(keyEscape, true);
  EXPECT_FALSE(s.sb->popup()->isShown());
  EXPECT_EQ("", s.above.log);
  // Releases are not the superbox's; hidden, Escape is the dialog's.
  s.sb->field().deliverKey(keyEscape, false);
  s.sb->field().deliverKey(keyEscape, true);
  EXPECT_EQ("key-ff1b(?) key+ff1b(?)", s.above.log);
  // Return closes them and goes on to the dialog.
  s.above.log.clear();
  s.sb->setPopupShown(true);
  s.sb->field().deliverKey(keyReturn, true);
  EXPECT_FALSE(s.sb->popup()->isShown());
  EXPECT_EQ("key+ff0d(?)", s.above.log);
  EXPECT_EQ("ff1b ff1b ff0d", s.keys.log);
  EXPECT_STREQ("", s.sb->text());
}

TEST(MuSuperboxWvw, FieldLimitHintAndAnchor) {
  FieldScene s;
  // 255 bytes at most, cut at a character boundary.
  std::string longText(300, 'x');
  s.sb->setText(longText.c_str());
  EXPECT_EQ(255u, strlen(s.sb->text()));
  std::string accents;
  for (int i = 0; i < 130; i++) accents += "\xc3\xa9";  // 260 bytes of "é"
  s.sb->setText(accents.c_str());
  EXPECT_EQ(254u, strlen(s.sb->text()));
  s.sb->setText("");
  s.type(longText);
  EXPECT_EQ(255u, strlen(s.sb->text()));

  // The hint shows while the field is empty; setting the same one again
  // repaints nothing.
  s.sb->setText("");
  const int empty = s.inked();
  s.sb->setHint("host or address");
  const int hinted = s.inked();
  EXPECT_GT(hinted, empty);
  s.host.damageCalls = 0;
  s.sb->setHint("host or address");
  EXPECT_EQ(0, s.host.damageCalls);
  s.sb->setHint(nullptr);
  EXPECT_NE(0, s.host.damageCalls);
  EXPECT_EQ(empty, s.inked());
  const fb::Rect a = s.sb->anchorRect();

  // The anchor is the field's place in the labelled widget, right of the
  // caption.
  EXPECT_EQ(s.sb->widget().childRect(&s.sb->field()), a);
  EXPECT_GT(a.x1, s.sb->labelWidth());
  EXPECT_EQ(300, a.x2);
}

} // namespace
