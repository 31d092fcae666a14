// Placeholder until the page is built.
#include "libs/qnSetup/InitialPage.h"

#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/uilibs/mui/MuPager.h"

namespace qnSetup {

struct InitialPage::Elements {};

InitialPage::InitialPage(SetupDlg* dlg) : Page(dlg, dlg->pager(), "initial") {}
InitialPage::~InitialPage() = default;
void InitialPage::notify(mui::MuElement*, uint32_t) {}
void InitialPage::refreshTexts() {}

} // namespace qnSetup
