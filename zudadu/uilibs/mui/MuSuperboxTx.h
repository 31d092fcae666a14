#pragma once
// mui::MuSuperboxTx: the superbox on X. While the suggestions are shown
// their window holds the pointer and keyboard grab: a press of button 1,
// 2 or 3 outside them hides them and goes no further (a press inside
// reaches their content), and keys go on to the enclosing dialog's window,
// so that typing continues in the edit field while the suggestions are
// open.
//
// Watches the suggestion window's events from construction to
// destruction. Main thread only; needs the open display and the dialog
// hook set to the window flavour (MuDialogTx::factory).

#include "zudadu/uilibs/tx/TXDialog.h"  // first: see TXWParent.h

#include "zudadu/uilibs/mui/MuSuperboxWvw.h"
#include "zudadu/uilibs/tx/TXEventHandler.h"

namespace mui {

class MuSuperboxTx : public MuSuperboxWvw, public tx::TXEventHandler {
public:
  // The "muSuperboxFactory" hook of the window flavour: a new superbox,
  // not yet added to parent.
  static MuSuperbox* factory(MuContainer* parent, const char* name, const char* label,
                             Callback* callback, int popupHeight);

  // Fatal "window" when the suggestion dialog has no window.
  MuSuperboxTx(MuContainer* parent, const char* name, const char* label, Callback* callback,
               int popupHeight);
  ~MuSuperboxTx() override;

  // Then the suggestion window takes the pointer and keyboard grab while
  // shown, and gives it back when hidden.
  void setPopupShown(bool shown) override;

  // ---- The suggestion window's events.
  // A press of button 1, 2 or 3 outside the hosted widget hides the
  // suggestions and is consumed; key presses and releases are the
  // enclosing dialog's window's (its answer is returned); anything else is
  // not consumed.
  bool handleEvent(XEvent* ev) override;
};

} // namespace mui
