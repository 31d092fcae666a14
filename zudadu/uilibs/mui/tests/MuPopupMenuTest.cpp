// The abstract pop-up menu: creation through its hook, and where
// popupBelow puts the menu for each alignment, menus wider and narrower
// than the element, with the truncating division.

#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuPopupMenu.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mui::MuPopupMenu;
using mutest::recorder;
using mutest::TestDialog;
using mutest::TestLeaf;

// Records where it was asked to show itself.
class RecordingMenu : public MuPopupMenu {
public:
  ui::Menu* menu() override { return nullptr; }
  void popupAtPointer() override {}
  void popupAt(const fb::Point& point) override { shownAt.push_back(point); }
  void popupBelow(mui::MuElement* element, int alignment) override {
    // Supplies the test's width to the base's three-argument version, which works out the point
    // and hands it to popupAt above. The qualifier is needed because this override hides the
    // base's functions of the same name.
    MuPopupMenu::popupBelow(element, alignment, width);
  }
  int width = 0;
  std::vector<fb::Point> shownAt;
};

struct NoAction : ui::Menu::ActionCallback {
  void menuAction(ui::Menu::Item*) override {}
};

std::string lastName;
ui::Menu::ActionCallback* lastCallback = nullptr;

MuPopupMenu* recordingFactory(const char* name, ui::Menu::ActionCallback* callback) {
  // A std::string must not be built from a null pointer, so a null name gets a text of its own.
  lastName = name ? name : "<null>";
  lastCallback = callback;
  // The caller of create ends up owning this object through a unique_ptr.
  return new RecordingMenu;
}

TEST(MuPopupMenu, CreatingNeedsTheHookAndBelongsToTheCaller) {
  // The hook is global, so its old value is put back at the end for other tests in the same
  // process.
  mui::MuPopupMenuFactory saved = mui::muPopupMenuFactory;
  mui::muPopupMenuFactory = nullptr;
  NoAction action;
  EXPECT_DEATH(MuPopupMenu::create("ctx", &action), "Assertion 'muPopupMenuFactory' failed");
  mui::muPopupMenuFactory = recordingFactory;
  std::unique_ptr<MuPopupMenu> m = MuPopupMenu::create("ctx", &action);
  ASSERT_NE(nullptr, dynamic_cast<RecordingMenu*>(m.get()));
  EXPECT_EQ("ctx", lastName);
  EXPECT_EQ(&action, lastCallback);
  mui::muPopupMenuFactory = saved;
}

TEST(MuPopupMenu, PopupBelowLinesUpTheEdgesTheAlignmentAsks) {
  // The element: 80 x 20 at (30, 10) in a dialog at (100, 40), so its
  // absolute rectangle is (130, 50) - (210, 70).
  TestDialog dlg("main");
  // The places are written straight into the recorders, so no layout has a say in them.
  recorder(&dlg)->pos = fb::Point(100, 40);
  TestLeaf* button = dlg.add<TestLeaf>("button");
  recorder(button)->pos = fb::Point(30, 10);
  recorder(button)->sz = fb::Size(80, 20);
  struct Case {
    int menuWidth;
    int alignment;
    // The expected left edge is 130 plus none, half or all of 80 minus the menu's width. For a
    // menu 50 wide the difference is 30, which gives 130, 145 and 160.
    int x;
  } cases[] = {
      {120, MuPopupMenu::alignLeft, 130},
      {120, MuPopupMenu::alignCentre, 110},  // 130 - 40 / 2
      {120, MuPopupMenu::alignRight, 90},    // right edges at 210
      {50, MuPopupMenu::alignLeft, 130},
      {50, MuPopupMenu::alignCentre, 145},
      {50, MuPopupMenu::alignRight, 160},
      {81, MuPopupMenu::alignCentre, 130},  // -1 / 2 truncates to 0
      {83, MuPopupMenu::alignCentre, 129},  // -3 / 2 truncates to -1
      {80, MuPopupMenu::alignRight, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.menuWidth) + " wide, alignment " +
                 std::to_string(c.alignment));
    // A new menu for each case keeps shownAt down to the one point checked below.
    RecordingMenu menu;
    menu.width = c.menuWidth;
    menu.popupBelow(button, c.alignment);
    ASSERT_EQ(1u, menu.shownAt.size());
    // The top is the element's bottom edge, 50 + 20 = 70, whatever the alignment.
    EXPECT_EQ(fb::Point(c.x, 70), menu.shownAt[0]);
    // A wider menu starts left of the element, here at 90, and 90 + 120 meets the element's right
    // edge at 210.
    if (c.alignment == MuPopupMenu::alignRight && c.menuWidth > 80) {
      EXPECT_EQ(210, menu.shownAt[0].x + c.menuWidth);
    }
  }
}

} // namespace
