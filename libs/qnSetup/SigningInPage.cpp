// Placeholder until the page is built.
#include "libs/qnSetup/SigningInPage.h"

#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/uilibs/mui/MuPager.h"

namespace qnSetup {

struct SigningInPage::Elements {};

SigningInPage::SigningInPage(SetupDlg* dlg, bool) : Page(dlg, dlg->pager(), "signingIn") {}
SigningInPage::~SigningInPage() = default;
void SigningInPage::notify(mui::MuElement*, uint32_t) {}
const char* signingInState() { return ""; }
bool SigningInPage::timerExpired(plat::Timer*) { return false; }
void SigningInPage::cancelTimeout() {}

} // namespace qnSetup
