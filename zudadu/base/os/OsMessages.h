#pragma once
// The os module's message catalogue (resources/catalogues/os.msgs):
// registration and lookup.

#include "zudadu/base/plat/DString.h"

namespace os {

// The text of key in the current language (the key when missing).
const char* osText(const char* key);
// A "_fmt" text expanded with up to two string arguments.
plat::DString osFormat(const char* key, const char* arg1, const char* arg2 = nullptr);

} // namespace os
