/*
 * Registers the module's catalogue under "io" during static initialisation and binds that module
 * name to both lookups.
 */
#include "zudadu/base/io/IoMessages.h"

#include "zudadu/base/loc/Localize.h"

namespace io {

namespace {
[[maybe_unused]] const bool registered = loc::registerMessages("io");
} // namespace

const char* ioText(const char* key) { return loc::moduleText("io", key); }

plat::DString ioFormat(const char* key, const char* arg1, const char* arg2) {
  return loc::moduleFormat("io", key, arg1, arg2);
}

} // namespace io
