#pragma once
// Internals shared by the logging files (not for other modules).

#include "zudadu/base/plat/String.h"

namespace plat {
namespace logDetail {

// The effective value of the "Log" parameter.
String routingParamValue();

// The text with '~' as escape character: "~~" for '~', "~^X" for a control
// character or DEL, "~M" and "^X" or "-x" for each byte of an ill-formed
// UTF-8 sequence; well-formed non-ASCII characters pass unchanged.
String escapeText(const char* text);

// Case-insensitive match of name against a pattern in which '*' matches
// any run of characters.
bool matchPattern(const char* pattern, const char* name);

} // namespace logDetail
} // namespace plat
