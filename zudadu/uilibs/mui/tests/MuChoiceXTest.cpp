// Choices on X: the list opened with the mouse shows an item "A&B" as it
// is, and picking it tells the root's observers once; the program's
// select tells nobody.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/uilibs/mui/MuChoiceWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/tx/TXWRoot.h"
#include "zudadu/uilibs/tx/tests/TxTestUtil.h"

#include <string>

namespace {

using mui::MuChoice;
using mui::MuChoiceWvw;

// The top-left corner of a window on the screen.
fb::Point screenPos(Window w) {
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(txtest::dpy(), w, DefaultRootWindow(txtest::dpy()), 0, 0, &x, &y,
                        &child);
  return fb::Point(x, y);
}

TEST(MuChoiceX, PickingAnItemWithTheMouse) {
  muxtest::MuXFixture f(fb::Size(240, 60));
  mui::muChoiceFactory = MuChoiceWvw::factory;
  auto* choice =
      static_cast<MuChoiceWvw*>(MuChoice::create(&f.root(), "lang", "Language:", 0));
  choice->addItem(1, "One");
  choice->addItem(2, "A&B");
  choice->addItem(3, "Three");
  choice->select(1);
  std::string log;
  mutest::LogObserver observer("o", &log);
  f.root().attachObserver(&observer, true);
  ASSERT_TRUE(f.show());
  EXPECT_EQ("", log);

  // The drop-down button opens the list below the choice.
  wvw::WChoice& w = choice->widget().choice();
  fb::Rect inRow = choice->widget().childRect(&w), inChoice = w.childRect(&w.button());
  fb::Point origin = f.windowPos(choice).translate(
      fb::Point(inRow.x1 + inChoice.x1, inRow.y1 + inChoice.y1));
  f.click(fb::Point(origin.x + w.button().width() / 2, origin.y + w.button().height() / 2));
  tx::TXWRoot* root = tx::TXWRoot::instance();
  ASSERT_TRUE(f.runUntil([&] { return root->popupWindow(&w.menu()) != nullptr; }));
  tx::TXWParent* popup = root->popupWindow(&w.menu());
  f.flush();
  popup->flushDamage();
  xtest::Screenshot list = xtest::screenshot(popup->window(), txtest::shotName() + "-list");
  wvw::WMenuItem* item = w.menu().items()[1];
  EXPECT_STREQ("A&B", item->label().text());

  // The item "A&B", clicked: the choice shows it and says so once.
  fb::Rect r = w.menu().childRect(item);
  fb::Point at = screenPos(popup->window()).translate(fb::Point((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2));
  xtest::click(at.x, at.y);
  ASSERT_TRUE(f.runUntil([&] { return !log.empty(); }));
  EXPECT_EQ("o:0:lang", log);
  EXPECT_STREQ("A&B", choice->text());
  EXPECT_EQ(2, choice->selected());
  EXPECT_TRUE(f.runUntil([&] { return root->popupWindow(&w.menu()) == nullptr; }));
  f.shot();

  // The program's select is silent.
  choice->select(3);
  f.runFor(50);
  EXPECT_EQ("o:0:lang", log);
  EXPECT_STREQ("Three", choice->text());
}

} // namespace
