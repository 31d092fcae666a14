#pragma once
// mui::MuAutoHiderTx: the auto-hider on X: the content dialog's window,
// slid in and out at one edge of a parent window by a ui::TXAutoHider
// (the pointer coming near shows it, moving on into the parent hides it).
//
// Main thread only; needs the open display and the dialog hook set to the
// window flavour (MuDialogTx::factory). The parent window must outlive the
// auto-hider.

#include "zudadu/uilibs/tx/TXDialog.h"  // first: see TXWParent.h

#include "zudadu/uilibs/mui/MuAutoHiderDlgBase.h"
#include "zudadu/uilibs/ui/TXAutoHider.h"

namespace mui {

class MuAutoHiderTx : public MuAutoHiderDlgBase {
public:
  // The "muAutoHiderFactory" hook of the window flavour.
  static MuAutoHider* factory(const char* name, const fb::Size& size, ui::AutoHider::Edge edge,
                              uint32_t margin, ui::AutoHider::Callback* callback);

  // Fatal "win_" when the dialog has no window.
  MuAutoHiderTx(const char* name, const fb::Size& size, ui::AutoHider::Edge edge,
                uint32_t margin, ui::AutoHider::Callback* callback);
  // The auto-hider first (it stops watching the windows), then the dialog.
  ~MuAutoHiderTx() override;

  // Takes the window into window (fatal "parent_" for null), lays the
  // dialog out, shows it and places it at the edge for the current slide
  // (fully shown at first).
  void setParentWindow(tx::TXWindow* window) override;

  ui::TXAutoHider& txAutoHider() { return hider_; }

private:
  ui::TXAutoHider hider_;
};

} // namespace mui
