/*
 * Converts between tick counts, calendar fields, struct tm, Unix times and ISO text, and reads the
 * wall and monotonic clocks. A tick is 100 ns, counted from 1601-01-01 UTC. Calendar conversions
 * meet in daysFromCivil and civilFromDays, which count days from 1970 and are shifted by
 * DaysTo1970. Splitting ticks into seconds and days rounds down, so times before an epoch need no
 * special case. Conversions from seconds saturate at the 64-bit limits, whereas those from
 * calendar fields report failure.
 */
#include "zudadu/base/plat/Time.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/strUtil.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <mutex>
#include <sys/select.h>

namespace plat {

namespace {

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division truncates towards zero, so an inexact quotient of mixed signs is one too high: -1
  // / 7 gives 0 and becomes -1, while -7 / 7 stays -1.
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}

// Without going through floorDiv(a, b) * b, which leaves the 64-bit range
// for a near INT64_MIN.
int64_t floorMod(int64_t a, int64_t b) {
  int64_t r = a % b;
  // The remainder takes the sign of a; for a = -1 and b = 7 it is -1, and adding b gives 6.
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  // A sum can overflow only when both operands have the same sign, so the sign of b tells which
  // limit was passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// Days from 1970-01-01 of a proleptic Gregorian date (any year that keeps
// the arithmetic in 64 bits).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // belong to the year before.
  y -= m <= 2;
  int64_t era = floorDiv(y, 400);
  int64_t yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: April
  // gives 155 / 5 = 31.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 1970-01-01, era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  int64_t era = floorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. On the last day of an era,
  // 146096 - 100 + 4 - 1 = 145999 gives year 399; without the final term it would give 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = (int)(doy - (153 * mp + 2) / 5 + 1);
  m = (int)(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
}

constexpr int64_t DaysTo1970 = UnixEpochSeconds / 86400;  // 134774

bool isLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int monthLength(int64_t y, int m) {
  static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : lengths[m - 1];
}

std::atomic<MonotonicClockFn> replacementClock{nullptr};

// Both values are set inside the call_once of systemMonotonic, which has to complete before they
// are read.
clockid_t monoClock;
int64_t monoBase;
std::once_flag monoOnce;

int64_t readClock(clockid_t id, bool* ok) {
  struct timespec ts;
  *ok = clock_gettime(id, &ts) == 0;
  return (int64_t)ts.tv_sec * TicksPerSecond + ts.tv_nsec / 100;
}

// The system's monotonic clock, whatever replacement is installed.
int64_t systemMonotonic() {
  std::call_once(monoOnce, [] {
    bool ok = false;
    struct timespec res;
    // The coarse clock is accepted only with a resolution of 1 ms or finer. One of 4 ms is 40000
    // ticks against a limit of 10000, so CLOCK_MONOTONIC is used instead.
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) == 0 && res.tv_sec == 0 &&
        res.tv_nsec / 100 <= TicksPerMs) {
      monoBase = readClock(CLOCK_MONOTONIC_COARSE, &ok);
      if (ok) monoClock = CLOCK_MONOTONIC_COARSE;
    }
    if (!ok) {
      monoClock = CLOCK_MONOTONIC;
      monoBase = readClock(CLOCK_MONOTONIC, &ok);
    }
    bool gotMonoTime = ok;
    PLAT_ASSERT(gotMonoTime);
  });
  bool gotMonoTime = false;
  int64_t now = readClock(monoClock, &gotMonoTime);
  PLAT_ASSERT(gotMonoTime);
  // Counted from the first use in this process, so values mean nothing to another process.
  return now - monoBase;
}

// Parses a whole unsigned decimal of len bytes (no sign, no blanks).
bool parseDigits(const char* p, size_t len, int64_t& out) {
  uint64_t v;
  // Eighteen digits at most stay below 2^63, so the conversion to a signed value cannot turn
  // negative.
  if (len == 0 || len > 18 || scanDecimal(p, p + len, v) != p + len) return false;
  out = (int64_t)v;
  return true;
}

} // namespace

int64_t timeNow() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return timeFromTimeval(tv.tv_sec, tv.tv_usec);
}

// Returns the function installed before, so a caller can put it back; null returns to the system
// clock.
MonotonicClockFn setMonotonicClock(MonotonicClockFn fn) { return replacementClock.exchange(fn); }

int64_t monotonicNow(int64_t limit, bool* jumped) {
  if (jumped) *jumped = false;
  MonotonicClockFn fn = replacementClock.load();
  // Only a replacement can use limit or report a jump; the system clock ignores both.
  if (fn) return fn(limit, jumped);
  return systemMonotonic();
}

int64_t timeAddSeconds(int64_t seconds, int64_t base) {
  int64_t ticks;
  if (__builtin_mul_overflow(seconds, TicksPerSecond, &ticks))
    return seconds > 0 ? INT64_MAX : INT64_MIN;
  return saturatingAdd(base, ticks);
}

int64_t timeFromUnix(int64_t seconds) { return timeAddSeconds(seconds, UnixEpochTicks); }

// Whole seconds of the sub-second part are carried first, so that even
// hostile sub-second values saturate instead of overflowing.
int64_t timeFromTimeval(int64_t sec, int64_t usec) {
  return timeAddSeconds(saturatingAdd(sec, usec / 1000000),
                        UnixEpochTicks + usec % 1000000 * 10);
}

int64_t timeFromTimespec(int64_t sec, int64_t nsec) {
  return timeAddSeconds(saturatingAdd(sec, nsec / 1000000000),
                        UnixEpochTicks + nsec % 1000000000 / 100);
}

struct timeval timeToTimeval(int64_t time) {
  struct timeval tv;
  // Every tick value has its seconds within 64 bits; a narrower time_t
  // takes the nearest value it can hold.
  int64_t sec = floorDiv(time, TicksPerSecond) - UnixEpochSeconds;
  if (sec > (int64_t)std::numeric_limits<time_t>::max())
    sec = (int64_t)std::numeric_limits<time_t>::max();
  if (sec < (int64_t)std::numeric_limits<time_t>::min())
    sec = (int64_t)std::numeric_limits<time_t>::min();
  tv.tv_sec = (time_t)sec;
  // floorMod keeps the microseconds within 0 to 999999 before 1970 too: one tick before the epoch
  // gives tv_sec -1 and tv_usec 999999.
  tv.tv_usec = (suseconds_t)(floorMod(time, TicksPerSecond) / 10);
  return tv;
}

void sleepMs(int ms) {
  if (ms < 1) return;
  // Uses the system clock directly, so an installed replacement has no influence on how long the
  // sleep lasts.
  int64_t end = systemMonotonic() + (int64_t)ms * TicksPerMs;
  int64_t wait = (int64_t)ms + 1;
  for (;;) {
    if (wait > INT_MAX) wait = INT_MAX;
    struct timeval tv;
    tv.tv_sec = (time_t)(wait / 1000);
    tv.tv_usec = (suseconds_t)(wait % 1000 * 1000);
    int r = select(0, nullptr, nullptr, nullptr, &tv);
    // A signal ends select early with EINTR; the loop then waits for what is left.
    if (r < 0 && errno != EINTR) throw SystemException("select", errno);
    int64_t left = end - systemMonotonic();
    if (left <= 0) return;
    // Rounded up, so a remainder below 1 ms waits a full millisecond instead of spinning with a
    // zero timeout.
    wait = (left + TicksPerMs - 1) / TicksPerMs;
  }
}

bool isValidDateTime(int year, int month, int day, int hour, int min, int sec) {
  if (month < 1 || month > 12) return false;
  if (day < 1 || day > monthLength(year, month)) return false;
  // Second 60 is allowed for leap seconds. timeFromFields adds it linearly, so 23:59:60 equals
  // 00:00:00 of the next day.
  return hour >= 0 && hour <= 23 && min >= 0 && min <= 59 && sec >= 0 && sec <= 60;
}

bool timeFromFields(int64_t& out, int year, int month, int day, int hour, int min, int sec) {
  if (!isValidDateTime(year, month, day, hour, min, sec)) return false;
  if (year < -1000000 || year > 1000000) return false;
  int64_t days = daysFromCivil(year, month, day) + DaysTo1970;
  int64_t secs = days * 86400 + hour * 3600 + min * 60 + sec;
  int64_t ticks;
  // The year limit above keeps the day and second arithmetic in range, but ticks overflow much
  // earlier, so the product needs its own check. out is untouched on failure.
  if (__builtin_mul_overflow(secs, TicksPerSecond, &ticks)) return false;
  out = ticks;
  return true;
}

int64_t timeFromFieldsOrThrow(int year, int month, int day, int hour, int min, int sec) {
  int64_t t;
  if (!timeFromFields(t, year, month, day, hour, min, sec))
    throw ExceptionFmt("invalid date (%04d-%02d-%02dT%02d:%02d:%02d)", year, month, day, hour,
                       min, sec);
  return t;
}

int64_t timeFromTm(const struct tm& tm) {
  // Adding 1900 could overflow an int; the clamped year is outside the range timeFromFields
  // accepts and ends as an invalid date.
  int year = tm.tm_year > INT_MAX - 1900 ? INT_MAX : tm.tm_year + 1900;
  return timeFromFieldsOrThrow(year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                               tm.tm_sec);
}

int64_t tmToSeconds(const struct tm& tm) {
  // Months outside 0-11 carry into the year, as the system's own
  // normalisation does; the other fields are added linearly.
  int64_t year = (int64_t)tm.tm_year + 1900 + floorDiv(tm.tm_mon, 12);
  // A tm_mon of -1 becomes month 12, while the floorDiv above takes the year back by one.
  int month = (int)floorMod(tm.tm_mon, 12) + 1;
  // Reduce to one 400-year cycle (146097 days, 12622780800 s).
  int64_t cycles = floorDiv(year - 1601, 400);
  // y now lies between 1601 and 2000, so the day count stays small for every tm_year; the removed
  // cycles are added back as seconds.
  int64_t y = year - cycles * 400;
  int64_t days = daysFromCivil(y, month, 1) + DaysTo1970 + ((int64_t)tm.tm_mday - 1);
  return cycles * 12622780800LL + days * 86400 + (int64_t)tm.tm_hour * 3600 +
         (int64_t)tm.tm_min * 60 + tm.tm_sec;
}

void timeToTmUtc(struct tm& out, int64_t time) {
  memset(&out, 0, sizeof(out));
  int64_t secs = floorDiv(time, TicksPerSecond);
  int64_t days = floorDiv(secs, 86400);
  int64_t rem = secs - days * 86400;
  int64_t y;
  int m, d;
  civilFromDays(days - DaysTo1970, y, m, d);
  out.tm_sec = (int)(rem % 60);
  out.tm_min = (int)(rem / 60 % 60);
  out.tm_hour = (int)(rem / 3600);
  out.tm_mday = d;
  out.tm_mon = m - 1;
  out.tm_year = (int)(y - 1900);
  out.tm_wday = (int)floorMod(days + 1, 7);  // 1601-01-01 was a Monday
  out.tm_yday = (int)(days - DaysTo1970 - daysFromCivil(y, 1, 1));
  out.tm_isdst = 0;
  out.tm_gmtoff = 0;
  out.tm_zone = "UTC";
}

void timeToTmLocal(struct tm& out, int64_t time) {
  static std::once_flag tzOnce;
  // localtime_r is not required to read the time zone settings itself, so tzset runs once
  // beforehand.
  std::call_once(tzOnce, [] { tzset(); });
  time_t t = (time_t)(floorDiv(time, TicksPerSecond) - UnixEpochSeconds);
  if (!localtime_r(&t, &out)) timeToTmUtc(out, time);
}

bool formatIsoTime(DString& out, const struct tm& tm, int64_t time, bool millis) {
  out.clear();
  // 2147481747 + 1900 is exactly INT_MAX, so any later year would overflow the addition below.
  if (tm.tm_year > 2147481747) {
    out.append("<date error>");
    return false;
  }
  out.format("%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Rounded down like the seconds, also before 1601.
  if (millis) out.format(".%03d", (int)floorMod(floorDiv(time, TicksPerMs), 1000));
  return true;
}

bool formatIsoTimeUtc(DString& out, int64_t time, bool millis) {
  struct tm tm;
  timeToTmUtc(tm, time);
  if (!formatIsoTime(out, tm, time, millis)) return false;
  out.append("Z");
  return true;
}

DString formatIsoTimeLocal(const struct tm& tm, int64_t time, bool millis) {
  DString out;
  if (!formatIsoTime(out, tm, time, millis)) return out;
  // Reading the local fields as if they were UTC and subtracting the true seconds gives the zone
  // offset: 14:00 local at 12:00 UTC is 7200, printed as "+02:00". tm and time must therefore
  // describe the same moment.
  int64_t offSecs = tmToSeconds(tm) - floorDiv(time, TicksPerSecond);
  PLAT_ASSERT_TEXT(offSecs < 365 * 86400 && offSecs > -365 * 86400,
                   "offSecs < 365*86400 && offSecs > -365*86400");
  int64_t a = offSecs < 0 ? -offSecs : offSecs;
  out.format("%c%02d:%02d", offSecs < 0 ? '-' : '+', (int)(a / 3600), (int)(a / 60 % 60));
  return out;
}

bool formatTm(DString& out, const char* fmt, const struct tm& tm) {
  if (!fmt) fmt = "";
  // "%Y" is written by us so that every year comes out with at least four
  // digits; "%%" stays an escaped percent sign. A trailing blank tells an
  // empty result apart from a failure of strftime and is removed again.
  DString f;
  for (const char* p = fmt; *p; p++) {
    if (p[0] == '%' && p[1] == 'Y') {
      if (tm.tm_year > 2147481747) {
        out.append("<date error>");
        return false;
      }
      f.format("%04d", tm.tm_year + 1900);
      p++;
    } else if (p[0] == '%' && p[1] == '%') {
      // Both bytes are consumed together, so the "%Y" inside "%%Y" is not taken for a year.
      f.append("%%");
      p++;
    } else {
      f.append(p, 1);
    }
  }
  f.append(" ");
  int start = out.length();
  out.reserve(start + 16);
  for (;;) {
    size_t room = (size_t)(out.capacity() - start);
    size_t n = strftime(out.buf() + start, room, f.get(), &tm);
    if (n > 0) {
      out.truncate(start + (int)n - 1);
      return true;
    }
    // After a zero result the contents of the buffer are unspecified; the terminator restores the
    // text that out held before.
    out.buf()[start] = 0;
    if (out.capacity() > 1024) {
      out.append("<date error>");
      return false;
    }
    out.reserve(out.capacity() * 2);
  }
}

// Reads date, time, an optional fraction and a mandatory zone, either "Z" or a signed offset. out
// is written only once everything has been accepted.
bool parseIsoTime(int64_t& out, const char* text) {
  if (!text) return false;
  const char* p = text;
  // Takes the token up to the first byte of delims; the delimiter found is
  // stored and skipped. false when none is found.
  auto token = [&p](const char* delims, const char*& start, size_t& len, char& delim) {
    size_t n = strcspn(p, delims);
    if (!p[n]) return false;
    start = p;
    len = n;
    delim = p[n];
    p += n + 1;
    return true;
  };
  const char* s[6];
  size_t n[6];
  char delim = 0;
  if (!token("-", s[0], n[0], delim) || !token("-", s[1], n[1], delim) ||
      !token("T", s[2], n[2], delim) || !token(":", s[3], n[3], delim) ||
      !token(":", s[4], n[4], delim) || !token(".Z+-", s[5], n[5], delim))
    return false;
  if (n[3] != 2 || n[4] != 2 || n[5] != 2) return false;
  int64_t v[6];
  for (int i = 0; i < 6; i++)
    if (!parseDigits(s[i], n[i], v[i])) return false;
  // Only the upper limits of month and day are tested here; zero, and days beyond the month's end,
  // are refused by timeFromFields.
  if (v[0] < 1 || v[0] > 9999 || v[1] > 12 || v[2] > 31) return false;
  int64_t t;
  if (!timeFromFields(t, (int)v[0], (int)v[1], (int)v[2], (int)v[3], (int)v[4], (int)v[5]))
    return false;
  if (delim == '.') {
    const char* f;
    size_t fn;
    if (!token("Z+-", f, fn, delim)) return false;
    if (fn < 1 || fn > 12) return false;
    // The first seven digits are the ticks; further digits only truncate.
    int64_t frac = 0;
    for (size_t i = 0; i < fn; i++) {
      if (f[i] < '0' || f[i] > '9') return false;
      if (i < 7) frac = frac * 10 + (f[i] - '0');
    }
    // Pads a short fraction to seven digits: ".5" gives 5, then six multiplications make it
    // 5000000 ticks, half a second.
    for (size_t i = fn; i < 7; i++) frac *= 10;
    t += frac;
  }
  if (delim == 'Z') {
    if (*p) return false;
  } else {
    size_t len = strlen(p);
    int64_t hh, mm = 0;
    if (len == 2) {
      if (!parseDigits(p, 2, hh)) return false;
    } else if (len == 4) {
      if (!parseDigits(p, 2, hh) || !parseDigits(p + 2, 2, mm)) return false;
    } else if (len == 5) {
      if (p[2] != ':' || !parseDigits(p, 2, hh) || !parseDigits(p + 3, 2, mm)) return false;
    } else {
      return false;
    }
    if (hh > 23 || mm > 59) return false;
    int64_t off = (hh * 60 + mm) * 60 * TicksPerSecond;
    if (delim == '-' && off == 0) return false;
    // A zone ahead of UTC shows a later clock time, so its offset is subtracted: 12:00+02:00 is
    // 10:00 UTC. The line above refuses "-00:00".
    t += delim == '+' ? -off : off;
  }
  out = t;
  return true;
}

int64_t parseIsoTimeOrThrow(const char* text) {
  int64_t t;
  if (!parseIsoTime(t, text)) throw ExceptionFmt("invalid date (%s)", text ? text : "");
  return t;
}

// Expects an English month abbreviation in exact case, a day and a year, separated by any run of
// blanks or tabs, as in "Jan  5 2024". The results are set only after all checks; the day is
// checked against 31, not against the month's length.
bool parseMonthDayYear(int& year, int& month, int& day, const char* text) {
  static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (!text) return false;
  const char* words[3];
  size_t lens[3];
  int count = 0;
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    size_t n = strcspn(p, " \t");
    if (count == 3) return false;
    words[count] = p;
    lens[count] = n;
    count++;
    p += n;
  }
  if (count != 3) return false;
  int m = 0;
  for (int i = 0; i < 12; i++)
    if (lens[0] == 3 && memcmp(words[0], months[i], 3) == 0) m = i + 1;
  int64_t d, y;
  if (!m || !parseDigits(words[1], lens[1], d) || !parseDigits(words[2], lens[2], y))
    return false;
  if (d < 1 || d > 31 || y < 1 || y > 9999) return false;
  year = (int)y;
  month = m;
  day = (int)d;
  return true;
}

} // namespace plat
