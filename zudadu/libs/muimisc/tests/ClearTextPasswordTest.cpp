// The clear-text password entry without X: its parts and their images,
// switching between the masked and the plain edit, the clipboard button,
// enabling, widths and auxiliary text; and the module's catalogue.

#include "zudadu/base/fb/Compose.h"
#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/base/zududi/NamedImagePixelBuffer.h"
#include "zudadu/libs/muimisc/ClearTextPassword.h"
#include "zudadu/libs/muimisc/MuimiscStrings.h"
#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/MuEditWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using mui::MuButton;
using mui::MuButtonWvw;
using mui::MuEdit;
using mui::MuEditWvw;
using mui::MuLayout;
using muimisc::ClearTextPassword;

// A dialog that keeps what it is asked to put on the clipboard.
class ClipboardDialog : public mutest::TestDialog {
public:
  ClipboardDialog() : TestDialog("settings") {}
  // A null text is recorded as "(null)", so that a test can tell it from an empty password, which
  // is recorded as "".
  void setClipboardText(const char* text) override { clipboard.push_back(text ? text : "(null)"); }
  std::vector<std::string> clipboard;
};

// The widget flavours' hooks for the time of a test, and a dialog to build
// the password entry in.
struct Bench {
  // The member initialisers have already saved the previous hooks when this body runs, so
  // overwriting them here is reversible. The hooks are set before the entry is built because its
  // parts are expected to be of the widget flavours.
  explicit Bench(bool withClipboard = true) {
    mui::muLayoutFactory = mui::MuLayoutWvw::factory;
    mui::muEditFactory = mui::MuEditWvw::factory;
    mui::muButtonFactory = mui::MuButtonWvw::factory;
    pw = std::make_unique<ClearTextPassword>(&dialog, "pw", "Password:", withClipboard);
  }
  // The entry goes first, while the dialog it was built in and the widget hooks are still there;
  // then the hooks return to what they were before the test, so that no test inherits them from
  // another.
  ~Bench() {
    pw.reset();
    mui::muLayoutFactory = layout;
    mui::muEditFactory = edit;
    mui::muButtonFactory = button;
  }
  // The casts here and below hold because the constructor installed the Wvw factories before the
  // entry was made. They go through pw, so none of these accessors may be called after pw has been
  // reset.
  MuEditWvw* hidden() { return static_cast<MuEditWvw*>(pw->hiddenEdit()); }
  MuEditWvw* clear() { return static_cast<MuEditWvw*>(pw->clearEdit()); }
  MuButtonWvw* eye() { return static_cast<MuButtonWvw*>(pw->eyeButton()); }
  MuButtonWvw* copy() { return static_cast<MuButtonWvw*>(pw->clipboardButton()); }

  wvwtest::FakeClock clock;  // the widgets' click timers
  // Stands before the dialog and the entry, so the density is set before either is built and lasts
  // until both are destroyed.
  filetest::ParamScope ppmm{"ppmm", "4"};
  // These three must keep their initialisers: they read the global hooks before the constructor
  // body replaces them.
  mui::MuLayoutFactory layout = mui::muLayoutFactory;
  mui::MuEditFactory edit = mui::muEditFactory;
  mui::MuButtonFactory button = mui::muButtonFactory;
  ClipboardDialog dialog;
  std::unique_ptr<ClearTextPassword> pw;
};

struct Rgb {
  uint32_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Copies the one pixel into an rgb888 buffer first, so that images of different pixel formats can
// be compared. The value is then split by bytes: 0x288cf4 gives r 40, g 140, b 244.
Rgb pixelOf(const fb::PixelBuffer& image, int x, int y) {
  fb::ManagedPixelBuffer one(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 1, 1));
  fb::copyRect(image, fb::Point(x, y), one, fb::Rect(0, 0, 1, 1), fb::composeCopy);
  uint32_t p = one.getPixel(fb::Point(0, 0));
  return Rgb{(p >> 16) & 255, (p >> 8) & 255, p & 255};
}

// The name of the test image a button shows in its normal state, told by
// the inside colour of the picture ("?" for another picture, "none").
std::string imageOf(MuButtonWvw* button) {
  const fb::PixelBuffer* shown = button->slotImage(0);
  if (!shown) return "none";
  // The button's picture is scaled to the height of the edit, so it is sampled at its middle
  // instead of at a fixed point.
  Rgb inside = pixelOf(*shown, shown->width() / 2, shown->height() / 2);
  // The first name whose pixel at 8, 8 has the same colour wins, so the four test images need
  // different inside colours. A name without an image is skipped.
  for (const char* name : {"eyeClosed", "eyeOpen", "copyToClipboard", "copiedToClipboard"}) {
    zududi::NamedImageRef img = zududi::getNamedImage(name);
    if (img.get() && pixelOf(*img, 8, 8) == inside) return name;
  }
  return "?";
}

// Joins the children's names with single blanks in child order, so one comparison checks which
// parts exist and how they are ordered. A container without children gives "".
std::string names(mui::MuContainer* c) {
  std::string out;
  for (int i = 0; i < c->childCount(); i++)
    out += std::string(out.empty() ? "" : " ") + c->childAt(i)->name();
  return out;
}

// Checks the state straight after construction: the masked edit shown, the plain one hidden, both
// with the same label, and the two image buttons behind them.
TEST(ClearTextPassword, RowOfTwoEditsAndSquareImageButtons) {
  Bench b;
  MuLayout* row = b.pw->row();
  ASSERT_NE(nullptr, row);
  EXPECT_EQ(&b.dialog, row->parent());
  EXPECT_STREQ("pw", row->name());
  EXPECT_EQ(MuLayout::Horizontal, row->direction());
  EXPECT_EQ("hidden clear clearObsBtn clipboardBtn", names(row));

  EXPECT_EQ(MuEdit::Password, b.hidden()->editType());
  EXPECT_EQ(MuEdit::Text, b.clear()->editType());
  EXPECT_STREQ("Password:", b.hidden()->label());
  EXPECT_STREQ("Password:", b.clear()->label());
  EXPECT_TRUE(b.hidden()->isShown());
  EXPECT_FALSE(b.clear()->isShown());
  EXPECT_FALSE(b.pw->isClearText());
  EXPECT_EQ(b.pw->hiddenEdit(), b.pw->shownEdit());
  // Entries 0 and 1 are the two edits, as the order of names above shows. Both have the same flags
  // and value, so the layout treats them alike whichever is shown.
  for (int i : {0, 1}) {
    EXPECT_EQ((uint32_t)MuLayout::Stretch, row->entry(i).flags) << i;
    EXPECT_EQ(1, row->entry(i).value) << i;
  }

  int h = b.hidden()->preferredHeight(-1);
  // Guards the size checks that follow: with a height of next to nothing, square images of that
  // height would prove little.
  ASSERT_LT(4, h);
  EXPECT_EQ(h, b.pw->iconSize());
  for (MuButtonWvw* button : {b.eye(), b.copy()}) {
    SCOPED_TRACE(button->name());
    EXPECT_EQ(MuButton::Custom, button->type());
    EXPECT_EQ(8u, button->flags());
    EXPECT_EQ(nullptr, button->label());
    ASSERT_NE(nullptr, button->slotImage(0));
    EXPECT_EQ(h, button->slotImage(0)->width());
    EXPECT_EQ(h, button->slotImage(0)->height());
  }
  EXPECT_EQ("eyeClosed", imageOf(b.eye()));
  EXPECT_EQ("copyToClipboard", imageOf(b.copy()));
  EXPECT_STREQ("Copy password to clipboard",
               mui::MuCommonWvw::widgetOf(b.copy(), true)->tooltip());
  const char* eyeTip = mui::MuCommonWvw::widgetOf(b.eye(), true)->tooltip();
  // Either no tooltip or an empty one will do. The message is streamed only on failure, and then
  // the pointer cannot be null.
  EXPECT_TRUE(!eyeTip || !*eyeTip) << eyeTip;
}

// Switches there and back through the eye button, with a different text and selection each way, so
// that leftovers of the first switch cannot pass for the result of the second.
TEST(ClearTextPassword, EyeSwitchesEditsKeepingTextAndSelection) {
  Bench b;
  b.hidden()->setText("abc");
  // Starts at 1 with length 1, which selects the "b" of "abc"; both numbers differ from those of a
  // caret at either end of the text.
  b.hidden()->setSelection(1, 1);

  ASSERT_TRUE(b.eye()->automationAction("click", nullptr));
  EXPECT_TRUE(b.pw->isClearText());
  EXPECT_TRUE(b.clear()->isShown());
  EXPECT_FALSE(b.hidden()->isShown());
  EXPECT_STREQ("abc", b.clear()->text());
  // Starts at -1 so that a selection() that leaves its output argument unwritten is noticed.
  int length = -1;
  EXPECT_EQ(1, b.clear()->selection(length));
  EXPECT_EQ(1, length);
  EXPECT_EQ("eyeOpen", imageOf(b.eye()));
  EXPECT_EQ(b.hidden()->preferredHeight(-1), b.eye()->slotImage(0)->height());

  // What is typed in the plain edit goes back with the switch.
  b.clear()->setText("abcd");
  // A caret behind the last character of "abcd" with nothing selected. The length still holds 1
  // from the check above, so the 0 expected below must have been written anew.
  b.clear()->setSelection(4, 0);
  ASSERT_TRUE(b.eye()->automationAction("click", nullptr));
  EXPECT_FALSE(b.pw->isClearText());
  EXPECT_TRUE(b.hidden()->isShown());
  EXPECT_FALSE(b.clear()->isShown());
  EXPECT_STREQ("abcd", b.hidden()->text());
  EXPECT_EQ(4, b.hidden()->selection(length));
  EXPECT_EQ(0, length);
  EXPECT_EQ("eyeClosed", imageOf(b.eye()));

  // Nothing of it touched the clipboard.
  EXPECT_TRUE(b.dialog.clipboard.empty());
}

// The same switch without a click: the text has to move and the eye's image has to follow when the
// program calls setClearText itself.
TEST(ClearTextPassword, SetClearTextByTheProgram) {
  Bench b;
  b.hidden()->setText("pa55");
  b.pw->setClearText(true);
  EXPECT_STREQ("pa55", b.clear()->text());
  EXPECT_EQ("eyeOpen", imageOf(b.eye()));
  b.pw->setClearText(true);  // again: the text stays
  EXPECT_STREQ("pa55", b.clear()->text());
  b.pw->setClearText(false);
  EXPECT_STREQ("pa55", b.hidden()->text());
  EXPECT_FALSE(b.clear()->isShown());
  EXPECT_EQ("eyeClosed", imageOf(b.eye()));
}

// The dialog's clipboard list grows by one entry for each copy, so comparing the whole list also
// shows that no click copied twice.
TEST(ClearTextPassword, ClipboardButtonCopiesTheRealTextAndStaysCopied) {
  Bench b;
  b.hidden()->setText("s3cret");
  ASSERT_TRUE(b.copy()->automationAction("click", nullptr));
  EXPECT_EQ(std::vector<std::string>{"s3cret"}, b.dialog.clipboard);
  EXPECT_EQ("copiedToClipboard", imageOf(b.copy()));
  EXPECT_EQ(b.pw->iconSize(), b.copy()->slotImage(0)->width());

  // From the plain edit, its text; the image stays "copied".
  b.pw->setClearText(true);
  // Only the plain edit is given this text, so finding "other" in the list proves that the copy
  // reads the edit that is shown.
  b.clear()->setText("other");
  ASSERT_TRUE(b.copy()->automationAction("click", nullptr));
  EXPECT_EQ((std::vector<std::string>{"s3cret", "other"}), b.dialog.clipboard);
  EXPECT_EQ("copiedToClipboard", imageOf(b.copy()));
  b.pw->setClearText(false);
  EXPECT_EQ("copiedToClipboard", imageOf(b.copy()));

  // An empty password is copied as it is.
  b.hidden()->setText("");
  ASSERT_TRUE(b.copy()->automationAction("click", nullptr));
  // The entry before this one was "other", so an empty last entry shows that the click did copy,
  // and that it passed an empty text and not null.
  EXPECT_EQ("", b.dialog.clipboard.back());
}

TEST(ClearTextPassword, WithoutClipboardButtonNothingTakesTheClipboard) {
  Bench b(false);
  EXPECT_EQ(nullptr, b.pw->clipboardButton());
  EXPECT_EQ("hidden clear clearObsBtn", names(b.pw->row()));
  b.hidden()->setText("abc");
  // An odd number of clicks: masked to plain, back to masked, then plain again. The checks at the
  // end rely on the entry being left in clear text.
  for (int i = 0; i < 3; i++) ASSERT_TRUE(b.eye()->automationAction("click", nullptr));
  // Other events of the row's elements are no business of the entry.
  b.pw->row()->notify(b.hidden(), mui::evActivated);
  // Source and event both count: another event from the eye must not switch the edits, and neither
  // must an activation that comes from the row itself.
  b.pw->row()->notify(b.eye(), mui::evChanged);
  b.pw->row()->notify(b.pw->row(), mui::evActivated);
  EXPECT_TRUE(b.pw->isClearText());
  EXPECT_STREQ("abc", b.clear()->text());
  EXPECT_TRUE(b.dialog.clipboard.empty());
}

// The entry is disabled as a whole except for copying: both edits and the eye are blocked, while
// the password can still be taken to the clipboard.
TEST(ClearTextPassword, DisablingLeavesTheClipboardButtonUsable) {
  Bench b;
  b.hidden()->setText("abc");
  b.pw->setEnabled(false);
  // Compared only with zero, here and below, so the test does not depend on which value stands for
  // disabled.
  EXPECT_NE(0u, b.hidden()->disabled());
  EXPECT_NE(0u, b.clear()->disabled());
  EXPECT_NE(0u, b.eye()->disabled());
  EXPECT_EQ(0u, b.copy()->disabled());
  // A disabled button reports the click as refused, and the next check makes sure that it had no
  // effect either.
  EXPECT_FALSE(b.eye()->automationAction("click", nullptr));
  EXPECT_FALSE(b.pw->isClearText());
  ASSERT_TRUE(b.copy()->automationAction("click", nullptr));
  EXPECT_EQ(std::vector<std::string>{"abc"}, b.dialog.clipboard);

  b.pw->setEnabled(true);
  EXPECT_EQ(0u, b.hidden()->disabled());
  EXPECT_EQ(0u, b.clear()->disabled());
  EXPECT_EQ(0u, b.eye()->disabled());
}

TEST(ClearTextPassword, WidthsAndAuxiliaryTextReachBothEdits) {
  Bench b;
  // Fixed label and field widths place both fields alike.
  b.pw->setWidths(50, 120);
  // Both edits are checked, the hidden one too, since a difference between them would make the
  // field jump when the eye is clicked.
  for (MuEditWvw* e : {b.hidden(), b.clear()}) {
    SCOPED_TRACE(e->name());
    // 300 leaves more room than the 50 + 120 = 170 asked for, so a field that merely filled the
    // rest of the width would be 250 wide and fail.
    e->resize(fb::Size(300, 20));
    EXPECT_EQ(50, e->field().position().x);
    EXPECT_EQ(120, e->field().width());
  }

  b.pw->setAuxiliaryText("server password");
  EXPECT_STREQ("server password", b.hidden()->auxiliaryText());
  EXPECT_STREQ("server password", b.clear()->auxiliaryText());
}

// Destroys the entry ahead of its dialog. The row and its elements belong to the tree and outlive
// it, so an observer left behind on the row would be called after its end.
TEST(ClearTextPassword, GoingAwayStopsObservingTheRow) {
  Bench b;
  // Fetched now because the accessors need a living entry; the elements themselves remain valid
  // after the reset.
  MuLayout* row = b.pw->row();
  MuButtonWvw* eye = b.eye();
  int observers = row->observerCount();
  EXPECT_LE(1, observers);
  b.pw.reset();
  // Exactly one fewer: the entry removes its own observer and leaves the others alone.
  EXPECT_EQ(observers - 1, row->observerCount());
  // The elements stay with the tree and still work.
  EXPECT_TRUE(eye->automationAction("click", nullptr));
}

// Compares the catalogue with a fixed list in both directions, so a key that is added or removed
// has to be changed here as well, along with the two counts of 59.
TEST(MuimiscCatalogue, EveryKeyInFiveLanguages) {
  muimisc::initStrings();  // counted: the module's own registration came first
  const char* keys[] = {
      "muimisc_cleartextpassword_clipboard_tip",
      "muimisc_configdlg_help_policy",
      "muimisc_expsec_filter",
      "muimisc_expsec_help_app",
      "muimisc_expsec_help_conn",
      "muimisc_expsec_help_default",
      "muimisc_expsec_help_modified",
      "muimisc_expsec_help_policy",
      "muimisc_expsec_more_info_uri",
      "muimisc_expsec_name",
      "muimisc_expsec_parameter_heading",
      "muimisc_expsec_reset_app",
      "muimisc_expsec_reset_app_tip",
      "muimisc_expsec_reset_def",
      "muimisc_expsec_reset_def_tip",
      "muimisc_expsec_set_param_failed_fmt",
      "muimisc_expsec_set_param_succeeded_fmt",
      "muimisc_expsec_set_params",
      "muimisc_expsec_title",
      "muimisc_expsec_value",
      "muimisc_expsec_value_binary",
      "muimisc_expsec_value_binary_placeholder",
      "muimisc_expsec_value_choice_false",
      "muimisc_expsec_value_choice_tip",
      "muimisc_expsec_value_choice_true",
      "muimisc_expsec_value_heading",
      "muimisc_expsec_value_numeric_tip",
      "muimisc_expsec_value_text_tip",
      "muimisc_loggingsection_custom",
      "muimisc_loggingsection_custom_tip",
      "muimisc_loggingsection_default",
      "muimisc_loggingsection_default_tip",
      "muimisc_loggingsection_full",
      "muimisc_loggingsection_full_tip",
      "muimisc_loggingsection_open",
      "muimisc_loggingsection_open_tip",
      "muimisc_loggingsection_outputinfo_fmt",
      "muimisc_loggingsection_value_tip",
      "muimisc_proxysection_proxy",
      "muimisc_proxysection_proxy_disable",
      "muimisc_proxysection_proxy_disable_tip",
      "muimisc_proxysection_proxy_mac_tip",
      "muimisc_proxysection_proxy_manual",
      "muimisc_proxysection_proxy_manual_tip",
      "muimisc_proxysection_proxy_msie",
      "muimisc_proxysection_proxy_msie_tip",
      "muimisc_proxysection_proxy_password",
      "muimisc_proxysection_proxy_password_tip",
      "muimisc_proxysection_proxy_server",
      "muimisc_proxysection_proxy_server_tip",
      "muimisc_proxysection_proxy_system",
      "muimisc_proxysection_proxy_type",
      "muimisc_proxysection_proxy_type_http",
      "muimisc_proxysection_proxy_type_socks",
      "muimisc_proxysection_proxy_type_tip",
      "muimisc_proxysection_proxy_unix_tip",
      "muimisc_proxysection_proxy_username",
      "muimisc_proxysection_proxy_username_tip",
      "muimisc_proxysection_validate_proxyserver",
  };
  // Checks the list itself, so that a line lost or added here is reported as such before the
  // languages are looked at.
  ASSERT_EQ(59u, std::size(keys));
  ASSERT_NE(nullptr, loc::findTranslation("muimisc_cleartextpassword_clipboard_tip"));
  loc::Localize& l = loc::Localize::instance();
  for (const char* lang : {"de", "es", "fr", "en", "pt"}) {
    const loc::KeyMap* map = l.findLanguage(lang);
    // Has to be an ASSERT, as the map is dereferenced right after.
    ASSERT_NE(nullptr, map) << lang;
    // Counts the entries that start with the module's prefix, as the map may hold keys of other
    // modules. Searching backwards from position 0 can match only at the very start, which makes
    // rfind a prefix test.
    int ours = 0;
    for (const auto& entry : *map)
      if (std::string(entry.first).rfind("muimisc_", 0) == 0) ours++;
    EXPECT_EQ(59, ours) << lang;
    // With the count above this makes the sets equal: all 59 listed keys are present and there are
    // 59 in total, so none is left over. A missing key alone could be hidden by an extra one if
    // only the count were checked.
    for (const char* key : keys) EXPECT_TRUE(map->count(key)) << lang << " " << key;
  }
  // Presence says nothing about the texts, so one key is read in two languages; mixed-up language
  // maps would show here.
  EXPECT_STREQ("Copy password to clipboard",
               l.findLanguage("en")->at("muimisc_cleartextpassword_clipboard_tip").peek());
  EXPECT_STREQ("Kennwort in die Zwischenablage kopieren",
               l.findLanguage("de")->at("muimisc_cleartextpassword_clipboard_tip").peek());
}

} // namespace
