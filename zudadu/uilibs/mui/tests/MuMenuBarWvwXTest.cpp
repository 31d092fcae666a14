// The menu bar element on X, as the dialog window makes it: the titles
// along the top in the order they were first asked for, and a click on a
// title and then on an entry of its drop-down reaching the bar's callback.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/uilibs/mui/MuDialogTx.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuMenuBarWvw.h"
#include "zudadu/uilibs/tx/TXWRoot.h"
#include "zudadu/uilibs/tx/tests/TxTestUtil.h"
#include "zudadu/uilibs/ui/MenuBar.h"

#include <memory>
#include <string>

namespace {

struct Actions : ui::Menu::ActionCallback {
  void menuAction(ui::Menu::Item* item) override {
    log += (log.empty() ? "" : " ") + std::string(item->text());
  }
  std::string log;
};

bool viewable(Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(txtest::dpy(), w, &a) && a.map_state == IsViewable;
}

// A widget's top-left corner on the screen.
fb::Point onScreen(mui::MuDialog* dialog, wvw::Widget* w) {
  fb::Point p = dialog->absolutePosition();
  for (wvw::Widget* i = w; i && i->parentLayout(); i = i->parentLayout()) {
    fb::Point q = i->parentLayout()->childPosition(i);
    p = fb::Point(p.x + q.x, p.y + q.y);
  }
  return p;
}

} // namespace

TEST(MuMenuBarWvwX, TitlesInOrderAndAClickedEntryActs) {
  muxtest::MuXFixture fx(fb::Size(10, 10));
  mui::muDialogFactory = mui::MuDialogTx::factory;
  std::unique_ptr<mui::MuDialog> dlg =
      mui::MuDialog::create("menus", "Menus", fb::Size(320, 160), 0, nullptr, 0);
  Actions actions;
  auto* bar = dynamic_cast<mui::MuMenuBarWvw*>(dlg->menuBar(&actions));
  ASSERT_NE(nullptr, bar);
  bar->aboutItem(0);
  bar->quitItem(0, "&Quit");
  ASSERT_EQ(2u, bar->widget().menus().size());
  wvw::WMenuBar::Menu* help = bar->widget().menus()[0];
  EXPECT_STREQ("Help", help->title().text());
  EXPECT_STREQ("File", bar->widget().menus()[1]->title().text());
  EXPECT_EQ(std::vector<ui::Menu::Item*>({bar->aboutItem(0), bar->quitItem(0, nullptr)}),
            bar->allItems());

  dlg->setShown(true);
  Window w = dlg->window()->window();
  ASSERT_TRUE(fx.runUntil([&] { return viewable(w); }));
  // The bar across the top of the window, Help before File.
  EXPECT_EQ(fb::Point(0, 0), bar->position());
  EXPECT_EQ(320, bar->size().width);
  fb::Point helpAt = onScreen(dlg.get(), help);
  fb::Point fileAt = onScreen(dlg.get(), bar->widget().menus()[1]);
  EXPECT_LT(helpAt.x, fileAt.x);
  fx.runFor(50);  // the repaint
  xtest::screenshot(w, txtest::shotName());

  // Help opens below its title; About acts and takes the menu down.
  xtest::click(helpAt.x + 5, helpAt.y + 5);
  tx::TXWRoot* root = tx::TXWRoot::instance();
  ASSERT_TRUE(fx.runUntil([&] { return help->isOpen() && root->popupWindow(&help->dropDown()); }));
  fx.runFor(50);
  tx::TXWParent* popup = root->popupWindow(&help->dropDown());
  xtest::screenshot(popup->window(), txtest::shotName());
  wvw::Widget* about = help->dropDown().children().front();
  fb::Point aboutAt = popup->screenPosition();
  fb::Point in = help->dropDown().childPosition(about);
  xtest::click(aboutAt.x + in.x + 10, aboutAt.y + in.y + about->height() / 2);
  EXPECT_TRUE(fx.runUntil([&] { return actions.log == "&About..."; })) << actions.log;
  EXPECT_TRUE(fx.runUntil([&] { return !help->isOpen(); }));
  dlg->setShown(false);
}
