#pragma once
// Secrets kept out of log lines: the values of password-like settings and
// the parameter values of addresses (sign-in tickets, states, tokens).

#include "zudadu/base/plat/String.h"

namespace plat {

// Whether a setting of this name holds a secret: "Password", any name
// ending in "Password", and tokens (names ending in "Token" or "Tokens"),
// case ignored.
bool isSecretSettingName(const char* name);

// "***" with the value's length in bytes, e.g. "*** (44 bytes)".
String redactedValue(const char* value);

// The value as it may be logged for a setting named name: the value itself,
// or redactedValue when the name is a secret's.
String loggableSettingValue(const char* name, const char* value);

// An address as it may be logged: the scheme, host (and port) and path as
// they are; user information replaced by "***"; in the query and the
// fragment every parameter keeps its name and its value becomes "***"
// ("a=1&b" -> "a=***&b"). Any text is taken; nothing is checked.
String redactUri(const char* text);

} // namespace plat
