#pragma once
// mui::MuListWvw: the list shown by a wvw::WTable. The element keeps the
// columns and the cell texts and answers the table's questions about them
// (texts, named images, which rows may be selected, cell styles); the
// flavour keeps the selection and turns the table's reports into events:
// 0 when the user sets the selection (pointer press, Up, Down, wheel; not
// setSelected), 1 on every single click on a row, 2 on a double click.
// Rows inserted or removed above the selected row keep it selected at its
// new index; removing it leaves none.

#include "zudadu/base/zududi/NamedImagePixelBuffer.h"
#include "zudadu/uilibs/mui/MuList.h"
#include "zudadu/uilibs/wvw/WInputHandler.h"
#include "zudadu/uilibs/wvw/WTable.h"

#include <memory>

namespace mui {

class MuListWvw : public MuList, public wvw::WTable::Callback, public wvw::WInputHandler {
public:
  // The factory hook's function (muListFactory): a new list, not yet
  // added to parent.
  static MuList* factory(MuContainer* parent, const char* name, uint32_t style,
                      MuList::Callback* callback);

  // Style bit 0 shows the header row, bit 3 keeps the selection when a
  // press hits no selectable row.
  MuListWvw(MuContainer* parent, const char* name, uint32_t style, MuList::Callback* callback);
  ~MuListWvw() override;

  // ---- List operations.
  // Sends no event.
  void setSelected(int index) override;
  int selected() override { return selected_; }
  // Also the table's column: an image column (images of metric 6 square)
  // when kind is not 0.
  void addColumn(uint32_t id, uint32_t kind, const char* title, int width) override;
  void insertRow(int index) override;
  void removeRow(int index) override;
  void removeAllRows() override;
  // Fatal "isValidRow(row)" for a row that does not exist, "col >= 0" for
  // an unknown column.
  void setCell(int row, uint32_t columnId, const char* text) override;
  void scrollToRow(int row) override;
  void relayout() override;
  // 20, plus per column metric 6 + 4 for images, else its widest text and
  // twice the cell padding.
  int preferredWidth(int height) override;

  // ---- The table's callback.
  const char* cellText(wvw::WTable* table, int row, uint32_t columnId) override;
  // The named image whose name is the cell's text; kept until the next call.
  const fb::PixelBuffer* cellImage(wvw::WTable* table, int row, uint32_t columnId) override;
  bool isSelectable(wvw::WTable* table, int row) override;
  bool drawCell(wvw::WTable* table, int row, uint32_t columnId, fb::WritablePixelBuffer& pb,
                const fb::Rect& rect) override;
  bool cellStyle(wvw::WTable* table, int row, uint32_t columnId,
                 plat::Markup::Style& style) override;
  void cellActivated(wvw::WTable* table, int row, uint32_t columnId) override;

  // ---- The table's reports.
  using MuElement::activated;
  bool activated(wvw::Widget* target) override;
  bool valueChanged(wvw::Widget* target) override;

  wvw::WTable& widget() { return *table_; }

private:
  // Tells the table the row count, lays it out and selects row (quietly).
  void rowsChanged(int row);
  int checkedColumn(int row, uint32_t columnId) const;

  std::unique_ptr<wvw::WTable> table_;
  int selected_ = -1;
  bool quiet_ = false;
  zududi::NamedImageRef image_;
};

} // namespace mui
