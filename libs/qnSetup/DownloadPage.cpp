#include "libs/qnSetup/DownloadPage.h"

#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/libs/muimisc/ProgressBar.h"
#include "zudadu/uilibs/mui/MuFrame.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuText.h"


namespace qnSetup {

uint16_t downloadBarValue(int64_t done, int64_t total) {
  if (total < 1 || done <= 0) return 0;
  if (done >= total) return muimisc::ProgressBar::maxValue;
  // done < total, so the product stays below total x 65536: no overflow in
  // 128 bits, whatever the counts.
  __int128 scaled = static_cast<__int128>(done) * muimisc::ProgressBar::maxValue;
  return static_cast<uint16_t>((scaled + total / 2) / total);
}

DownloadPage::DownloadPage(SetupDlg* dlg) : Page(dlg, dlg->pager(), "download"), timer_(this) {
  spacer(root(), 0, 60);
  auto* frame = mui::MuFrame::create(root(), nullptr, nullptr, mui::MuFrame::Plain);
  frame->setMargin(eighths(100), 0);
  auto* box = mui::MuLayout::create(frame, nullptr, mui::MuLayout::Vertical);
  text_ = mui::MuText::create(box, "text", nullptr, nullptr, true);
  progress_ = muimisc::ProgressBar::create(box, "progress");
  spacer(root(), 0, 30);
  cancel_ = std::make_unique<PageButton>(root(), "cancel", loc::translate("qnSetup_cancel"),
                                         PageButton::secondary);
  root()->setChildLayout(cancel_->button(), centreChild, 1);
  next();
}

DownloadPage::~DownloadPage() = default;

void DownloadPage::next() {
  index_++;
  const auto& packages = dlg()->packages();
  bool failed = result_.message[0] || result_.typeName[0];
  if (!failed && index_ >= 0 && static_cast<size_t>(index_) < packages.size()) {
    Pkg* pkg = packages[index_].get();
    plat::DString markup;
    plat::Markup::appendEscaped(
      markup, loc::translateFormat("qnSetup_download_downloading_fmt", pkg->getDisplayName()).get());
    text_->setText(markup.get());
    root()->updateLayout();
    pkg->download(this);
    return;
  }
  dlg()->downloadsDone(result_);
}

void DownloadPage::downloadProgress(Pkg*, int64_t done, int64_t total) {
  progress_->setValue(downloadBarValue(done, total));
}

void DownloadPage::downloadDone(Pkg*, const plat::Exception& result) {
  result_ = result;
  timer_.start(0);
}

bool DownloadPage::timerExpired(plat::Timer* timer) {
  // The next step may delete this page: nothing of it runs after.
  if (timer == &timer_) dlg()->guarded([this] { next(); });
  return false;
}

void DownloadPage::notify(mui::MuElement* element, uint32_t code) {
  if (code == mui::evActivated && element == cancel_->button())
    dlg()->guarded([this] { dlg()->downloadCancelled(); });
}

} // namespace qnSetup
