#pragma once
// The http module's message catalogue: registration and lookup.

#include "zudadu/base/plat/DString.h"

namespace http {

// Registers the http catalogue with the translation registry; only the
// first call does anything.
void registerHttpMessages();

// The translated ready-to-show text of an http catalogue key (the key
// itself when it has no translation). The text lives as long as the process.
const char* httpText(const char* key);
// The format text of key expanded with string arguments (%1$S, %2$S).
plat::DString httpFormat(const char* key, const char* arg1, const char* arg2 = nullptr);

} // namespace http
