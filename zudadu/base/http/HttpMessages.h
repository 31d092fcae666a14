#pragma once
// The http module's message catalogue: registration and lookup.

#include "zudadu/base/plat/DString.h"

namespace http {

// The format text of key expanded with string arguments (%1$S, %2$S).
plat::DString httpFormat(const char* key, const char* arg1, const char* arg2 = nullptr);

} // namespace http
