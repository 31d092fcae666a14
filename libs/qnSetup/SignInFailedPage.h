#pragma once
// qnSetup::SignInFailedPage: the sign-in could not start because the
// program's URI scheme could not be registered (id "signInFailed"). What is
// installed stays installed, and the page says so: the heading "text1",
// "installed", then "advice" naming the folder at fault and what the user
// can change when no place may run the program (os::ProgramRefused; hidden
// otherwise), the failure's text "detail" as the system writes it, and
// "retry", which goes back to the sign-in choice (no download, elevation
// or installation again).

#include "libs/qnSetup/Page.h"
#include "zudadu/base/plat/DString.h"

#include <memory>

namespace plat {
class Exception;
}

namespace qnSetup {

// The advice for a failure of the registration, in the current language:
// for os::ProgramRefused, the text of the fault of the first place tried
// (the user's own folder), naming the entry at fault (else that place);
// empty for any other failure.
plat::DString signInAdvice(const plat::Exception& error);

class SignInFailedPage : public Page {
public:
  SignInFailedPage(SetupDlg* dlg, const plat::Exception& error);
  ~SignInFailedPage() override;

  void notify(mui::MuElement* element, uint32_t code) override;
  mui::MuElement* defaultFocus() const override;

private:
  struct Elements;
  std::unique_ptr<Elements> e_;
};

} // namespace qnSetup
