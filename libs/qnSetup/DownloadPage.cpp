/*
 * Downloads the chosen packages one after the other and shows their progress in one bar. Each
 * finished package stores its result and starts a zero timer, whose expiry calls next() for the
 * following package; after the last one, or the first failure, the dialog gets the outcome.
 */
#include "libs/qnSetup/DownloadPage.h"

#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/libs/muimisc/ProgressBar.h"
#include "zudadu/uilibs/mui/MuPager.h"


namespace qnSetup {

// Adding total / 2 rounds to the nearest step: 1 of 2 gives (maxValue + 1) / 2. An unknown total
// of -1 shows an empty bar, and so does 0 of 0, because total is tested first.
uint16_t downloadBarValue(int64_t done, int64_t total) {
  if (total < 1 || done <= 0) return 0;
  if (done >= total) return muimisc::ProgressBar::maxValue;
  // done < total, so the product stays below total x 65536: no overflow in
  // 128 bits, whatever the counts.
  __int128 scaled = static_cast<__int128>(done) * muimisc::ProgressBar::maxValue;
  return static_cast<uint16_t>((scaled + total / 2) / total);
}

DownloadPage::DownloadPage(SetupDlg* dlg) : Page(dlg, dlg->pager(), "download"), panel_(this), timer_(this) {
  next();
}

DownloadPage::~DownloadPage() = default;

void DownloadPage::next() {
  index_++;
  const auto& packages = dlg()->packages();
  // A result with neither message nor type name is a success; anything else ends the row, leaving
  // later packages undownloaded.
  bool failed = result_.message[0] || result_.typeName[0];
  if (!failed && index_ >= 0 && static_cast<size_t>(index_) < packages.size()) {
    Pkg* pkg = packages[index_].get();
    panel_.setStatus(loc::translateFormat("qnSetup_download_downloading_fmt", pkg->getDisplayName()).get());
    pkg->download(this);
    return;
  }
  dlg()->downloadsDone(result_, notSaved_ ? &*notSaved_ : nullptr);
}

void DownloadPage::downloadProgress(Pkg*, int64_t done, int64_t total) {
  panel_.progress()->setValue(downloadBarValue(done, total));
}

void DownloadPage::downloadDone(Pkg* pkg, const plat::Exception& result) {
  result_ = result;
  if (const DownloadNotSaved* notSaved = pkg->downloadNotSaved()) notSaved_ = *notSaved;
  // The next step waits for the loop, so the page is not deleted while the package is still inside
  // this callback.
  timer_.start(0);
}

bool DownloadPage::timerExpired(plat::Timer* timer) {
  // The next step may delete this page: nothing of it runs after.
  if (timer == &timer_) dlg()->guarded([this] { next(); });
  return false;
}

void DownloadPage::notify(mui::MuElement* element, uint32_t code) {
  if (code == mui::evActivated && element == panel_.cancel()->button())
    dlg()->guarded([this] { dlg()->downloadCancelled(); });
}

mui::MuElement* DownloadPage::defaultFocus() const { return panel_.cancel()->button(); }

} // namespace qnSetup
