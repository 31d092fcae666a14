/*
 * Creates the handle through an installed factory hook and otherwise mostly forwards calls:
 * layout, style and observer calls to the dialog, show and hold requests to the auto-hider, and
 * slide notices to the owner's callback.
 */
#include "zudadu/uilibs/mui/MuAutoHider.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuFactories.h"

namespace mui {

std::unique_ptr<MuAutoHider> MuAutoHider::create(const char* name, const fb::Size& size,
                                                 ui::AutoHider::Edge edge, uint32_t margin,
                                                 ui::AutoHider::Callback* callback) {
  // A missing hook is fatal here, under its own name, instead of a call through a null pointer
  // below.
  PLAT_ASSERT_TEXT(muAutoHiderFactory, "muAutoHiderFactory");
  return std::unique_ptr<MuAutoHider>(muAutoHiderFactory(name, size, edge, margin, callback));
}

MuAutoHider::~MuAutoHider() = default;

void MuAutoHider::slideChanged(bool moving, bool showing, ui::AutoHider* hider) {
  if (callback_) callback_->slideChanged(moving, showing, hider);
}

void MuAutoHider::setBackgroundColour(const char* name) {
  dialog()->setStyleBackgroundColour(name);
}

void MuAutoHider::attachObserver(MuObserver* observer, bool attach) {
  dialog()->attachObserver(observer, attach);
}

void MuAutoHider::updateLayout() { dialog()->updateLayout(); }

// The key and press setters are empty defaults rather than pure virtuals, so a flavour without use
// for them need not override them.
void MuAutoHider::setKeyButton(int, MuElement*) {}

void MuAutoHider::setKeyCallback(MuDialog::KeyCallback*) {}

void MuAutoHider::setPressCallback(MuDialog::PressCallback*) {}

tx::TXDialog* MuAutoHider::window() { return nullptr; }

// The requests below all go through this check, so one made before setAutoHider stops with a named
// failure instead of using a null pointer.
ui::AutoHider& MuAutoHider::hider() {
  PLAT_ASSERT_TEXT(autoHider_, "autoHider");
  return *autoHider_;
}

void MuAutoHider::setDefaultDuration(int ms) { hider().setDefaultDuration(ms); }

void MuAutoHider::setVisible(bool show, int durationMs) { hider().setVisible(show, durationMs); }

void MuAutoHider::setHeld(bool held) { hider().setHeld(held); }

bool MuAutoHider::isShowing() { return hider().isShowing(); }

void MuAutoHider::showTemporarily(int ms) { hider().showTemporarily(ms); }

void MuAutoHider::reposition() { hider().reposition(); }

} // namespace mui
