// Placeholder until the page is built.
#include "libs/qnSetup/SignInChoosePage.h"

#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/uilibs/mui/MuPager.h"

namespace qnSetup {

struct SignInChoosePage::Elements {};

SignInChoosePage::SignInChoosePage(SetupDlg* dlg, bool) : Page(dlg, dlg->pager(), "signInChoose") {}
SignInChoosePage::~SignInChoosePage() = default;
void SignInChoosePage::notify(mui::MuElement*, uint32_t) {}

} // namespace qnSetup
