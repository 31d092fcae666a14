/*
 * Opens the display if none is open yet; only a failed opening diverts the text to standard error.
 */
#include "libs/qnSetup/Failure.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/tx/TXMsgBox.h"

#include <cstdio>

namespace qnSetup {

void showFailure(const char* text) {
  if (!tx::display()) {
    try {
      tx::openDisplay(nullptr);
    } catch (plat::Exception&) {
      // A null pointer must not reach %s, so a null text prints an empty line.
      fprintf(stderr, "%s\n", text ? text : "");
      fflush(stderr);
      return;
    }
  }
  tx::TXMsgBox::showError(text);
}

} // namespace qnSetup
