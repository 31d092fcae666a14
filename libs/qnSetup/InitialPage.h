#pragma once
// qnSetup::InitialPage: the wizard's first page (id "initial"): product
// picture, licence and privacy notice, "install" (both components),
// "choosePkg" and the language choice "langs", which switches the
// language at once (the "Locale" setting at priority 30).

#include "libs/qnSetup/Page.h"
#include "zudadu/base/plat/String.h"

#include <memory>
#include <vector>

namespace qnSetup {

class InitialPage : public Page {
public:
  explicit InitialPage(SetupDlg* dlg);
  ~InitialPage() override;

  void notify(mui::MuElement* element, uint32_t code) override;
  mui::MuElement* defaultFocus() const override;
  // Title, notice and button labels in the current language; lays out.
  void refreshTexts();

  // The language codes of "langs.txt" and their names, entry by entry.
  const std::vector<plat::String>& langCodes() const { return langCodes_; }
  const std::vector<plat::String>& langDescs() const { return langDescs_; }

private:
  struct Elements;
  std::vector<plat::String> langCodes_;
  std::vector<plat::String> langDescs_;
  std::unique_ptr<Elements> e_;
};

} // namespace qnSetup
