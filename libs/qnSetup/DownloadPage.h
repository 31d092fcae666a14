#pragma once
// qnSetup::DownloadPage: fetches the package files of the chosen components
// one after the other (id "download"), showing the package's name and a
// progress bar; "cancel" ends the road on the error page.

#include "libs/qnSetup/Page.h"
#include "libs/qnSetup/Pkg.h"
#include "zudadu/base/plat/Timer.h"

#include <memory>

namespace qnSetup {

class DownloadPage : public Page, public Pkg::DownloadCallback, public plat::Timer::Callback {
public:
  // Starts the first download at once.
  explicit DownloadPage(SetupDlg* dlg);
  ~DownloadPage() override;

  void notify(mui::MuElement* element, uint32_t code) override;
  void downloadProgress(Pkg* pkg, int64_t done, int64_t total) override;
  void downloadDone(Pkg* pkg, const plat::Exception& result) override;
  bool timerExpired(plat::Timer* timer) override;

private:
  struct Elements;
  std::unique_ptr<Elements> e_;
};

} // namespace qnSetup
