/*
 * Connects a check element to its box in both directions. Program calls change the box while
 * quiet_ is set; the box reports back through valueChanged, which records the state and notifies
 * evChanged unless quiet_ is set. After a user's click on a radio button, that notice leads the
 * group to call setChecked on its members.
 */
#include "zudadu/uilibs/mui/MuCheckWvw.h"

#include "zudadu/uilibs/mui/MuCommonWvw.h"
#include "zudadu/uilibs/mui/Mui.h"

namespace mui {

MuCheck* MuCheckWvw::factory(MuContainer* parent, const char* name, const char* label,
                             uint32_t type, MuCheck* groupMate, uint32_t) {
  return new MuCheckWvw(parent, name, label, type, groupMate);
}

MuCheckWvw::MuCheckWvw(MuContainer* parent, const char* name, const char* label, uint32_t type,
                       MuCheck* groupMate, const char* imageName)
    : MuCheck(parent, name, label, type, groupMate),
      widget_(std::make_unique<wvw::WLabelCheckBoxHK>(
          label, imageName ? imageName : type == Radio ? "WCheck_dot" : "WCheck_check",
          wvw::WCheckBox::off)) {
  widget_->setSpacing(Mui::metric(1));
  widget_->setInputHandler(this);
  setCommon(std::make_unique<MuCommonWvw>(this, widget_.get()));
}

MuCheckWvw::~MuCheckWvw() {
  // The bridge refers to the widget: it goes first.
  setCommon(nullptr);
  // Detached while this object is still whole, since widget_ is destroyed after this body has run.
  widget_->setInputHandler(nullptr);
}

// Mates are called with false, which skips the loop over the group, so the calls go one level
// deep.
void MuCheckWvw::setChecked(bool checked) {
  quiet_ = true;
  widget_->checkBox().setChecked(checked);
  quiet_ = false;
  // A radio button checked by the program unchecks its mates too.
  if (checked && group())
    for (MuCheck* mate : group()->members())
      if (mate != this) mate->setChecked(false);
}

bool MuCheckWvw::isChecked() { return widget_->checkBox().state() == wvw::WCheckBox::on; }

void MuCheckWvw::setIndeterminate() {
  quiet_ = true;
  widget_->checkBox().setIndeterminate();
  quiet_ = false;
}

bool MuCheckWvw::isIndeterminate() {
  return widget_->checkBox().state() == wvw::WCheckBox::indeterminate;
}

void MuCheckWvw::setText(const char* text) {
  setLabel(text);
  widget_->setLabelText(text);
  preferredSizeChanged();
}

bool MuCheckWvw::valueChanged(wvw::Widget* target) {
  if (target != &widget_->checkBox()) return false;
  // The box also reports its pressed look: only a new state counts.
  int state = widget_->checkBox().state();
  if (state == state_) return true;
  // Stored even when quiet, so that a later report with the same state is not taken for a user's
  // change. It is also stored before notifying, because the radio group may call setChecked on
  // this check during the notice.
  state_ = state;
  if (!quiet_) notify(this, evChanged);
  return true;
}

} // namespace mui
