#pragma once
// qnSetup::SettingsPage: the server's access settings (id "settings"):
// authentication scheme and pass phrase, usage data, update checks; "launch"
// sends them to the elevated helper, then the wizard launches everything.

#include "libs/qnSetup/AdminHelperClient.h"
#include "libs/qnSetup/Page.h"

#include <memory>

namespace qnSetup {

class SettingsPage : public Page, public AdminHelperClient::SvrSettingsCallback {
public:
  explicit SettingsPage(SetupDlg* dlg);
  ~SettingsPage() override;

  void notify(mui::MuElement* element, uint32_t code) override;
  void svrSettingsResult(const plat::Exception& error) override;
  // Rebuilds the system-authentication description.
  void updateSysAuthText();

private:
  struct Elements;
  std::unique_ptr<Elements> e_;
};

} // namespace qnSetup
