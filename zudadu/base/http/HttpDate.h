#pragma once
// HTTP dates in the three forms HTTP/1.1 accepts, all in GMT:
//
//   "Sun, 06 Nov 1994 08:49:37 GMT"     preferred form (chosen by ',' and no '-')
//   "Sunday, 06-Nov-94 08:49:37 GMT"    obsolete form with a two-digit year
//                                       (chosen by ',' and '-')
//   "Sun Nov  6 08:49:37 1994"          C library form (chosen by no ',')
//
// Times are 100 ns ticks since 1601-01-01 UTC. A text is accepted only when
// the instant it names, written back in its form, gives the text again: so
// a wrong weekday, a missing leading zero or an extra blank refuse it. Day
// and month names are English whatever the process locale.

#include "zudadu/base/plat/DString.h"

#include <cstdint>

namespace http {

// False (time unchanged) when text is null or not an HTTP date. A two-digit
// year is the year with those last digits nearest to the current one, at
// most 50 years away (in 2026: "94" is 1994, "25" is 2025).
bool parseHttpDate(int64_t* time, const char* text);
// The same with the current time given (two-digit years are read around it).
bool parseHttpDateAt(int64_t* time, const char* text, int64_t now);
// Throws plat::Exception "invalid HTTP date (%s)".
int64_t parseHttpDateOrThrow(const char* text);

// The preferred form of time ("Sun, 06 Nov 1994 08:49:37 GMT").
plat::DString formatHttpDate(int64_t time);

} // namespace http
