#pragma once
// mui::MuList: a table of text rows under a set of columns, with one
// selected row. The element owns the cell texts and the column list; the
// widget flavour shows them and keeps the selection. Rows are addressed by
// index, columns by an identifier the caller chooses.
//
// Events (sent by the flavour): 0 when the user sets the selection (not
// when the program calls setSelected), 1 on every single click on a row, 2
// on a double click on a row.

#include "zudadu/base/plat/Markup.h"
#include "zudadu/uilibs/mui/MuElement.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace mui {

class MuList;

// Consulted by the widget flavour; borrowed by the list.
class MuListCallback {
public:
  virtual ~MuListCallback();
  // False makes the row unselectable.
  virtual bool allowSelect(MuList* list, int row);
  // May fill the cell's style (colour, background, size, weight); true when
  // the style's font is to be used.
  virtual bool cellStyle(MuList* list, int row, uint32_t columnId, plat::Markup::Style& style);
};

class MuList : public MuElement {
public:
  using Callback = MuListCallback;

  // Bits of the list's style.
  enum : uint32_t { showHeader = 1, keepSelectionOnMiss = 8 };

  struct Column {
    uint32_t id;
    uint32_t kind;  // non-zero: an image column
  };

  // Fatal "muListFactory" when the hook is not installed; the new list is
  // added to parent.
  static MuList* create(MuContainer* parent, const char* name, uint32_t style,
                        Callback* callback);

  MuList(MuContainer* parent, const char* name, uint32_t style, Callback* callback);
  ~MuList() override;

  // ---- List operations.
  virtual void setSelected(int index) = 0;
  // The selected row or -1.
  virtual int selected() = 0;
  // Appends a column; existing rows get an empty text in it.
  virtual void addColumn(uint32_t id, uint32_t kind, const char* title, int width);
  // A row of empty texts at index; an index below 0 or beyond the rows
  // appends.
  virtual void insertRow(int index);
  // An index that names no row is ignored.
  virtual void removeRow(int index);
  virtual void removeAllRows();
  virtual void setCell(int row, uint32_t columnId, const char* text) = 0;
  virtual void scrollToRow(int row);
  virtual void relayout();

  // insertRow, then one text per column in column order (fatal when the
  // count differs from the columns'). Returns the new row's index.
  int addRow(int index, std::initializer_list<const char*> texts);
  // The same for an existing row.
  void setRow(int row, std::initializer_list<const char*> texts);
  void setRowV(int row, const std::vector<const char*>& texts);
  // The position of the column with this identifier, or -1.
  int columnIndex(uint32_t id) const;

  // "list"
  const char* typeName() override;
  // The element lines, then "element List" and "value" (the selection).
  plat::DString stateDump() override;
  // Per row "%d:" and the cells in double quotes, separated by "|".
  plat::DString itemsDump() override;
  // "select" with a row number selects that row and reports event 0. Not
  // handled on a disabled or locked list, for anything else, and when the
  // row cannot be selected (no such row, or refused by the callback).
  bool automationAction(const char* action, const char* argument) override;

  Callback* callback() const { return callback_; }
  uint32_t listStyle() const { return style_; }
  const std::vector<Column>& columns() const { return columns_; }
  int rowCount() const { return (int)rows_.size(); }
  bool isValidRow(int row) const { return row >= 0 && row < (int)rows_.size(); }
  // The stored text (may be null); the row and column must exist.
  const char* cell(int row, int column) const;

protected:
  // The row an insertRow(index) makes.
  int insertionIndex(int index) const;
  // Stores the text when it differs (null equal to null); true when it did.
  // The row and column must exist.
  bool storeCell(int row, int column, const char* text);

private:
  Callback* callback_;
  std::vector<Column> columns_;
  std::vector<std::vector<plat::String>> rows_;
  uint32_t style_;
};

} // namespace mui
