/*
 * Connects the stored rows and columns to a table widget. Changes go to the base class first and
 * then to the table, which asks back for texts, images and styles through the callback methods.
 * Row changes end in rowsChanged, which also puts the adjusted selection back. selected_ is a copy
 * of the table's selected row, and quiet_ separates selections made by the program from those made
 * by the user, which alone send an event.
 */
#include "zudadu/uilibs/mui/MuListWvw.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/Mui.h"

#include <algorithm>

namespace mui {

MuList* MuListWvw::factory(MuContainer* parent, const char* name, uint32_t style,
                        MuList::Callback* callback) {
  return new MuListWvw(parent, name, style, callback);
}

MuListWvw::MuListWvw(MuContainer* parent, const char* name, uint32_t style,
                     MuList::Callback* callback)
    : MuList(parent, name, style, callback),
      table_(std::make_unique<wvw::WTable>(this, (style & showHeader) != 0,
                                           (style & keepSelectionOnMiss) != 0)) {
  table_->setInputHandler(this);
  setCommon(std::make_unique<MuCommonWvw>(this, table_.get()));
}

MuListWvw::~MuListWvw() {
  // The common part was given the raw table pointer, so it goes before the table does. The table
  // is then destroyed here, while this object can still answer its callbacks.
  setCommon(nullptr);
  table_->setInputHandler(nullptr);
  table_.reset();
}

void MuListWvw::setSelected(int index) {
  // The former value is restored at the end, so a call made while already quiet does not switch
  // events back on early.
  bool wasQuiet = quiet_;
  quiet_ = true;
  const std::vector<wvw::WTable::Column>& cols = table_->columns();
  // Keeps the column already selected, else uses the first one, or noColumn when the table has
  // none.
  uint32_t column = table_->selectedColumn() ? table_->selectedColumnId()
                    : cols.empty()           ? wvw::WTable::noColumn
                                             : cols.front().id;
  table_->selectCell(index, column);
  quiet_ = wasQuiet;
  // Read back from the table instead of copying index, so selected_ matches what the table really
  // selected.
  selected_ = table_->selectedRow();
}

void MuListWvw::addColumn(uint32_t id, uint32_t kind, const char* title, int width) {
  // The base class comes first so that the new id can already be found if the table asks about its
  // cells.
  MuList::addColumn(id, kind, title, width);
  int side = Mui::metric(6);
  table_->addColumn(id, kind ? wvw::WTable::ColumnKind::image : wvw::WTable::ColumnKind::text,
                    title, width, fb::Size(side, side));
}

// The order matters: the table must know the new row count before it is laid out and before a row
// in the new range is selected.
void MuListWvw::rowsChanged(int row) {
  table_->setRowCount(rowCount());
  table_->layout();
  setSelected(row);
}

void MuListWvw::insertRow(int index) {
  // Both values are worked out before the insertion changes the row count.
  int at = insertionIndex(index);
  bool appends = at == rowCount();
  MuList::insertRow(index);
  int sel = selected_;
  // With row 2 selected, inserting at 1 or 2 moves the selection to 3, while inserting at 3 leaves
  // it at 2.
  if (sel >= 0 && !appends && at <= sel) sel++;
  rowsChanged(sel);
}

void MuListWvw::removeRow(int index) {
  if (!isValidRow(index)) return;
  MuList::removeRow(index);
  // With row 4 selected, removing row 1 gives 3, removing row 4 gives -1, and removing row 6
  // changes nothing.
  int sel = selected_;
  if (index == sel)
    sel = -1;
  else if (index < sel)
    sel--;
  rowsChanged(sel);
}

void MuListWvw::removeAllRows() {
  MuList::removeAllRows();
  rowsChanged(-1);
}

int MuListWvw::checkedColumn(int row, uint32_t columnId) const {
  PLAT_ASSERT(isValidRow(row));
  int col = columnIndex(columnId);
  const std::vector<Column>& cols = columns();
  PLAT_ASSERT(col >= 0 && col < (int)cols.size());
  return col;
}

void MuListWvw::setCell(int row, uint32_t columnId, const char* text) {
  PLAT_ASSERT(isValidRow(row));
  int col = columnIndex(columnId);
  PLAT_ASSERT(col >= 0);
  if (storeCell(row, col, text)) table_->layout();
}

void MuListWvw::scrollToRow(int row) { table_->scrollToCell(row, wvw::WTable::noColumn); }

void MuListWvw::relayout() { table_->layout(); }

// Two text columns whose widest texts are 50 and 30 pixels, with a padding of 3, give 20 + 56 + 36
// = 112. Column titles and the widths passed to addColumn do not count. Every text is measured on
// each call, so the cost grows with the number of cells.
int MuListWvw::preferredWidth(int) {
  const zududi::Font& font = *table_->colours().font;
  int width = 20;
  const std::vector<Column>& cols = columns();
  for (size_t c = 0; c < cols.size(); c++) {
    if (cols[c].kind != 0) {
      width += Mui::metric(6) + 4;
      continue;
    }
    int widest = 0;
    for (int r = 0; r < rowCount(); r++)
      if (const char* text = cell(r, (int)c)) widest = std::max(widest, font.textWidth(text));
    width += widest + 2 * table_->cellPaddingX();
  }
  return width;
}

const char* MuListWvw::cellText(wvw::WTable*, int row, uint32_t columnId) {
  return cell(row, checkedColumn(row, columnId));
}

const fb::PixelBuffer* MuListWvw::cellImage(wvw::WTable*, int row, uint32_t columnId) {
  int side = Mui::metric(6);
  // The member holds the reference that keeps the returned raw pointer valid; the next call
  // replaces it.
  image_ = zududi::getNamedImage(cell(row, checkedColumn(row, columnId)), fb::Size(side, side));
  return image_.get();
}

bool MuListWvw::isSelectable(wvw::WTable*, int row) {
  return !callback() || callback()->allowSelect(this, row);
}

bool MuListWvw::drawCell(wvw::WTable*, int, uint32_t, fb::WritablePixelBuffer&, const fb::Rect&) {
  return false;
}

bool MuListWvw::cellStyle(wvw::WTable*, int row, uint32_t columnId, plat::Markup::Style& style) {
  return callback() && callback()->cellStyle(this, row, columnId, style);
}

void MuListWvw::cellActivated(wvw::WTable*, int, uint32_t) { notify(this, evDoubleClicked); }

bool MuListWvw::activated(wvw::Widget* target) {
  if (target != table_.get()) return false;
  notify(this, evActivated);
  return true;
}

bool MuListWvw::valueChanged(wvw::Widget* target) {
  if (target != table_.get()) return false;
  // Updated even while quiet, so selected() stays correct; only the event is held back.
  selected_ = table_->selectedRow();
  if (!quiet_) notify(this, evChanged);
  return true;
}

} // namespace mui
