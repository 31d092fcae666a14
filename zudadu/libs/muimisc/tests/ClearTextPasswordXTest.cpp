// The clear-text password entry on X: typing into the masked edit, the eye
// button switching to the plain edit with the same text, selection and
// focus (and back), and the square button images as the screen shows
// them; in a dialog window, the clipboard button putting the real text
// on the clipboard as another client reads it (xclip), also while the
// entry is disabled, and nothing taking the clipboard without the button.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/libs/muimisc/tests/DialogScene.h"

#include "zudadu/libs/muimisc/ClearTextPassword.h"
#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuEditWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"

#include <memory>
#include <string>

namespace {

using mui::MuButtonWvw;
using mui::MuEditWvw;
using muimisc::ClearTextPassword;
using muimiscxtest::clickMiddle;
using muimiscxtest::clipboardOwner;
using muimiscxtest::runServing;

// A password entry with its clipboard button under the fixture's root.
struct PasswordScene {
  PasswordScene() : f(fb::Size(360, 40)) {
    mui::muEditFactory = MuEditWvw::factory;
    mui::muButtonFactory = MuButtonWvw::factory;
    pw = std::make_unique<ClearTextPassword>(&f.root(), "pw", "Password:", true);
  }
  ~PasswordScene() { pw.reset(); }
  MuEditWvw* hidden() { return static_cast<MuEditWvw*>(pw->hiddenEdit()); }
  MuEditWvw* clear() { return static_cast<MuEditWvw*>(pw->clearEdit()); }
  // Whether the middle of the button shows the inside of the named image.
  bool shows(xtest::Screenshot& shot, mui::MuElement* button, const char* image) {
    fb::Point m = f.windowMiddle(button);
    return muxtest::looksLike(shot.at(m.x, m.y), muxtest::insideOf(image));
  }
  int selection(MuEditWvw* edit, int& length) { return edit->selection(length); }

  muxtest::MuXFixture f;
  std::unique_ptr<ClearTextPassword> pw;
};

TEST(ClearTextPasswordX, EyeShowsTheTypedTextWithItsSelectionAndFocus) {
  PasswordScene s;
  ASSERT_TRUE(s.f.show());
  s.f.click(s.f.fieldMiddle(s.hidden()));
  ASSERT_TRUE(s.f.runUntil([&] { return s.hidden()->hasFocus(); }));
  ASSERT_TRUE(s.f.typeInto(s.hidden(), "abc", "abc")) << s.hidden()->text();
  s.f.key("shift+Left");
  int length = 0;
  ASSERT_TRUE(s.f.runUntil([&] { return s.selection(s.hidden(), length) == 2 && length == 1; }));
  xtest::Screenshot masked = s.f.shot();
  EXPECT_TRUE(s.shows(masked, s.pw->eyeButton(), "eyeClosed")) << masked.path;

  s.f.click(s.f.windowMiddle(s.pw->eyeButton()));
  ASSERT_TRUE(s.f.runUntil([&] { return s.pw->isClearText(); }));
  EXPECT_FALSE(s.hidden()->isShown());
  EXPECT_STREQ("abc", s.clear()->text());
  EXPECT_TRUE(s.clear()->hasFocus());
  EXPECT_EQ(2, s.clear()->selection(length));
  EXPECT_EQ(1, length);
  xtest::Screenshot plain = s.f.shot();
  EXPECT_TRUE(s.shows(plain, s.pw->eyeButton(), "eyeOpen")) << plain.path;
  // The plain edit stands where the masked one stood.
  EXPECT_EQ(s.f.windowRect(s.hidden()).x1, s.f.windowRect(s.clear()).x1);

  // Typing replaces the selected "c": the focus and the selection are real.
  ASSERT_TRUE(s.f.typeInto(s.clear(), "X", "abX")) << s.clear()->text();

  s.f.click(s.f.windowMiddle(s.pw->eyeButton()));
  ASSERT_TRUE(s.f.runUntil([&] { return !s.pw->isClearText(); }));
  EXPECT_TRUE(s.hidden()->isShown());
  EXPECT_FALSE(s.clear()->isShown());
  EXPECT_STREQ("abX", s.hidden()->text());
  EXPECT_TRUE(s.hidden()->hasFocus());
  EXPECT_EQ(3, s.hidden()->selection(length));
  EXPECT_EQ(0, length);
  xtest::Screenshot back = s.f.shot();
  EXPECT_TRUE(s.shows(back, s.pw->eyeButton(), "eyeClosed")) << back.path;
}

TEST(ClearTextPasswordX, ButtonsAreSquaresAsHighAsTheEdit) {
  PasswordScene s;
  ASSERT_TRUE(s.f.show());
  xtest::Screenshot shot = s.f.shot();
  const int h = s.hidden()->preferredHeight(-1);
  for (mui::MuElement* button : {(mui::MuElement*)s.pw->eyeButton(),
                                 (mui::MuElement*)s.pw->clipboardButton()}) {
    SCOPED_TRACE(button->name());
    fb::Rect r = s.f.windowRect(button);
    EXPECT_EQ(h, r.width());
    EXPECT_LE(h, r.height());
  }
  EXPECT_TRUE(s.shows(shot, s.pw->eyeButton(), "eyeClosed")) << shot.path;
  EXPECT_TRUE(s.shows(shot, s.pw->clipboardButton(), "copyToClipboard")) << shot.path;
  // The edit takes the rest of the row.
  EXPECT_EQ(s.f.windowRect(s.pw->eyeButton()).x1 - s.f.windowRect(s.hidden()).x2,
            s.f.windowRect(s.pw->clipboardButton()).x1 - s.f.windowRect(s.pw->eyeButton()).x2);
}

// A password entry in a dialog window of its own.
struct DialogPasswordScene {
  explicit DialogPasswordScene(bool withClipboard) {
    muimiscxtest::releaseClipboard();
    dialog = muimiscxtest::makeDialog("main", fb::Size(380, 48));
    pw = std::make_unique<ClearTextPassword>(dialog.get(), "pw", "Password:", withClipboard);
    // The row as high as the edit, inside the dialog's margins.
    dialog->resize(fb::Size(380, pw->iconSize() + 2 * dialog->margin()));
  }
  ~DialogPasswordScene() {
    pw.reset();
    dialog.reset();
    muimiscxtest::releaseClipboard();
  }
  MuEditWvw* hidden() { return static_cast<MuEditWvw*>(pw->hiddenEdit()); }
  bool typeAbc() {
    clickMiddle(*dialog, hidden());
    if (!hosttest::runUntil([&] { return hidden()->hasFocus(); })) return false;
    EXPECT_EQ(0, xtest::run("xdotool type --delay 20 abc"));
    return hosttest::runUntil([&] { return std::string(hidden()->text()) == "abc"; });
  }
  std::string clipboard() {
    std::string out;
    runServing("xclip -o -selection clipboard 2>/dev/null", &out);
    return out;
  }
  xtest::Screenshot shot() {
    hosttest::runUntil([&] { return dialog->pendingDamage().isEmpty(); });
    XSync(txtest::dpy(), False);
    return xtest::screenshot(muimiscxtest::xid(*dialog), txtest::shotName());
  }
  bool shows(xtest::Screenshot& shot, mui::MuElement* button, const char* image) {
    fb::Rect r = muimiscxtest::windowRect(*dialog, button);
    return muxtest::looksLike(shot.at((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2), muxtest::insideOf(image));
  }

  muimiscxtest::DialogHooks hooks;
  std::unique_ptr<mui::MuDialogTx> dialog;
  std::unique_ptr<ClearTextPassword> pw;
};

TEST(ClearTextPasswordX, ClipboardButtonCopiesTheRealTextEvenWhenDisabled) {
  DialogPasswordScene s(true);
  ASSERT_TRUE(muimiscxtest::showFocused(*s.dialog));
  ASSERT_TRUE(s.typeAbc()) << s.hidden()->text();
  EXPECT_EQ((Window)None, clipboardOwner());

  clickMiddle(*s.dialog, s.pw->clipboardButton());
  ASSERT_TRUE(hosttest::runUntil([] { return clipboardOwner() != None; }));
  EXPECT_EQ("abc", s.clipboard());
  xtest::Screenshot copied = s.shot();
  EXPECT_TRUE(s.shows(copied, s.pw->clipboardButton(), "copiedToClipboard")) << copied.path;

  // Disabled, with the plain text shown: the button still copies, and its
  // image stays.
  s.pw->setClearText(true);
  s.pw->setEnabled(false);
  muimiscxtest::releaseClipboard();
  clickMiddle(*s.dialog, s.pw->eyeButton());  // disabled: nothing
  EXPECT_TRUE(s.pw->isClearText());
  clickMiddle(*s.dialog, s.pw->clipboardButton());
  ASSERT_TRUE(hosttest::runUntil([] { return clipboardOwner() != None; }));
  EXPECT_EQ("abc", s.clipboard());
  xtest::Screenshot disabled = s.shot();
  EXPECT_TRUE(s.shows(disabled, s.pw->clipboardButton(), "copiedToClipboard"))
      << disabled.path;
}

TEST(ClearTextPasswordX, WithoutTheButtonNothingTakesTheClipboard) {
  DialogPasswordScene s(false);
  ASSERT_TRUE(muimiscxtest::showFocused(*s.dialog));
  ASSERT_TRUE(s.typeAbc()) << s.hidden()->text();
  clickMiddle(*s.dialog, s.pw->eyeButton());
  ASSERT_TRUE(hosttest::runUntil([&] { return s.pw->isClearText(); }));
  clickMiddle(*s.dialog, s.pw->eyeButton());
  ASSERT_TRUE(hosttest::runUntil([&] { return !s.pw->isClearText(); }));
  hosttest::runFor(100);
  EXPECT_EQ((Window)None, clipboardOwner());
  s.shot();
}

} // namespace
