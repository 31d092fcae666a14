#include "libs/qnSetup/SignInFailedPage.h"

#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/SetupDlg.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/ProgramCopy.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuText.h"

namespace qnSetup {

namespace {

const char* adviceKey(plat::TrustFault fault) {
  switch (fault) {
    case plat::TrustFault::writableByOthers: return "qnSetup_signinfailed_writable_others_fmt";
    case plat::TrustFault::writableByGroup: return "qnSetup_signinfailed_writable_group_fmt";
    case plat::TrustFault::otherOwner: return "qnSetup_signinfailed_owner_fmt";
    case plat::TrustFault::link: return "qnSetup_signinfailed_link_fmt";
    case plat::TrustFault::linkWay: return "qnSetup_signinfailed_linkway_fmt";
    case plat::TrustFault::noexec: return "qnSetup_signinfailed_noexec_fmt";
    case plat::TrustFault::other: break;
  }
  return "qnSetup_signinfailed_other_fmt";
}

} // namespace

plat::DString signInAdvice(const plat::Exception& error) {
  const auto* refused = dynamic_cast<const os::ProgramRefused*>(&error);
  if (!refused || refused->places.empty()) return plat::DString();
  // The first place is the user's own folder; the program's own path,
  // when it was looked at, comes last.
  const os::ProgramRefused::Place& place = refused->places.front();
  const char* path = place.refusal.path.get() ? place.refusal.path.get() : place.path.get();
  return loc::translateFormat(adviceKey(place.refusal.fault), path ? path : "");
}

struct SignInFailedPage::Elements {
  mui::MuText* text1 = nullptr;
  mui::MuText* installed = nullptr;
  mui::MuText* advice = nullptr;
  mui::MuText* detail = nullptr;
  std::unique_ptr<PageButton> retry;
};

SignInFailedPage::SignInFailedPage(SetupDlg* dlg, const plat::Exception& error)
    : Page(dlg, dlg->pager(), "signInFailed"), e_(std::make_unique<Elements>()) {
  mui::MuLayout* r = root();
  spacer(r, 0, 50);
  e_->text1 = mui::MuText::create(r, "text1", nullptr, nullptr, true);
  e_->text1->setText(centredText(loc::translate("qnSetup_signinfailed_title"), 140, 700).get());
  spacer(r, 0, 20);
  e_->installed = mui::MuText::create(r, "installed", nullptr, nullptr, true);
  e_->installed->setText(centredText(loc::translate("qnSetup_signinfailed_installed")).get());
  spacer(r, 0, 30);
  e_->advice = mui::MuText::create(r, "advice", nullptr, nullptr, true);
  plat::DString advice = signInAdvice(error);
  e_->advice->setText(centredText(advice.c_str()).get());
  e_->advice->setShown(advice.length() > 0);
  spacer(r, 0, 20);
  e_->detail = mui::MuText::create(r, "detail", nullptr, nullptr, true);
  e_->detail->setText(centredText(error.message, 100).get());
  spacer(r, 0, 40);
  e_->retry = std::make_unique<PageButton>(r, "retry", loc::translate("qnSetup_error_retrybtn"),
                                           PageButton::primary);
  r->setChildLayout(e_->retry->button(), centreChild, 1);
}

SignInFailedPage::~SignInFailedPage() = default;

void SignInFailedPage::notify(mui::MuElement* element, uint32_t code) {
  if (code != mui::evActivated || element != e_->retry->button()) return;
  SetupDlg* d = dlg();
  // Deletes this page: nothing of it is touched afterwards.
  d->guarded([d] { d->backToSignIn(); });
}

mui::MuElement* SignInFailedPage::defaultFocus() const { return e_->retry->button(); }

} // namespace qnSetup
