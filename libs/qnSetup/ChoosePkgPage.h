#pragma once
// qnSetup::ChoosePkgPage: the component choice (id "choosePkg"): rows "vwr" and
// "svr" with a check "chk" each, "back" and "install"; "install" is
// enabled while at least one check is set.

#include "libs/qnSetup/Page.h"
#include <memory>
namespace qnSetup {

class ChoosePkgPage : public Page {
public:
  explicit ChoosePkgPage(SetupDlg* dlg);
  ~ChoosePkgPage() override;

  void notify(mui::MuElement* element, uint32_t code) override;

private:
  struct Elements;
  std::unique_ptr<Elements> e_;
};

} // namespace qnSetup
