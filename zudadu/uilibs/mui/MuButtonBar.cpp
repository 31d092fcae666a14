/*
 * Keeps a row of standard and custom buttons inside a host container, remembering each button's id
 * in a map keyed by the element. The constructor makes the layout, inside a footer frame when the
 * host is a dialog, and setButtons fills it. Since the elements belong to the tree and may be
 * taken out by others, methods first ask row() or isOwnButton whether the pointers still count.
 * Key buttons are released before the row is emptied or removed, as that test needs the buttons
 * still in place.
 */
#include "zudadu/uilibs/mui/MuButtonBar.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuDialog.h"
#include "zudadu/uilibs/mui/MuFrame.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuSpacer.h"
#include "zudadu/uilibs/mui/Mui.h"

#include <vector>

namespace mui {

namespace {

struct Standard {
  uint32_t id;
  const char* name;
  const char* captionKey;
};

// In the row's order (the gap goes after Next).
const Standard standards[] = {
    {MuButtonBar::Back, "back", "ui_button_back"},
    {MuButtonBar::Next, "next", "ui_button_next"},
    {MuButtonBar::Apply, "apply", "ui_button_apply"},
    {MuButtonBar::Cancel, "cancel", "ui_button_cancel"},
    {MuButtonBar::No, "no", "ui_button_no"},
    {MuButtonBar::Save, "save", "ui_button_save"},
    {MuButtonBar::Open, "open", "ui_button_open"},
    {MuButtonBar::Ok, "ok", "ui_button_ok"},
    {MuButtonBar::Yes, "yes", "ui_button_yes"},
    {MuButtonBar::Continue, "continue", "ui_button_continue"},
};

// Matches one exact id, so Custom, 0 and a combination such as Ok | Cancel (3) give null.
const Standard* standardFor(uint32_t id) {
  for (const Standard& s : standards)
    if (s.id == id) return &s;
  return nullptr;
}

// Compares addresses without reading through element, so a pointer to something that has already
// left the container can be asked about.
bool isChildOf(MuContainer* container, MuElement* element) {
  if (!element) return false;
  for (int i = 0; i < container->childCount(); i++)
    if (container->childAt(i) == element) return true;
  return false;
}

} // namespace

MuButtonBar::MuButtonBar(MuContainer* host, uint32_t buttons, bool setKeys) : host_(host) {
  PLAT_ASSERT(host);
  PLAT_ASSERT_TEXT(!(buttons & Custom), "!(buttons & Custom)");
  if (auto* d = dynamic_cast<MuDialog*>(host)) {
    footer_ = MuFrame::create(d, "buttons", nullptr, MuFrame::Footer);
    d->setPanelValue(footer_, MuDialog::bottom);
    layout_ = MuLayout::create(footer_, "layout", MuLayout::Horizontal);
  } else {
    layout_ = MuLayout::create(host, "buttons", MuLayout::Horizontal);
  }
  setButtons(buttons, setKeys);
}

MuButtonBar::~MuButtonBar() {
  // Must come before the removal: once the row is out of the host, isOwnButton is false for every
  // button and the dialog would keep its key buttons.
  releaseKeys();
  if (row()) host_->removeChild(footer_ ? static_cast<MuElement*>(footer_) : layout_);
}

MuLayout* MuButtonBar::row() const {
  return isChildOf(host_, footer_ ? static_cast<MuElement*>(footer_) : layout_) ? layout_
                                                                                : nullptr;
}

void MuButtonBar::setButtons(uint32_t buttons, bool setKeys) {
  PLAT_ASSERT_TEXT(!(buttons & Custom), "!(buttons & Custom)");
  if (!row()) return;
  releaseKeys();
  clearRow();
  ids_.clear();
  stretch_ = MuSpacer::create(layout_, 0, 0);
  layout_->setChildLayout(stretch_, MuLayout::Stretch, 1);
  // clearRow leaves elements the bar did not add, so the new stretch has to be moved in front of
  // them.
  layout_->moveChild(stretch_, MuLayout::First, nullptr);
  lastCustom_ = stretch_;
  for (const Standard& s : standards) {
    if (buttons & s.id) addButton(s.id, nullptr, nullptr);
    // Tested at Next's turn even when Next itself is not in the mask: for Ok | Cancel the row
    // becomes stretch, gap, Cancel, OK.
    if (s.id == Next && (buttons & (Cancel | Back | Next))) {
      groupGap_ = MuSpacer::create(layout_, 0, 0);
      layout_->setChildLayout(groupGap_, MuLayout::Fixed, Mui::metric(0));
    }
  }
  if (setKeys) assignKeys();
}

MuButton* MuButtonBar::addButton(uint32_t id, const char* name, const char* label) {
  const Standard* standard = standardFor(id);
  if ((!standard && id != Custom) || !row()) return nullptr;
  if (standard) {
    name = standard->name;
    label = loc::moduleText("ui", standard->captionKey);
  }
  MuButton* button = MuButton::create(layout_, name, label, MuButton::Normal, 0);
  if (id == Custom) {
    // When the last custom button has left the row it cannot serve as an anchor, and the new one
    // goes right after the stretch.
    MuElement* after = lastCustom_ == stretch_ || isOwnButton(lastCustom_) ? lastCustom_ : stretch_;
    layout_->moveChild(button, MuLayout::After, after);
    lastCustom_ = button;
  }
  ids_[button] = id;
  return button;
}

uint32_t MuButtonBar::idOf(MuElement* button) const {
  return isOwnButton(button) ? ids_.at(button) : 0;
}

// Walks the row rather than the map, so buttons that have left the row are not found, and of
// several with the same id the leftmost wins.
MuButton* MuButtonBar::buttonFor(uint32_t id, const char* name) const {
  if (!row()) return nullptr;
  for (int i = 0; i < layout_->childCount(); i++) {
    auto e = ids_.find(layout_->childAt(i));
    if (e == ids_.end() || e->second != id) continue;
    if (id == Custom && !plat::sameText(e->first->name(), name)) continue;
    return static_cast<MuButton*>(e->first);
  }
  return nullptr;
}

void MuButtonBar::setKeyButtonFrom(int which, const uint32_t* ids) {
  MuDialog* d = dialog();
  if (!d || !ids) return;
  for (; *ids; ids++) {
    if (MuButton* b = buttonFor(*ids)) {
      d->setKeyButton(which, b);
      return;
    }
  }
}

// The lists are in order of preference, not of the row: with OK and Save both there, OK becomes
// the default. A list without a match leaves that key button as it was.
void MuButtonBar::assignKeys() {
  static const uint32_t defaults[] = {Ok, Yes, Continue, Next, Save, Open, 0};
  static const uint32_t cancels[] = {Cancel, No, 0};
  setKeyButtonFrom(MuDialog::defaultButton, defaults);
  setKeyButtonFrom(MuDialog::cancelButton, cancels);
}

void MuButtonBar::setEnabled(bool enabled) {
  if (!row()) return;
  for (int i = 0; i < layout_->childCount(); i++) {
    MuElement* e = layout_->childAt(i);
    // Spacers and elements added by others are not in the map and keep their state.
    if (ids_.count(e)) e->setEnabled(enabled);
  }
}

MuDialog* MuButtonBar::dialog() const {
  return dynamic_cast<MuDialog*>(MuElement::findDialog(host_));
}

// row() is asked before isChildOf, which reads through layout_ and so needs the layout to be in
// the host still.
bool MuButtonBar::isOwnButton(MuElement* element) const {
  return element && ids_.count(element) && row() && isChildOf(layout_, element);
}

void MuButtonBar::releaseKeys() {
  MuDialog* d = dialog();
  if (!d) return;
  // A key button that someone else set on the dialog stays.
  for (int which : {MuDialog::defaultButton, MuDialog::cancelButton})
    if (isOwnButton(d->keyButton(which))) d->setKeyButton(which, nullptr);
}

void MuButtonBar::clearRow() {
  // Collected first, since removing while counting up would shift the remaining children and skip
  // some.
  std::vector<MuElement*> gone;
  for (int i = 0; i < layout_->childCount(); i++) {
    MuElement* e = layout_->childAt(i);
    if (ids_.count(e) || e == stretch_ || e == groupGap_) gone.push_back(e);
  }
  for (MuElement* e : gone) layout_->removeChild(e);
  stretch_ = nullptr;
  groupGap_ = nullptr;
  lastCustom_ = nullptr;
}

} // namespace mui
