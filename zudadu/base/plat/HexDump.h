#pragma once
// A classic hexadecimal and character dump, 16 bytes a line:
//   "0000 " 00 01 02 03  04 05 06 07  ... "  ................\n"
// Each line starts with "%04x " of its offset, or with firstPrefix (first
// line) / linePrefix (later lines) when given.
//
// Part of the platform core (namespace plat): it needs nothing but strings.

#include "zudadu/base/plat/DString.h"

namespace plat {

// The dump as text; a negative or zero length (or null data) gives "".
DString hexDumpText(int length, const void* data, const char* firstPrefix = nullptr,
                    const char* linePrefix = nullptr);
// Writes the dump to standard error and flushes it.
void hexDump(int length, const void* data, const char* firstPrefix = nullptr,
             const char* linePrefix = nullptr);

} // namespace plat
