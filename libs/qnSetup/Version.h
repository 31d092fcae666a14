#pragma once

namespace qnSetup {

// The program's version texts: the display form and the dotted form.
extern const char* const versionString;      // "2.2.1 (r51360)"
extern const char* const versionNumberString; // "2.2.1.51360"

// Stores both in the process-wide application information (os::AppInfo),
// and the display form as the product's version; the first thing every
// mode does.
void storeVersions();

} // namespace qnSetup
