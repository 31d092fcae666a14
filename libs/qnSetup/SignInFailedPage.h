#pragma once
// qnSetup::SignInFailedPage: the sign-in could not start because the
// program's URI scheme could not be registered (id "signInFailed"). What is
// installed stays installed, and the page says so: the heading "text1",
// "installed", then "advice" naming the entry at fault and what the user
// can change (signInAdvice), the failure's text "detail" (signInDetail),
// and "retry", which goes back to the sign-in choice (no download,
// elevation or installation again). The advice and the detail
// scroll in an area of their own when the window has no room for them
// whole (a long path), so that "retry" stays in view (ScrolledTexts).

#include "libs/qnSetup/Page.h"

#include <memory>

namespace plat {
class Exception;
}

namespace qnSetup {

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
