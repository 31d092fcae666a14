#pragma once
// The wizard of the program's default mode: the dialog and its
// single-instance channel, both living in a frame that the caller keeps
// for the whole run (on main's stack). The toolkit must be set up and the
// application loop made before runWizard.

#include "libs/qnSetup/SetupComms.h"
#include "libs/qnSetup/SetupDlg.h"

#include <memory>
#include <optional>

namespace qnSetup {

struct WizardFrame {
  // Declared in this order, so that the channel goes first.
  std::optional<SetupDlg> dialog;
  std::optional<SetupComms> comms;

  // The channel, then the dialog.
  void clear() {
    comms.reset();
    dialog.reset();
  }
};

// Makes the dialog, then the channel bound to it (on listener, when given:
// SetupComms::listen()), then shows the first page. On a failure nothing
// of it stays in the frame and the failure travels on.
void runWizard(WizardFrame& frame, std::unique_ptr<os::NamedPipeListener> listener = nullptr);

} // namespace qnSetup
