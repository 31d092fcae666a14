#pragma once
// Internals shared by the logging files (not for other modules).

#include "zudadu/base/plat/String.h"

namespace plat {

class StringParameter;

namespace logDetail {

// The parameters "LogDir" and "LogFile" (created with the other logging
// parameters, never destroyed).
StringParameter& logDirParam();
StringParameter& logFileParam();

// The effective value of the "Log" parameter.
String routingParamValue();

// The effective value of "CompactLog" (readable from any thread).
bool compactLogLines();

// Case-insensitive match of name against a pattern in which '*' matches
// any run of characters.
bool matchPattern(const char* pattern, const char* name);

} // namespace logDetail
} // namespace plat
