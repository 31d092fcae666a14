// Pop-up menus on X: the process-wide registry by name, the menu shown
// below an element with each alignment, at the pointer, an item's action
// reaching the callback, and Escape taking the menu down.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"
#include "zudadu/uilibs/mui/tests/MuDialogScene.h"

#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuDialogTx.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/mui/MuPopupMenuTx.h"
#include "zudadu/uilibs/tx/TXWRoot.h"
#include "zudadu/uilibs/tx/tests/HostTestUtil.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using mui::MuPopupMenu;
using mui::MuPopupMenuTx;

// A dialog window's hooks and the popup menu's set to the window and
// widget flavours (put back afterwards), "ppmm" 4, a timer manager and the
// toolkit root.
struct Scene {
  Scene() { mui::muPopupMenuFactory = MuPopupMenuTx::factory; }
  muxtest::DialogHooks env;
};

// Logs the texts of the items whose actions it receives.
struct ActionLog : ui::Menu::ActionCallback {
  void menuAction(ui::Menu::Item* item) override {
    log += (log.empty() ? "" : " ") + std::string(item->text() ? item->text() : "-");
  }
  std::string log;
};

std::string names() {
  std::string out;
  for (const plat::String& n : MuPopupMenuTx::menuNames())
    out += (out.empty() ? "" : " ") + std::string(n.isNull() ? "<null>" : n.get());
  return out;
}

TEST(MuPopupMenuX, TheRegistryNamesTheNewestMenuOfEachName) {
  Scene s;
  ActionLog actions;
  ASSERT_EQ("", names());
  // Two of one name: the registry names the second; deleting either one
  // takes the name out.
  for (bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst ? "the first deleted first" : "the second deleted first");
    std::unique_ptr<MuPopupMenu> first = MuPopupMenu::create("ctx", &actions);
    EXPECT_EQ(first->menu(), MuPopupMenuTx::findMenu("ctx"));
    std::unique_ptr<MuPopupMenu> second = MuPopupMenu::create("ctx", &actions);
    EXPECT_EQ(second->menu(), MuPopupMenuTx::findMenu("ctx"));
    EXPECT_EQ("ctx", names());
    (firstGoesFirst ? first : second).reset();
    EXPECT_EQ(nullptr, MuPopupMenuTx::findMenu("ctx"));
    EXPECT_EQ("", names());
    (firstGoesFirst ? second : first).reset();
    EXPECT_EQ("", names());
  }

  // In strcmp order, a null name first; each menu keeps its own entry.
  std::vector<std::unique_ptr<MuPopupMenu>> menus;
  const char* made[] = {"b", nullptr, "a", "B", "ab"};
  for (const char* n : made) menus.push_back(MuPopupMenu::create(n, &actions));
  EXPECT_EQ("<null> B a ab b", names());
  EXPECT_EQ(menus[1]->menu(), MuPopupMenuTx::findMenu(nullptr));
  EXPECT_EQ(menus[2]->menu(), MuPopupMenuTx::findMenu("a"));
  EXPECT_EQ(nullptr, MuPopupMenuTx::findMenu("c"));
  menus[1].reset();
  menus[4].reset();
  EXPECT_EQ("B a b", names());
  menus.clear();
  EXPECT_EQ("", names());
}

// The window's top-left corner on the screen, as another client sees it.
fb::Point rootPos(Window w) {
  Display* c = xtest::client();
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(c, w, DefaultRootWindow(c), 0, 0, &x, &y, &child);
  return fb::Point(x, y);
}

TEST(MuPopupMenuX, ShownBelowAnElementOrAtThePointerAndActing) {
  Scene s;
  std::unique_ptr<mui::MuDialog> dlg =
      mui::MuDialog::create("main", "Popup menus", fb::Size(300, 120), 0, nullptr, 0);
  auto* tx = dynamic_cast<mui::MuDialogTx*>(dlg.get());
  ASSERT_NE(nullptr, tx);
  mui::MuLayout* row = mui::MuLayout::create(dlg.get(), "row", mui::MuLayout::Horizontal);
  mui::MuButton* button = mui::MuButton::create(row, "more", "More", 0, 0);
  row->setChildLayout(button, mui::MuLayout::Natural | mui::MuLayout::Start, 0);
  dlg->move(fb::Point(400, 300));
  dlg->setShown(true);
  Window dlgWindow = tx->tx::TXWindow::window();
  XSync(txtest::dpy(), False);
  ASSERT_TRUE(hosttest::runUntil([&] {
    XWindowAttributes a;
    return XGetWindowAttributes(xtest::client(), dlgWindow, &a) && a.map_state == IsViewable;
  }));
  dlg->updateLayout();

  ActionLog actions;
  std::unique_ptr<MuPopupMenu> popup = MuPopupMenu::create("moreMenu", &actions);
  ui::Menu* menu = popup->menu();
  menu->insertItem("An entry wider than the button", nullptr, nullptr, nullptr, 0);
  ui::Menu::Item* second = menu->insertItem("Second", nullptr, nullptr, nullptr, 0);
  auto& rootMenu = static_cast<MuPopupMenuTx*>(popup.get())->rootMenu();
  const int menuWidth = rootMenu.width();
  const fb::Size size = button->size();
  ASSERT_GT(menuWidth, size.width);

  // Where the button is on the screen: the dialog's window, then the
  // element's place in it.
  fb::Point at = rootPos(dlgWindow);
  for (mui::MuElement* e = button; e != dlg.get(); e = e->parent())
    at = fb::Point(at.x + e->position().x, at.y + e->position().y);
  EXPECT_EQ(at, button->absolutePosition());

  tx::TXWRoot* root = tx::TXWRoot::instance();
  struct Case {
    int alignment;
    int left;
  } cases[] = {
      {MuPopupMenu::alignLeft, at.x},
      {MuPopupMenu::alignCentre, at.x + (size.width - menuWidth) / 2},
      {MuPopupMenu::alignRight, at.x + size.width - menuWidth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment);
    popup->popupBelow(button, c.alignment);
    ASSERT_TRUE(hosttest::runUntil([&] { return root->popupWindow(&rootMenu) != nullptr; }));
    Window w = root->popupWindow(&rootMenu)->window();
    XSync(txtest::dpy(), False);
    EXPECT_EQ(fb::Point(c.left, at.y + size.height), rootPos(w));
    if (c.alignment == MuPopupMenu::alignRight) {
      EXPECT_EQ(at.x + size.width, rootPos(w).x + menuWidth) << "right edges lined up";
      hosttest::runFor(50);  // the repaint
      xtest::screenshot(w, txtest::shotName());
    }
    rootMenu.hide();
    EXPECT_EQ(nullptr, root->popupWindow(&rootMenu));
  }

  // At the pointer; a click on the second item acts and takes the menu
  // down.
  xtest::fakeMotion(600, 500);
  XSync(xtest::client(), False);
  ASSERT_TRUE(hosttest::runUntil([] { return tx::pointerPosition() == fb::Point(600, 500); }));
  popup->popupAtPointer();
  ASSERT_TRUE(hosttest::runUntil([&] { return root->popupWindow(&rootMenu) != nullptr; }));
  Window w = root->popupWindow(&rootMenu)->window();
  XSync(txtest::dpy(), False);
  EXPECT_EQ(fb::Point(600, 500), rootPos(w));
  auto* secondRow = static_cast<ui::MenuWvw::Item*>(second);
  fb::Rect r = rootMenu.childRect(&secondRow->menuItem());
  xtest::click(600 + r.x1 + 10, 500 + (r.y1 + r.y2) / 2);
  EXPECT_TRUE(hosttest::runUntil([&] { return actions.log == "Second"; })) << actions.log;
  EXPECT_TRUE(hosttest::runUntil([&] { return !rootMenu.isOpen(); }));

  // Escape takes it down without an action.
  popup->popupAt(fb::Point(200, 200));
  ASSERT_TRUE(hosttest::runUntil([&] { return rootMenu.isOpen(); }));
  hosttest::runFor(100);  // the grab is taken
  EXPECT_EQ(0, xtest::run("xdotool key Escape"));
  EXPECT_TRUE(hosttest::runUntil([&] { return !rootMenu.isOpen(); }));
  EXPECT_EQ("Second", actions.log);

  popup.reset();
  EXPECT_EQ(nullptr, MuPopupMenuTx::findMenu("moreMenu"));
}

// Deletes the menu whose action it receives.
struct DeleteOnAction : ui::Menu::ActionCallback {
  void menuAction(ui::Menu::Item* item) override {
    text = item->text();
    menu.reset();
  }
  std::unique_ptr<MuPopupMenu> menu;
  std::string text;
};

TEST(MuPopupMenuX, AnActionMayDeleteItsMenu) {
  Scene s;
  tx::TXWRoot* root = tx::TXWRoot::instance();
  for (bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Return" : "click");
    DeleteOnAction action;
    action.menu = MuPopupMenu::create("oneShot", &action);
    action.menu->menu()->insertItem("Only once", nullptr, nullptr, nullptr, 0);
    wvw::WRootMenu* rootMenu = &static_cast<MuPopupMenuTx*>(action.menu.get())->rootMenu();
    action.menu->popupAt(fb::Point(300, 300));
    ASSERT_TRUE(hosttest::runUntil([&] { return root->popupWindow(rootMenu) != nullptr; }));
    hosttest::runFor(100);  // mapped, the grab taken
    if (byKey)
      EXPECT_EQ(0, xtest::run("xdotool key Return"));
    else
      xtest::click(310, 308);
    EXPECT_TRUE(hosttest::runUntil([&] { return action.menu == nullptr; }));
    EXPECT_EQ("Only once", action.text);
    EXPECT_EQ(0u, root->popupCount());
    EXPECT_EQ(nullptr, MuPopupMenuTx::findMenu("oneShot"));
    hosttest::runFor(50);  // whatever the input still brings
  }
}

} // namespace
