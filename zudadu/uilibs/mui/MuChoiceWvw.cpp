/*
 * Connects a choice element to its drop-down widget. Program changes run with quiet_ set, so the
 * field's report reaches valueChanged without causing evChanged; a user's change arrives there
 * with quiet_ clear and is passed on. Changes to the item list keep ids_ in step with the widget
 * and end in itemsChanged.
 */
#include "zudadu/uilibs/mui/MuChoiceWvw.h"

#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/Mui.h"

#include <string>
#include <vector>

namespace mui {

MuChoice* MuChoiceWvw::factory(MuContainer* parent, const char* name, const char* label,
                               uint32_t flags) {
  return new MuChoiceWvw(parent, name, label, flags);
}

// The editable bit goes straight to the widget, while the autocomplete bit is kept and applied by
// itemsChanged, first when the item list is first touched. Flags 3 asks for both.
MuChoiceWvw::MuChoiceWvw(MuContainer* parent, const char* name, const char* label,
                         uint32_t flags)
    : MuChoice(parent, name, label), widget_(label, (flags & editable) != 0, maxLength),
      autocomplete_((flags & autocomplete) != 0) {
  widget_.setSpacing(Mui::metric(1));
  widget_.setInputHandler(this);
  setCommon(std::make_unique<MuCommonWvw>(this, &widget_));
}

MuChoiceWvw::~MuChoiceWvw() {
  // The bridge refers to the widget: it goes first.
  setCommon(nullptr);
  widget_.setInputHandler(nullptr);
}

void MuChoiceWvw::select(int id) {
  quiet_ = true;
  widget_.choice().select(id);
  quiet_ = false;
  widget_.choice().selectEditText();
}

int MuChoiceWvw::selected() { return widget_.choice().selectedIndex(); }

// ids_ is a set, so adding an item under an id already present leaves the count as it was,
// matching the replacement in the list.
int MuChoiceWvw::itemCount() { return (int)ids_.size(); }

void MuChoiceWvw::setText(const char* text) {
  quiet_ = true;
  widget_.choice().setText(text);
  quiet_ = false;
  widget_.choice().selectEditText();
}

const char* MuChoiceWvw::text() { return widget_.choice().text(); }

void MuChoiceWvw::addItem(int id, const char* text) {
  // Every "&" doubled: the list shows the text as it is.
  std::string shown;
  // "A&B" is passed on as "A&&B"; a null text becomes an empty one.
  for (const char* p = text ? text : ""; *p; p++) {
    if (*p == '&') shown += '&';
    shown += *p;
  }
  widget_.choice().addItem(id, shown.c_str());
  ids_.insert(id);
  itemsChanged();
}

void MuChoiceWvw::removeItem(int id) {
  widget_.choice().removeItem(id);
  ids_.erase(id);
  itemsChanged();
}

void MuChoiceWvw::clear() {
  widget_.choice().clear();
  ids_.clear();
  itemsChanged();
}

void MuChoiceWvw::itemsChanged() {
  // Set again after each change of the list because the completions come from the item texts.
  widget_.choice().setAutocomplete(autocomplete_);
  preferredSizeChanged();
}

plat::DString MuChoiceWvw::itemsDump() {
  std::vector<std::string> lines;
  widget_.choice().listItems(lines);
  plat::DString out;
  for (const std::string& line : lines) {
    out.append(line.c_str());
    out.append("\n");
  }
  return out;
}

int MuChoiceWvw::labelWidth() { return widget_.label().preferredWidth(); }

void MuChoiceWvw::setWidths(int labelWidth, int fieldWidth) {
  widget_.setWidths(labelWidth, fieldWidth);
  preferredSizeChanged();
}

bool MuChoiceWvw::valueChanged(wvw::Widget* target) {
  // A new text reaches the field first, then the choice reports it too:
  // the field's report stands for both.
  if (target == &widget_.choice()) return true;
  if (target != &widget_.choice().edit()) return false;
  // One pick by the user makes the field report and then the choice; the notice is sent here for
  // the first, and the second is taken above without one.
  if (!quiet_) notify(this, evChanged);
  return true;
}

} // namespace mui
