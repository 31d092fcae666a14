#pragma once
// qnSetup::SigningInPage: opens the portal's sign-in or sign-up address in
// the desktop's browser (id "signingIn") and waits for the callback URI,
// which the wizard receives over the single-instance channel.

#include "libs/qnSetup/Page.h"
#include "zudadu/base/plat/Timer.h"

#include <memory>

namespace qnSetup {

// The process's sign-in state: 8 random bytes in URL-safe Base64 without
// padding (11 characters), made on first use and kept until exit.
const char* signingInState();

class SigningInPage : public Page, public plat::Timer::Callback {
public:
  SigningInPage(SetupDlg* dlg, bool trial);
  ~SigningInPage() override;

  void notify(mui::MuElement* element, uint32_t code) override;
  bool timerExpired(plat::Timer* timer) override;
  // Stops the time-out (the wizard left the page).
  void cancelTimeout();

private:
  struct Elements;
  std::unique_ptr<Elements> e_;
};

} // namespace qnSetup
