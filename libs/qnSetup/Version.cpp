#include "libs/qnSetup/Version.h"

namespace qnSetup {

const char* const versionString = "2.2.1 (r51360)";
const char* const versionNumberString = "2.2.1.51360";

} // namespace qnSetup
