// Placeholder until the page is built.
#include "libs/qnSetup/InstallPage.h"

#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/uilibs/mui/MuPager.h"

namespace qnSetup {

struct InstallPage::Elements {};

InstallPage::InstallPage(SetupDlg* dlg) : Page(dlg, dlg->pager(), "install") {}
InstallPage::~InstallPage() = default;
void InstallPage::notify(mui::MuElement*, uint32_t) {}
void InstallPage::showElevating() {}
void InstallPage::begin() {}
bool InstallPage::isBusy() const { return false; }
void InstallPage::installDone(Pkg*, const char*) {}
void InstallPage::installOutput(Pkg*, int, const char*) {}
bool InstallPage::timerExpired(plat::Timer*) { return false; }

} // namespace qnSetup
