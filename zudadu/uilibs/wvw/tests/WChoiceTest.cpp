// Choices and labelled compounds: entries and their order, stepping, the
// drop-down, geometry; the row rules of labelled widgets, vertical
// alignment and the labelled check box's caption.

#include "zudadu/uilibs/wvw/WChoice.h"
#include "zudadu/uilibs/wvw/WLabelCheckBox.h"
#include "zudadu/uilibs/wvw/WLabelChoice.h"
#include "zudadu/uilibs/wvw/WLabelEdit.h"
#include "zudadu/uilibs/wvw/WLabelWidget.h"
#include "zudadu/uilibs/wvw/tests/PopupTestRoot.h"

#include <gtest/gtest.h>

using namespace wvwtest;

TEST(WChoice, EntriesStepsAndSelection) {
  PopupTestRoot root;
  TestHost host(fb::Point(), &root);
  wvw::WChoice choice(nullptr, false, 40);
  HandlerLog log;
  log.name(&choice, "choice");
  choice.setInputHandler(&log);
  choice.resize(fb::Size(150, 24));
  host.host(&choice);

  // The button with no entries opens nothing.
  choice.button().activated(&choice.button());
  EXPECT_TRUE(root.popups.empty());

  choice.addItem(3, "b");
  choice.addItem(1, "a");
  std::vector<std::string> listed;
  choice.listItems(listed);
  EXPECT_EQ((std::vector<std::string>{"3:b", "1:a"}), listed);
  EXPECT_EQ(-1, choice.selectedIndex());
  EXPECT_EQ(1, choice.step(true));  // from no match: the first in id order
  EXPECT_STREQ("a", choice.text());
  EXPECT_EQ(3, choice.step(true));
  EXPECT_EQ(1, choice.step(true));  // wraps
  EXPECT_EQ(3, choice.step(false));
  EXPECT_NE(std::string::npos, log.log.find("valueChanged(choice)"));

  // Re-adding an id replaces the entry and moves it last.
  choice.addItem(3, "c");
  choice.addItem(2, "z");
  choice.addItem(3, "b");
  listed.clear();
  choice.listItems(listed);
  EXPECT_EQ((std::vector<std::string>{"1:a", "2:z", "3:b"}), listed);

  choice.select(7);
  EXPECT_STREQ("", choice.text());
  choice.selectText("z", 1);
  EXPECT_EQ(2, choice.selectedIndex());
  choice.selectText("nothing", 1);
  EXPECT_STREQ("a", choice.text());

  // Down in the field steps (keys reach the choice through the field).
  choice.edit().deliverKey(wvw::keys::down, true);
  EXPECT_STREQ("z", choice.text());

  // The button opens the list below the choice; an entry closes it.
  choice.button().activated(&choice.button());
  ASSERT_TRUE(root.isShown(&choice.menu()));
  EXPECT_EQ(fb::Point(0, 24), root.popups.back().position);
  EXPECT_EQ(150 - 7, choice.menu().minWidth());
  wvw::WMenuItem* last = choice.menu().items().back();
  last->activated(last);
  EXPECT_STREQ("b", choice.text());
  EXPECT_FALSE(root.isShown(&choice.menu()));

  // Keys on the button while the list is open.
  choice.button().activated(&choice.button());
  choice.button().deliverKey(wvw::keys::down, true);
  EXPECT_EQ(choice.menu().items()[1], choice.menu().highlighted());
  choice.button().activated(&choice.button());  // the highlighted entry
  EXPECT_STREQ("z", choice.text());
  choice.button().activated(&choice.button());
  choice.button().deliverKey(wvw::keys::escape, true);
  EXPECT_FALSE(root.isShown(&choice.menu()));

  choice.removeItem(2);
  choice.clear();
  EXPECT_EQ(-1, choice.step(true));
  host.unhost();
}

TEST(WChoice, GeometryEditableAndTooltips) {
  wvw::WChoice choice(nullptr, true, 40);
  EXPECT_TRUE(choice.edit().acceptsFocus());
  choice.addItem(1, "alpha");
  choice.addItem(2, "beta");
  choice.resize(fb::Size(120, 24));
  EXPECT_EQ(fb::Rect(0, 0, 120 - 19 + 4, choice.edit().height()), choice.childRect(&choice.edit()));
  EXPECT_EQ(fb::Point(120 - 19, 0), choice.childPosition(&choice.button()));
  int widest = std::max(choice.menu().items()[0]->preferredSize().width,
                        choice.menu().items()[1]->preferredSize().width);
  EXPECT_EQ(fb::Size(widest + 8 + 19, choice.button().height()), choice.preferredSize());

  // Typing an entry's text finds it; completion from the entries.
  TestHost host;
  host.host(&choice);
  choice.setAutocomplete(true);
  choice.edit().deliverKey('b', true);
  EXPECT_STREQ("beta", choice.text());
  EXPECT_EQ(2, choice.selectedIndex());

  choice.setTooltip("tip");
  EXPECT_STREQ("tip", choice.button().tooltip());
  wvw::WChoice fixed(nullptr, false, 40);
  EXPECT_FALSE(fixed.edit().acceptsFocus());
  fixed.setTooltip("tip");
  EXPECT_STREQ("tip", fixed.edit().tooltip());
  host.unhost();
}

namespace {

struct Row {
  int32_t labelRule, childRule;
  int width;
  bool childGoverns;
};

} // namespace

TEST(WLabelWidget, WidthRules) {
  wvw::WLabelWidget row("Name:", 0, -1);
  Box child(nullptr, {0, 0, 255}, fb::Size(30, 10));
  row.setChild(&child);
  int L = row.label().preferredWidth();
  ASSERT_GT(L, 0);
  auto layout = [&](int32_t lr, int32_t cr, int w, bool governs = false) {
    row.setChildGoverns(governs);
    row.setWidths(lr, cr);
    row.resize(fb::Size(w, 20));
    row.resized(&row);
    return std::make_pair(row.childRect(&row.label()), row.childRect(&child));
  };
  auto r = layout(0, -1, 300);
  EXPECT_EQ(0, r.first.x1);
  EXPECT_EQ(L, r.first.x2);
  EXPECT_EQ(L + 4, r.second.x1);
  EXPECT_EQ(300, r.second.x2);
  r = layout(-1, -1, 204);
  EXPECT_EQ(100, r.first.x2);
  EXPECT_EQ(104, r.second.x1);
  EXPECT_EQ(204, r.second.x2);
  r = layout(-1, -3, 404);
  EXPECT_EQ(100, r.first.x2);
  EXPECT_EQ(404, r.second.x2);
  r = layout(120, -1, 300);
  EXPECT_EQ(120, r.first.x2);
  EXPECT_EQ(120, r.second.x1);
  // Both preferred, too narrow: the governing label is narrowed, the child
  // keeps its width and ends at the right edge.
  r = layout(0, 0, L + 10);
  EXPECT_EQ(L + 10 - 4 - 30, r.first.x2);
  EXPECT_EQ(L + 10 - 30, r.second.x1);
  EXPECT_EQ(L + 10, r.second.x2);
  // The label at its preferred width would leave the weighted child less
  // than its own width: the label is narrowed instead, the child keeps its
  // width at the right edge.
  r = layout(0, -1, L + 10);
  EXPECT_EQ(L + 10 - 4 - 30, r.first.x2);
  EXPECT_EQ(L + 10 - 30, r.second.x1);
  EXPECT_EQ(L + 10, r.second.x2);
  // The child first when it governs.
  r = layout(-1, 50, 300, true);
  EXPECT_EQ(fb::Rect(0, 5, 50, 15).x2, r.second.x2);
  EXPECT_EQ(50, r.first.x1);
  EXPECT_EQ(300, r.first.x2);

  EXPECT_EQ(L + 30 + 4, layout(0, -1, 300).first.x2 + 4 + 30);
  EXPECT_EQ(L + 30 + 4, row.preferredWidth());
  row.setTooltip("help");
  EXPECT_STREQ("help", row.label().tooltip());

  // No label text: the child fills everything and sets the preferred size.
  row.setLabelText("");
  row.resized(&row);
  EXPECT_EQ(fb::Rect(0, 0, 300, 20), row.childRect(&child));
  EXPECT_EQ(fb::Size(30, 10), row.preferredSize());
  row.setChild(nullptr);
}

// A caption longer than the row wraps beside the check box, which stays in
// the row at its own width; the row asks for the wrapped caption's height.
TEST(WLabelWidget, LongCaptionWrapsAndKeepsTheBoxInside) {
  wvw::WLabelCheckBox box("Send anonymous usage data to help improve the product every day",
                          "WCheck_check", wvw::WCheckBox::off);
  int lh = box.colours().font->getLineHeight();
  int boxWidth = box.checkBox().preferredWidth();
  ASSERT_GT(box.preferredWidth(), 200);
  EXPECT_GE(box.preferredHeight(200), 2 * lh);
  box.resize(fb::Size(200, box.preferredHeight(200)));
  fb::Rect check = box.childRect(&box.checkBox());
  fb::Rect caption = box.childRect(&box.label());
  EXPECT_EQ(200, check.x2);
  EXPECT_EQ(200 - boxWidth, check.x1);
  EXPECT_EQ(0, caption.x1);
  EXPECT_EQ(200 - boxWidth - 4, caption.x2);
  EXPECT_EQ(box.height(), box.label().preferredHeight(caption.x2 - caption.x1));
  // Room enough: the caption at its preferred width again, with room for
  // the focus frame on either side.
  int wide = box.preferredWidth() + 40;
  EXPECT_EQ(box.preferredHeight(wide), std::max(lh, box.checkBox().preferredHeight(boxWidth)));
  box.resize(fb::Size(wide, 20));
  EXPECT_EQ(box.label().preferredWidth() + 2 * wvw::WLabelCheckBox::focusPad,
            box.childRect(&box.label()).x2);
  EXPECT_EQ(wide, box.childRect(&box.checkBox()).x2);
}

TEST(WLabelWidget, VerticalAlignment) {
  wvw::WLabelWidget row("Name:", 0, -1);
  Box child(nullptr, {0, 0, 255}, fb::Size(30, 4));
  row.setChild(&child);
  int lh = row.colours().font->getLineHeight();
  row.resize(fb::Size(200, 60));
  // The child is at least a line high.
  EXPECT_EQ(fb::Rect(row.label().preferredWidth() + 4, (60 - lh) / 2,
                     200, (60 - lh) / 2 + lh),
            row.childRect(&child));
  row.setVerticalAlignment(0);
  row.resized(&row);
  EXPECT_EQ((60 - lh) / 2, row.childRect(&child).y1);
  row.setVerticalAlignment(2);
  row.resized(&row);
  EXPECT_EQ((60 - lh) - (60 - lh) / 2, row.childRect(&child).y1);
  row.setVerticalAlignment(3);
  EXPECT_DEATH(row.resized(&row), "Unexpected vertical alignment: 3");
  row.setVerticalAlignment(1);
  row.setChild(nullptr);
}

TEST(WLabelWidget, CompoundsAndCheckBoxCaption) {
  TestHost host;
  wvw::WLabelCheckBox box("Remember me", "WCheck_check", wvw::WCheckBox::off);
  box.resize(fb::Size(200, 20));
  host.host(&box);
  fb::Rect caption = box.childRect(&box.label());
  ASSERT_LT(caption.x1 + 3, caption.x2);
  EXPECT_EQ(caption.x2 + 4, box.childRect(&box.checkBox()).x1);
  fb::Point p((caption.x1 + caption.x2) / 2, 10);
  box.setMouseState(p, 1);
  box.setMouseState(p, 0);
  EXPECT_EQ(wvw::WCheckBox::on, box.checkBox().state());
  EXPECT_EQ(&box.checkBox(), box.focusChild());
  box.setEnabled(false);
  EXPECT_FALSE(box.checkBox().isEnabled());
  EXPECT_FALSE(box.label().isEnabled());
  host.unhost();

  wvw::WLabelEdit edit("User:", 8);
  EXPECT_EQ(&edit.edit(), edit.child());
  edit.edit().setText("far too long", true);
  EXPECT_STREQ("far too ", edit.edit().text());
  wvw::WLabelChoice choice("Pick:", false, 20);
  EXPECT_EQ(&choice.choice(), choice.child());
  EXPECT_EQ(&choice, choice.choice().owner());
}
