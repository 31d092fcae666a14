// Placeholder until the page is built.
#include "libs/qnSetup/ChoosePkgPage.h"

#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/uilibs/mui/MuPager.h"

namespace qnSetup {

struct ChoosePkgPage::Elements {};

ChoosePkgPage::ChoosePkgPage(SetupDlg* dlg) : Page(dlg, dlg->pager(), "choosePkg") {}
ChoosePkgPage::~ChoosePkgPage() = default;
void ChoosePkgPage::notify(mui::MuElement*, uint32_t) {}

} // namespace qnSetup
