#pragma once
// qnSetup::ApplyTokenPage: checks the sign-in callback URI, then lets each
// package redeem its ticket and apply the token, one after the other
// (id "applyToken"), while a spinner turns. All applied: the settings
// page; the first failure: the error page.

#include "libs/qnSetup/Page.h"
#include "libs/qnSetup/Pkg.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Timer.h"

#include <memory>

namespace mui {
class MuSpinner;
}

namespace qnSetup {

// The callback URI's query when the URI is one the wizard asked for: the
// host is "install", "state" equals signingInState(), "server" and
// "viewer" have values. Throws plat::Exception "Bad URI endpoint", "Bad
// signingInState" or "Missing param" (checked in this order; the parsers'
// own failures pass).
Pkg::Tickets checkCallbackUri(const char* uriText);

class ApplyTokenPage : public Page, public Pkg::ApplyTokenCallback, public plat::Timer::Callback {
public:
  // Throws plat::Exception (see checkCallbackUri) when uriText is refused;
  // then nothing has started. Otherwise raises the wizard's window and
  // starts with the first package on the next turn of the loop.
  ApplyTokenPage(SetupDlg* dlg, const char* uriText);
  ~ApplyTokenPage() override;

  void tokenApplied(Pkg* pkg, const plat::Exception& result) override;
  bool timerExpired(plat::Timer* timer) override;

  const Pkg::Tickets& params() const { return params_; }
  mui::MuSpinner* spinner() const;

private:
  ApplyTokenPage(SetupDlg* dlg, Pkg::Tickets params);
  void next();

  struct Elements;
  std::unique_ptr<Elements> e_;
  int index_ = -1;
  plat::Timer timer_{this};
  plat::Exception result_;
  Pkg::Tickets params_;
};

} // namespace qnSetup
