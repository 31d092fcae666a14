// Lists: rows inserted anywhere (out-of-range indices append), the items
// dump, columns, the automation "select", and the widget flavour's
// bookkeeping (the selection through insertions and removals, quietly),
// cells, the table's callback and the preferred width. Pointer and key
// events on a shown list are in the X tests.

#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuListWvw.h"
#include "zudadu/uilibs/mui/MuiWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using mutest::LogObserver;
using mutest::TestContainer;

// The abstract list with the simplest selection and cell store.
class PlainList : public mui::MuList {
public:
  PlainList(mui::MuContainer* parent, const char* name) : MuList(parent, name, 0, nullptr) {
    setCommon(std::make_unique<mutest::RecordingCommon>());
  }
  // A refused row clears the selection here instead of keeping the earlier one.
  void setSelected(int index) override { sel = refused.count(index) ? -1 : index; }
  int selected() override { return sel; }
  void setCell(int row, uint32_t columnId, const char* text) override {
    // Callers pass a column's id while the store wants its position: with ids 7 and 3 added in
    // that order, id 3 is position 1.
    storeCell(row, columnIndex(columnId), text);
  }
  int sel = -1;
  // Rows that setSelected turns down; empty unless a test fills it.
  std::set<int> refused;
};

// The dump may be null, from which a std::string must not be built, so null is read as the empty
// string.
std::string items(mui::MuElement* e) { return e->itemsDump().get() ? e->itemsDump().get() : ""; }

TEST(MuList, InsertRowOutOfRangeAppends) {
  TestContainer root(nullptr, "dlg");
  auto* l = root.add<PlainList>("l");
  // The ids are neither in order nor equal to the positions, so code that mixes up the two fails
  // below.
  l->addColumn(7, 0, "A", -1);
  l->addColumn(3, 0, "B", -1);
  EXPECT_EQ("", items(l));
  l->insertRow(0);
  l->setRow(0, {"a", "b"});
  EXPECT_EQ("0:\"a\"|\"b\"\n", items(l));

  l->insertRow(-1);
  l->setRow(1, {"minus", "one"});
  // With two rows this asks for index 7; the row lands at 2, with no hole in between.
  l->insertRow(l->rowCount() + 5);
  l->setRow(2, {"far", "out"});
  l->insertRow(l->rowCount());
  // Index 0 pushes the four rows down by one, which is why the dump starts and ends with an empty
  // row.
  l->insertRow(0);
  EXPECT_EQ(
      "0:\"\"|\"\"\n1:\"a\"|\"b\"\n2:\"minus\"|\"one\"\n3:\"far\"|\"out\"\n4:\"\"|\"\"\n",
      items(l));

  // addRow returns where the row really landed: 1 is a valid place and is kept, while -3 appends
  // to the six rows there are by then and gives 6.
  EXPECT_EQ(1, l->addRow(1, {"x", nullptr}));
  EXPECT_EQ(6, l->addRow(-3, {"y", "z"}));
  EXPECT_EQ("1:\"x\"|\"\"", items(l).substr(items(l).find("1:"), 8)) << "null shows empty";
  EXPECT_EQ(0, l->columnIndex(7));
  EXPECT_EQ(1, l->columnIndex(3));
  EXPECT_EQ(-1, l->columnIndex(5));
  // One text per column is required; a short list of texts is a failed assertion and is not filled
  // up with empty cells.
  EXPECT_DEATH(l->addRow(0, {"only one"}), "texts.size\\(\\) == columns_.size\\(\\)");
}

TEST(MuList, RemovingRowsAndLateColumns) {
  TestContainer root(nullptr, "dlg");
  auto* l = root.add<PlainList>("l");
  l->addColumn(1, 0, "A", -1);
  l->addRow(-1, {"r0"});
  l->addRow(-1, {"r1"});
  l->addRow(-1, {"r2"});
  // Removal differs from insertion: with three rows, index 3 and -1 name no row and do nothing,
  // where insertRow would append.
  l->removeRow(3);
  l->removeRow(-1);
  EXPECT_EQ(3, l->rowCount()) << "no such row: ignored";
  l->removeRow(1);
  EXPECT_EQ("0:\"r0\"\n1:\"r2\"\n", items(l));

  // A column added after the rows gives each an empty cell to fill.
  l->addColumn(2, 1, "B", 20);
  EXPECT_EQ("0:\"r0\"|\"\"\n1:\"r2\"|\"\"\n", items(l));
  // The 2 is the column's id, at position 1; columns() further down is indexed by position.
  l->setCell(1, 2, "img");
  EXPECT_EQ("0:\"r0\"|\"\"\n1:\"r2\"|\"img\"\n", items(l));
  EXPECT_EQ(1u, l->columns()[1].kind);

  l->removeAllRows();
  EXPECT_EQ(0, l->rowCount());
  EXPECT_EQ("", items(l));
  EXPECT_STREQ("list", l->typeName());
}

TEST(MuList, SelectActionSelectsAndReportsAChange) {
  struct Case {
    const char* name;
    const char* action;
    // The whole text has to be the number of an existing row, so "2x" is turned down and not read
    // as 2.
    const char* argument;
    uint32_t disable;  // 1 disabled, 2 locked
    bool handled;
    int selected;
    // An entry holds the observer's name, the event and the element's name: "o:0:l" is event 0,
    // the selection change, sent by list "l".
    const char* log;
  } cases[] = {
      {"row 2", "select", "2", 0, true, 2, "o:0:l"},
      {"row 0", "select", "0", 0, true, 0, "o:0:l"},
      {"disabled", "select", "2", 1, false, -1, ""},
      {"locked", "select", "2", 2, false, -1, ""},
      {"no such row", "select", "3", 0, false, -1, ""},
      {"refused row", "select", "1", 0, false, -1, ""},
      {"not a number", "select", "2x", 0, false, -1, ""},
      {"negative", "select", "-1", 0, false, -1, ""},
      {"no argument", "select", nullptr, 0, false, -1, ""},
      {"other action", "click", "2", 0, false, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContainer root(nullptr, "dlg");
    auto* l = root.add<PlainList>("l");
    l->refused = {1};
    l->addColumn(1, 0, "A", -1);
    // Rows 0 to 2 exist, so the "3" in the table is the first index past the end.
    for (int i = 0; i < 3; i++) l->insertRow(-1);
    std::string log;
    LogObserver o("o", &log);
    // Attached after the rows are in place, so the log can hold only what the action sends.
    l->attachObserver(&o, true);
    if (c.disable & 1) l->setEnabled(false);
    if (c.disable & 2) l->setLocked(true);
    EXPECT_EQ(c.handled, l->automationAction(c.action, c.argument));
    EXPECT_EQ(c.selected, l->selected());
    EXPECT_EQ(c.log, log);
    std::string dump = l->stateDump().get();
    EXPECT_EQ("element List\nvalue " + std::to_string(c.selected) + "\n",
              dump.substr(dump.find("element List")));
  }
}

TEST(MuList, CreateNeedsTheHook) {
  TestContainer root(nullptr, "dlg");
  EXPECT_DEATH(mui::MuList::create(&root, "l", 1, nullptr), "Assertion 'muListFactory' failed");
  // The assertion above ran with the hook still null. It is set for a single create and cleared
  // again before the checks, as other tests share it.
  mui::muListFactory = mui::MuListWvw::factory;
  mui::MuList* l = mui::MuList::create(&root, "l", 1, nullptr);
  mui::muListFactory = nullptr;
  EXPECT_EQ(l, root.childAt(0));
  EXPECT_EQ(1u, l->listStyle());
  // Style 1 has bit 0 set, which asks for the header. The cast holds because the factory just
  // installed makes this flavour.
  EXPECT_GT(static_cast<mui::MuListWvw*>(l)->widget().headerHeight(), 0);
}

// A flavoured list of two columns and n rows "r<i>", hosted off-screen.
struct Shown {
  // Its metrics (the root itself is not installed).
  mui::MuiWvw metrics;
  // The columns come before the rows because addRow needs one text for each column. The observer
  // is attached last, so every test starts with an empty log.
  explicit Shown(int rows, uint32_t style = 1, mui::MuList::Callback* cb = nullptr) {
    l = root.add<mui::MuListWvw>("l", style, cb);
    l->addColumn(1, 0, "Name", -1);
    l->addColumn(2, 0, "Value", 60);
    for (int i = 0; i < rows; i++) {
      std::string t = "r" + std::to_string(i);
      l->addRow(-1, {t.c_str(), "v"});
    }
    host.host(&l->widget());
    l->resize(fb::Size(200, 150));
    l->attachObserver(&observer, true);
  }
  // Runs before the members are destroyed: the root and its list go before the host, which must
  // not be left holding the list's widget.
  ~Shown() { host.unhost(); }
  // A timer manager is made only when none is current, so a second Shown in the same test uses the
  // one already there. Standing before the host and the root, it also outlives them.
  std::unique_ptr<plat::TimerManager> timers{
      plat::TimerManager::currentOrNull() ? nullptr : new plat::TimerManager(true)};
  wvwtest::TestHost host;
  TestContainer root{nullptr, "dlg"};
  std::string log;
  LogObserver observer{"o", &log};
  // Created inside the root as its child, so nothing here deletes it.
  mui::MuListWvw* l;
};

TEST(MuListWvw, SelectionFollowsItsRowThroughInsertionsAndRemovals) {
  struct Case {
    const char* name;
    char op;  // 'i' insert, 'r' remove, 'a' remove all
    int index;
    // Inserting at or above row 2 pushes it to 3, and removing row 0 pulls it to 1. Removing the
    // selected row gives -1; the selection does not pass to a neighbour.
    int selected;  // after, with row 2 of 5 selected before
  } cases[] = {
      {"insert above", 'i', 0, 3},     {"insert at it", 'i', 2, 3},
      {"insert below", 'i', 3, 2},     {"append by -1", 'i', -1, 2},
      {"append beyond", 'i', 99, 2},   {"append at the count", 'i', 5, 2},
      {"remove it", 'r', 2, -1},       {"remove above", 'r', 0, 1},
      {"remove below", 'r', 4, 2},     {"remove no row", 'r', 9, 2},
      {"remove negative", 'r', -1, 2}, {"remove all", 'a', 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s(5);
    s.l->setSelected(2);
    EXPECT_EQ(2, s.l->selected());
    EXPECT_EQ("", s.log) << "setSelected sends nothing";
    // The text "r2" is remembered because the right index alone would not prove that the same row
    // is still selected.
    std::string before = s.l->cell(2, 0);
    if (c.op == 'i') s.l->insertRow(c.index);
    if (c.op == 'r') s.l->removeRow(c.index);
    if (c.op == 'a') s.l->removeAllRows();
    EXPECT_EQ(c.selected, s.l->selected());
    // The list and its table widget both answer for the selection and the row count, so the two
    // have to agree after each change.
    EXPECT_EQ(c.selected, s.l->widget().selectedRow());
    EXPECT_EQ(s.l->rowCount(), s.l->widget().rowCount());
    if (c.selected >= 0) {
      EXPECT_EQ(before, s.l->cell(c.selected, 0)) << "the same row";
    }
    EXPECT_EQ("", s.log) << "no events";
  }
}

TEST(MuListWvw, CellsAndColumnsReachTheTable) {
  Shown s(2, 0);
  EXPECT_EQ(0, s.l->widget().headerHeight()) << "style bit 0 clear: no header";
  ASSERT_EQ(2u, s.l->widget().columns().size());
  EXPECT_EQ(60, s.l->widget().columns()[1].width);
  EXPECT_STREQ("Value", s.l->widget().columns()[1].title.get());
  // The last argument is a column id, not a position: row 1, column id 1 is the "Name" cell, "r1".
  EXPECT_STREQ("r1", s.l->cellText(&s.l->widget(), 1, 1));
  s.l->setCell(1, 2, "changed");
  EXPECT_STREQ("changed", s.l->cellText(&s.l->widget(), 1, 2));
  s.l->setCell(1, 2, nullptr);
  // A cleared cell comes back as null, not as an empty string.
  EXPECT_EQ(nullptr, s.l->cellText(&s.l->widget(), 1, 2));

  // Kind 1 makes an image column. Its image size comes from the metrics, so the -1 passed as width
  // has no part in it.
  s.l->addColumn(3, 1, nullptr, -1);
  const wvw::WTable::Column& image = s.l->widget().columns()[2];
  EXPECT_EQ(wvw::WTable::ColumnKind::image, image.kind);
  EXPECT_EQ(mui::Mui::metric(6), image.imageWidth);
  EXPECT_EQ(mui::Mui::metric(6), image.imageHeight);
  EXPECT_NE(nullptr, s.l->cellImage(&s.l->widget(), 0, 3)) << "an empty image for no name";
  EXPECT_FALSE(s.l->drawCell(&s.l->widget(), 0, 1, *s.host.paint(), fb::Rect(0, 0, 5, 5)));

  // Two rows exist, so row 2 is the first invalid one. Unlike insertRow and removeRow, which
  // accept any index, cell access asserts on a bad row or an unknown column id.
  EXPECT_DEATH(s.l->setCell(2, 1, "x"), "Assertion 'isValidRow\\(row\\)' failed");
  EXPECT_DEATH(s.l->setCell(0, 9, "x"), "Assertion 'col >= 0' failed");
  EXPECT_DEATH(s.l->cellText(&s.l->widget(), 5, 1), "Assertion 'isValidRow\\(row\\)' failed");
  EXPECT_DEATH(s.l->cellText(&s.l->widget(), 0, 9),
               "Assertion 'col >= 0 && col < \\(int\\)cols.size\\(\\)' failed");

  // Painting rows made before a late column does not stop anything.
  s.l->addColumn(4, 0, "Late", 30);
  // There is no expectation on the result; the check is that painting gets through rows whose cell
  // in the new column was never filled.
  s.host.paint();
}

TEST(MuListWvw, CallbackDecidesSelectionAndCellStyle) {
  struct Cb : mui::MuListCallback {
    bool allowSelect(mui::MuList* list, int row) override {
      // Noted as list name and row, "l:1 " for row 1, so the test can tell later that the list did
      // ask.
      asked += std::string(list->name()) + ":" + std::to_string(row) + " ";
      return row != 1;
    }
    bool cellStyle(mui::MuList*, int row, uint32_t column, plat::Markup::Style& style) override {
      // The column arrives as its id, so this picks the "Name" cell of row 0. Returning false
      // leaves a cell without a style of its own.
      if (row != 0 || column != 1) return false;
      style.background.assign("#ff0000");
      return true;
    }
    std::string asked;
  } cb;
  // The callback is declared before the list that points to it and so outlives it.
  Shown s(3, 1, &cb);
  EXPECT_TRUE(s.l->isSelectable(&s.l->widget(), 0));
  EXPECT_FALSE(s.l->isSelectable(&s.l->widget(), 1));
  s.l->setSelected(1);
  EXPECT_EQ(-1, s.l->selected()) << "refused";
  EXPECT_FALSE(s.l->automationAction("select", "1"));
  EXPECT_TRUE(s.l->automationAction("select", "2"));
  EXPECT_EQ(2, s.l->selected());
  // One entry for three attempts: the program's setSelected and the refused action sent nothing,
  // and only the accepted action reported a change.
  EXPECT_EQ("o:0:l", s.log);
  // From a selected row: a refused row leaves it selected and tells no
  // one; an accepted one moves it and says so.
  s.log.clear();
  EXPECT_FALSE(s.l->automationAction("select", "1"));
  EXPECT_EQ(2, s.l->selected());
  EXPECT_EQ("", s.log);
  EXPECT_TRUE(s.l->automationAction("select", "0"));
  EXPECT_EQ(0, s.l->selected());
  EXPECT_EQ("o:0:l", s.log);
  s.l->setSelected(2);  // row 0 unselected again for the drawing below
  EXPECT_NE(std::string::npos, cb.asked.find("l:1"));

  plat::Markup::Style st;
  EXPECT_TRUE(s.l->cellStyle(&s.l->widget(), 0, 1, st));
  EXPECT_STREQ("#ff0000", st.background.get());
  // Drawn: row 0's name cell has the red background.
  auto pb = s.host.paint();
  // The middle of row 0: 2 pixels of border, then the header, then half a row.
  const int y = 2 + s.l->widget().headerHeight() + s.l->widget().rowHeight() / 2;
  EXPECT_EQ("255,0,0", wvwtest::str(wvwtest::colourAt(*pb, 5, y)));

  // Without a callback every row may be chosen and no style is given.
  Shown plain(2);
  EXPECT_TRUE(plain.l->isSelectable(&plain.l->widget(), 1));
  plat::Markup::Style none;
  EXPECT_FALSE(plain.l->cellStyle(&plain.l->widget(), 0, 1, none));
}

TEST(MuListWvw, PreferredWidthCountsTheWidestTextPerColumn) {
  // Starts without rows so that the fixed part of the width can be checked by itself.
  Shown s(0);
  const zududi::Font& f = *s.l->widget().colours().font;
  // The padding stands on both sides of the text, hence twice.
  const int pad = 2 * s.l->widget().cellPaddingX();
  // The titles "Name" and "Value" and the 60 given to the second column add nothing here; each
  // text column counts just its padding.
  EXPECT_EQ(20 + pad + pad, s.l->preferredWidth(0)) << "no rows";
  s.l->addRow(-1, {"short", "a much longer value"});
  s.l->addRow(-1, {"the longest name", "v"});
  // The widest texts sit in different rows, so this tells a maximum per column from the width of
  // the widest row.
  const int expected = 20 + f.textWidth("the longest name") + pad +
                       f.textWidth("a much longer value") + pad;
  EXPECT_EQ(expected, s.l->preferredWidth(0));
  s.l->addColumn(3, 1, nullptr, -1);
  // An image column adds the image's width and 4 more, in place of a text width and the text
  // padding.
  EXPECT_EQ(expected + mui::Mui::metric(6) + 4, s.l->preferredWidth(0));

  // The cached answers follow rows, cells and columns.
  int cached = s.l->cachedPreferredWidth(0);
  // Becomes the widest text of column id 1, so the cached width has to grow; an answer kept from
  // before the change would fail the next check.
  s.l->setCell(0, 1, "a name longer than every other one in this list");
  EXPECT_GT(s.l->cachedPreferredWidth(0), cached);
  cached = s.l->cachedPreferredWidth(0);
  s.l->addColumn(4, 1, nullptr, -1);
  EXPECT_EQ(cached + mui::Mui::metric(6) + 4, s.l->cachedPreferredWidth(0));
  // The height is asked at the same width of 200 each time, so a difference can only come from the
  // row added or removed in between.
  int height = s.l->cachedPreferredHeight(200);
  s.l->insertRow(-1);
  EXPECT_GT(s.l->cachedPreferredHeight(200), height);
  height = s.l->cachedPreferredHeight(200);
  s.l->removeRow(0);
  EXPECT_LT(s.l->cachedPreferredHeight(200), height);
}

} // namespace
