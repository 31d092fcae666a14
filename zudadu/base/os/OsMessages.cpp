/*
 * Binds the message look-ups to the module name "os", registered during static initialisation, so
 * callers pass only keys.
 */
#include "zudadu/base/os/OsMessages.h"

#include "zudadu/base/loc/Localize.h"

namespace os {

namespace {
[[maybe_unused]] const bool registered = loc::registerMessages("os");
} // namespace

const char* osText(const char* key) { return loc::moduleText("os", key); }

plat::DString osFormat(const char* key, const char* arg1, const char* arg2) {
  return loc::moduleFormat("os", key, arg1, arg2);
}

} // namespace os
