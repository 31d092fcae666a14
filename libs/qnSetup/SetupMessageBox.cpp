/*
 * Shows one modal box and maps its accept-or-not result to the hook's codes; anything but a Yes/No
 * box reports MbOk, however it was closed.
 */
#include "libs/qnSetup/SetupMessageBox.h"

#include "libs/qnSetup/MessageBoxHook.h"
#include "zudadu/uilibs/mui/MuMessageBox.h"

namespace qnSetup {

int showMuMessageBox(const char* text, int style) {
  uint32_t word = static_cast<uint32_t>(style);
  mui::MuMessageBox box(nullptr, text, word, nullptr, nullptr, true, 0);
  bool accepted = box.run();
  bool yesNo = (word & mui::MuMessageBox::buttonMask) == mui::MuMessageBox::yesNo;
  if (yesNo) return accepted ? MbYes : MbNo;
  return MbOk;
}

} // namespace qnSetup
