#pragma once
// Base64 in the standard alphabet ("+/", "=" padding) and the URL-safe one
// ("-_", no padding).

#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/String.h"

#include <cstddef>

namespace plat {

// 4 characters for each group of 3 bytes; a final partial group is padded
// with "=" in the standard alphabet and simply ends the text when urlSafe.
String base64Encode(size_t length, const void* data, bool urlSafe = false);
// The same encoding written to out, which has room for 4 * ceil(length / 3)
// characters (no NUL is added); the number of characters written.
size_t base64EncodeInto(char* out, size_t length, const void* data, bool urlSafe = false);

// Decodes either alphabet (even mixed). Blanks and line breaks are not
// skipped; padding is optional but, when present, must be well-formed. On
// success out's old contents are released (wiped first when it is secure)
// and it receives the bytes, no longer marked secure; on failure (false) it
// is left unchanged. A null text fails.
bool base64Decode(const char* text, MBuf<unsigned char>& out);

} // namespace plat
