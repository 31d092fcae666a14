#pragma once
// qnSetup::SignInChoosePage: after a successful install of both components
// or an abandoned sign-in (id "signInChoose"): the blocks "trial" (sign up
// in the browser) and "signIn" (sign in with an account), each a tag text
// and a wizard button "btn", and "noSignIn" (launch without an account).

#include "libs/qnSetup/Page.h"

#include <memory>

namespace mui {
class MuLayout;
class MuText;
} // namespace mui

namespace qnSetup {

class PageButton;

class SignInChoosePage : public Page {
public:
  // One choice: a horizontal layout named by the block id holding the
  // rich text "tag", a stretching spacer and the button "btn".
  struct Choice {
    Choice(mui::MuContainer* parent, const char* id, const char* tagKey, const char* btnKey,
           int kind);
    ~Choice();
    mui::MuLayout* layout;
    mui::MuText* tag;
    mui::MuSpacer* spacer;
    std::unique_ptr<PageButton> button;
  };

  // timedOut: the heading says the sign-in timed out instead of reporting
  // the successful installation.
  SignInChoosePage(SetupDlg* dlg, bool timedOut);
  ~SignInChoosePage() override;

  void notify(mui::MuElement* element, uint32_t code) override;
  mui::MuElement* defaultFocus() const override;

  const Choice& trial() const;
  const Choice& signIn() const;

private:
  struct Elements;
  std::unique_ptr<Elements> e_;
};

} // namespace qnSetup
