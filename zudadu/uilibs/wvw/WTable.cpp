/*
 * Shows rows whose content a callback supplies. layout() turns the size, font and columns into row
 * height, visible row count and flexible width, and drawing and hit tests rely on those numbers
 * until the next layout(). Keys, wheel and clicks change the selection through selectCell, which
 * scrolls the row into view and reports valueChanged. The scroll bar's value is the first row
 * shown, shared by cellAt, scrollToCell and drawCells. Callbacks and listeners may destroy the
 * table, so methods hold a weak lifeToken() across such calls and return once it has expired.
 */
#include "zudadu/uilibs/wvw/WTable.h"

#include "zudadu/base/fb/Compose.h"
#include "zudadu/base/fb/Draw.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"

#include <algorithm>

namespace wvw {

namespace {

plat::IntParameter doubleClickTime(
    "DoubleClickTime",
    "Maximum time in milliseconds between two mouse button clicks to count as a double click",
    500, false, nullptr, 0, 2147483647);

} // namespace

// ---- Callback defaults

const fb::PixelBuffer* WTable::Callback::cellImage(WTable*, int, uint32_t) { return nullptr; }

bool WTable::Callback::isSelectable(WTable*, int) { return true; }

// False makes drawCells carry on: after a false for the whole row it asks again for each column in
// view, and after a false there it draws the text or image itself.
bool WTable::Callback::drawCell(WTable*, int, uint32_t, fb::WritablePixelBuffer&, const fb::Rect&) {
  return false;
}

// False keeps the table's font, yet colours that an override puts into the style still apply to
// unselected rows.
bool WTable::Callback::cellStyle(WTable*, int, uint32_t, plat::Markup::Style&) { return false; }

void WTable::Callback::cellActivated(WTable*, int, uint32_t) {}

// ---- Construction and columns

WTable::WTable(Callback* callback, bool showHeader, bool keepSelectionOnMiss,
               WLayout* parentLayout)
    : WLayout(parentLayout, true), callback_(callback), showHeader_(showHeader),
      keepSelectionOnMiss_(keepSelectionOnMiss), scrollBar_(false, 1),
      clickTimer_(&clickWindow_) {
  addChild(&scrollBar_);
  layout();
}

// The scroll bar is a member and so is destroyed before the WLayout base; it leaves the child list
// first, while it still exists.
WTable::~WTable() {
  clickTimer_.cancel();
  removeChild(&scrollBar_);
}

void WTable::addColumn(uint32_t id, ColumnKind kind, const char* title, int width,
                       fb::Size imageSize, int hAlign, int vAlign) {
  if (imageSize.width == 0 && imageSize.height == 0) imageSize = fb::Size(16, 16);
  columns_.push_back(Column{id, kind, plat::String(title), width, imageSize.width,
                            imageSize.height, hAlign, vAlign});
  layout();
}

void WTable::removeColumn(uint32_t id) {
  int i = columnIndex(id);
  if (i >= 0) {
    // selectedColumn_ is an index, not an id, so it must follow the erase: with column 3 selected,
    // removing column 1 makes it 2, and removing column 3 leaves no column selected. The selected
    // row stays.
    if (i == selectedColumn_)
      selectedColumn_ = -1;
    else if (i < selectedColumn_)
      selectedColumn_--;
    columns_.erase(columns_.begin() + i);
  }
  layout();
}

int WTable::columnIndex(uint32_t id) const {
  for (size_t i = 0; i < columns_.size(); i++)
    if (columns_[i].id == id) return (int)i;
  return -1;
}

const WTable::Column* WTable::selectedColumn() const {
  if (selectedColumn_ < 0 || selectedColumn_ >= (int)columns_.size()) return nullptr;
  return &columns_[selectedColumn_];
}

uint32_t WTable::selectedColumnId() const {
  const Column* c = selectedColumn();
  return c ? c->id : noColumn;
}

// A flexible column comes out negative when the other columns need more than the cell area;
// preferredSize counts it as 0.
int WTable::columnWidth(const Column& c) const {
  if (c.width >= 0) return c.width;
  if (c.kind == ColumnKind::image) return c.imageWidth + 2 * imagePaddingX_;
  return flexibleWidth_;
}

// ---- Metrics

int WTable::cellRight() const {
  // Depends on visibleRows_, which layout() therefore sets before it works out the flexible space.
  int a = width() - border_;
  if (rowCount_ > visibleRows_) a -= scrollBarWidth_;
  return a;
}

void WTable::layout() {
  const int b = border_, w = width(), h = height();
  const int f = colours().font->getLineHeight();
  rowHeight_ = f + 2 * cellPaddingY_;
  for (const Column& c : columns_)
    if (c.kind == ColumnKind::image)
      rowHeight_ = std::max(rowHeight_, c.imageHeight + 2 * imagePaddingY_);
  headerHeight_ = showHeader_ ? f + 2 * cellPaddingY_ : 0;
  // Only whole rows count. With height 200, border 2 and a font line of 16, header and text rows
  // take 24 each, so 172 / 24 gives 7.
  visibleRows_ = std::max(0, (h - 2 * b - headerHeight_) / rowHeight_);

  // What fixed and image columns leave is split evenly among the flexible text columns: 280 pixels
  // less a fixed 100 gives two of them 90 each. The division drops any remainder.
  int flexible = cellRight() - b, flexibleTexts = 0;
  for (const Column& c : columns_) {
    if (c.width >= 0)
      flexible -= c.width;
    else if (c.kind == ColumnKind::image)
      flexible -= c.imageWidth + 2 * imagePaddingX_;
    else
      flexibleTexts++;
  }
  flexibleWidth_ = flexibleTexts > 0 ? flexible / flexibleTexts : flexible;

  std::weak_ptr<int> self = lifeToken();
  scrollBar_.setPage(visibleRows_);
  if (self.expired()) return;
  // The range is the largest first row: 10 rows with 7 visible give 3, which shows rows 3 to 9.
  scrollBar_.setRange(std::max(0, rowCount_ - visibleRows_));
  if (self.expired()) return;
  setChildRect(&scrollBar_, fb::Rect(w - b - scrollBarWidth_, b + headerHeight_, w - b, h - b));
  if (self.expired()) return;
  scrollBar_.setVisible(rowCount_ > visibleRows_);
  if (self.expired()) return;
  repaint();
}

bool WTable::resized(Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this) layout();
  if (self.expired()) return true;
  return WLayout::resized(target);
}

// Works from the last layout(), so flexible columns count at their present width. The height has
// room for all rows, and the width adds nothing for the scroll bar.
fb::Size WTable::preferredSize() {
  int w = 2 * border_;
  for (const Column& c : columns_) w += columnWidth(c) > 0 ? columnWidth(c) : 0;
  return fb::Size(w, 2 * border_ + headerHeight_ + rowCount_ * rowHeight_);
}

// ---- Hit test, selection, scrolling

bool WTable::cellAt(const fb::Point& p, int& row, uint32_t& columnId) const {
  const int b = border_;
  row = -1;
  columnId = noColumn;
  if (p.x < b || p.x >= cellRight() || p.y < b + headerHeight_ || p.y >= height() - b)
    return false;
  if (rowHeight_ <= 0) return true;
  // With border 2, header 24, rows of 24 and first row 3, y = 60 gives (60 - 26) / 24 + 3, which
  // is row 4.
  int r = (p.y - b - headerHeight_) / rowHeight_ + scrollBar_.value();
  if (r < 0 || r >= rowCount_) return true;
  row = r;
  int x = p.x - b, left = 0;
  for (const Column& c : columns_) {
    int cw = columnWidth(c);
    if (x >= left && x < left + cw) {
      columnId = c.id;
      return true;
    }
    left += cw;
  }
  // Right of the last column the point still belongs to that column, so a click there selects a
  // full cell.
  if (!columns_.empty()) columnId = columns_.back().id;
  return true;
}

// Row and column are stored before the scroll and valueChanged(this), so listeners see the new
// selection. A refused row becomes -1 while the column is still looked up, so a column can be
// selected without a row.
void WTable::selectCell(int row, uint32_t columnId) {
  const Column* current = selectedColumn();
  if (row == selectedRow_ &&
      ((current && current->id == columnId) || (!current && columnId == noColumn)))
    return;
  std::weak_ptr<int> self = lifeToken();
  if (row < 0 || row >= rowCount_) {
    row = -1;
  } else if (callback_ && !callback_->isSelectable(this, row)) {
    if (self.expired()) return;
    row = -1;
  }
  selectedRow_ = row;
  selectedColumn_ = columnIndex(columnId);
  scrollToCell(row, columnId);
  if (self.expired()) return;
  repaint();
  if (!self.expired()) valueChanged(this);
}

// Scrolls no further than needed: with 7 rows visible from row 0, row 9 sets the first row to 3.
// When not even one row fits, the row itself becomes the first, since the last formula would go
// one past it.
void WTable::scrollToCell(int row, uint32_t) {
  if (row < 0 || row >= rowCount_) return;
  int first = scrollBar_.value();
  if (row < first)
    scrollBar_.setValue(row);
  else if (visibleRows_ == 0)
    scrollBar_.setValue(row);
  else if (row >= first + visibleRows_)
    scrollBar_.setValue(row - visibleRows_ + 1);
}

bool WTable::moveSelection(int delta) {
  // A zero step would never leave a refused row and the loop below would not end.
  if (delta == 0) return false;
  std::weak_ptr<int> self = lifeToken();
  int row = selectedRow_;
  for (;;) {
    row += delta;
    if (row < 0 || row >= rowCount_) break;
    if (!callback_ || callback_->isSelectable(this, row)) break;
    if (self.expired()) return false;
  }
  if (self.expired()) return false;
  if (row < 0) {
    // Moving up past the top selects nothing but shows row 0, so refused rows at the top can still
    // be brought into view.
    scrollToCell(0, noColumn);
    return false;
  }
  if (row >= rowCount_) return false;
  int before = selectedRow_;
  selectCell(row, selectedColumnId());
  return !self.expired() && selectedRow_ != before;
}

// ---- Input

bool WTable::keyEvent(uint32_t keysym, bool down, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (routeKeyEvent(keysym, down, target) || self.expired()) return true;
  if (target == this && down && (keysym == keys::up || keysym == keys::down)) {
    // The key counts as handled even when the selection could not move.
    moveSelection(keysym == keys::up ? -1 : 1);
    return true;
  }
  return defaultKeyEvent(keysym, down, target);
}

bool WTable::acceptsFocus() { return isEnabled() && isVisible(); }

bool WTable::focusChanged(bool reverse, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this) repaint();
  if (self.expired()) return true;
  return WLayout::focusChanged(reverse, target);
}

bool WTable::valueChanged(Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  // The slider's value decides which rows drawCells shows, so a change needs a repaint.
  if (target == &scrollBar_.slider()) repaint();
  if (self.expired()) return true;
  return WLayout::valueChanged(target);
}

bool WTable::buttonDown(uint8_t button, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  if (target == this) {
    if (button == 3 || button == 4) {
      // The wheel moves the selection; the table never scrolls by itself.
      moveSelection(button == 3 ? -1 : 1);
      return true;
    }
    int row;
    uint32_t id;
    if (button == 0 && cellAt(pointer(), row, id)) {
      bool selectable = row >= 0 && (!callback_ || callback_->isSelectable(this, row));
      if (self.expired()) return true;
      // A press on empty space or a refused row clears the selected row, unless
      // keepSelectionOnMiss_ is set.
      if (selectable || !keepSelectionOnMiss_) selectCell(row, id);
      if (self.expired()) return true;
    }
  }
  return WLayout::buttonDown(button, target);
}

bool WTable::buttonUp(uint8_t button, Widget* target) {
  std::weak_ptr<int> self = lifeToken();
  int row;
  uint32_t id;
  if (target == this && button == 0 && cellAt(pointer(), row, id) && row >= 0) {
    // A second release on the same cell while the timer runs is a double click. Cancelling the
    // timer makes a third click count as a first one again: three quick clicks give activated,
    // cellActivated, activated.
    if (clickTimer_.isStarted() && row == lastClickRow_ && id == lastClickColumn_) {
      clickTimer_.cancel();
      if (callback_) callback_->cellActivated(this, row, id);
      if (self.expired()) return true;
    } else {
      lastClickRow_ = row;
      lastClickColumn_ = id;
      clickTimer_.start(doubleClickTime.getValueInt());
      if (activated(this) || self.expired()) return true;
    }
  }
  return WLayout::buttonUp(button, target);
}

// ---- Drawing

void WTable::drawTextCell(fb::WritablePixelBuffer& pb, int row, const Column& col,
                          const fb::Rect& cell, bool selected) {
  const WColours& c = colours();
  plat::Colour ink = selected ? c.selectedText : c.text;
  plat::Markup::Style style;
  std::weak_ptr<int> self = lifeToken();
  bool ownFont = callback_ && callback_->cellStyle(this, row, col.id, style);
  if (self.expired()) return;
  // A selected row keeps the selection colours whatever the style says, so the highlight stays
  // visible.
  if (!selected) {
    if (!style.background.isNull())
      fb::fillRect(pb, cell, pixel(pb, plat::getColor(style.background.c_str(), c.contentBg)));
    if (!style.color.isNull()) ink = plat::getColor(style.color.c_str(), ink);
  }
  const char* text = callback_ ? callback_->cellText(this, row, col.id) : nullptr;
  if (self.expired() || !text) return;
  fb::Rect inner(cell.x1 + cellPaddingX_, cell.y1 + cellPaddingY_, cell.x2 - cellPaddingX_,
                 cell.y2 - cellPaddingY_);
  // Padding can use up a cell cut off by the edge: with 4 pixels on both sides, 8 or fewer leave
  // no room for text.
  if (inner.x2 <= inner.x1 || inner.y2 <= inner.y1) return;
  WColours styled;
  const zududi::Font* font = c.font.get();
  // styled owns the font that the raw pointer refers to, so it must live until the text is drawn.
  if (ownFont) {
    WColours::fromSpec(styled, style);
    if (styled.font) font = styled.font.get();
  }
  font->drawTextLine(pb, text, inner, pixel(pb, ink), col.hAlign, col.vAlign);
}

void WTable::drawCells(fb::WritablePixelBuffer& pb) {
  const int b = border_, a = cellRight(), h = height();
  const fb::Rect body(b, b + headerHeight_, a, h - b);
  std::weak_ptr<int> self = lifeToken();
  int space = h - 2 * b - headerHeight_;
  // Rounds up so that a partly visible last row is drawn too: 172 pixels with rows of 24 give 8,
  // one more than visibleRows_.
  int rowsToDraw = rowHeight_ > 0 && space > 0 ? (space + rowHeight_ - 1) / rowHeight_ : 0;
  int row = scrollBar_.value();
  for (int drawn = 0; drawn < rowsToDraw && row < rowCount_; drawn++, row++) {
    int y = body.y1 + drawn * rowHeight_;
    fb::Rect rowRect(b, y, a, y + rowHeight_);
    bool selected = row == selectedRow_;
    if (selected) fb::fillRect(pb, rowRect.intersect(body), pixel(pb, colours().selectionBg));
    if (callback_ && callback_->drawCell(this, row, noColumn, pb, rowRect)) {
      if (self.expired()) return;
      continue;
    }
    int x = b;
    for (const Column& col : columns_) {
      int cw = columnWidth(col);
      fb::Rect cell(x, y, x + cw, y + rowHeight_);
      x += cw;
      fb::Rect clipped = cell.intersect(body);
      if (clipped.isEmpty()) continue;
      // The callback gets the unclipped cell, which may reach past the body in a cut-off row or
      // column.
      bool own = callback_ && callback_->drawCell(this, row, col.id, pb, cell);
      if (self.expired()) return;
      if (own) continue;
      if (col.kind == ColumnKind::image) {
        const fb::PixelBuffer* img = callback_ ? callback_->cellImage(this, row, col.id) : nullptr;
        if (self.expired()) return;
        if (!img) continue;
        fb::Rect src = img->getRect();
        // An image larger than the column's image size is cropped to its top left part, not
        // scaled.
        int dw = std::min(src.width(), col.imageWidth), dh = std::min(src.height(), col.imageHeight);
        // Alignment shares out the spare width inside a 2 pixel margin: a 16 pixel image in a 40
        // pixel column has 20 spare, so it starts at 2, 12 or 22 for start, centre or end.
        int ix = cell.x1 + 2 + ((cw - 4 - dw) * col.hAlign) / 2;
        int iy = y + 2 + ((rowHeight_ - 4 - dh) * col.vAlign) / 2;
        fb::Rect dest = fb::Rect(ix, iy, ix + dw, iy + dh).intersect(clipped);
        if (dest.isEmpty()) continue;
        // The source point moves by as much as clipping cut off at the left or top, so the visible
        // part keeps its place.
        fb::copyRect(*img, fb::Point(src.x1 + dest.x1 - ix, src.y1 + dest.y1 - iy), pb, dest,
                     fb::composeOver);
      } else {
        drawTextCell(pb, row, col, clipped, selected);
        if (self.expired()) return;
      }
    }
  }
}

void WTable::draw(fb::WritablePixelBuffer& pb) {
  const WColours& c = colours();
  const int b = border_, a = cellRight(), w = width(), h = height();
  if (showHeader_) {
    uint32_t dark = pixel(pb, c.bevelDark), light = pixel(pb, c.bevelLight);
    int x = b;
    for (size_t i = 0; i < columns_.size(); i++) {
      const Column& col = columns_[i];
      int cw = columnWidth(col);
      if (i > 0) {
        fb::drawLine(pb, fb::Point(x - 1, b), fb::Point(x - 1, b + headerHeight_), dark);
        fb::drawLine(pb, fb::Point(x, b), fb::Point(x, b + headerHeight_), light);
      }
      // The title is cut at the right edge of the cell area, so a wide last column does not write
      // under the scroll bar's side.
      fb::Rect inner(x + cellPaddingX_, b + cellPaddingY_, std::min(x + cw, a) - cellPaddingX_,
                     b + headerHeight_ - cellPaddingY_);
      if (!col.title.isNull() && inner.x2 > inner.x1 && inner.y2 > inner.y1)
        c.font->drawTextLine(pb, col.title.c_str(), inner, pixel(pb, c.text), col.hAlign, 1);
      x += cw;
    }
  }
  fb::fillRect(pb, fb::Rect(b, b + headerHeight_, a, h - b), pixel(pb, c.contentBg));
  std::weak_ptr<int> self = lifeToken();
  drawCells(pb);
  if (self.expired()) return;
  WLayout::draw(pb);
  fb::Rect all(0, 0, w, h);
  // The frame comes after the cells and children, so it covers what they drew over the border.
  fb::drawRectOutline(pb, all, pixel(pb, c.background), border_);
  drawBevel(pb, all, true, false);
  if (hasFocus()) drawBox(pb, all, true);
}

} // namespace wvw
