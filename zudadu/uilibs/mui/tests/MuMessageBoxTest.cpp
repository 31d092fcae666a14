// Message boxes without a window (the dialog is a recording test dialog
// whose "user" answers while it is shown): what each style word builds
// (icon, buttons, default button, flags, width), the title, the bold
// message beside a detail, and the result of each way of ending a run.
// The boxes on X are in MuMessageBoxXTest.

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuButtonBar.h"
#include "zudadu/uilibs/mui/MuFrame.h"
#include "zudadu/uilibs/mui/MuImage.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuMessageBox.h"
#include "zudadu/uilibs/mui/MuText.h"
#include "zudadu/uilibs/mui/tests/MuBoxTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using mui::MuButtonBar;
using mui::MuDialog;
using mui::MuLayout;
using mui::MuMessageBox;
using mutest::recording;

// The names of the buttons in the row, left to right.
std::string buttonRow(MuMessageBox& box) {
  std::string s;
  // A row child that idOf answers with 0 is no button and is skipped, so a box without buttons
  // gives an empty string, as styles 0x02 and 0x0F expect below.
  MuLayout* row = box.buttons()->layout();
  for (int i = 0; i < row->childCount(); i++)
    if (box.buttons()->idOf(row->childAt(i)))
      s += (s.empty() ? "" : ",") + std::string(row->childAt(i)->name());
  return s;
}

// The dash stands for a null element, so the style table can expect "no default button" with the
// same string comparison as a real name.
const char* nameOf(mui::MuElement* e) { return e ? e->name() : "-"; }

// Appends every URL without a separator, so a test that expects one exact URL also fails if the
// link is reported twice.
struct LinkLog : plat::Markup::LinkCallback {
  bool linkActivated(const char* url) override {
    urls += url;
    return true;
  }
  std::string urls;
};

} // namespace

TEST(MuMessageBox, WhatEachStyleBuilds) {
  // Declared before any box, so it is destroyed after them; the other tests here keep the same
  // order.
  mutest::BoxHooks hooks;
  const uint32_t base = MuDialog::fixedSize | MuDialog::noHide | MuDialog::fitContent;
  struct Case {
    // The low four bits choose the buttons, the next four the icon, and 0x100 makes the second
    // button the default. For example 0x34 is 0x30 (warning) plus 4 (Yes/No) with Yes as default,
    // while 0x104 has no icon and defaults to No. The row is laid out with the affirmative button
    // last, so "second" here is the leftmost one: "no,yes" and "cancel,ok".
    uint32_t style;
    const char* icon;  // null: none
    const char* buttons;
    const char* focused;  // the default button, which has the focus
    // disableClose goes with the Yes/No styles and with those that build no button. OK and
    // OK/Cancel boxes can be closed from the frame.
    uint32_t flags;       // without a modality
    int width;
  } cases[] = {
      {0x00, nullptr, "ok", "ok", base, 405},
      {0x10, "statusError", "ok", "ok", base, 480},
      {0x21, "statusQuestion", "cancel,ok", "ok", base, 480},
      {0x34, "statusWarning", "no,yes", "yes", base | MuDialog::disableClose, 480},
      {0x40, "statusInfo", "ok", "ok", base, 480},
      {0xF0, "statusInfo", "ok", "ok", base, 480},
      {0x104, nullptr, "no,yes", "no", base | MuDialog::disableClose, 405},
      {0x101, nullptr, "cancel,ok", "cancel", base, 405},
      {0x100, nullptr, "ok", "ok", base, 405},  // no second button to default to
      {0x02, nullptr, "", "-", base | MuDialog::disableClose, 405},
      {0x0F, nullptr, "", "-", base | MuDialog::disableClose, 405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    MuMessageBox box(nullptr, "Hello", c.style, nullptr, nullptr, false, 0);
    mutest::RecordingDialog* dlg = recording(box.dialog());
    EXPECT_STREQ("messagebox", dlg->name());
    EXPECT_EQ(c.flags, dlg->flags());
    // The dialog is asked for at 480 wide whatever the style; a box without an icon is narrowed to
    // 405 afterwards. Checking both the requested and the final width keeps the two steps apart.
    EXPECT_EQ(fb::Size(480, 0), dlg->createdSize);
    EXPECT_EQ(c.width, dlg->size().width);
    EXPECT_FALSE(dlg->isShown());

    auto* frame = dynamic_cast<mui::MuFrame*>(dlg->findElement("main.frame"));
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(8, frame->marginX());
    EXPECT_EQ(8, frame->marginY());
    // The split layout exists only to put an icon beside the texts. Without an icon the info
    // layout sits directly in the frame, so every path below it loses the "split" part.
    const char* msgPath = c.icon ? "main.frame.split.info.msg" : "main.frame.info.msg";
    EXPECT_EQ(box.message(), dlg->findElement(msgPath));
    if (c.icon) {
      auto* split = dynamic_cast<MuLayout*>(dlg->findElement("main.frame.split"));
      ASSERT_NE(nullptr, split);
      EXPECT_EQ(MuLayout::Horizontal, split->direction());
      EXPECT_EQ(16, split->spacing());
      auto* icon = dynamic_cast<mui::MuImage*>(split->childAt(0));
      ASSERT_NE(nullptr, icon);
      EXPECT_STREQ("icon", icon->name());
      EXPECT_STREQ(c.icon, icon->imageName());
      EXPECT_EQ(16u, split->entry(0).flags);
      EXPECT_STREQ("info", split->childAt(1)->name());
      EXPECT_EQ(50u, split->entry(1).flags);
      EXPECT_EQ(1, split->entry(1).value);
    } else {
      EXPECT_EQ(nullptr, dlg->findElement("main.frame.split"));
    }

    EXPECT_EQ(c.buttons, buttonRow(box));
    // The default button and the initial focus are set separately and have to agree. A box without
    // buttons has neither, and both read "-".
    EXPECT_STREQ(c.focused, nameOf(dlg->keyButton(MuDialog::defaultButton)));
    EXPECT_STREQ(c.focused, nameOf(dlg->focused));
    // No button is registered for the cancel key, not even in the styles that have a Cancel
    // button, such as 0x21.
    EXPECT_EQ(nullptr, dlg->keyButton(MuDialog::cancelButton));
  }

  // Every icon value from 0x40 on shows the information sign, and so does
  // no icon.
  for (uint32_t icon = 0x40; icon <= 0xF0; icon += 0x10)
    EXPECT_STREQ("statusInfo", MuMessageBox::iconName(icon | 0x104)) << icon;
  // The name alone does not mean that an icon is shown: style 0x00 above builds no image at all,
  // although iconName answers for it.
  EXPECT_STREQ("statusInfo", MuMessageBox::iconName(0));
}

// Application-modal wins over an owner. Otherwise an owner of either kind, a dialog or a bare
// window id, makes the box modal, and with neither it has no modality.
TEST(MuMessageBox, ModalityFromTheOwners) {
  mutest::BoxHooks hooks;
  mutest::TestDialog owner("owner");
  struct Case {
    bool appModal;
    MuDialog* owner;
    unsigned long ownerWindow;
    uint32_t modality;
  } cases[] = {
      {true, nullptr, 0, MuDialog::modalLoop},
      {true, &owner, 0, MuDialog::modalLoop},
      {false, &owner, 0, MuDialog::modal},
      {false, nullptr, 0x1234, MuDialog::modal},
      {false, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    MuMessageBox box(c.owner, "x", 0, nullptr, nullptr, c.appModal, c.ownerWindow);
    mutest::RecordingDialog* dlg = recording(box.dialog());
    // Only the modality bits are compared, since the other flags depend on the style.
    EXPECT_EQ(c.modality, dlg->flags() & (MuDialog::modal | MuDialog::modalLoop));
    EXPECT_EQ(c.owner, dlg->parentDialog());
    EXPECT_EQ(c.ownerWindow, dlg->parentWindow);
  }
}

// The registered sign, two bytes in UTF-8, is dropped from the display name. The " - " appears
// only between two non-empty parts, so an empty name with the caption "Error" gives just "Error".
TEST(MuMessageBox, TitleFromTheDisplayNameAndTheCaption) {
  mutest::BoxHooks hooks;
  struct Case {
    const char* displayName;
    const char* caption;
    const char* title;
  } cases[] = {
      {"ZIZ\xc2\xae Setup", "Error", "ZIZ Setup - Error"},
      {"ZIZ\xc2\xae Setup", nullptr, "ZIZ Setup"},
      {"ZIZ Setup", "", "ZIZ Setup"},
      {"", "Error", "Error"},
      {"", nullptr, ""},
  };
  for (const Case& c : cases) {
    // Has to come before the box is made: the title is checked without a run, so it is already
    // built by the constructor.
    os::AppInfo::setDisplayName(c.displayName);
    MuMessageBox box(nullptr, "x", 0, c.caption, nullptr, false, 0);
    EXPECT_EQ(c.title, recording(box.dialog())->title) << c.displayName << "|" << c.caption;
  }
  // The name is set by a static call and would outlast this test. The loop uses only EXPECT, which
  // does not return, so a failed case still gets here.
  os::AppInfo::setDisplayName(nullptr);
}

TEST(MuMessageBox, ABoldMessageAboveAPlainDetail) {
  mutest::BoxHooks hooks;
  {
    MuMessageBox box(nullptr, "Disk <full>", 0x10, nullptr, "Free <b>some</b> space", false,
                     0);
    // The expected markup is built with the same helper, so this checks that the box passes the
    // plain message through appendBold with these arguments, not what bold markup looks like.
    plat::DString bold;
    plat::Markup::appendBold(bold, "Disk <full>", nullptr, 120);
    EXPECT_STREQ(bold.c_str(), box.message()->markup());
    auto* detail = dynamic_cast<mui::MuText*>(box.dialog()->findElement("main.frame.split.info.detail"));
    ASSERT_NE(nullptr, detail);
    EXPECT_STREQ("Free <b>some</b> space", detail->markup());  // markup, as given
    // The detail was found below this path, so the layout is known to exist here.
    auto* info = static_cast<MuLayout*>(box.dialog()->findElement("main.frame.split.info"));
    ASSERT_EQ(2, info->childCount());
    EXPECT_EQ(box.message(), info->childAt(0));
    EXPECT_EQ(detail, info->childAt(1));
  }
  // Without a detail (or with an empty one) the message is escaped, not
  // bold, and alone.
  for (const char* detail : {(const char*)nullptr, ""}) {
    // The message is plain text and its angle brackets are escaped, whereas the detail is taken as
    // markup. Callers must escape a detail themselves.
    MuMessageBox box(nullptr, "Disk <full>", 0, nullptr, detail, false, 0);
    EXPECT_STREQ("Disk &lt;full&gt;", box.message()->markup());
    EXPECT_EQ(nullptr, box.dialog()->findElement("main.frame.info.detail"));
    EXPECT_EQ(1, static_cast<MuLayout*>(box.dialog()->findElement("main.frame.info"))->childCount());
    EXPECT_TRUE(box.message()->selectable());
  }

  // The message can be replaced (markup) and given a link callback.
  MuMessageBox box(nullptr, "x", 0, nullptr, nullptr, false, 0);
  EXPECT_EQ(nullptr, box.message()->linkCallback());
  LinkLog links;
  // Set before the text is replaced, to show that the callback still serves links of markup that
  // arrives later. Unlike the constructor's message, setMessage does not escape its text.
  box.setLinkCallback(&links);
  box.setMessage("See <a href=\"https://example.com/help\">help</a>");
  EXPECT_TRUE(box.message()->automationAction("click", "0"));
  EXPECT_EQ("https://example.com/help", links.urls);
}

TEST(MuMessageBox, RunAnswersWhatEndedTheBox) {
  mutest::BoxHooks hooks;
  // The user's answer while the box is shown.
  enum Answer { clickOk, clickCancel, clickYes, clickNo, pressReturn, closeFrame, hideByCode };
  // Closing the frame counts as OK only when OK is the sole button (0x00); with Cancel, with
  // Yes/No or with no buttons it answers false. Return follows the default button, so 0x04 gives
  // true and 0x104 false. Hiding the dialog from code is no answer, hence false even for an OK
  // box.
  struct Case {
    uint32_t style;
    Answer answer;
    bool result;
  } cases[] = {
      {0x00, clickOk, true},      {0x00, pressReturn, true},   {0x00, closeFrame, true},
      {0x01, clickOk, true},      {0x01, clickCancel, false},  {0x01, closeFrame, false},
      {0x04, clickYes, true},     {0x04, clickNo, false},      {0x104, pressReturn, false},
      {0x04, pressReturn, true},  {0x04, closeFrame, false},   {0x02, closeFrame, false},
      {0x00, hideByCode, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.style) + " answer " + std::to_string(c.answer));
    MuMessageBox box(nullptr, "Go on?", c.style, nullptr, nullptr, false, 0);
    mutest::RecordingDialog* dlg = recording(box.dialog());
    // An ASSERT leaves only this lambda, so after a missing button the case goes on to the checks
    // below.
    auto click = [&](uint32_t id) {
      ASSERT_NE(nullptr, box.buttons()->buttonFor(id));
      EXPECT_TRUE(box.buttons()->buttonFor(id)->automationAction("click", nullptr));
    };
    // Must be set before run, because the answer is given from inside the call that shows the
    // dialog; there is no event loop here to deliver it later.
    dlg->onShow = [&] {
      switch (c.answer) {
      case clickOk: click(MuButtonBar::Ok); break;
      case clickCancel: click(MuButtonBar::Cancel); break;
      case clickYes: click(MuButtonBar::Yes); break;
      case clickNo: click(MuButtonBar::No); break;
      case pressReturn: EXPECT_TRUE(dlg->handleKey(0xFF0D)); break;
      case closeFrame: EXPECT_TRUE(dlg->close()); break;
      case hideByCode: dlg->setShown(false); break;
      }
    };
    EXPECT_EQ(c.result, box.run());
    EXPECT_FALSE(dlg->isShown());
    // One run shows the dialog exactly once, whichever way it ended.
    EXPECT_EQ(1, dlg->shows);
  }
}

// The same box is run three times, so an answer kept from an earlier run would show up as a wrong
// result.
TEST(MuMessageBox, EveryRunStartsUnanswered) {
  mutest::BoxHooks hooks;
  MuMessageBox box(nullptr, "Again?", 0x01, nullptr, nullptr, false, 0);
  mutest::RecordingDialog* dlg = recording(box.dialog());
  dlg->onShow = [&] { box.buttons()->buttonFor(MuButtonBar::Ok)->automationAction("click", nullptr); };
  EXPECT_TRUE(box.run());
  // Shown again and hidden without an answer: not the last run's OK.
  dlg->onShow = [&] { dlg->setShown(false); };
  EXPECT_FALSE(box.run());
  EXPECT_EQ(2, dlg->shows);

  // Elements of the box that are no buttons of its row change nothing.
  dlg->onShow = [&] {
    // The message has no id in the button row, so its activation must neither hide the box nor set
    // a result. The OK click that follows is what ends the run.
    box.dialog()->notify(box.message(), mui::evActivated);
    EXPECT_TRUE(dlg->isShown());
    box.buttons()->buttonFor(MuButtonBar::Ok)->automationAction("click", nullptr);
  };
  EXPECT_TRUE(box.run());
}
