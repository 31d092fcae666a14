#pragma once
// qnSetup::ErrorPage: the page that ends every failed road of the wizard
// (id "error"): a heading, the failure's text, "cmdOutBtn" with the
// collected install command output when there is any, a help link and
// "retry", which returns to the first page. The unit also provides the
// installer directories used by the package downloads.

#include "libs/qnSetup/Page.h"
#include "zudadu/base/plat/String.h"

#include <memory>

namespace qnSetup {

class ErrorPage : public Page {
public:
  explicit ErrorPage(SetupDlg* dlg);
  ~ErrorPage() override;

  // text: the failure; cmdOutput: the commands' output (null or empty hides
  // "cmdOutBtn").
  void setError(const char* text, const char* cmdOutput);

  void notify(mui::MuElement* element, uint32_t code) override;

  // "<user temporary directory>/installer", cleared by the wizard at start,
  // on "back" and on "retry".
  static plat::String installerDir();
  // The run's download directory: installerDir joined with 16 lower-case
  // hexadecimal digits chosen once per process; created with its parents
  // when missing, on every call.
  static plat::String downloadDir();

private:
  struct Elements;
  std::unique_ptr<Elements> e_;
};

} // namespace qnSetup
