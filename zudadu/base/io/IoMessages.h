#pragma once
// The io module's message catalogue: registration and lookup.

#include "zudadu/base/plat/DString.h"

namespace io {

// The translated ready-to-show text of an io catalogue key (the key itself
// when it has no translation). The text lives as long as the process.
const char* ioText(const char* key);
// The format text of key expanded with string arguments (%1$S, %2$S).
plat::DString ioFormat(const char* key, const char* arg1, const char* arg2 = nullptr);

} // namespace io
