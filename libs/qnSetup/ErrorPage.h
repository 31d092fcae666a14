#pragma once
// qnSetup::ErrorPage: the page that ends a failed road of the wizard. For
// now it provides the installer directories used by the package downloads.

#include "zudadu/base/plat/String.h"

namespace qnSetup {

class ErrorPage {
public:
  // "<user temporary directory>/installer", cleared by the wizard at start,
  // on "back" and on "retry".
  static plat::String installerDir();
  // The run's download directory: installerDir joined with 16 lower-case
  // hexadecimal digits chosen once per process; created with its parents
  // when missing, on every call.
  static plat::String downloadDir();
};

} // namespace qnSetup
