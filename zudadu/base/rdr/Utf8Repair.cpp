/*
 * Sanitizes text that is not valid UTF-8; for valid text out stays untouched.
 */
#include "zudadu/base/rdr/InStream.h"

#include "zudadu/base/plat/Utf8.h"

namespace rdr {

bool utf8RepairCopy(const char* buf, int len, plat::String* out) {
  if (plat::isValidUtf8(buf, buf + len)) return false;
  *out = plat::utf8Sanitize(buf, buf + len);
  return true;
}

} // namespace rdr
