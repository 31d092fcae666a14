#include "libs/qnSetup/InstallPage.h"

#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/libs/muimisc/ProgressBar.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuPager.h"

#include <climits>

namespace qnSetup {

uint16_t installBarValue(int32_t outputCount) {
  if (outputCount <= 0) return installBarStart;
  if (outputCount <= 199) return static_cast<uint16_t>(installBarStart + outputCount * 58981 / 400);
  return static_cast<uint16_t>(65534 - 5898000 / outputCount);
}

InstallPage::InstallPage(SetupDlg* dlg) : Page(dlg, dlg->pager(), "install"), panel_(this), timer_(this) {
  root()->updateLayout();
}

InstallPage::~InstallPage() = default;

void InstallPage::showElevating() {
  panel_.setStatus(loc::translate("qnSetup_install_elevating"));
}

void InstallPage::begin() {
  PLAT_ASSERT_TEXT(index_ == -1, "pkgIdx == -1");
  next();
}

bool InstallPage::isBusy() const {
  return index_ >= 0 && static_cast<size_t>(index_) < dlg()->packages().size();
}

void InstallPage::next() {
  index_++;
  const auto& packages = dlg()->packages();
  if (!errorText_.get() && static_cast<size_t>(index_) < packages.size()) {
    Pkg* pkg = packages[index_].get();
    outputCount_ = 0;
    panel_.progress()->setValue(installBarStart);
    panel_.setStatus(loc::translateFormat("qnSetup_install_installing_fmt", pkg->getDisplayName()).get());
    pkg->install(this);
    return;
  }
  finish();
}

void InstallPage::finish() {
  panel_.progress()->setShown(false);
  root()->updateLayout();
  index_ = -1;
  output_.nulTerminate();
  // Deletes this page when it shows the error page.
  dlg()->installDone(errorText_.get(), reinterpret_cast<const char*>(output_.data()));
}

void InstallPage::installOutput(Pkg*, int length, const char* bytes) {
  if (length <= 0) return;
  // Saturates rather than wraps: the bar then stays just below its end.
  int64_t count = static_cast<int64_t>(outputCount_) + length;
  outputCount_ = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
  panel_.progress()->setValue(installBarValue(outputCount_));
  output_.writeBytes(bytes, length);
}

void InstallPage::installDone(Pkg*, const char* errorText) {
  if (errorText != errorText_.get()) errorText_ = plat::String(errorText);
  timer_.start(0);
}

bool InstallPage::timerExpired(plat::Timer* timer) {
  // The next step may delete this page: nothing of it runs after.
  if (timer == &timer_) dlg()->guarded([this] { next(); });
  return false;
}

void InstallPage::notify(mui::MuElement* element, uint32_t code) {
  if (code != mui::evActivated || element != panel_.cancel()->button()) return;
  dlg()->guarded([this] {
    errorText_ = plat::String(loc::translate("qnSetup_install_cancelled"));
    finish();
  });
}

mui::MuElement* InstallPage::defaultFocus() const { return panel_.cancel()->button(); }

} // namespace qnSetup
