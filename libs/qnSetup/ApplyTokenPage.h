#pragma once
// qnSetup::ApplyTokenPage: checks the sign-in callback URI, then lets each
// package redeem its ticket and apply the token, one after the other
// (id "applyToken"), while a spinner turns.

#include "libs/qnSetup/Page.h"
#include "libs/qnSetup/Pkg.h"
#include "zudadu/base/plat/Timer.h"

#include <memory>

namespace qnSetup {

class ApplyTokenPage : public Page, public Pkg::ApplyTokenCallback, public plat::Timer::Callback {
public:
  // Throws plat::Exception ("Bad URI endpoint", "Bad signingInState",
  // "Missing param", or the parser's) when uriText is refused.
  ApplyTokenPage(SetupDlg* dlg, const char* uriText);
  ~ApplyTokenPage() override;

  void tokenApplied(Pkg* pkg, const plat::Exception& result) override;
  bool timerExpired(plat::Timer* timer) override;

private:
  struct Elements;
  std::unique_ptr<Elements> e_;
};

} // namespace qnSetup
