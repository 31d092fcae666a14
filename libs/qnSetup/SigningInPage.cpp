/*
 * Sends the user to the browser to sign in or sign up, and gives up waiting after a time limit.
 * The constructor settles the portal address, builds the full address with the process's state and
 * starts the timer; the browser opens only when the dialog calls openBrowser, so work can be done
 * in between. The wait ends here through the "goback" link or the timer, and both report to the
 * dialog through signInEnded, with false and true respectively.
 */
#include "libs/qnSetup/SigningInPage.h"

#include "libs/hosted/VendorConfig.h"
#include "libs/qnSetup/PageText.h"
#include "libs/qnSetup/SetupDlg.h"
#include "libs/qnSetup/SetupParams.h"
#include "zudadu/base/crypto/RandomStream.h"
#include "zudadu/base/http/UriBuilder.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/OpenUrl.h"
#include "zudadu/base/plat/Base64.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuLayout.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuText.h"

#include <climits>
#include <cstring>

namespace qnSetup {

// The static string is null until the first call fills it, so a second visit to the page sends the
// same state as the first.
const char* signingInState() {
  static plat::String state;
  if (!state.get()) {
    unsigned char bytes[8];
    {
      crypto::RandomStream random;
      random.readBytes(bytes, sizeof(bytes));
    }
    state = plat::base64Encode(sizeof(bytes), bytes, true);
  }
  return state.get();
}

plat::String signInAddress(const char* base, bool trial, const char* state) {
  plat::DString text;
  text.append(base);
  // Strips every trailing slash, as the paths below bring their own: "base//" becomes "base", then
  // "base/auth/download_first". The length test comes first, so an empty base is never indexed.
  while (text.length() > 0 && text.get()[text.length() - 1] == '/')
    text.truncate(text.length() - 1);
  text.append(trial ? "/auth/sign_up/software_trial" : "/auth/download_first");
  http::UriBuilder uri(text.c_str());
  uri.addParam("state", state);
  return plat::String(uri.text.c_str());
}

struct SigningInPage::Elements {
  mui::MuSpacer* topGap;
  mui::MuText* text1;
  mui::MuSpacer* gap;
  mui::MuText* text2;
  mui::MuButton* goBack;
};

SigningInPage::SigningInPage(SetupDlg* dlg, bool trial)
    : Page(dlg, dlg->pager(), "signingIn"), e_(std::make_unique<Elements>()) {
  mui::MuLayout* r = root();
  e_->topGap = spacer(r, 0, 80);
  e_->text1 = mui::MuText::create(r, "text1", nullptr, nullptr, true);
  e_->text1->setText(centredText(loc::translate("qnSetup_signingin_goto_browser"), 130, 700).get());
  e_->gap = spacer(r, 0, 50);
  e_->text2 = mui::MuText::create(r, "text2", nullptr, nullptr, true);
  e_->text2->setText(
    centredText(loc::translate("qnSetup_signingin_browser_trouble"), 120, 400).get());
  e_->goBack = mui::MuButton::create(r, "goback", loc::translate("qnSetup_signingin_go_back"),
                                     mui::MuButton::Hyperlink, 0);
  r->setChildLayout(e_->goBack, centreChild, 1);

  const char* state = signingInState();
  // A configured address wins and replaces the shared hosted::portalUri; the cloud configuration
  // is asked only when the parameter is null or empty.
  plat::String configured = params::signInUri().getValue();
  if (configured.get() && *configured.get())
    hosted::portalUri = configured;
  else
    cloudContext();  // its configuration gives the portal address
  if (!hosted::portalUri.get() || !*hosted::portalUri.get())
    throw plat::Exception("No portal address");
  address_ = signInAddress(hosted::portalUri.get(), trial, state);

  // Multiplied as long long so that large settings do not overflow, then capped: 3,000,000 seconds
  // give 3,000,000,000 ms, above INT_MAX, so the timer gets 2,147,483,647 ms.
  long long ms = (long long)params::signInTimeoutSecs().getValue() * 1000;
  timer_.start(ms > INT_MAX ? INT_MAX : (int)ms);
}

SigningInPage::~SigningInPage() { timer_.cancel(); }

void SigningInPage::notify(mui::MuElement* element, uint32_t code) {
  if (code != mui::evActivated || element != e_->goBack) return;
  // Stopped before the dialog is told, so that a time-out cannot follow the user's own return.
  timer_.cancel();
  SetupDlg* d = dlg();
  d->guarded([d] { d->signInEnded(false); });
}

bool SigningInPage::timerExpired(plat::Timer*) {
  // Once only, and only while the wizard still waits on this page.
  SetupDlg* d = dlg();
  if (d->currentPage() != this) return false;
  d->guarded([d] { d->signInEnded(true); });
  return false;
}

void SigningInPage::cancelTimeout() { timer_.cancel(); }

void SigningInPage::openBrowser() {
  if (browserOpened_) return;
  // Set before the call, so a failed opening still counts and is not repeated.
  browserOpened_ = true;
  logs::signingInPage().debug("Opening URL %s", address_.get());
  os::openUrl(address_.get());
}

bool SigningInPage::timeoutPending() const { return timer_.isStarted(); }

mui::MuElement* SigningInPage::defaultFocus() const { return e_->goBack; }

} // namespace qnSetup
