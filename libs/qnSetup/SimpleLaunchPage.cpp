// Placeholder until the page is built.
#include "libs/qnSetup/SimpleLaunchPage.h"

#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/uilibs/mui/MuPager.h"

namespace qnSetup {

struct SimpleLaunchPage::Elements {};

SimpleLaunchPage::SimpleLaunchPage(SetupDlg* dlg) : Page(dlg, dlg->pager(), "simpleLaunch") {}
SimpleLaunchPage::~SimpleLaunchPage() = default;
void SimpleLaunchPage::notify(mui::MuElement*, uint32_t) {}

} // namespace qnSetup
