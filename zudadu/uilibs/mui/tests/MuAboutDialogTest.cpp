// The about box without a window (a recording test dialog): what it is
// built of, its title and text from the product's version texts, Return,
// Escape and OK hiding it for the next showing, and the image following a
// dark desktop on a theme change. The box on X is in MuAboutDialogXTest.

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Colours.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/libs/product/Product.h"
#include "zudadu/uilibs/mui/MuAboutDialog.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuButtonBar.h"
#include "zudadu/uilibs/mui/MuImage.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuText.h"
#include "zudadu/uilibs/mui/Mui.h"
#include "zudadu/uilibs/mui/MuiWvw.h"
#include "zudadu/uilibs/mui/tests/MuBoxTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using mui::MuAboutDialog;
using mui::MuButtonBar;
using mui::MuDialog;
using mui::MuLayout;
using mutest::recording;

// The generic system colours (which follow "_DarkMode"), installed the
// way the toolkit root does it, once per process: a test of the root run
// later in the same process installs nothing twice.
void installGenericColours() { mui::MuiWvw root; }

} // namespace

TEST(MuAboutDialog, BuiltFromTheVersionTexts) {
  mutest::BoxHooks hooks;
  os::AppInfo::setDisplayName("ZIZ\xc2\xae Setup");
  product::setVersionInfo(nullptr);
  mutest::TestDialog owner("owner");
  {
    MuAboutDialog about(&owner, 0, "aboutpic");
    mutest::RecordingDialog* dlg = recording(about.dialog());
    EXPECT_STREQ("aboutdlg", dlg->name());
    EXPECT_EQ("ZIZ Setup - About", dlg->title);
    EXPECT_EQ(67u, dlg->flags());
    EXPECT_EQ(fb::Size(475, 50), dlg->createdSize);
    EXPECT_EQ(&owner, dlg->parentDialog());
    EXPECT_FALSE(dlg->isShown());

    // outer (unnamed): the row, then the buttons; the row: image, text.
    ASSERT_EQ(1, dlg->childCount());
    auto* outer = dynamic_cast<MuLayout*>(dlg->childAt(0));
    ASSERT_NE(nullptr, outer);
    EXPECT_EQ(MuLayout::Vertical, outer->direction());
    ASSERT_EQ(2, outer->childCount());
    auto* row = dynamic_cast<MuLayout*>(outer->childAt(0));
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(MuLayout::Horizontal, row->direction());
    EXPECT_EQ(about.buttons()->layout(), outer->childAt(1));
    EXPECT_EQ(mui::Mui::metric(2), row->spacing());
    ASSERT_EQ(2, row->childCount());
    EXPECT_EQ(about.image(), row->childAt(0));
    EXPECT_STREQ("img", about.image()->name());
    EXPECT_STREQ("aboutpic", about.image()->imageName());
    EXPECT_EQ(16u, row->entry(0).flags);
    EXPECT_EQ(1, row->entry(0).value);
    EXPECT_EQ(about.text(), row->childAt(1));
    EXPECT_STREQ("text", about.text()->name());
    EXPECT_EQ(2u, row->entry(1).flags);
    EXPECT_EQ(1, row->entry(1).value);
    EXPECT_EQ(&plat::LinkCbOpenUrl::defaultInstance(), about.text()->linkCallback());

    // The version line escaped in a left-aligned division, then the legal
    // texts as they are.
    plat::DString expected;
    plat::Markup::appendDivOpen(expected, plat::Markup::AlignLeft, nullptr);
    plat::Markup::appendEscaped(expected, product::getVersionLine().c_str());
    expected.append("</div>");
    expected.append(product::getInfoMarkup().c_str());
    EXPECT_STREQ(expected.c_str(), about.text()->markup());
    EXPECT_NE(std::string::npos, std::string(about.text()->markup()).find("ZIZ\xc2\xae Setup"));

    // OK is the button for Return and for Escape.
    mui::MuButton* ok = about.buttons()->buttonFor(MuButtonBar::Ok);
    ASSERT_NE(nullptr, ok);
    EXPECT_EQ(ok, dlg->keyButton(MuDialog::defaultButton));
    EXPECT_EQ(ok, dlg->keyButton(MuDialog::cancelButton));
  }
  os::AppInfo::setDisplayName(nullptr);
}

TEST(MuAboutDialog, WithoutAnImageNameTheApplicationsImage) {
  mutest::BoxHooks hooks;
  // A whole identity when none is set: a later test of this process that
  // finds the application set takes the rest (the path component) as set.
  if (!os::AppInfo::isAppSet()) os::AppInfo::set("aboutapp", "Zezuvuz", "ziz", nullptr, nullptr);
  MuAboutDialog about(nullptr, 0x4321, nullptr);
  EXPECT_STREQ(os::AppInfo::getApp(), about.image()->imageName());
  EXPECT_EQ(0x4321ul, recording(about.dialog())->parentWindow);
  EXPECT_EQ(nullptr, about.dialog()->parentDialog());
}

TEST(MuAboutDialog, ReturnEscapeAndOkHideItForTheNextShowing) {
  mutest::BoxHooks hooks;
  MuAboutDialog about(nullptr, 0, "aboutpic");
  MuDialog* dlg = about.dialog();
  int registered = (int)mui::Mui::instance().dialogs().size();
  struct Way {
    const char* name;
    std::function<bool()> act;
  } ways[] = {
      {"Return", [&] { return dlg->handleKey(0xFF0D); }},
      {"Escape", [&] { return dlg->handleKey(0xFF1B); }},
      {"OK", [&] {
         return about.buttons()->buttonFor(MuButtonBar::Ok)->automationAction("click", nullptr);
       }},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    dlg->setShown(true);
    EXPECT_TRUE(w.act());
    EXPECT_FALSE(dlg->isShown());
    EXPECT_EQ(dlg, about.dialog());
    EXPECT_EQ(registered, (int)mui::Mui::instance().dialogs().size());
  }
  // Other elements' activations and other events leave it shown.
  dlg->setShown(true);
  dlg->notify(about.text(), mui::evActivated);
  dlg->notify(dlg, mui::evDialogLaidOut);
  EXPECT_TRUE(dlg->isShown());
}

TEST(MuAboutDialog, ThemeChangeOnADarkDesktopLoadsTheDarkImage) {
  mutest::BoxHooks hooks;
  installGenericColours();
  MuAboutDialog about(nullptr, 0, "aboutpic");
  MuDialog* dlg = about.dialog();
  struct Case {
    bool darkVariant;
    bool darkDesktop;
    const char* image;
  } cases[] = {
      {false, true, "aboutpic"},
      {true, true, "aboutpic_darkbg"},
      {true, false, "aboutpic"},
  };
  for (const Case& c : cases) {
    filetest::ParamScope dark("_DarkMode", c.darkDesktop ? "1" : "0");
    ASSERT_EQ(c.darkDesktop, plat::isDarkTheme());
    about.setDarkVariant(c.darkVariant);
    // Only the theme event takes the image again.
    dlg->notify(dlg, mui::evDialogLaidOut);
    EXPECT_STREQ("aboutpic", about.image()->imageName());
    dlg->notify(dlg, mui::evThemeChanged);
    EXPECT_STREQ(c.image, about.image()->imageName()) << c.darkVariant << c.darkDesktop;
    about.setDarkVariant(false);
    dlg->notify(dlg, mui::evThemeChanged);  // no effect: the name stays
    EXPECT_STREQ(c.image, about.image()->imageName());
    about.image()->setImageName("aboutpic", fb::Size(48, 48));
  }
}
