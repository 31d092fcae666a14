/*
 * Keeps two edits in one row, masked and plain, and shows one at a time. No flag records the mode:
 * the plain edit's visibility is the state, and shownEdit(), the eye image and the actions of both
 * buttons derive from it. Button activations arrive at notify() through the observed row; toggle()
 * carries the selection and focus across, while setClearText() carries the text.
 */
#include "zudadu/libs/muimisc/ClearTextPassword.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/libs/muimisc/MuimiscStrings.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuDialog.h"
#include "zudadu/uilibs/mui/MuEdit.h"
#include "zudadu/uilibs/mui/MuLayout.h"

namespace muimisc {

// The initialisers rely on the declaration order in the class: row_ comes first because the edits
// and the eye button are created inside it.
ClearTextPassword::ClearTextPassword(mui::MuContainer* parent, const char* name,
                                     const char* label, bool withClipboard)
    : row_(mui::MuLayout::create(parent, name, mui::MuLayout::Horizontal)),
      hiddenEdit_(mui::MuEdit::create(row_, "hidden", label, mui::MuEdit::Password, 0)),
      clearEdit_(mui::MuEdit::create(row_, "clear", label, mui::MuEdit::Text, 0)),
      eyeButton_(mui::MuButton::create(row_, "clearObsBtn", nullptr, mui::MuButton::Custom,
                                       mui::MuButtonWvw::noFace)) {
  // Must precede the tooltip's lookup below, which needs the catalogue registered.
  initStrings();
  if (withClipboard)
    clipboardButton_ = mui::MuButton::create(row_, "clipboardBtn", nullptr,
                                             mui::MuButton::Custom, mui::MuButtonWvw::noFace);
  row_->attachObserver(this, true);
  row_->setChildLayout(hiddenEdit_, mui::MuLayout::Stretch, 1);
  row_->setChildLayout(clearEdit_, mui::MuLayout::Stretch, 1);
  // Settles the starting mode as masked before setEyeImage() below reads it and picks "eyeClosed".
  clearEdit_->setShown(false);
  if (clipboardButton_) {
    int h = iconSize();
    clipboardButton_->setStateImage("copyToClipboard", fb::Size(h, h),
                                    mui::MuButton::normalState);
    clipboardButton_->setTooltip(LOC_TRANSLATE("muimisc_cleartextpassword_clipboard_tip"));
  }
  setEyeImage();
}

ClearTextPassword::~ClearTextPassword() { row_->attachObserver(this, false); }

bool ClearTextPassword::isClearText() const { return clearEdit_->isShown(); }

mui::MuEdit* ClearTextPassword::shownEdit() const {
  return isClearText() ? clearEdit_ : hiddenEdit_;
}

// Measured on the masked edit in both modes, so the size does not depend on which edit is shown.
int ClearTextPassword::iconSize() const { return hiddenEdit_->preferredHeight(-1); }

void ClearTextPassword::setEyeImage() {
  int h = iconSize();
  eyeButton_->setStateImage(isClearText() ? "eyeOpen" : "eyeClosed", fb::Size(h, h),
                            mui::MuButton::normalState);
}

void ClearTextPassword::setClearText(bool clear) {
  // Read before the switch: once the visibility changes, shownEdit() returns the other edit, which
  // may hold older text.
  plat::String text(shownEdit()->text());
  clearEdit_->setShown(clear);
  hiddenEdit_->setShown(!clear);
  setEyeImage();
  shownEdit()->setText(text.get());
  row_->updateLayout();
}

void ClearTextPassword::setEnabled(bool enabled) {
  hiddenEdit_->setEnabled(enabled);
  clearEdit_->setEnabled(enabled);
  eyeButton_->setEnabled(enabled);
}

void ClearTextPassword::setWidths(int labelWidth, int fieldWidth) {
  hiddenEdit_->setWidths(labelWidth, fieldWidth);
  clearEdit_->setWidths(labelWidth, fieldWidth);
}

void ClearTextPassword::setAuxiliaryText(const char* text) {
  hiddenEdit_->setAuxiliaryText(text);
  clearEdit_->setAuxiliaryText(text);
}

void ClearTextPassword::notify(mui::MuElement* element, uint32_t code) {
  // The null check matters when there is no clipboard button: a null element would equal
  // clipboardButton_, and copyToClipboard() would then use a null pointer.
  if (code != mui::evActivated || !element) return;
  if (element == clipboardButton_)
    copyToClipboard();
  else if (element == eyeButton_)
    toggle();
}

void ClearTextPassword::copyToClipboard() {
  int h = iconSize();
  clipboardButton_->setStateImage("copiedToClipboard", fb::Size(h, h),
                                  mui::MuButton::normalState);
  row_->updateLayout();
  if (auto* dialog = dynamic_cast<mui::MuDialog*>(mui::MuElement::findDialog(row_)))
    dialog->setClipboardText(shownEdit()->text());
}

void ClearTextPassword::toggle() {
  int length = 0;
  // Taken from the old edit before setClearText() and put back only after it, since that call
  // replaces the text of the newly shown edit.
  int start = shownEdit()->selection(length);
  setClearText(!isClearText());
  mui::MuEdit* shown = shownEdit();
  shown->setFocus();
  shown->setSelection(start, length);
}

} // namespace muimisc
