/*
 * Ties a ui::TXAutoHider to the content dialog's window: construction connects the two, and
 * setParentWindow later puts the window into its parent and shows it.
 */
#include "zudadu/uilibs/mui/MuAutoHiderTx.h"

namespace mui {

MuAutoHider* MuAutoHiderTx::factory(const char* name, const fb::Size& size,
                                    ui::AutoHider::Edge edge, uint32_t margin,
                                    ui::AutoHider::Callback* callback) {
  return new MuAutoHiderTx(name, size, edge, margin, callback);
}

MuAutoHiderTx::MuAutoHiderTx(const char* name, const fb::Size& size, ui::AutoHider::Edge edge,
                             uint32_t margin, ui::AutoHider::Callback* callback)
    : MuAutoHiderDlgBase(name, size, callback), hider_(edge, margin, this) {
  // hider_ is built after the base class, so the base can be given its address only here.
  setAutoHider(&hider_);
  hider_.setWindow(window());
}

MuAutoHiderTx::~MuAutoHiderTx() = default;

void MuAutoHiderTx::setParentWindow(tx::TXWindow* window) {
  hider_.setParent(window);
  dialog()->updateLayout();
  // Placed where the auto-hider put it: showing must not centre it first.
  dialog()->move(hider_.position());
  dialog()->setShown(true);
  // Repeated after showing, so the final place is the auto-hider's.
  hider_.reposition();
}

} // namespace mui
