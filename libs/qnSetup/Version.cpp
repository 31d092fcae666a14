/*
 * Holds the version texts and publishes them; both literals carry the same version and revision,
 * so change them together.
 */
#include "libs/qnSetup/Version.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/libs/product/Product.h"

namespace qnSetup {

const char* const versionString = "2.2.1 (r51360)";
const char* const versionNumberString = "2.2.1.51360";

void storeVersions() {
  os::AppInfo::setVersion(versionString);
  os::AppInfo::setBuildVersion(versionNumberString);
  product::setVersion(versionString);
}

} // namespace qnSetup
