#include "zudadu/base/io/IoMessages.h"

#include "zudadu/base/loc/Localize.h"

namespace io {

void registerIoMessages() {
  static const bool registered = loc::registerMessages("io");
  (void)registered;
}

namespace {
// Registered by the io units' start-up, before any lookup.
struct Registrar {
  Registrar() { registerIoMessages(); }
} registrar;
} // namespace

const char* ioText(const char* key) {
  registerIoMessages();
  return loc::translate(key, nullptr, 0, false);
}

plat::DString ioFormat(const char* key, const char* arg1, const char* arg2) {
  registerIoMessages();
  return loc::translateFormat(key, arg1, arg2);
}

} // namespace io
