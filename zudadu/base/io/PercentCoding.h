#pragma once
// Percent coding of URI parts and endpoint texts.

#include "zudadu/base/plat/String.h"

namespace io {

// Decodes len bytes of text (len < 0: up to the NUL). '+' becomes a space
// when plusIsSpace; "%XY" (hexadecimal, either case) becomes that byte.
// Throws EndpointInvalid "io_error_endpoint_badescape" for a '%' not
// followed by two hexadecimal digits and for an escape of the byte 0, which
// would silently cut the decoded text short.
plat::String percentDecode(const char* text, bool plusIsSpace, int len = -1);

// Endpoint text (used for socket names): letters, digits, bytes of 128 and
// above, space and ! & ' ( ) * + , - . $ ; = _ ~ are kept; everything else
// becomes "%XY" (upper-case hexadecimal).
plat::String percentEncodeEndpoint(const char* text);

// A URI component (query names and values): letters, digits and * - . _ are
// kept, bytes of 128 and above too unless encodeHighBytes; everything else,
// the space included, becomes "%XY".
plat::String percentEncodeComponent(const char* text, bool encodeHighBytes);

} // namespace io
