#pragma once
// mui::MuChoiceWvw: the choice shown by a wvw::WLabelChoice: a caption
// beside a drop-down choice. Flag bit 0 makes the field editable, bit 1
// completes typed text from the item texts. Item texts are shown as they
// are ("&" is no marker here). The user's changes (an item picked from the
// list, Up and Down, typing) notify evChanged once each; the program's
// select and setText notify nobody.

#include "zudadu/uilibs/mui/MuChoice.h"
#include "zudadu/uilibs/wvw/WInputHandler.h"
#include "zudadu/uilibs/wvw/WLabelChoice.h"

#include <cstdint>
#include <set>

namespace mui {

class MuChoiceWvw : public MuChoice, public wvw::WInputHandler {
public:
  enum : uint32_t { editable = 1, autocomplete = 2 };
  // The field's limit in bytes.
  static constexpr int32_t maxLength = 8192;

  // The factory hook's function (muChoiceFactory): a new choice, not yet
  // added to parent.
  static MuChoice* factory(MuContainer* parent, const char* name, const char* label,
                           uint32_t flags);

  // The caption is metric 1 away from the choice.
  MuChoiceWvw(MuContainer* parent, const char* name, const char* label, uint32_t flags);
  ~MuChoiceWvw() override;

  // Then the field's text is selected (in an editable choice).
  void select(int id) override;
  int selected() override;
  // The items the choice holds now.
  int itemCount() override;
  // Then the field's text is selected (in an editable choice).
  void setText(const char* text) override;
  const char* text() override;
  void addItem(int id, const char* text) override;
  void removeItem(int id) override;
  void clear() override;

  // ---- Element operations.
  // One "<id>:<text>" line per item, in the list's order.
  plat::DString itemsDump() override;
  // The caption's preferred width.
  int labelWidth() override;
  // The caption's and the choice's width rules (see wvw::WLabelWidget).
  void setWidths(int labelWidth, int fieldWidth) override;

  // ---- wvw::WInputHandler: the field's text changed.
  bool valueChanged(wvw::Widget* target) override;

  wvw::WLabelChoice& widget() { return widget_; }

private:
  // The item list changed: new completions and a new preferred width.
  void itemsChanged();

  wvw::WLabelChoice widget_;
  bool quiet_ = false;
  bool autocomplete_;
  std::set<int> ids_;
};

} // namespace mui
