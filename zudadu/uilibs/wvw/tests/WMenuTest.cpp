// Menus: the column layout, placement on the screen, highlight walking,
// mnemonic and accelerator keys, Escape through sub-menus, hovering, the
// menu bar's keys, accelerator labels and the edit menu.

#include "zudadu/uilibs/wvw/WEditMenu.h"
#include "zudadu/uilibs/wvw/WLabel.h"
#include "zudadu/uilibs/wvw/WMenuBar.h"
#include "zudadu/uilibs/wvw/WMenuItem.h"
#include "zudadu/uilibs/wvw/WRootMenu.h"
#include "zudadu/uilibs/wvw/tests/PopupTestRoot.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace wvwtest;

namespace {

// Drives menus, menu bars and the edit menu on a test root that has a settable screen rectangle
// and keeps the popups it is asked to show. A test adds items, opens the menu, delivers keys or
// pointer states, and then checks the highlight, the open state, the popup positions, painted
// pixels or the activations in a handler log. Items attach themselves to the menu given to their
// constructor but are owned by the test, so the order of destruction matters. MenuScene serves the
// plain menus and BarScene the menu bar.
constexpr uint32_t keyF10 = 0xFFC7;

// A root menu on a popup root with named items; the log records what the
// menu passes on (activations of its items).
struct MenuScene {
  PopupTestRoot root;
  wvw::WRootMenu menu{false, &root, true, nullptr};
  HandlerLog log;
  // Declared last and so destroyed first: the items leave the menu while it still exists.
  std::vector<std::unique_ptr<wvw::WMenuItem>> items;

  // The handler sits on the menu, not on the items, so the log shows what the open menu passes on.
  MenuScene() { menu.setInputHandler(&log); }
  // Null text makes a separator, logged as "sep"; other items are logged under their raw text, '&'
  // included.
  wvw::WMenuItem* add(const char* text, bool enabled = true, bool submenu = false) {
    items.push_back(std::make_unique<wvw::WMenuItem>(&menu, text, nullptr, submenu));
    items.back()->setEnabled(enabled);
    log.name(items.back().get(), text ? text : "sep");
    return items.back().get();
  }
  void open() { menu.show(true, fb::Point(0, 0), nullptr); }
  // Collects the names from the "activated(name)" entries, separated by blanks. The prefix is 10
  // characters long: for "activated(Next)" at 0 the bracket is at 14, so the name starts at 10 and
  // has 14 - 0 - 10 = 4 characters. The search goes on from the closing bracket.
  std::string activations() {
    std::string out;
    size_t at = 0;
    while ((at = log.log.find("activated(", at)) != std::string::npos) {
      size_t end = log.log.find(')', at);
      out += (out.empty() ? "" : " ") + log.log.substr(at + 10, end - at - 10);
      at = end;
    }
    return out;
  }
};

} // namespace

TEST(WMenu, ColumnsWrapAtTheScreenHeight) {
  MenuScene s;
  s.root.screen = fb::Rect(0, 0, 800, 600);
  for (int i = 0; i < 40; i++) s.add(("Item " + std::to_string(i)).c_str());
  s.open();
  int h = s.items[0]->height();
  ASSERT_GT(h, 0);
  // With items 16 high, 596 / 16 gives 37, and the last one ends at 4 + 37 * 16 = 596. The other 3
  // of the 40 items go into the second column.
  int perColumn = (600 - 4) / h;  // the bottom of the last one stays within 600
  if (h == 16) {
    EXPECT_EQ(37, perColumn);
  }
  EXPECT_EQ(2, s.menu.columns());
  int c = s.items[0]->width();
  EXPECT_EQ(fb::Point(4, 4), s.menu.childPosition(s.items[0].get()));
  EXPECT_EQ(fb::Point(4, 4 + (perColumn - 1) * h),
            s.menu.childPosition(s.items[perColumn - 1].get()));
  EXPECT_LE(4 + perColumn * h, 600);
  EXPECT_EQ(fb::Point(4 + c + 4, 4), s.menu.childPosition(s.items[perColumn].get()));
  EXPECT_EQ(c, s.items[perColumn]->width());
  // Two columns of width c, with 4 pixels before, between and after them.
  EXPECT_EQ(4 + c + 4 + c + 4, s.menu.width());

  // A minimum width is shared among the columns, not given to each.
  s.menu.setMinWidth(1000);
  // The new minimum width is applied by laying out again; the setter alone is not relied on.
  s.menu.layoutItems();
  // The minimum covers the columns and the gap between them, not the outer borders: 498 + 4 + 498
  // = 1000. An item whose preferred width is larger keeps that instead.
  EXPECT_EQ(std::max(s.items[0]->preferredSize().width, (1000 + 4) / 2 - 4), s.items[0]->width());

  // One column without a height limit.
  s.menu.setMaxColumnHeight(0);
  s.menu.setMinWidth(0);
  s.menu.layoutItems();
  EXPECT_EQ(1, s.menu.columns());
  EXPECT_EQ(4 + 40 * h + 4, s.menu.height());
}

TEST(WMenu, PlacementStaysOnTheScreen) {
  MenuScene s;
  s.add("First entry");
  s.add("Second");
  s.root.screen = fb::Rect(0, 0, 800, 600);
  // The point is 10 pixels from the right and bottom edges, so the menu must shift left and up
  // until its far corner meets (800, 600).
  s.menu.show(true, fb::Point(790, 590), nullptr);
  ASSERT_EQ(1u, s.root.popups.size());
  EXPECT_TRUE(s.root.popups[0].grab);
  EXPECT_EQ(fb::Point(800 - s.menu.width(), 600 - s.menu.height()), s.root.popups[0].position);
  s.menu.hide();
  EXPECT_FALSE(s.menu.isOpen());

  // Too wide for the screen: starts at its left edge.
  s.root.screen = fb::Rect(100, 50, 110, 600);
  s.menu.show(true, fb::Point(300, 60), nullptr);
  EXPECT_EQ(fb::Point(100, 60), s.root.popups.back().position);

  // An anchor's screen position is added to the point.
  s.menu.hide();
  s.root.screen = fb::Rect(0, 0, 800, 600);
  // The anchor fills in the host's origin: (200, 100) plus the point (5, 7) gives (205, 107).
  TestHost anchorHost(fb::Point(200, 100), &s.root);
  Box anchor;
  anchorHost.host(&anchor);
  s.menu.show(true, fb::Point(5, 7), &anchor);
  EXPECT_EQ(fb::Point(205, 107), s.root.popups.back().position);
  s.menu.hide();
  // Detaches the anchor while both exist; as the later local, the anchor is destroyed before its
  // host.
  anchorHost.unhost();
}

TEST(WMenu, ShowingWithoutRootIsFatal) {
  // A menu may be built without a root; only showing it needs one.
  wvw::WRootMenu menu(false, nullptr, false, nullptr);
  EXPECT_DEATH(menu.show(true, fb::Point(), nullptr), "Assertion 'root' failed");
}

TEST(WMenu, HighlightWalkSkipsSeparatorsAndDisabledItems) {
  MenuScene s;
  wvw::WMenuItem* a = s.add("A", false);
  s.add(nullptr);
  wvw::WMenuItem* b = s.add("B");
  s.add("C", false);
  wvw::WMenuItem* d = s.add("D");
  s.open();
  // Opening highlights the first item even though it is disabled. Only the walk by keys skips such
  // items.
  EXPECT_EQ(a, s.menu.highlighted());  // the first item on opening
  s.menu.setHighlighted(nullptr);
  // With nothing highlighted, Down searches from the top and passes A and the separator to reach
  // B. From D it wraps round to B, and Up from B wraps back to D.
  s.menu.deliverKey(wvw::keys::down, true);
  EXPECT_EQ(b, s.menu.highlighted());
  s.menu.deliverKey(wvw::keys::down, true);
  EXPECT_EQ(d, s.menu.highlighted());
  s.menu.deliverKey(wvw::keys::down, true);
  EXPECT_EQ(b, s.menu.highlighted());
  s.menu.deliverKey(wvw::keys::up, true);
  EXPECT_EQ(d, s.menu.highlighted());
  // The highlighted item wears the highlight colours, the others their own.
  EXPECT_EQ(&s.menu.highlightColours(), d->ownColours());
  EXPECT_EQ(nullptr, b->ownColours());

  // Nothing qualifies: nothing changes.
  MenuScene none;
  none.add("X", false);
  none.add(nullptr);
  // Neither the disabled item nor the separator can take the highlight, so the search must end
  // without a result rather than go round for ever.
  none.menu.moveHighlight(true);
  EXPECT_EQ(nullptr, none.menu.highlighted());
}

TEST(WMenu, MnemonicsAndAccelerators) {
  MenuScene s;
  s.add("&Open");
  s.add("&File", false);
  s.add("&Find");
  wvw::WMenuItem* x = s.add("E&xit");
  x->setAccelerator('q');
  s.open();
  struct Case {
    uint32_t key;
    // 'f' belongs to both "&File" and "&Find"; the first is disabled, so the second gets it.
    // Letter case makes no difference to a mnemonic, and 'q' reaches Exit through its accelerator,
    // not its text.
    const char* activated;
  } cases[] = {{'f', "&Find"}, {'F', "&Find"}, {'o', "&Open"}, {'q', "E&xit"}, {'z', ""}};
  for (const Case& c : cases) {
    s.log.log.clear();
    s.menu.deliverKey(c.key, true);
    // Items are named by their text given at construction.
    std::string want = c.activated;
    EXPECT_EQ(want, s.activations()) << c.key;
  }
  // activateByKey looks at accelerators only.
  s.log.log.clear();
  EXPECT_FALSE(s.menu.activateByKey('f'));
  EXPECT_TRUE(s.menu.activateByKey('q'));
  EXPECT_EQ("E&xit", s.activations());
}

TEST(WMenu, ReturnAndEscapeThroughThreeLevels) {
  MenuScene s;
  wvw::WMenuItem* top = s.add("Top", true, true);
  // These items live in the sub-menus of the items above them. Being later locals, they are
  // destroyed from the innermost level outwards, before the menus that hold them.
  wvw::WMenuItem second(top->submenu(), "Second", nullptr, true);
  wvw::WMenuItem third(second.submenu(), "Third");
  s.open();
  s.menu.setHighlighted(nullptr);
  s.log.log.clear();
  // Return without a highlighted item must activate nothing.
  EXPECT_TRUE(s.menu.keyEvent(wvw::keys::returnKey, true, &s.menu));
  EXPECT_EQ("", s.activations());

  EXPECT_TRUE(top->openSubmenu(true));
  // The second call returns false because the sub-menu is already open.
  EXPECT_FALSE(top->openSubmenu(true));
  ASSERT_TRUE(second.openSubmenu(true));
  auto* m3 = static_cast<wvw::WRootMenu*>(second.submenu());
  ASSERT_TRUE(m3->isOpen());
  // The sub-menu opens at the item's right edge.
  fb::Point itemOnScreen;
  top->rootOffset(itemOnScreen);
  EXPECT_EQ(itemOnScreen.x + top->width(), s.root.hostOf(top->submenu())->origin.x);

  // One Escape in the innermost menu closes all three levels, and the root is left with no popup.
  m3->deliverKey(wvw::keys::escape, true);
  EXPECT_FALSE(m3->isOpen());
  EXPECT_FALSE(static_cast<wvw::WRootMenu*>(top->submenu())->isOpen());
  EXPECT_FALSE(s.menu.isOpen());
  EXPECT_TRUE(s.root.hosts.empty());
}

TEST(WMenu, LeftAndRightOpenAndCloseSubmenus) {
  MenuScene s;
  wvw::WMenuItem* top = s.add("Top", true, true);
  wvw::WMenuItem inner(top->submenu(), "Inner");
  s.open();
  // Right acts on Top, which opening the menu has already highlighted.
  s.menu.deliverKey(wvw::keys::right, true);
  auto* sub = static_cast<wvw::WRootMenu*>(top->submenu());
  EXPECT_TRUE(sub->isOpen());
  // Left in the sub-menu goes back through the opening item to its menu.
  sub->deliverKey(wvw::keys::left, true);
  EXPECT_FALSE(sub->isOpen());
  EXPECT_TRUE(s.menu.isOpen());
}

TEST(WMenu, HoverOpensAndClosesSubmenus) {
  MenuScene s;
  wvw::WMenuItem* sub = s.add("More", true, true);
  wvw::WMenuItem entry(sub->submenu(), "Entry");
  wvw::WMenuItem* next = s.add("Next");
  s.add(nullptr);
  s.open();
  // Clears the highlight set by opening, so that the one checked below can come only from the
  // pointer.
  s.menu.setHighlighted(nullptr);
  // Gives the middle of an item in the menu's own coordinates, which is what setMouseState takes.
  auto centre = [&](wvw::WMenuItem* item) {
    fb::Rect r = s.menu.childRect(item);
    return fb::Point((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
  };
  s.menu.setMouseState(centre(sub), 0);
  EXPECT_EQ(sub, s.menu.highlighted());
  EXPECT_TRUE(s.root.isShown(sub->submenu()));
  s.menu.setMouseState(centre(next), 0);
  EXPECT_EQ(next, s.menu.highlighted());
  EXPECT_FALSE(s.root.isShown(sub->submenu()));
  // A separator changes nothing.
  s.menu.setMouseState(centre(s.items.back().get()), 0);
  EXPECT_EQ(next, s.menu.highlighted());

  // A click activates a plain item; an item with a sub-menu keeps it.
  s.log.log.clear();
  s.menu.setMouseState(centre(next), 1);
  s.menu.setMouseState(centre(next), 0);
  s.menu.setMouseState(centre(sub), 1);
  s.menu.setMouseState(centre(sub), 0);
  // Both items were clicked, but only the plain one may appear in the log.
  EXPECT_EQ("Next", s.activations());
}

TEST(WMenu, ItemMetricsAndDrawing) {
  MenuScene s;
  wvw::WMenuItem* item = s.add("Find");
  // An accelerator is one value, the key code combined with its modifier bits; the label spells it
  // out in text.
  item->setAccelerator(wvw::keymods::control | wvw::keymods::shift | keyF10);
  EXPECT_STREQ("Ctrl+Shift+F10", item->acceleratorLabel().text());
  wvw::WMenuItem* sep = s.add(nullptr);
  EXPECT_EQ(fb::Size(2, 5), sep->preferredSize());
  fb::Size p = item->preferredSize();
  // The item's width is both labels side by side plus 3 pixels.
  EXPECT_EQ(3 + item->label().width() + item->acceleratorLabel().width(), p.width);
  s.open();
  // The accelerator sits at the right end of the row.
  EXPECT_EQ(item->width() - item->acceleratorLabel().width(),
            item->childPosition(&item->acceleratorLabel()).x);

  TestHost* host = s.root.hostOf(&s.menu);
  ASSERT_NE(nullptr, host);
  auto pb = host->paint();
  const wvw::WColours& c = s.menu.colours();
  EXPECT_EQ(str(c.bevelDark), str(colourAt(*pb, 0, 0)));
  // The highlighted first item's row is in the selection colour.
  fb::Rect r = s.menu.childRect(item);
  // The rectangle's right edge is exclusive, so x2 - 1 is the item's last column. A pixel there
  // shows that the highlight fills the whole row and not just the text.
  EXPECT_EQ(str(c.selectionBg), str(colourAt(*pb, r.x2 - 1, r.y1)));
  fb::Rect sr = s.menu.childRect(sep);
  // The separator is an etched line inside its 5 rows: a dark row at 2 and a light one right below
  // it at 3.
  EXPECT_EQ(str(c.bevelDark), str(colourAt(*pb, sr.x1 + 3, sr.y1 + 2)));
  EXPECT_EQ(str(c.bevelLight), str(colourAt(*pb, sr.x1 + 3, sr.y1 + 3)));
}

TEST(WMenu, ItemsLeaveTheirMenuAndOutliveIt) {
  auto menu = std::make_unique<wvw::WRootMenu>(false, nullptr, false, nullptr);
  wvw::WMenuItem a(menu.get(), "A");
  {
    // The third argument names the item to insert before, so B comes ahead of A.
    wvw::WMenuItem b(menu.get(), "B", &a);
    ASSERT_EQ(2u, menu->items().size());
    EXPECT_EQ(&b, menu->items()[0]);
    // Highlights B so that its destruction at the end of the block must also clear the menu's
    // highlight.
    menu->setHighlighted(&b);
  }
  EXPECT_EQ(1u, menu->items().size());
  EXPECT_EQ(nullptr, menu->highlighted());
  menu.reset();
  // The menu went first, so it must have cleared the item's pointer to it; otherwise the item
  // would be left pointing at a destroyed menu.
  EXPECT_EQ(nullptr, a.menu());
}

namespace {

// A menu bar hosted at (10, 10) with two titles, File without items and Edit with one. The copy
// item is declared after the bar and so is destroyed before it, and the host lets go of the bar
// before any member is destroyed.
struct BarScene {
  PopupTestRoot root;
  TestHost host{fb::Point(10, 10), &root};
  wvw::WMenuBar bar;
  wvw::WMenuBar::Menu* file;
  wvw::WMenuBar::Menu* edit;
  std::unique_ptr<wvw::WMenuItem> copy;
  HandlerLog log;

  BarScene() {
    file = bar.addMenu("&File");
    edit = bar.addMenu("&Edit");
    copy = std::make_unique<wvw::WMenuItem>(&edit->dropDown(), "&Copy");
    // Uses the same letter as Edit's mnemonic, so only the modifier held down decides between
    // opening the title and activating the item.
    copy->setAccelerator(wvw::keymods::control | 'e');
    bar.resize(bar.preferredSize());
    host.host(&bar);
    log.name(copy.get(), "copy");
    bar.setInputHandler(&log);
    // A closed drop-down's items reach only their own handler.
    copy->setInputHandler(&log);
  }
  ~BarScene() { host.unhost(); }
};

} // namespace

TEST(WMenuBar, LayoutAndKeys) {
  BarScene s;
  EXPECT_EQ(fb::Point(0, 0), s.bar.childPosition(s.file));
  EXPECT_EQ(fb::Point(s.file->width(), 0), s.bar.childPosition(s.edit));
  EXPECT_EQ(s.file->title().width() + 6, s.file->width());
  EXPECT_EQ(s.file->height() + 2, s.bar.preferredSize().height);

  // Alt with the mnemonic opens the title below itself.
  s.host.setKeyDown(wvw::keys::altL, true);
  EXPECT_TRUE(s.bar.handleAccelerator('e'));
  EXPECT_TRUE(s.edit->isOpen());
  // The bar's host sits at (10, 10), so the drop-down starts at Edit's left edge and just below
  // the title's height.
  EXPECT_EQ(fb::Point(10 + s.file->width(), 10 + s.edit->height()),
            s.root.hostOf(&s.edit->dropDown())->origin);
  s.edit->setOpen(false);
  s.host.setKeyDown(wvw::keys::altL, false);

  // Control with the same letter goes to the accelerators.
  s.host.setKeyDown(wvw::keys::controlL, true);
  EXPECT_TRUE(s.bar.handleAccelerator('e'));
  EXPECT_FALSE(s.edit->isOpen());
  EXPECT_NE(std::string::npos, s.log.log.find("activated(copy)"));
  s.host.setKeyDown(wvw::keys::controlL, false);
  // With no modifier held and no item or title for 'x', the key is not taken.
  EXPECT_FALSE(s.bar.handleAccelerator('x'));

  // Right on the last open drop-down wraps to the first; Left back.
  s.edit->setOpen(true);
  // The keys go to the open drop-down, which hands the move on to the bar. File's drop-down has no
  // items, yet it opens and takes keys like the other.
  s.edit->dropDown().deliverKey(wvw::keys::right, true);
  EXPECT_FALSE(s.edit->isOpen());
  EXPECT_TRUE(s.file->isOpen());
  s.file->dropDown().deliverKey(wvw::keys::left, true);
  EXPECT_TRUE(s.edit->isOpen());
  EXPECT_FALSE(s.file->isOpen());
  s.edit->setOpen(false);
  // With none open, Left opens the last title.
  s.bar.keyEvent(wvw::keys::left, true, &s.bar);
  EXPECT_TRUE(s.edit->isOpen());
}

TEST(WMenuBar, ClicksAndHoverMoveBetweenTitles) {
  BarScene s;
  fb::Point onFile(3, 3), onEdit(s.file->width() + 3, 3);
  s.bar.setMouseState(onFile, 1);
  s.bar.setMouseState(onFile, 0);
  EXPECT_TRUE(s.file->isOpen());
  // Moving with no button held switches titles only because a drop-down is already open.
  s.bar.setMouseState(onEdit, 0);
  EXPECT_FALSE(s.file->isOpen());
  EXPECT_TRUE(s.edit->isOpen());
  // A click on the title whose drop-down is open closes it.
  s.bar.setMouseState(onEdit, 1);
  s.bar.setMouseState(onEdit, 0);
  EXPECT_FALSE(s.edit->isOpen());
  // Without an open drop-down, hovering opens nothing.
  s.bar.setMouseState(onFile, 0);
  EXPECT_FALSE(s.file->isOpen());
}

namespace {
struct CommandLog : wvw::WEditMenu::Callback {
  void editMenuCommand(uint32_t command) override { commands.push_back(command); }
  std::vector<uint32_t> commands;
};
} // namespace

TEST(WEditMenu, MaskAndCommands) {
  PopupTestRoot root;
  TestHost host(fb::Point(), &root);
  Box anchor;
  host.host(&anchor);
  CommandLog owner;
  // Only the commands in the mask get an item, so the paste item is null.
  wvw::WEditMenu menu(&owner, wvw::WEditMenu::copyCommand | wvw::WEditMenu::selectAllCommand);
  ASSERT_EQ(2u, menu.menu().items().size());
  EXPECT_STREQ("Copy", menu.menu().items()[0]->text());
  EXPECT_STREQ("Select All", menu.menu().items()[1]->text());
  EXPECT_EQ(nullptr, menu.pasteItem());
  menu.show(true, fb::Point(3, 4), &anchor);
  EXPECT_TRUE(root.isShown(&menu.menu()));
  menu.selectAllItem()->activated(menu.selectAllItem());
  // The owner receives the command's own mask bit, 4 for select all, and the menu closes after it.
  EXPECT_EQ(std::vector<uint32_t>{4}, owner.commands);
  EXPECT_FALSE(root.isShown(&menu.menu()));
  host.unhost();
}

TEST(WEditMenu, SelectableLabelOpensCopyAndSelectAll) {
  PopupTestRoot root;
  TestHost host(fb::Point(), &root);
  wvw::WLabel label("Some text");
  label.setSelectable(true);
  label.resize(label.preferredSize());
  host.host(&label);
  // Button mask 4 pressed and released over the label opens its edit menu, whereas mask 1 is the
  // button used for selecting.
  label.setMouseState(fb::Point(5, 3), 4);
  label.setMouseState(fb::Point(5, 3), 0);
  ASSERT_EQ(1u, root.hosts.size());
  // The label keeps its menu to itself, so the test takes it from the root, where it is the only
  // popup shown.
  auto* menu = static_cast<wvw::WRootMenu*>(root.hosts.begin()->first);
  ASSERT_EQ(2u, menu->items().size());
  // Item 1 is Select All, after Copy; activating it must select all 9 characters and close the
  // menu.
  menu->items()[1]->activated(menu->items()[1]);
  int lo, hi;
  label.selectionRange(lo, hi);
  EXPECT_EQ(0, lo);
  EXPECT_EQ((int)strlen("Some text"), hi);
  EXPECT_TRUE(root.hosts.empty());
  host.unhost();
}
