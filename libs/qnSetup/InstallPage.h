#pragma once
// qnSetup::InstallPage: runs the install command of each downloaded package
// through the elevated helper (id "install"), one after the other, collects
// the commands' output for the error page and moves a progress bar by the
// amount of output; "cancel" ends the road on the error page.
//
// A package tool stopped half-way leaves its package half-installed: while
// one runs "cancel" is disabled and the text "note" below it says that the
// installation cannot be stopped now; a request to close the window waits
// for the tool to end (the note says so) and then closes it, unless the
// tool failed: then the close is given up and the error page shows the
// failure with the commands' output.
//
// The page is the install callback of each package in turn; a package's
// result is acted on from the loop (a 0 ms timer). Main thread only.

#include "libs/qnSetup/Page.h"
#include "libs/qnSetup/ProgressPanel.h"
#include "libs/qnSetup/Pkg.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Timer.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace mui {
class MuText;
}

namespace qnSetup {

// The bar at the start of each package (10 %).
constexpr uint16_t installBarStart = 6553;
// The bar's value after outputCount bytes of a package's output:
// 6553 + outputCount x 58981 / 400 up to 199 bytes, from 200 on
// 65534 - 5898000 / outputCount (integer divisions), so it approaches the
// end without reaching it.
uint16_t installBarValue(int32_t outputCount);

class InstallPage : public Page, public Pkg::InstallCallback, public plat::Timer::Callback {
public:
  explicit InstallPage(SetupDlg* dlg);
  ~InstallPage() override;

  // "Elevating..." while the wizard starts the helper.
  void showElevating();
  // The helper is ready: installs the first package. Only while idle
  // (fatal "pkgIdx == -1" otherwise).
  void begin();
  // A package is being installed.
  bool isBusy() const;
  // Whether the window may close now: not while a package tool runs. Then
  // the request is kept: nothing follows the tool, and the window closes
  // once it has ended successfully (a failure ends on the error page).
  bool mayClose();

  // "cancel": ends with "Installation cancelled" and the output so far.
  void notify(mui::MuElement* element, uint32_t code) override;
  mui::MuElement* defaultFocus() const override;
  // errorText null: success. The next package (or the end) follows from
  // the loop.
  void installDone(Pkg* pkg, const char* errorText) override;
  void installOutput(Pkg* pkg, int length, const char* bytes) override;
  void installToolRunning(Pkg* pkg, bool running) override;
  bool timerExpired(plat::Timer* timer) override;

private:
  void next();
  // Hides the bar and hands the error text and the output to the wizard
  // (or the settings that could not be saved, with whether every chosen
  // package is installed nonetheless).
  void finish();
  // The note's text (null: none, hidden).
  void setNote(const char* text);

  int32_t index_ = -1;
  ProgressPanel panel_;
  mui::MuText* note_;
  // A close was asked while a package tool ran.
  bool closeAsked_ = false;
  int32_t outputCount_ = 0;
  rdr::MemOutStream output_;
  plat::Timer timer_;
  // Null while all went well.
  plat::String errorText_;
  // "cancel" ended the installation.
  bool cancelled_ = false;
  // The failure was that of a package's settings alone (its package
  // installed).
  std::optional<SettingsNotSaved> settings_;
};

} // namespace qnSetup
