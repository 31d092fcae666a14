/*
 * Builds the page for a sign-in that could not start and waits for its one button. The constructor
 * turns the exception into two texts, advice and detail, placed in a scrolling area between the
 * fixed heading and the retry button. After that the page only answers that button, passing
 * control to the dialog, which goes back to the sign-in choice.
 */
#include "libs/qnSetup/SignInFailedPage.h"

#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/ScrolledTexts.h"
#include "libs/qnSetup/SetupDlg.h"
#include "libs/qnSetup/SignInAdvice.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuText.h"

namespace qnSetup {

struct SignInFailedPage::Elements {
  // The fitter needs the page, so Elements is made after the Page base in the initialiser list.
  explicit Elements(Page* page) : fit(page) {}
  mui::MuText* text1 = nullptr;
  mui::MuText* installed = nullptr;
  mui::MuText* advice = nullptr;
  mui::MuText* detail = nullptr;
  std::unique_ptr<PageButton> retry;
  ScrolledTexts fit;
};

// The exception is read only while the texts are made; the page keeps no reference to it.
SignInFailedPage::SignInFailedPage(SetupDlg* dlg, const plat::Exception& error)
    : Page(dlg, dlg->pager(), "signInFailed"), e_(std::make_unique<Elements>(this)) {
  mui::MuLayout* r = root();
  ScrolledTexts& fit = e_->fit;
  fit.gap(r, 50, 20);
  e_->text1 = mui::MuText::create(r, "text1", nullptr, nullptr, true);
  e_->text1->setText(centredText(loc::translate("qnSetup_signinfailed_title"), 140, 700).get());
  fit.gap(r, 20, 10);
  e_->installed = mui::MuText::create(r, "installed", nullptr, nullptr, true);
  e_->installed->setText(centredText(loc::translate("qnSetup_signinfailed_installed")).get());
  fit.gap(r, 30, 20);
  // The texts keep their paths ("signInFailed.advice").
  mui::MuLayout* texts = fit.addArea();
  e_->advice = mui::MuText::create(texts, "advice", nullptr, nullptr, true);
  e_->advice->setText(centredPathText(signInAdvice(error).c_str()).get());
  fit.gap(texts, 20, 10);
  e_->detail = mui::MuText::create(texts, "detail", nullptr, nullptr, true);
  e_->detail->setText(centredPathText(signInDetail(error).get(), 100).get());
  fit.gap(r, 40, 20);
  e_->retry = std::make_unique<PageButton>(r, "retry", loc::translate("qnSetup_error_retrybtn"),
                                           PageButton::primary);
  r->setChildLayout(e_->retry->button(), centreChild, 1);
  // Comes last, once all the gaps and texts it was told of are in place.
  fit.fit();
}

SignInFailedPage::~SignInFailedPage() = default;

void SignInFailedPage::notify(mui::MuElement* element, uint32_t code) {
  if (code != mui::evActivated || element != e_->retry->button()) return;
  // A local copy, so that the lambda holds the dialog itself and not this page.
  SetupDlg* d = dlg();
  // Deletes this page: nothing of it is touched afterwards.
  d->guarded([d] { d->backToSignIn(); });
}

mui::MuElement* SignInFailedPage::defaultFocus() const { return e_->retry->button(); }

} // namespace qnSetup
