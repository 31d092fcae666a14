// Placeholder until the page is built.
#include "libs/qnSetup/DownloadPage.h"

#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/uilibs/mui/MuPager.h"

namespace qnSetup {

struct DownloadPage::Elements {};

DownloadPage::DownloadPage(SetupDlg* dlg) : Page(dlg, dlg->pager(), "download") {}
DownloadPage::~DownloadPage() = default;
void DownloadPage::notify(mui::MuElement*, uint32_t) {}
void DownloadPage::downloadProgress(Pkg*, int64_t, int64_t) {}
void DownloadPage::downloadDone(Pkg*, const plat::Exception&) {}
bool DownloadPage::timerExpired(plat::Timer*) { return false; }

} // namespace qnSetup
