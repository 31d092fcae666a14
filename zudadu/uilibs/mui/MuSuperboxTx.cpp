/*
 * Watches the suggestion window's X events and ties the grab to whether that window is shown. The
 * base class's key handling hides the suggestions through the virtual setPopupShown, so that path
 * gives the grab back here too.
 */
#include "zudadu/uilibs/mui/MuSuperboxTx.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuDialog.h"

namespace mui {

MuSuperbox* MuSuperboxTx::factory(MuContainer* parent, const char* name, const char* label,
                                  Callback* callback, int popupHeight) {
  return new MuSuperboxTx(parent, name, label, callback, popupHeight);
}

MuSuperboxTx::MuSuperboxTx(MuContainer* parent, const char* name, const char* label,
                           Callback* callback, int popupHeight)
    : MuSuperboxWvw(parent, name, label, callback, popupHeight) {
  tx::TXDialog* window = popup()->window();
  PLAT_ASSERT(window);
  window->addEventHandler(this, true);
}

MuSuperboxTx::~MuSuperboxTx() {
  // The dialog belongs to the base class and is destroyed after this body, so its window can still
  // be used.
  tx::TXDialog* window = popup()->window();
  window->addEventHandler(this, false);
  window->setGrab(false, false, 0, true);
}

void MuSuperboxTx::setPopupShown(bool shown) {
  MuSuperboxWvw::setPopupShown(shown);
  // X refuses a grab on a window that is not viewable, so showing comes first.
  popup()->window()->setGrab(shown, shown, 0, true);
}

bool MuSuperboxTx::handleEvent(XEvent* ev) {
  switch (ev->type) {
  case ButtonPress: {
    const unsigned button = ev->xbutton.button;
    const wvw::Widget* hosted = popup()->window()->child();
    if (button < 1 || button > 3 || !hosted) return false;
    const int x = ev->xbutton.x, y = ev->xbutton.y;
    // With a hosted widget of 200 by 80, a press at (199, 79) is inside and one at (200, 10)
    // outside; under the grab, coordinates can also be negative.
    if (x >= 0 && y >= 0 && x < hosted->width() && y < hosted->height()) return false;
    setPopupShown(false);
    return true;
  }
  case KeyPress:
  case KeyRelease: {
    MuDialog* owner = popup()->parentDialog();
    tx::TXDialog* ownerWindow = owner ? owner->window() : nullptr;
    return ownerWindow && ownerWindow->handleEvent(ev);
  }
  default:
    return false;
  }
}

} // namespace mui
