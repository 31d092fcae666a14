#pragma once
// The start-up hook of the module's message catalogue ("muimisc_" keys).

namespace muimisc {

// Reference-counted; the first call registers the catalogue.
void initStrings();

} // namespace muimisc
