// Placeholder until the page is built.
#include "libs/qnSetup/ApplyTokenPage.h"

#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/uilibs/mui/MuPager.h"

namespace qnSetup {

struct ApplyTokenPage::Elements {};

ApplyTokenPage::ApplyTokenPage(SetupDlg* dlg, const char*) : Page(dlg, dlg->pager(), "applyToken") {}
ApplyTokenPage::~ApplyTokenPage() = default;
void ApplyTokenPage::tokenApplied(Pkg*, const plat::Exception&) {}
bool ApplyTokenPage::timerExpired(plat::Timer*) { return false; }

} // namespace qnSetup
