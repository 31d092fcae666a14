#pragma once
// qnSetup::SigningInPage: opens the portal's sign-in or sign-up address in
// the desktop's browser (id "signingIn"), once the wizard has registered
// the program's URI scheme, and waits for the callback URI,
// which the wizard receives over the single-instance channel. After
// "_SignInTimeoutSecs" the wizard goes back to the sign-in choice with the
// time-out heading; the time-out fires once, and only while this page is
// the one shown.

#include "libs/qnSetup/Page.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Timer.h"

#include <memory>

namespace qnSetup {

// The process's sign-in state: 8 random bytes in URL-safe Base64 without
// padding (11 characters), made on first use and kept until exit.
const char* signingInState();

// The portal address for a sign-in (trial false) or sign-up: base joined
// to "auth/download_first" or "auth/sign_up/software_trial" with exactly
// one "/", then "?state=" and the escaped state.
plat::String signInAddress(const char* base, bool trial, const char* state);

class SigningInPage : public Page, public plat::Timer::Callback {
public:
  // Makes the address and starts the time-out. Throws
  // plat::Exception "No portal address" when neither "_SignInUri" nor the
  // cloud configuration gives one.
  SigningInPage(SetupDlg* dlg, bool trial);
  ~SigningInPage() override;

  void notify(mui::MuElement* element, uint32_t code) override;
  mui::MuElement* defaultFocus() const override;
  bool timerExpired(plat::Timer* timer) override;
  // Stops the time-out (the wizard left the page).
  void cancelTimeout();
  // Opens the address in the desktop's browser; once only.
  void openBrowser();
  bool browserOpened() const { return browserOpened_; }

  // The address opened.
  const char* address() const { return address_.get(); }
  bool timeoutPending() const;

private:
  struct Elements;
  std::unique_ptr<Elements> e_;
  plat::String address_;
  plat::Timer timer_{this};
  bool browserOpened_ = false;
};

} // namespace qnSetup
