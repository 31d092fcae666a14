#include "zudadu/base/os/OsMessages.h"

#include "zudadu/base/loc/Format.h"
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
  loc::FormatArg second(arg2 ? arg2 : "");
  loc::FormatArg first(arg1 ? arg1 : "", arg2 ? &second : nullptr);
  plat::DString out;
  loc::format(out, loc::translate(key, nullptr, 0, true), &first);
  return out;
}

} // namespace os
