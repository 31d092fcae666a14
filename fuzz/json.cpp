// Fuzzes the JSON parser; whatever parses must serialise and parse back to
// the same text.

#include "zudadu/base/plat/Json.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::JsonRef v;
  try {
    v = plat::JsonValue::parseHttpBody((const char*)data, size, nullptr);
  } catch (const plat::JsonException&) {
    return 0;
  }
  plat::String text = v->toString();
  plat::JsonRef again = plat::JsonValue::parseHttpBody(text.get(), (size_t)text.length(), "application/json");
  plat::String text2 = again->toString();
  if (strcmp(text.get(), text2.get()) != 0) abort();
  return 0;
}
