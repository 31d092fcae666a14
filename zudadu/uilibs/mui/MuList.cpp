/*
 * Stores a table's columns and cell texts and leaves selection and display to a subclass. The
 * invariant is that each row has one cell per column, in column order; addColumn and insertRow
 * both keep it. Texts given for a whole row pass through the virtual setCell one at a time, and a
 * subclass writes them back with storeCell. Changes to the contents are announced through
 * preferredSizeChanged, since the wanted size may depend on them.
 */
#include "zudadu/uilibs/mui/MuList.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuFactories.h"

#include <cstring>
#include <memory>

namespace mui {

MuListCallback::~MuListCallback() = default;

bool MuListCallback::allowSelect(MuList*, int) { return true; }

bool MuListCallback::cellStyle(MuList*, int, uint32_t, plat::Markup::Style&) { return false; }

MuList* MuList::create(MuContainer* parent, const char* name, uint32_t style,
                       Callback* callback) {
  PLAT_ASSERT_TEXT(muListFactory, "muListFactory");
  PLAT_ASSERT(parent);
  MuList* list = muListFactory(parent, name, style, callback);
  parent->addChild(std::unique_ptr<MuElement>(list));
  return list;
}

MuList::MuList(MuContainer* parent, const char* name, uint32_t style, Callback* callback)
    : MuElement(parent, name, nullptr), callback_(callback), style_(style) {}

MuList::~MuList() = default;

// The title and width are not stored here; a subclass that shows them has to take them from its
// own override.
void MuList::addColumn(uint32_t id, uint32_t kind, const char*, int) {
  columns_.push_back(Column{id, kind});
  // Rows made before get an empty text for it, so every row has a cell in
  // every column the table asks about.
  for (std::vector<plat::String>& row : rows_) row.emplace_back("");
  preferredSizeChanged();
}

// With 3 rows, index 1 stays 1 and the new row goes before the present row 1, while -1 and 9 both
// become 3, the end.
int MuList::insertionIndex(int index) const {
  return index < 0 || index > (int)rows_.size() ? (int)rows_.size() : index;
}

void MuList::insertRow(int index) {
  std::vector<plat::String> row;
  row.reserve(columns_.size());
  for (size_t i = 0; i < columns_.size(); i++) row.emplace_back("");
  rows_.insert(rows_.begin() + insertionIndex(index), std::move(row));
  preferredSizeChanged();
}

void MuList::removeRow(int index) {
  if (!isValidRow(index)) return;
  rows_.erase(rows_.begin() + index);
  preferredSizeChanged();
}

void MuList::removeAllRows() {
  if (rows_.empty()) return;
  rows_.clear();
  preferredSizeChanged();
}

void MuList::scrollToRow(int) {}

void MuList::relayout() {}

int MuList::addRow(int index, std::initializer_list<const char*> texts) {
  // Checked before the insertion, so a wrong count does not leave an empty row behind.
  PLAT_ASSERT(texts.size() == columns_.size());
  // Resolved before insertRow, because the count grows there: with 3 rows, -1 means 3 now but
  // would mean 4 afterwards, one past the new row.
  int row = insertionIndex(index);
  insertRow(index);
  setRowV(row, std::vector<const char*>(texts));
  return row;
}

void MuList::setRow(int row, std::initializer_list<const char*> texts) {
  setRowV(row, std::vector<const char*>(texts));
}

void MuList::setRowV(int row, const std::vector<const char*>& texts) {
  PLAT_ASSERT(texts.size() == columns_.size());
  // Column by column through setCell; copy the ids first in case a
  // flavour's setCell looks at the columns.
  std::vector<Column> cols = columns_;
  for (size_t i = 0; i < cols.size(); i++) setCell(row, cols[i].id, texts.begin()[i]);
}

// The first match wins, so if two columns share an id, the later one cannot be reached by it.
// Callers should keep ids unique.
int MuList::columnIndex(uint32_t id) const {
  for (size_t i = 0; i < columns_.size(); i++)
    if (columns_[i].id == id) return (int)i;
  return -1;
}

// The pointer belongs to the stored text; do not keep it across changes to the cells, rows or
// columns.
const char* MuList::cell(int row, int column) const {
  PLAT_ASSERT(isValidRow(row));
  const std::vector<plat::String>& cells = rows_[row];
  PLAT_ASSERT(column >= 0 && column < (int)cells.size());
  return cells[column].get();
}

// An unchanged text returns false without announcing a size change, which lets the caller skip its
// own layout work too.
bool MuList::storeCell(int row, int column, const char* text) {
  PLAT_ASSERT(isValidRow(row));
  std::vector<plat::String>& cols = rows_[row];
  PLAT_ASSERT(column >= 0 && column < (int)cols.size());
  if (plat::sameText(cols[column].get(), text)) return false;
  cols[column].assign(text);
  preferredSizeChanged();
  return true;
}

const char* MuList::typeName() { return "list"; }

plat::DString MuList::stateDump() {
  plat::DString out = MuElement::stateDump();
  out.format("element List\nvalue %d\n", selected());
  return out;
}

plat::DString MuList::itemsDump() {
  plat::DString out;
  out.append("");
  for (size_t r = 0; r < rows_.size(); r++) {
    out.format("%d:", (int)r);
    for (size_t c = 0; c < rows_[r].size(); c++) {
      const char* text = rows_[r][c].get();
      // A null text prints as an empty pair of quotes, so it looks the same as an empty one. A row
      // of two cells reads 0:"a"|"b".
      out.format("%s\"%s\"", c ? "|" : "", text ? text : "");
    }
    out.append("\n");
  }
  return out;
}

bool MuList::automationAction(const char* action, const char* argument) {
  if (disabled() != 0 || !action || strcmp(action, "select") != 0) return false;
  int row;
  const char* end = argument;
  // The number must take up the whole argument: "3" is accepted if row 3 exists, "3x" is not,
  // because end then stops at the x.
  if (!argument || !plat::parseInt(row, &end, 10) || *end || !isValidRow(row)) return false;
  // A row the callback refuses leaves the selection as it is: selecting
  // it would clear the selection without telling anyone.
  if (callback_ && !callback_->allowSelect(this, row)) return false;
  int before = selected();
  setSelected(row);
  // setSelected returns nothing, so the result is read back. If another row or none came out, the
  // earlier selection is restored and the action counts as not handled.
  if (selected() != row) {
    if (selected() != before) setSelected(before);
    return false;
  }
  // Sent from here because setSelected itself sends no event.
  notify(this, evChanged);
  return true;
}

} // namespace mui
