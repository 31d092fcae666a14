#include "zudadu/base/http/HttpMessages.h"

#include "zudadu/base/loc/Localize.h"

namespace http {

void registerHttpMessages() {
  static const bool registered = loc::registerMessages("http");
  (void)registered;
}

namespace {
// Registered by the http units' start-up, before any lookup.
struct Registrar {
  Registrar() { registerHttpMessages(); }
} registrar;
} // namespace

const char* httpText(const char* key) {
  registerHttpMessages();
  return loc::translate(key, nullptr, 0, false);
}

plat::DString httpFormat(const char* key, const char* arg1, const char* arg2) {
  registerHttpMessages();
  return loc::translateFormat(key, arg1, arg2);
}

} // namespace http
