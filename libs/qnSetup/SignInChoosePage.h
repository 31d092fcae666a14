#pragma once
// qnSetup::SignInChoosePage: after a successful install of both components or an
// abandoned sign-in (id "signInChoose"): "trial", "signIn", "noSignIn".

#include "libs/qnSetup/Page.h"
#include <memory>
namespace qnSetup {

class SignInChoosePage : public Page {
public:
  SignInChoosePage(SetupDlg* dlg, bool timedOut);
  ~SignInChoosePage() override;

  void notify(mui::MuElement* element, uint32_t code) override;

private:
  struct Elements;
  std::unique_ptr<Elements> e_;
};

} // namespace qnSetup
