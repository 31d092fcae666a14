#include "libs/qnSetup/SimpleLaunchPage.h"

#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuText.h"

namespace qnSetup {

struct SimpleLaunchPage::Elements {
  mui::MuText* text = nullptr;
  std::unique_ptr<PageButton> launch;
};

SimpleLaunchPage::SimpleLaunchPage(SetupDlg* dlg)
    : Page(dlg, dlg->pager(), "simpleLaunch"), e_(std::make_unique<Elements>()) {
  mui::MuLayout* r = root();
  spacer(r, 0, 80);
  e_->text = mui::MuText::create(r, "text", nullptr, nullptr, true);
  e_->text->setText(centredText(loc::translate("qnSetup_install_success"), 140, 700).get());
  spacer(r, 0, 30);
  e_->launch = std::make_unique<PageButton>(r, "launch", loc::translate("qnSetup_launch"),
                                            PageButton::primary);
  r->setChildLayout(e_->launch->button(), centreChild, 1);
}

SimpleLaunchPage::~SimpleLaunchPage() = default;

void SimpleLaunchPage::notify(mui::MuElement* element, uint32_t code) {
  if (code != mui::evActivated || element != e_->launch->button()) return;
  SetupDlg* d = dlg();
  // Off from the first activation on: the page stays up until the wizard
  // exits, and a second activation must not launch again. A failed launch
  // replaces this page with the error page.
  e_->launch->setEnabled(false);
  d->guarded([d] { d->launchAll(); });
}

mui::MuElement* SimpleLaunchPage::defaultFocus() const { return e_->launch->button(); }

} // namespace qnSetup
