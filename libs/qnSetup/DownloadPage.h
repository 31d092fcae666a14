#pragma once
// qnSetup::DownloadPage: fetches the package files of the chosen components
// one after the other (id "download"), showing the package's name and a
// progress bar; "cancel" ends the road on the error page.
//
// The page is the download callback of each package in turn. A package's
// result is acted on from the loop (a 0 ms timer), after the package's own
// call has returned, because the next step may delete the page and the
// packages. Main thread only.

#include "libs/qnSetup/Page.h"
#include "libs/qnSetup/ProgressPanel.h"
#include "libs/qnSetup/Pkg.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Timer.h"

#include <cstdint>
#include <memory>
#include <optional>


namespace qnSetup {

// The bar's value for done of total bytes: done x 65535 / total rounded to
// nearest and clamped to 0 .. 65535; 0 when total < 1 (unknown).
uint16_t downloadBarValue(int64_t done, int64_t total);

class DownloadPage : public Page, public Pkg::DownloadCallback, public plat::Timer::Callback {
public:
  // Starts the first download at once.
  explicit DownloadPage(SetupDlg* dlg);
  ~DownloadPage() override;

  // "cancel": the error page with "Download cancelled".
  void notify(mui::MuElement* element, uint32_t code) override;
  mui::MuElement* defaultFocus() const override;
  void downloadProgress(Pkg* pkg, int64_t done, int64_t total) override;
  // Keeps the result; the next download (or the end) follows from the loop.
  void downloadDone(Pkg* pkg, const plat::Exception& result) override;
  bool timerExpired(plat::Timer* timer) override;

private:
  // The next package's download, or downloadsDone after the last one or
  // the first failure.
  void next();

  int32_t index_ = -1;
  ProgressPanel panel_;
  plat::Timer timer_;
  // Both message and tag empty: every download so far succeeded.
  plat::Exception result_;
  // The failed package's file not written, where the user can change it.
  std::optional<DownloadNotSaved> notSaved_;
};

} // namespace qnSetup
