#pragma once
// Hooks of the setup application that only tests call.

namespace qnSetup {
namespace testseam {

// The machine field setDefaultUris uses instead of the system's (null: the
// system's again).
void setMachine(const char* machine);

} // namespace testseam
} // namespace qnSetup
