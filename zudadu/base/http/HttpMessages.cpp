/*
 * Registers the "http" message module during static initialisation and expands that module's texts
 * with up to two string arguments.
 */
#include "zudadu/base/http/HttpMessages.h"

#include "zudadu/base/loc/Localize.h"

namespace http {

namespace {
[[maybe_unused]] const bool registered = loc::registerMessages("http");
} // namespace

plat::DString httpFormat(const char* key, const char* arg1, const char* arg2) {
  return loc::moduleFormat("http", key, arg1, arg2);
}

} // namespace http
