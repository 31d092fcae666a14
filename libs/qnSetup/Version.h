#pragma once

namespace qnSetup {

// The program's version texts: the display form and the dotted form.
extern const char* const versionString;      // "2.2.1 (r51360)"
extern const char* const versionNumberString; // "2.2.1.51360"

} // namespace qnSetup
