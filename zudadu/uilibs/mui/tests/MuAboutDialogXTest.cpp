// The about box on X, in the window flavour of the dialog: its window
// (title, width, fixed size, functions), the picture at 48 x 48 beside the
// version texts, Return, Escape and OK hiding it for the next showing,
// and the dark picture after a theme change on a dark desktop.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"
#include "zudadu/uilibs/mui/tests/MuDialogScene.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/libs/product/Product.h"
#include "zudadu/uilibs/mui/MuAboutDialog.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuButtonBar.h"
#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuDialogTx.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuImage.h"
#include "zudadu/uilibs/mui/MuImageWvw.h"
#include "zudadu/uilibs/mui/MuText.h"
#include "zudadu/uilibs/mui/MuTextWvw.h"
#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/tx/tests/TxTestUtil.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <string>

namespace {

using mui::MuAboutDialog;
using mui::MuDialog;
using muxtest::allPixels;

// A box's hooks and display name, and the version texts of this build.
struct Scene : muxtest::BoxHooks {
  Scene() { product::setVersionInfo(nullptr); }
};

using muxtest::dialogShot;
using muxtest::insideOf;
using muxtest::rectInDialog;
using muxtest::showAndDraw;
using muxtest::viewable;
using muxtest::xid;

} // namespace

TEST(MuAboutDialogX, PictureBesideTheVersionTexts) {
  Scene s;
  MuAboutDialog about(nullptr, 0, "test_about");
  MuDialog* dlg = about.dialog();
  Window w = xid(dlg);

  tx::PropertyData name;
  tx::getProperty(name, w, XA_WM_NAME, XA_STRING, false);
  ASSERT_NE(nullptr, name.data);
  EXPECT_EQ("ZIZ Setup - About", std::string((const char*)name.data, name.items));
  // Fixed size without minimising: move and close (36) are left.
  Atom motif = XInternAtom(txtest::dpy(), "_MOTIF_WM_HINTS", False);
  tx::PropertyData hints;
  tx::getProperty(hints, w, motif, motif, false);
  ASSERT_NE(nullptr, hints.data);
  EXPECT_EQ(36, ((const long*)hints.data)[1]);

  ASSERT_TRUE(showAndDraw(dlg, true));
  xtest::Screenshot sh = dialogShot(dlg);
  ASSERT_EQ(475, sh.width);
  // The height follows the content; min = max size.
  XSizeHints size;
  long supplied;
  ASSERT_TRUE(XGetWMNormalHints(txtest::dpy(), w, &size, &supplied));
  EXPECT_EQ(475, size.min_width);
  EXPECT_EQ(size.min_width, size.max_width);
  EXPECT_EQ(sh.height, size.min_height);
  EXPECT_EQ(size.min_height, size.max_height);

  // The picture at 48 x 48 at the top left inside the margin.
  fb::Rect img = rectInDialog(about.image());
  EXPECT_EQ(fb::Point(8, 8), img.tl());
  EXPECT_EQ(48, img.width());
  EXPECT_TRUE(allPixels(sh, fb::Rect(img.x1 + 4, img.y1 + 4, img.x1 + 44, img.y1 + 44),
                        insideOf("test_about")));
  // The texts to its right after the spacing, inked, above the OK button.
  fb::Rect text = rectInDialog(about.text());
  EXPECT_EQ(img.x2 + 8, text.x1);
  EXPECT_FALSE(muxtest::noPixel(sh, text, xtest::Rgb{0, 0, 0}));
  fb::Rect ok = rectInDialog(about.buttons()->buttonFor(mui::MuButtonBar::Ok));
  EXPECT_LE(text.y2, ok.y1);
  EXPECT_LE(ok.y2, sh.height);
}

TEST(MuAboutDialogX, ReturnEscapeAndOkHideItForTheNextShowing) {
  Scene s;
  MuAboutDialog about(nullptr, 0, "test_about");
  MuDialog* dlg = about.dialog();
  Window w = xid(dlg);
  for (const char* way : {"Return", "Escape", "OK"}) {
    SCOPED_TRACE(way);
    ASSERT_TRUE(showAndDraw(dlg, true));
    if (std::string(way) == "OK") {
      fb::Rect ok = rectInDialog(about.buttons()->buttonFor(mui::MuButtonBar::Ok));
      XWindowAttributes a;
      Window child;
      int x, y;
      XGetWindowAttributes(txtest::dpy(), w, &a);
      XTranslateCoordinates(txtest::dpy(), w, a.root, 0, 0, &x, &y, &child);
      xtest::click(x + (ok.x1 + ok.x2) / 2, y + (ok.y1 + ok.y2) / 2);
    } else {
      EXPECT_EQ(0, xtest::run(std::string("xdotool key ") + way));
    }
    EXPECT_TRUE(hosttest::runUntil([&] { return !viewable(w); }));
    // Still there, and shown again by the next round.
    EXPECT_EQ(dlg, about.dialog());
    EXPECT_EQ(w, xid(dlg));
  }
  ASSERT_TRUE(showAndDraw(dlg, true));
  dlg->setShown(false);
}

TEST(MuAboutDialogX, ThemeChangeOnADarkDesktopShowsTheDarkPicture) {
  Scene s;
  MuAboutDialog about(nullptr, 0, "test_about");
  MuDialog* dlg = about.dialog();
  ASSERT_TRUE(showAndDraw(dlg, true));
  fb::Rect img = rectInDialog(about.image());
  fb::Rect inside(img.x1 + 4, img.y1 + 4, img.x1 + 44, img.y1 + 44);
  filetest::ParamScope dark("_DarkMode", "1");
  // Without the dark variant the picture stays.
  dlg->notify(dlg, mui::evThemeChanged);
  EXPECT_TRUE(allPixels(dialogShot(dlg), inside, insideOf("test_about")));
  about.setDarkVariant(true);
  dlg->notify(dlg, mui::evThemeChanged);
  EXPECT_STREQ("test_about_darkbg", about.image()->imageName());
  xtest::Screenshot sh = dialogShot(dlg);
  EXPECT_EQ(img, rectInDialog(about.image()));
  EXPECT_TRUE(allPixels(sh, inside, insideOf("test_about_darkbg")));
  dlg->setShown(false);
}
