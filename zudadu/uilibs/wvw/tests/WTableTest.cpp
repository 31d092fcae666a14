// Tables: metrics, column widths, the scroll bar, selection by keys, wheel
// and pointer, double clicks under "DoubleClickTime", cell styles and
// images, and rows without columns.

#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/uilibs/wvw/WTable.h"
#include "zudadu/uilibs/wvw/tests/WidgetShots.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace wvwtest;
using wvw::WTable;
using Kind = wvw::WTable::ColumnKind;

namespace {

int fontHeight() { return wvw::WColours::defaults().font->getLineHeight(); }

// The owner's data: row texts "r<row>c<id>", refused rows, per-row styles,
// one image for every image cell; logs activations.
struct Rows : WTable::Callback {
  const char* cellText(WTable*, int row, uint32_t id) override {
    text = "r" + std::to_string(row) + "c" + std::to_string(id);
    return text.c_str();
  }
  const fb::PixelBuffer* cellImage(WTable*, int, uint32_t) override { return image; }
  bool isSelectable(WTable*, int row) override { return !refused.count(row); }
  bool cellStyle(WTable*, int row, uint32_t, plat::Markup::Style& style) override {
    auto i = styles.find(row);
    if (i == styles.end()) return false;
    style.color.assign(i->second.first.c_str());
    style.background.assign(i->second.second.c_str());
    return false;
  }
  void cellActivated(WTable*, int row, uint32_t id) override {
    log += "cellActivated(" + std::to_string(row) + "," + std::to_string(id) + ") ";
  }

  std::string text;
  std::set<int> refused;
  std::map<int, std::pair<std::string, std::string>> styles;
  const fb::PixelBuffer* image = nullptr;
  std::string log;
};

// A hosted table of the given size with a handler log of its own
// notifications (the scroll bar's are left out).
struct Scene {
  // A timer manager for the click window unless the test brings one.
  std::unique_ptr<plat::TimerManager> timers{
      plat::TimerManager::currentOrNull() ? nullptr : new plat::TimerManager(true)};
  TestHost host;
  Rows rows;
  WTable table;
  HandlerLog handlers;

  Scene(int rowCount, fb::Size size, bool header = true, bool keep = false)
      : table(&rows, header, keep) {
    table.setRowCount(rowCount);
    table.resize(size);
    table.layout();
    handlers.name(&table, "t");
    table.setInputHandler(&handlers);
    host.host(&table);
  }
  // The table's own valueChanged and activated, in order.
  std::string events() const {
    std::string out;
    size_t at = 0;
    const std::string& l = handlers.log;
    while (at < l.size()) {
      size_t end = l.find(' ', at);
      if (end == std::string::npos) end = l.size();
      std::string e = l.substr(at, end - at);
      if (e == "valueChanged(t)" || e == "activated(t)") out += (out.empty() ? "" : " ") + e;
      at = end + 1;
    }
    return out;
  }
  // A press and release of pointer button n at a point.
  void click(int x, int y, int button = 0) {
    table.setMouseState(fb::Point(x, y), (uint8_t)(1u << button));
    table.setMouseState(fb::Point(x, y), 0);
  }
  // The middle of a visible row's first cell.
  fb::Point rowPoint(int visibleIndex) const {
    return fb::Point(10, 2 + table.headerHeight() + visibleIndex * table.rowHeight() +
                             table.rowHeight() / 2);
  }
};

} // namespace

TEST(WTable, Metrics) {
  const int f = fontHeight();
  EXPECT_EQ(14, f) << "the default font";
  struct Case {
    const char* name;
    int imageHeight;  // 0: no image column
    bool header;
    int rowHeight, headerHeight;
  } cases[] = {
      {"text only", 0, true, f + 8, f + 8},
      {"32-pixel images", 32, true, 36, f + 8},
      {"small images keep the text height", 8, true, f + 8, f + 8},
      {"no header", 0, false, f + 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(3, fb::Size(200, 200), c.header);
    s.table.addColumn(1, Kind::text, "Name", -1);
    if (c.imageHeight) s.table.addColumn(2, Kind::image, nullptr, -1, fb::Size(32, c.imageHeight));
    EXPECT_EQ(c.rowHeight, s.table.rowHeight());
    EXPECT_EQ(c.headerHeight, s.table.headerHeight());
  }
}

TEST(WTable, ScrollBarAndColumnWidths) {
  const int f = fontHeight();
  // 10 rows, 200 high with header: (200 - 4 - 22) / 22 = 7 visible rows.
  Scene s(10, fb::Size(200, 200));
  s.table.addColumn(1, Kind::text, "Name", -1);
  int visible = (200 - 4 - (f + 8)) / (f + 8);
  EXPECT_EQ(7, visible);
  EXPECT_EQ(visible, s.table.visibleRows());
  EXPECT_TRUE(s.table.scrollBar().isVisible());
  EXPECT_EQ(10 - visible, s.table.scrollBar().maximum());
  EXPECT_EQ(fb::Rect(200 - 2 - 16, 2 + f + 8, 198, 198), s.table.childRect(&s.table.scrollBar()));
  int withBar = s.table.flexibleWidth();
  s.table.setRowCount(visible);
  s.table.layout();
  EXPECT_FALSE(s.table.scrollBar().isVisible());
  EXPECT_EQ(0, s.table.scrollBar().maximum());
  EXPECT_EQ(withBar + 16, s.table.flexibleWidth());

  // Two flexible text columns beside a fixed 100 in 304 without a bar;
  // an image column takes its image width + 4.
  Scene w(0, fb::Size(304, 100));
  w.table.addColumn(1, Kind::text, "A", -1);
  w.table.addColumn(2, Kind::text, "B", 100);
  w.table.addColumn(3, Kind::text, "C", -1);
  EXPECT_EQ(100, w.table.flexibleWidth());
  w.table.addColumn(4, Kind::image, nullptr, -1, fb::Size(20, 20));
  EXPECT_EQ(24, w.table.columnWidth(w.table.columns().back()));
  EXPECT_EQ(88, w.table.flexibleWidth());
  w.table.removeColumn(4);
  w.table.removeColumn(99);  // no such column: only lays out
  EXPECT_EQ(100, w.table.flexibleWidth());
}

TEST(WTable, KeysAndWheelMoveTheSelection) {
  Scene s(10, fb::Size(200, 200));
  s.table.addColumn(1, Kind::text, "Name", -1);
  s.rows.refused = {5};

  // Down on the last row keeps it.
  s.table.selectCell(9, 1);
  s.handlers.log.clear();
  s.table.deliverKey(wvw::keys::down, true);
  EXPECT_EQ(9, s.table.selectedRow());
  EXPECT_EQ("", s.events());

  // Up on row 0 scrolls to the top and keeps the selection.
  s.table.selectCell(0, 1);
  s.table.scrollBar().setValue(3);
  s.handlers.log.clear();
  s.table.deliverKey(wvw::keys::up, true);
  EXPECT_EQ(0, s.table.selectedRow());
  EXPECT_EQ(0, s.table.firstVisibleRow());
  EXPECT_EQ("", s.events());

  // Down steps over a refused row and keeps the column; scrolling follows.
  s.table.selectCell(4, 1);
  s.table.deliverKey(wvw::keys::down, true);
  EXPECT_EQ(6, s.table.selectedRow());
  EXPECT_EQ(1u, s.table.selectedColumnId());
  s.table.deliverKey(wvw::keys::down, true);
  EXPECT_EQ(7, s.table.selectedRow());
  EXPECT_EQ(7 - s.table.visibleRows() + 1, s.table.firstVisibleRow());

  // The wheel moves the selection by one and does not scroll by itself.
  s.table.selectCell(2, 1);
  s.table.scrollBar().setValue(1);
  s.handlers.log.clear();
  s.click(50, 50, 4);
  EXPECT_EQ(3, s.table.selectedRow());
  s.click(50, 50, 3);
  s.click(50, 50, 3);
  EXPECT_EQ(1, s.table.selectedRow());
  EXPECT_EQ(1, s.table.firstVisibleRow());
  EXPECT_EQ("valueChanged(t) valueChanged(t) valueChanged(t)", s.events());
}

TEST(WTable, ClicksSelectAndDoubleClicksActivate) {
  FakeClock clock;
  struct Case {
    const char* name;
    const char* doubleClickTime;  // null: the default 500
    int secondRow;                // visible row of the second click
    int gapMs;
    const char* events;
    const char* activations;
  } cases[] = {
      {"one cell twice within 500 ms", nullptr, 0, 300, "valueChanged(t) activated(t)",
       "cellActivated(0,1) "},
      {"two cells", nullptr, 1, 100,
       "valueChanged(t) activated(t) valueChanged(t) activated(t)", ""},
      {"DoubleClickTime 100, 300 ms apart", "100", 0, 300, "valueChanged(t) activated(t) activated(t)",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.doubleClickTime) {
      ASSERT_TRUE(plat::Configuration::global()->set("DoubleClickTime", c.doubleClickTime, 100));
    }
    Scene s(3, fb::Size(200, 200));
    s.table.addColumn(1, Kind::text, "Name", -1);
    fb::Point p = s.rowPoint(0), q = s.rowPoint(c.secondRow);
    s.click(p.x, p.y);
    clock.advance(c.gapMs);
    s.click(q.x, q.y);
    EXPECT_EQ(c.events, s.events());
    EXPECT_EQ(c.activations, s.rows.log);
    EXPECT_EQ(c.secondRow, s.table.selectedRow());
    if (c.doubleClickTime) plat::Configuration::global()->find("DoubleClickTime")->unsetParam(100);
  }
}

TEST(WTable, ClicksOutsideTheRows) {
  struct Case {
    const char* name;
    bool keep;
    bool columns;
    int clickRow;  // visible row, or 5 for below the last row
    int selectedAfter;
  } cases[] = {
      {"below the last row clears", false, true, 5, -1},
      {"below the last row kept", true, true, 5, 1},
      {"refused row clears", false, true, 2, -1},
      {"refused row kept", true, true, 2, 1},
      {"rows but no columns", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(3, fb::Size(200, 200), true, c.keep);
    s.rows.refused = {2};
    if (c.columns) s.table.addColumn(1, Kind::text, "Name", -1);
    s.table.selectCell(1, c.columns ? 1 : WTable::noColumn);
    fb::Point p = s.rowPoint(c.clickRow);
    s.click(p.x, p.y);
    EXPECT_EQ(c.selectedAfter, s.table.selectedRow());
    if (!c.columns) {
      EXPECT_EQ(nullptr, s.table.selectedColumn());
      EXPECT_EQ(WTable::noColumn, s.table.selectedColumnId());
      s.host.paint();
    }
  }
}

TEST(WTable, CellStylesAndImages) {
  const plat::Colour green{0, 255, 0}, red{255, 0, 0}, blue{0, 0, 255};
  fb::ManagedPixelBuffer image(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 32, 32));
  fb::fillRect(image, image.getRect(), wvw::Widget::pixel(image, blue));

  Scene s(4, fb::Size(240, 200));
  s.table.addColumn(1, Kind::text, "Name", -1);
  s.table.addColumn(2, Kind::image, "Icon", -1, fb::Size(32, 32), 1, 1);
  s.rows.image = &image;
  s.rows.styles[0] = {"#ff0000", "#00ff00"};
  s.rows.styles[1] = {"#ff0000", "#00ff00"};
  s.table.selectCell(1, 1);
  // On the window's background, as a host shows it (the header has no fill).
  auto pb = s.host.paint(wvw::colourToPixel(image, s.table.colours().background));
  saveShot(*pb, "WTable.CellStylesAndImages");
  const wvw::WColours& c = s.table.colours();

  auto count = [&](int row, const plat::Colour& colour) {
    int n = 0, y0 = 2 + s.table.headerHeight() + row * s.table.rowHeight();
    for (int y = y0; y < y0 + s.table.rowHeight(); y++)
      for (int x = 2; x < 2 + s.table.flexibleWidth(); x++)
        if (str(colourAt(*pb, x, y)) == str(colour)) n++;
    return n;
  };
  int rowY = 2 + s.table.headerHeight();
  // Unselected styled row: its background and text colour.
  EXPECT_EQ(str(green), str(colourAt(*pb, 3, rowY + 1)));
  EXPECT_GT(count(0, red), 0);
  // Selected styled row: the selection's colours.
  EXPECT_EQ(str(c.selectionBg), str(colourAt(*pb, 3, rowY + s.table.rowHeight() + 1)));
  EXPECT_EQ(0, count(1, red));
  EXPECT_GT(count(1, c.selectedText), 0);
  // Unstyled row: content background and the text colour.
  EXPECT_EQ(str(c.contentBg), str(colourAt(*pb, 3, rowY + 2 * s.table.rowHeight() + 1)));
  EXPECT_GT(count(2, c.text), 0);
  // The image sits 2 pixels inside its cell (36 x 36 cell, centred).
  int imageX = 2 + s.table.flexibleWidth() + 2;
  EXPECT_EQ(str(blue), str(colourAt(*pb, imageX, rowY + 2)));
  EXPECT_EQ(str(blue), str(colourAt(*pb, imageX + 31, rowY + 33)));
  EXPECT_NE(str(blue), str(colourAt(*pb, imageX + 32, rowY + 2)));
}
