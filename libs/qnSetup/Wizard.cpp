#include "libs/qnSetup/Wizard.h"

namespace qnSetup {

void runWizard(WizardFrame& frame) {
  frame.dialog.emplace();
  try {
    frame.comms.emplace(&*frame.dialog);
    frame.dialog->start();
  } catch (...) {
    frame.clear();
    throw;
  }
}

} // namespace qnSetup
