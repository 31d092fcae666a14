#pragma once
// mui::MuEditWvw: the edit shown by a wvw::WLabelEdit: a caption beside a
// single-line field of at most 8192 bytes, masked for a password edit. The
// element is the field's filter: it asks the element's MuEdit::Filter
// (everything passes without one), so a rejected edit leaves the field as
// it was. The user's edits notify evChanged; the program's setText
// notifies nobody. setFocus selects the whole text.

#include "zudadu/base/plat/String.h"
#include "zudadu/uilibs/mui/MuEdit.h"
#include "zudadu/uilibs/wvw/WColours.h"
#include "zudadu/uilibs/wvw/WEdit.h"
#include "zudadu/uilibs/wvw/WInputHandler.h"
#include "zudadu/uilibs/wvw/WLabelEdit.h"

namespace mui {

class MuEditWvw : public MuEdit, public wvw::WInputHandler, public wvw::WEdit::Filter {
public:
  // The field's limit in bytes.
  static constexpr int32_t maxLength = 8192;

  // The factory hook's function (muEditFactory): a new edit, not yet added
  // to parent.
  static MuEdit* factory(MuContainer* parent, const char* name, const char* label, uint32_t type,
                         uint32_t flags);

  // The caption is metric 1 away from the field; the field draws with a
  // colour record of its own (the toolkit's).
  MuEditWvw(MuContainer* parent, const char* name, const char* label, uint32_t type,
            uint32_t flags);
  ~MuEditWvw() override;

  // The cursor goes to the end; no filter is asked.
  void setText(const char* text) override;
  const char* text() override;
  // Kept until the edit goes (or the next call); nothing shows it.
  void setAuxiliaryText(const char* text) override;
  // Offsets in bytes, aligned to whole characters.
  void setSelection(int start, int length) override;
  int selection(int& length) override;
  void setAlignment(int horizontal, int vertical) override;

  // ---- Element operations.
  // Then the whole text is selected.
  void setFocus() override;
  // The field's background: the style's background colour by name, else
  // the toolkit's field background.
  void styleChanged() override;
  // The caption's preferred width.
  int labelWidth() override;
  // The caption's and the field's width rules (see wvw::WLabelWidget).
  void setWidths(int labelWidth, int fieldWidth) override;

  // ---- wvw::WInputHandler: the field's text changed.
  bool valueChanged(wvw::Widget* target) override;
  // ---- wvw::WEdit::Filter: the element's filter decides.
  bool accept(wvw::WEdit* edit, const char* candidate, uint32_t character) override;

  wvw::WLabelEdit& widget() { return widget_; }
  wvw::WEdit& field() { return widget_.edit(); }
  const char* auxiliaryText() const { return auxiliaryText_.get(); }

private:
  wvw::WLabelEdit widget_;
  wvw::WColours colours_;
  plat::Colour fieldBackground_;
  bool quiet_ = false;
  plat::String auxiliaryText_;
};

} // namespace mui
