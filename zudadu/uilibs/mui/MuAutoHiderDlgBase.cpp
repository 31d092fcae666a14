/*
 * Builds the content dialog of an auto-hider and hands each dialog request of the element straight
 * to it, while the sliding itself is left to the subclass.
 */
#include "zudadu/uilibs/mui/MuAutoHiderDlgBase.h"

namespace mui {

MuAutoHiderDlgBase::MuAutoHiderDlgBase(const char* name, const fb::Size& size,
                                       ui::AutoHider::Callback* callback)
    : MuAutoHider(callback),
      dialog_(MuDialog::create(name, "", size, dialogFlags, nullptr, 0)) {}

MuAutoHiderDlgBase::~MuAutoHiderDlgBase() = default;

MuDialog* MuAutoHiderDlgBase::dialog() { return dialog_.get(); }

void MuAutoHiderDlgBase::setMargin(int32_t margin) { dialog_->setMargin(margin); }

void MuAutoHiderDlgBase::setKeyButton(int which, MuElement* element) {
  dialog_->setKeyButton(which, element);
}

// The dialog has one field for this, so a later handler replaces the earlier one.
void MuAutoHiderDlgBase::setKeyCallback(MuDialog::KeyCallback* handler) {
  dialog_->keyCallback = handler;
}

void MuAutoHiderDlgBase::setPressCallback(MuDialog::PressCallback* handler) {
  dialog_->pressCallback = handler;
}

tx::TXDialog* MuAutoHiderDlgBase::window() { return dialog_->window(); }

} // namespace mui
