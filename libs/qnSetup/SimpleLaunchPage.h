#pragma once
// qnSetup::SimpleLaunchPage: success without sign-in (id "simpleLaunch"):
// "launch" launches every package and ends the wizard.

#include "libs/qnSetup/Page.h"

#include <memory>

namespace qnSetup {

class SimpleLaunchPage : public Page {
public:
  explicit SimpleLaunchPage(SetupDlg* dlg);
  ~SimpleLaunchPage() override;

  void notify(mui::MuElement* element, uint32_t code) override;
  mui::MuElement* defaultFocus() const override;

private:
  struct Elements;
  std::unique_ptr<Elements> e_;
};

} // namespace qnSetup
