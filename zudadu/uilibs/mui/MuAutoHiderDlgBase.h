#pragma once
// mui::MuAutoHiderDlgBase: the auto-hider element with its content dialog:
// a dialog made through the dialog hook, with an empty title, the given
// size and the flags of an auto-hiding window (MuDialog::autoHiding, and
// MuDialog::framed: the content is outlined by a one-pixel border). The
// dialog is owned; the dialog-only requests of the element go to it.

#include "zudadu/uilibs/mui/MuAutoHider.h"

#include <memory>

namespace mui {

class MuAutoHiderDlgBase : public MuAutoHider {
public:
  // The dialog's flags.
  static constexpr uint32_t dialogFlags = MuDialog::autoHiding | MuDialog::framed;

  // Fatal "muDialogFactory" when the dialog hook is not installed.
  MuAutoHiderDlgBase(const char* name, const fb::Size& size, ui::AutoHider::Callback* callback);
  ~MuAutoHiderDlgBase() override;

  MuDialog* dialog() override;
  // The dialog's margin, from its next layout on.
  void setMargin(int32_t margin) override;
  void setKeyButton(int which, MuElement* element) override;
  // The dialog's keyCallback and pressCallback.
  void setKeyCallback(MuDialog::KeyCallback* handler) override;
  void setPressCallback(MuDialog::PressCallback* handler) override;
  // The dialog's window (null for a dialog without one).
  tx::TXDialog* window() override;

private:
  std::unique_ptr<MuDialog> dialog_;
};

} // namespace mui
