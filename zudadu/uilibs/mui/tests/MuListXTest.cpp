// Lists on X: the header row only with style bit 0, the events a user's
// double click and Down key send (and that setSelected sends none), and
// the selection band following its row when rows are removed or inserted.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuListWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <string>

namespace {

using mui::MuLayout;
using mui::MuList;
using muxtest::allPixels;
using muxtest::noPixel;

// The fixture with the list hook set, a tall double-click window (a loaded
// machine must not split a double click), and a list of two columns and
// `rows` rows "row <i>" filling the root.
struct ListScene {
  explicit ListScene(uint32_t style, int rows = 5, fb::Size size = fb::Size(240, 200)) : f(size) {
    mui::muListFactory = mui::MuListWvw::factory;
    list = static_cast<mui::MuListWvw*>(MuList::create(&f.root(), "l", style, nullptr));
    f.root().setChildLayout(list, MuLayout::Stretch, 1);
    list->addColumn(1, 0, "Name", -1);
    list->addColumn(2, 0, "Size", 60);
    for (int i = 0; i < rows; i++) {
      std::string name = "row " + std::to_string(i);
      list->addRow(-1, {name.c_str(), "1 KB"});
    }
    list->attachObserver(&observer, true);
  }
  // The middle of a row's name cell, in window coordinates.
  fb::Point rowPoint(int row) {
    wvw::WTable& t = list->widget();
    fb::Point p = f.windowPos(list);
    return fb::Point(p.x + 20, p.y + 2 + t.headerHeight() + row * t.rowHeight() +
                                   t.rowHeight() / 2);
  }
  // Whether the selection colour fills the middle of a row's name cell.
  bool bandAt(const xtest::Screenshot& s, int row) {
    fb::Point p = rowPoint(row);
    xtest::Rgb band = muxtest::rgb(list->widget().colours().selectionBg);
    return muxtest::looksLike(s.at(4, p.y), band) &&
           muxtest::looksLike(s.at(p.x + 60, p.y), band);
  }

  filetest::ParamScope doubleClick{"DoubleClickTime", "5000"};
  muxtest::MuXFixture f;
  mui::MuListWvw* list;
  std::string log;
  mutest::LogObserver observer{"o", &log};
};

TEST(MuListX, HeaderOnlyWithStyleBitZero) {
  for (uint32_t style : {0u, 1u}) {
    SCOPED_TRACE(style);
    ListScene s(style);
    s.list->setSelected(0);
    ASSERT_TRUE(s.f.show());
    xtest::Screenshot shot = s.f.shot();
    wvw::WTable& t = s.list->widget();
    xtest::Rgb band = muxtest::rgb(t.colours().selectionBg);
    // The first row starts right under the border without a header, under
    // the header row with one.
    EXPECT_EQ(style ? t.rowHeight() : 0, t.headerHeight());
    const int top = 2 + t.headerHeight();
    EXPECT_TRUE(allPixels(shot, fb::Rect(2, top, 6, top + t.rowHeight()), band));
    EXPECT_TRUE(noPixel(shot, fb::Rect(2, 2, 6, top), band));
    EXPECT_TRUE(noPixel(shot, fb::Rect(2, top + t.rowHeight(), 6, 200 - 2), band));
  }
}

TEST(MuListX, DoubleClickKeysAndProgramSelection) {
  ListScene s(1);
  ASSERT_TRUE(s.f.show());
  // Row 1 was not selected: the first press selects it (0), the first
  // release is a click (1), the second release the double click (2); the
  // second press selects nothing new.
  s.f.doubleClick(s.rowPoint(1));
  EXPECT_TRUE(s.f.runUntil([&] { return s.log.size() >= 17; }));
  EXPECT_EQ("o:0:l o:1:l o:2:l", s.log);
  EXPECT_EQ(1, s.list->selected());

  // A single click on another row: 0 and 1.
  s.log.clear();
  s.f.runFor(10);
  s.f.click(s.rowPoint(3));
  EXPECT_TRUE(s.f.runUntil([&] { return s.log.size() >= 11; }));
  EXPECT_EQ("o:0:l o:1:l", s.log);
  EXPECT_EQ(3, s.list->selected());

  // Down moves the selection and says so; the program's setSelected is
  // silent.
  s.log.clear();
  s.list->setFocus();
  s.f.key("Down");
  EXPECT_EQ("o:0:l", s.log);
  EXPECT_EQ(4, s.list->selected());
  s.list->setSelected(0);
  s.f.flush();
  EXPECT_EQ("o:0:l", s.log);
  EXPECT_EQ(0, s.list->selected());
  EXPECT_TRUE(s.bandAt(s.f.shot(), 0));
}

TEST(MuListX, SelectionFollowsItsRowOnScreen) {
  ListScene s(1);
  s.list->setSelected(2);
  ASSERT_TRUE(s.f.show());
  EXPECT_TRUE(s.bandAt(s.f.shot(), 2));

  // A row inserted above moves the selected row, and its band, down one.
  s.list->insertRow(0);
  s.list->setRow(0, {"new", "0 KB"});
  xtest::Screenshot shot = s.f.shot();
  EXPECT_EQ(3, s.list->selected());
  EXPECT_STREQ("row 2", s.list->cell(3, 0));
  EXPECT_TRUE(s.bandAt(shot, 3));
  EXPECT_FALSE(s.bandAt(shot, 2));

  // Removing the selected row leaves no selection and no band.
  s.list->removeRow(3);
  shot = s.f.shot();
  EXPECT_EQ(-1, s.list->selected());
  for (int row = 0; row < s.list->rowCount(); row++) EXPECT_FALSE(s.bandAt(shot, row)) << row;
  EXPECT_EQ("", s.log) << "none of this is the user's doing";
}

} // namespace
