#pragma once
// qnSetup::SettingsPage: the server's access settings (id "settings"):
// authentication scheme ("zizAuth" with the pass phrase field "pwd", or
// "sysAuth"), usage data ("analytics"), update checks ("updates").
// "launch" sends them to the elevated helper and writes the usage-data
// choice into the user's viewer settings; after the helper's answer (an
// error is shown in a message box first) the wizard launches everything.
// From "launch" on, the page takes no more input (every control off, the
// keyboard focus on the texts only) and shows "launching" (a spinner and a
// short text, which takes the focus) under the button: what it shows is
// what is saved.

#include "libs/qnSetup/AdminHelperClient.h"
#include "libs/qnSetup/Page.h"
#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Timer.h"

#include <memory>

namespace mui {
class MuCheck;
class MuInfoFrame;
class MuLayout;
class MuSpinner;
class MuText;
} // namespace mui
namespace muimisc {
class ClearTextPassword;
}

namespace qnSetup {

class PageButton;

class SettingsPage : public Page,
                     public AdminHelperClient::SvrSettingsCallback,
                     public plat::Timer::Callback {
public:
  // Pass phrases shorter than this (in bytes) are refused.
  static constexpr int minPasswordLength = 6;

  explicit SettingsPage(SetupDlg* dlg);
  ~SettingsPage() override;

  // Any value change: the pass phrase field follows "zizAuth", the
  // description follows "sysAuth". "launch": sends the settings.
  void notify(mui::MuElement* element, uint32_t code) override;
  mui::MuElement* defaultFocus() const override;
  // Kept, and acted on from the loop (not inside the helper channel's
  // read) once the viewer's settings are written too: an error is shown in
  // a message box, then the wizard launches.
  void svrSettingsResult(const plat::Exception& error) override;
  bool timerExpired(plat::Timer* timer) override;
  // Rebuilds the system-authentication description (greyed while
  // "sysAuth" is not chosen).
  void updateSysAuthText();
  // From "launch" until the page goes: no control takes input.
  bool launching() const { return launching_; }

  mui::MuCheck* zizAuth() const;
  mui::MuCheck* sysAuth() const;
  mui::MuCheck* analytics() const;
  mui::MuCheck* updates() const;
  muimisc::ClearTextPassword* password() const;
  mui::MuText* sysAuthText() const;
  mui::MuInfoFrame* info() const;
  PageButton* launchButton() const;
  // The row "launching" (spinner and text), shown while launching.
  mui::MuLayout* launchingRow() const;
  mui::MuSpinner* spinner() const;

private:
  // The settings the page would send now; false (and the info frame shows
  // why) when the pass phrase is too short.
  bool collect(AdminHelperClient::Settings& out);
  void send();
  // Every control's enabled state from the choices and launching_: the
  // pass phrase follows "zizAuth", "sysAuth" the server's features, and
  // nothing takes input while launching. The "launching" row follows too.
  void updateControls();
  // The page's gaps (the top one first, then the one above "launch", then
  // the one under the heading) give way as far as needed for the column
  // to fit the page, e.g. while the message under "launch" shows (one
  // given up altogether is hidden, taking the layout's spacing beside it
  // along); all of them at their natural sizes again when it fits.
  void fitHeight();

  struct Elements;
  std::unique_ptr<Elements> e_;
  plat::Exception result_;
  plat::Timer resultTimer_{this};
  // The viewer's settings written on the disk worker; a failure ends the
  // road on the error page.
  std::unique_ptr<io::DiskWorker::Job> write_;
  bool answered_ = false, written_ = false;
  bool launching_ = false;
};

} // namespace qnSetup
