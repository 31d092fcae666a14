#pragma once
// qnSetup::InstallPage: runs the install command of each downloaded package
// through the elevated helper (id "install"), collects the commands' output
// and moves a progress bar by the amount of output.

#include "libs/qnSetup/Page.h"
#include "libs/qnSetup/Pkg.h"
#include "zudadu/base/plat/Timer.h"

#include <memory>

namespace qnSetup {

class InstallPage : public Page, public Pkg::InstallCallback, public plat::Timer::Callback {
public:
  explicit InstallPage(SetupDlg* dlg);
  ~InstallPage() override;

  // "Elevating..." while the wizard starts the helper.
  void showElevating();
  // The helper is ready: installs the first package.
  void begin();
  // A package is being installed.
  bool isBusy() const;

  void notify(mui::MuElement* element, uint32_t code) override;
  void installDone(Pkg* pkg, const char* errorText) override;
  void installOutput(Pkg* pkg, int length, const char* bytes) override;
  bool timerExpired(plat::Timer* timer) override;

private:
  struct Elements;
  std::unique_ptr<Elements> e_;
};

} // namespace qnSetup
