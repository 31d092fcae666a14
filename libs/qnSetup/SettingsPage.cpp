// Placeholder until the page is built.
#include "libs/qnSetup/SettingsPage.h"

#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/uilibs/mui/MuPager.h"

namespace qnSetup {

struct SettingsPage::Elements {};

SettingsPage::SettingsPage(SetupDlg* dlg) : Page(dlg, dlg->pager(), "settings") {}
SettingsPage::~SettingsPage() = default;
void SettingsPage::notify(mui::MuElement*, uint32_t) {}
void SettingsPage::svrSettingsResult(const plat::Exception&) {}
void SettingsPage::updateSysAuthText() {}

} // namespace qnSetup
