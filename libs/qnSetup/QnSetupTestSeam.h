#pragma once
// Hooks of the setup application that only tests call.

namespace qnSetup {
namespace testseam {

// The machine field setDefaultUris uses instead of the system's (null: the
// system's again).
void setMachine(const char* machine);

// The program AdminHelperClient starts with "-helper" instead of this
// process's own executable (null: the own executable again).
void setHelperProgram(const char* path);

} // namespace testseam
} // namespace qnSetup
