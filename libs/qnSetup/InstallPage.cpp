#include "libs/qnSetup/InstallPage.h"

#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/SetupDlg.h"
#include "libs/qnSetup/SetupParams.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/libs/muimisc/ProgressBar.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuText.h"

#include <climits>

namespace qnSetup {

uint16_t installBarValue(int32_t outputCount) {
  if (outputCount <= 0) return installBarStart;
  if (outputCount <= 199) return static_cast<uint16_t>(installBarStart + outputCount * 58981 / 400);
  return static_cast<uint16_t>(65534 - 5898000 / outputCount);
}

InstallPage::InstallPage(SetupDlg* dlg) : Page(dlg, dlg->pager(), "install"), panel_(this), timer_(this) {
  spacer(root(), 0, 20);
  note_ = mui::MuText::create(root(), "note", nullptr, nullptr, true);
  note_->setShown(false);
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
  // The window has closed: nothing more starts.
  if (dlg()->closed()) return;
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
  // The package whose settings could not be saved was the last one:
  // every chosen package is installed.
  bool allInstalled = static_cast<size_t>(index_) == dlg()->packages().size();
  index_ = -1;
  output_.nulTerminate();
  // Each deletes this page when it shows the error page.
  if (settings_ && !cancelled_) {
    SettingsNotSaved settings = *settings_;
    dlg()->settingsNotSaved(settings, allInstalled);
    return;
  }
  dlg()->installDone(errorText_.get(), reinterpret_cast<const char*>(output_.data()), cancelled_);
}

void InstallPage::installOutput(Pkg*, int length, const char* bytes) {
  if (length <= 0) return;
  // Saturates rather than wraps: the bar then stays just below its end.
  int64_t count = static_cast<int64_t>(outputCount_) + length;
  outputCount_ = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
  panel_.progress()->setValue(installBarValue(outputCount_));
  output_.writeBytes(bytes, length);
}

void InstallPage::installToolRunning(Pkg* pkg, bool running) {
  if (running) {
    panel_.cancel()->setEnabled(false);
    setNote(loc::translate(closeAsked_ ? "qnSetup_install_closing" : "qnSetup_install_nocancel"));
    return;
  }
  if (closeAsked_ && pkg->stoppingAfterTool()) {
    // The package tool let nothing more follow (stopAfterTool).
    dlg()->dialog()->close();
    return;
  }
  if (closeAsked_) {
    // It failed: the close is given up, and the error page follows.
    closeAsked_ = false;
    logs::setupDlg().info("Not closing: installing %s failed", pkg->getDisplayName());
  }
  setNote(nullptr);
  panel_.cancel()->setEnabled(true);
  // The page's one control takes the keyboard back (disabled, it let go).
  panel_.cancel()->button()->setFocus();
}

bool InstallPage::mayClose() {
  Pkg* pkg = isBusy() ? dlg()->packages()[index_].get() : nullptr;
  if (!pkg || !pkg->toolRunning()) return true;
  if (!closeAsked_) {
    closeAsked_ = true;
    pkg->stopAfterTool();
    setNote(loc::translate("qnSetup_install_closing"));
    logs::setupDlg().info("Closing once %s is installed", pkg->getDisplayName());
  }
  return false;
}

void InstallPage::setNote(const char* text) {
  note_->setText(text ? centredText(text).get() : "");
  note_->setShown(text != nullptr);
  root()->updateLayout();
}

void InstallPage::installDone(Pkg* pkg, const char* errorText) {
  // Installed: its file (up to hundreds of megabytes) is not needed again.
  if (!errorText) pkg->removeFile();
  if (errorText != errorText_.get()) errorText_ = plat::String(errorText);
  if (errorText && pkg->settingsNotSaved()) settings_ = *pkg->settingsNotSaved();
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
    cancelled_ = true;
    finish();
  });
}

mui::MuElement* InstallPage::defaultFocus() const { return panel_.cancel()->button(); }

} // namespace qnSetup
