#pragma once
// Time values: signed 64-bit counts of 100 ns ticks. Wall-clock times count
// from 1601-01-01 00:00:00 UTC; monotonic times from the first reading of
// the monotonic clock in the process.

#include "zudadu/base/plat/DString.h"

#include <cstdint>
#include <ctime>
#include <sys/time.h>

namespace plat {

constexpr int64_t TicksPerMs = 10000;
constexpr int64_t TicksPerSecond = 10000000;
constexpr int64_t TicksPerDay = 864000000000LL;
// 1601-01-01 to 1970-01-01.
constexpr int64_t UnixEpochSeconds = 11644473600LL;
constexpr int64_t UnixEpochTicks = 116444736000000000LL;

// Wall-clock time now.
int64_t timeNow();

// Monotonic ticks. limit is the caller's idea of the latest plausible time
// (-1 for none); *jumped is cleared, and only a replacement clock sets it.
int64_t monotonicNow(int64_t limit = -1, bool* jumped = nullptr);

// Conversions; all saturate at the 64-bit limits.
int64_t timeFromUnix(int64_t seconds);
int64_t timeFromTimeval(int64_t sec, int64_t usec);
int64_t timeFromTimespec(int64_t sec, int64_t nsec);
int64_t timeAddSeconds(int64_t seconds, int64_t base);
// Seconds since 1970 rounded down; microseconds 0-999999.
struct timeval timeToTimeval(int64_t time);

// Sleeps ms milliseconds (ms < 1 returns at once).
void sleepMs(int ms);

// Calendar (proleptic Gregorian).
bool isValidDateTime(int year, int month, int day, int hour, int min, int sec);
// false (out unchanged) for invalid fields, a year outside -1000000..1000000
// or a result outside 64 bits.
bool timeFromFields(int64_t& out, int year, int month, int day, int hour, int min, int sec);
int64_t timeFromFieldsOrThrow(int year, int month, int day, int hour, int min, int sec);
int64_t timeFromTm(const struct tm& tm);
// Seconds since 1601 of the broken-down time read as UTC.
int64_t tmToSeconds(const struct tm& tm);
void timeToTmUtc(struct tm& out, int64_t time);
void timeToTmLocal(struct tm& out, int64_t time);

// "YYYY-MM-DDThh:mm:ss" (".mmm" with millis) into out (emptied first).
bool formatIsoTime(DString& out, const struct tm& tm, int64_t time, bool millis);
// The same in UTC followed by "Z".
bool formatIsoTimeUtc(DString& out, int64_t time, bool millis);
// The local breakdown tm of time, followed by its zone offset "+hh:mm".
DString formatIsoTimeLocal(const struct tm& tm, int64_t time, bool millis);
// strftime appended to out; "<date error>" and false on failure.
bool formatTm(DString& out, const char* fmt, const struct tm& tm);

// "YYYY-MM-DDThh:mm:ss[.f{1,12}](Z|+hh[:]mm|-hh[:]mm|+hh|-hh)" to UTC ticks.
bool parseIsoTime(int64_t& out, const char* text);
int64_t parseIsoTimeOrThrow(const char* text);
// "Mon D YYYY" (blank-separated, English month abbreviation, exact case).
bool parseMonthDayYear(int& year, int& month, int& day, const char* text);

} // namespace plat
