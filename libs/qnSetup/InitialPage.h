#pragma once
// qnSetup::InitialPage: the wizard's first page (id "initial"): product picture, licence and
// privacy notice, "install" (both components), "choosePkg" and the
// language choice "langs", which switches the language at once.

#include "libs/qnSetup/Page.h"
#include <memory>
namespace qnSetup {

class InitialPage : public Page {
public:
  explicit InitialPage(SetupDlg* dlg);
  ~InitialPage() override;

  void notify(mui::MuElement* element, uint32_t code) override;
  // Title, notice and button labels in the current language; lays out.
  void refreshTexts();

private:
  struct Elements;
  std::unique_ptr<Elements> e_;
};

} // namespace qnSetup
