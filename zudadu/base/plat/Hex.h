#pragma once
// Lower-case hexadecimal encoding of bytes. (Decoding lives with the number
// parsers in Numbers.h.)

#include "zudadu/base/plat/String.h"

#include <cstddef>

namespace plat {

// '0'-'9' or 'a'-'f'; a value outside 0..15 is a fatal assertion.
char hexDigit(int i);

// Two lower-case hex digits per byte, high nibble first; empty input gives
// an empty text.
String binToHex(size_t length, const void* data);

} // namespace plat
