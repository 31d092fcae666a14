/*
 * Turns event codes into calls to hooks that do nothing by default, so an observer overrides just
 * those it needs.
 */
#include "zudadu/uilibs/mui/MuObserver.h"

#include "zudadu/uilibs/mui/MuElement.h"

namespace mui {

void MuObserver::notify(MuElement* element, uint32_t code) {
  switch (code) {
  case evActivated:
    activated(element);
    break;
  case evChanged:
    changed(element);
    break;
  case evDialogClosed:
    dialogClosed(MuElement::findDialog(element));
    break;
  case evDialogLaidOut:
    dialogLaidOut(MuElement::findDialog(element));
    break;
  // evDoubleClicked and the two focus codes end here; an observer that wants them overrides notify
  // itself.
  default:
    break;
  }
}

void MuObserver::activated(MuElement*) {}
void MuObserver::changed(MuElement*) {}
void MuObserver::dialogClosed(MuElement*) {}
void MuObserver::dialogLaidOut(MuElement*) {}
MuObserver::~MuObserver() = default;

} // namespace mui
