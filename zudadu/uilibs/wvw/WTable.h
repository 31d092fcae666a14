#pragma once
// wvw::WTable: a list or table - an optional header row of column titles,
// rows of cells whose content comes from a WTable::Callback (text,
// images, custom drawing, per-cell style), one selected row and column, a
// vertical scroll bar shown only when the rows do not fit, Up/Down, wheel
// and pointer selection, and activation by double click. Reports
// valueChanged(this) whenever the selection is set and activated(this) on
// every single click on a cell; a double click goes to
// Callback::cellActivated.
//
// The table owns no row data: the owner keeps the rows, sets rowCount and
// calls layout after every change. Invalid rows and columns count as none;
// nothing raises. The callback is borrowed and outlives the table. Main
// thread only; the double-click window runs on the thread's TimerManager
// and lasts "DoubleClickTime" milliseconds, read at each click.

#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Timer.h"
#include "zudadu/uilibs/wvw/WScrollbar.h"

#include <cstdint>
#include <vector>

namespace wvw {

class WTable : public WLayout {
public:
  // A column id that no column has: "no column" (also "the whole row" for
  // Callback::drawCell).
  static constexpr uint32_t noColumn = 0xFFFFFFFFu;

  enum class ColumnKind : uint32_t { text = 0, image = 1 };

  class Callback {
  public:
    virtual ~Callback() = default;
    // UTF-8, owned by the callback; null draws nothing.
    virtual const char* cellText(WTable* table, int row, uint32_t columnId) = 0;
    // Null draws nothing.
    virtual const fb::PixelBuffer* cellImage(WTable* table, int row, uint32_t columnId);
    virtual bool isSelectable(WTable* table, int row);
    // columnId noColumn: the whole row. True when the callback drew it.
    virtual bool drawCell(WTable* table, int row, uint32_t columnId, fb::WritablePixelBuffer& pb,
                          const fb::Rect& rect);
    // Fills the style of a text cell: colour and background names apply to
    // unselected rows; true draws with the style's font. The default leaves
    // the style alone and answers false.
    virtual bool cellStyle(WTable* table, int row, uint32_t columnId, plat::Markup::Style& style);
    virtual void cellActivated(WTable* table, int row, uint32_t columnId);
  };

  struct Column {
    uint32_t id;
    ColumnKind kind;
    plat::String title;  // may be null
    int32_t width;       // >= 0 fixed pixels, < 0 flexible
    int32_t imageWidth, imageHeight;
    int32_t hAlign, vAlign;  // 0 start, 1 centre, 2 end
  };

  WTable(Callback* callback, bool showHeader, bool keepSelectionOnMiss,
         WLayout* parentLayout = nullptr);
  ~WTable() override;

  // Image size 0 x 0 becomes 16 x 16. The title is copied.
  void addColumn(uint32_t id, ColumnKind kind, const char* title, int width,
                 fb::Size imageSize = fb::Size(0, 0), int hAlign = 0, int vAlign = 1);
  // An id no column has only lays out.
  void removeColumn(uint32_t id);
  // Recomputes the metrics, places the scroll bar and repaints.
  void layout();
  void setRowCount(int rows) { rowCount_ = rows; }
  // Selects a cell (a row outside the rows or refused by isSelectable
  // selects none), scrolls it into view, repaints, valueChanged(this).
  // Nothing when it is the current selection.
  void selectCell(int row, uint32_t columnId);
  void scrollToCell(int row, uint32_t columnId);
  // Steps over refused rows; true when the selection moved.
  bool moveSelection(int delta);

  int rowCount() const { return rowCount_; }
  int selectedRow() const { return selectedRow_; }
  // Null when no column is selected.
  const Column* selectedColumn() const;
  uint32_t selectedColumnId() const;
  const std::vector<Column>& columns() const { return columns_; }
  int rowHeight() const { return rowHeight_; }
  int headerHeight() const { return headerHeight_; }
  int flexibleWidth() const { return flexibleWidth_; }
  int visibleRows() const { return visibleRows_; }
  // The space between a text cell's edges and its text, across and down.
  int cellPaddingX() const { return cellPaddingX_; }
  int cellPaddingY() const { return cellPaddingY_; }
  int firstVisibleRow() const { return scrollBar_.value(); }
  // The width a column takes in hit tests and drawing.
  int columnWidth(const Column& c) const;
  WScrollbar& scrollBar() { return scrollBar_; }
  const plat::Timer& clickTimer() const { return clickTimer_; }
  // The cell under a point in table coordinates: false outside the cell
  // area; row -1 (and column noColumn) below or above the rows.
  bool cellAt(const fb::Point& p, int& row, uint32_t& columnId) const;

  bool keyEvent(uint32_t keysym, bool down, Widget* target) override;
  bool focusChanged(bool reverse, Widget* target) override;
  bool valueChanged(Widget* target) override;
  bool resized(Widget* target) override;
  void draw(fb::WritablePixelBuffer& pb) override;
  fb::Size preferredSize() override;
  bool acceptsFocus() override;
  bool buttonDown(uint8_t button, Widget* target) override;
  bool buttonUp(uint8_t button, Widget* target) override;

private:
  class ClickWindow : public plat::Timer::Callback {
  public:
    bool timerExpired(plat::Timer*) override { return false; }
  };

  int columnIndex(uint32_t id) const;
  int cellRight() const;  // A: the right edge of the cell area
  void drawCells(fb::WritablePixelBuffer& pb);
  void drawTextCell(fb::WritablePixelBuffer& pb, int row, const Column& col, const fb::Rect& cell,
                    bool selected);

  Callback* callback_;
  std::vector<Column> columns_;
  bool showHeader_;
  bool keepSelectionOnMiss_;
  WScrollbar scrollBar_;
  int32_t rowCount_ = 0;
  int32_t selectedRow_ = -1;
  int32_t selectedColumn_ = -1;
  int32_t rowHeight_ = 0;
  int32_t headerHeight_ = 0;
  int32_t flexibleWidth_ = 0;
  int32_t visibleRows_ = 0;
  int32_t scrollBarWidth_ = 16;
  int32_t border_ = 2;
  int32_t cellPaddingX_ = 4, cellPaddingY_ = 4;
  int32_t imagePaddingX_ = 2, imagePaddingY_ = 2;
  ClickWindow clickWindow_;
  plat::Timer clickTimer_;
  int32_t lastClickRow_ = -1;
  uint32_t lastClickColumn_ = noColumn;
};

} // namespace wvw
