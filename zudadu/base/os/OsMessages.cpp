#include "zudadu/base/os/OsMessages.h"

#include "zudadu/base/loc/Localize.h"

namespace os {

void registerOsMessages() {
  static const bool registered = loc::registerMessages("os");
  (void)registered;
}

namespace {
struct Registrar {
  Registrar() { registerOsMessages(); }
} registrar;
} // namespace

const char* osText(const char* key) {
  registerOsMessages();
  return loc::translate(key, nullptr, 0, false);
}

plat::DString osFormat(const char* key, const char* arg1, const char* arg2) {
  registerOsMessages();
  return loc::translateFormat(key, arg1, arg2);
}

} // namespace os
