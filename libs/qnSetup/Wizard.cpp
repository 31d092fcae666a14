/*
 * Starts the wizard inside a frame the caller owns.
 */
#include "libs/qnSetup/Wizard.h"

#include "zudadu/base/os/NamedPipeListener.h"

namespace qnSetup {

void runWizard(WizardFrame& frame, std::unique_ptr<os::NamedPipeListener> listener) {
  frame.dialog.emplace();
  try {
    if (listener)
      frame.comms.emplace(&*frame.dialog, std::move(listener));
    else
      frame.comms.emplace(&*frame.dialog);
    frame.dialog->start();
  } catch (...) {
    // The frame outlives this call, so unwinding alone would leave its parts standing.
    frame.clear();
    throw;
  }
}

} // namespace qnSetup
