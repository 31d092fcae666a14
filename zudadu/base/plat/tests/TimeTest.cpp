/*
 * Checks the time functions of plat, which count 100 ns ticks from 1601-01-01 UTC in a signed
 * 64-bit value. The tests convert between ticks and ISO text, separate date fields, struct tm and
 * the Unix time types, in both directions where both exist. Much of the weight lies on the edges:
 * instants before 1601 or 1970, leap days, second 60, and values near the ends of the 64-bit
 * range. The last tests cover local time zones, which change the process's TZ, and the replaceable
 * monotonic clock.
 */
#include "zudadu/base/plat/Time.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/PlatTestSeam.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Formats into a fresh string and fails the calling test if the conversion reports an error.
std::string isoUtc(int64_t t, bool millis = false) {
  plat::DString s;
  EXPECT_TRUE(plat::formatIsoTimeUtc(s, t, millis));
  return s.get();
}

TEST(Time, IsoFormatOfKnownTicks) {
  EXPECT_EQ("1601-01-01T00:00:00Z", isoUtc(0));
  EXPECT_EQ("1970-01-01T00:00:00Z", isoUtc(plat::UnixEpochTicks));
  EXPECT_EQ("2020-02-29T11:00:00.500Z", isoUtc(132274476005000000LL, true));
  // Before 1601: the seconds and milliseconds both round down.
  EXPECT_EQ("1600-12-31T23:59:59.999Z", isoUtc(-1, true));
  // Exactly one second before the start of 1601. The single tick taken off in the case above lands
  // in this same second, because rounding goes down and not towards zero.
  EXPECT_EQ("1600-12-31T23:59:59Z", isoUtc(-plat::TicksPerSecond));
  // The 64-bit extremes convert without overflow.
  EXPECT_EQ("30828-09-14T02:48:05.477Z", isoUtc(INT64_MAX, true));
  // The lowest value needs a five-digit negative year.
  EXPECT_EQ("-27627-04-19T21:11:54.522Z", isoUtc(INT64_MIN, true));
}

// Offsets are subtracted to reach UTC: 12:00:00.5+01:00 is 11:00:00.5Z. Fractions may have up to
// 12 digits, but only seven fit in a tick, so .123456789012 adds 1234567. Second 60 is accepted
// and equals the next midnight in the 2016 case. Month and day may have one digit, the time fields
// may not.
TEST(Time, IsoParseTable) {
  struct Case {
    const char* text;
    bool ok;
    int64_t ticks;
  } cases[] = {
    {"2020-02-29T12:00:00Z", true, 132274512000000000LL},
    {"2020-02-29T12:00:00.5+01:00", true, 132274476005000000LL},
    {"2020-02-29T12:00:00.5+0100", true, 132274476005000000LL},
    {"2020-02-29T12:00:00.5+01", true, 132274476005000000LL},
    {"2020-02-29T10:30:00.5-00:30", true, 132274476005000000LL},
    {"2020-02-29T12:00:00+00:00", true, 132274512000000000LL},
    {"1970-01-01T00:00:00Z", true, plat::UnixEpochTicks},
    {"1970-01-01T00:00:00.123456789012Z", true, plat::UnixEpochTicks + 1234567},
    {"1970-01-01T00:00:00.0000001Z", true, plat::UnixEpochTicks + 1},
    {"1970-1-1T00:00:00Z", true, plat::UnixEpochTicks},
    {"2016-12-31T23:59:60Z", true, 131277024000000000LL},
    {"9999-12-31T23:59:59.9999999Z", true, 2650467743999999999LL},
    {"0001-01-01T00:00:00Z", true, -504911232000000000LL},
    {"2021-02-29T12:00:00Z", false, 0},     // not a leap year
    {"1900-02-29T12:00:00Z", false, 0},     // century, not a leap year
    {"2020-02-29T12:00:00", false, 0},      // no zone
    {"2020-02-29T12:00:00-00:00", false, 0},
    {"2020-02-29T12:00:00-0000", false, 0},
    {"2020-02-29T12:00:00Zx", false, 0},
    {"2020-02-29T12:00:00.1234567890123Z", false, 0},  // 13 digits
    {"2020-02-29T12:00:00.Z", false, 0},
    {"2020-02-29T12:00:00.5", false, 0},
    {"2020-02-29T12:00:00.5x+01:00", false, 0},
    {"2020-02-29T1:00:00Z", false, 0},      // 1-digit hour
    {"2020-02-29T12:0:00Z", false, 0},
    {"2020-02-29T12:00:0Z", false, 0},
    {"2020-02-29T24:00:00Z", false, 0},
    {"2020-02-29T12:60:00Z", false, 0},
    {"2020-02-29T12:00:61Z", false, 0},
    {"2020-13-01T12:00:00Z", false, 0},
    {"2020-00-01T12:00:00Z", false, 0},
    {"0000-01-01T00:00:00Z", false, 0},
    {"10000-01-01T00:00:00Z", false, 0},
    {"-2020-01-01T00:00:00Z", false, 0},
    {"+2020-01-01T00:00:00Z", false, 0},
    {"2020--01T00:00:00Z", false, 0},
    {"2020-01-01T00:00:00+1", false, 0},
    {"2020-01-01T00:00:00+123", false, 0},
    {"2020-01-01T00:00:00+01:0", false, 0},
    {"2020-01-01T00:00:00+01-00", false, 0},
    {"2020-01-01T00:00:00+24:00", false, 0},
    {"2020-01-01T00:00:00+01:60", false, 0},
    {"2020-01-01 00:00:00Z", false, 0},
    {"2020-01-01T00:00:00z", false, 0},
    {"", false, 0},
    {"2020", false, 0},
    {"2020-01-01T", false, 0},
    {"99999999999999999999-01-01T00:00:00Z", false, 0},
  };
  for (const Case& c : cases) {
    int64_t t = 42;
    bool ok = plat::parseIsoTime(t, c.text);
    EXPECT_EQ(c.ok, ok) << c.text;
    // The ticks are compared only after a successful parse; nothing is required of t when the text
    // is refused.
    if (c.ok && ok) {
      EXPECT_EQ(c.ticks, t) << c.text;
    }
  }
  int64_t unused = 0;
  EXPECT_FALSE(plat::parseIsoTime(unused, nullptr));
  try {
    // The throwing form puts the refused text into its message.
    plat::parseIsoTimeOrThrow("2021-02-29T12:00:00Z");
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ("invalid date (2021-02-29T12:00:00Z)", e.message);
  }
}

// The bounds are exact to the second. The largest tick value falls at 02:48:05.477, so second 5
// fits and second 6 does not. The smallest falls at 21:11:54.522, so second 54 already lies below
// the range and 55 is the first that fits.
TEST(Time, FieldsRoundTripAcrossLeapYears) {
  struct Case {
    int y, mo, d, h, mi, s;
    bool ok;
  } cases[] = {
    {2000, 2, 29, 0, 0, 0, true},  {1900, 2, 29, 0, 0, 0, false}, {2024, 2, 29, 23, 59, 59, true},
    {2023, 2, 29, 0, 0, 0, false}, {2023, 4, 31, 0, 0, 0, false}, {2023, 12, 31, 23, 59, 60, true},
    {2023, 1, 0, 0, 0, 0, false},  {2023, 1, 1, -1, 0, 0, false}, {2023, 1, 1, 0, 0, -1, false},
    {1600, 2, 29, 0, 0, 0, true},  {-400, 2, 29, 0, 0, 0, true},  {-1, 12, 31, 0, 0, 0, true},
    {30828, 9, 14, 2, 48, 5, true}, {30828, 9, 14, 2, 48, 6, false},
    {-27627, 4, 19, 21, 11, 55, true}, {-27627, 4, 19, 21, 11, 54, false},
    {1000000, 1, 1, 0, 0, 0, false}, {INT_MAX, 1, 1, 0, 0, 0, false}, {INT_MIN, 1, 1, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    int64_t t = 7;
    bool ok = plat::timeFromFields(t, c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(c.ok, ok) << c.y << "-" << c.mo << "-" << c.d;
    if (!ok) {
      // A refused date must leave the caller's value as it was.
      EXPECT_EQ(7, t);
      continue;
    }
    struct tm tm;
    plat::timeToTmUtc(tm, t);
    if (c.s == 60) continue;  // second 60 reads as the next minute
    EXPECT_EQ(c.y, tm.tm_year + 1900);
    EXPECT_EQ(c.mo, tm.tm_mon + 1);
    EXPECT_EQ(c.d, tm.tm_mday);
    EXPECT_EQ(c.h, tm.tm_hour);
    EXPECT_EQ(c.mi, tm.tm_min);
    EXPECT_EQ(c.s, tm.tm_sec);
    // Division truncates towards zero, so one is taken off when the remainder is negative. For
    // example, t = -1 gives quotient 0 and remainder -1, hence second -1, the floor that
    // tmToSeconds works with.
    EXPECT_EQ(t / plat::TicksPerSecond - (t % plat::TicksPerSecond < 0), plat::tmToSeconds(tm));
    EXPECT_EQ(t, plat::timeFromTm(tm));
  }
  int64_t a, b;
  // Second 60 of the last minute of 2016 and the first second of 2017 are the same instant.
  ASSERT_TRUE(plat::timeFromFields(a, 2016, 12, 31, 23, 59, 60));
  ASSERT_TRUE(plat::timeFromFields(b, 2017, 1, 1, 0, 0, 0));
  EXPECT_EQ(a, b);
  try {
    plat::timeFromFieldsOrThrow(2023, 2, 29, 1, 2, 3);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ("invalid date (2023-02-29T01:02:03)", e.message);
  }
  struct tm big{};
  // Adding 1900 to this year would overflow an int. The day is set to 1 so that the year is the
  // only field out of range.
  big.tm_year = INT_MAX;
  big.tm_mday = 1;
  EXPECT_THROW(plat::timeFromTm(big), plat::Exception);
}

TEST(Time, UtcBreakdownMatchesSystem) {
  // Compare against the C library over a spread of instants, leap days and
  // negative Unix times included.
  const int64_t unixTimes[] = {0, -1, 951782400, 951868799, 1709208000, -2208988800LL,
                               -11644473600LL, 253402300799LL, 4107542400LL};
  for (int64_t u : unixTimes) {
    time_t tt = (time_t)u;
    struct tm sys, ours;
    ASSERT_NE(nullptr, gmtime_r(&tt, &sys));
    plat::timeToTmUtc(ours, plat::timeFromUnix(u));
    EXPECT_EQ(sys.tm_year, ours.tm_year) << u;
    EXPECT_EQ(sys.tm_mon, ours.tm_mon) << u;
    EXPECT_EQ(sys.tm_mday, ours.tm_mday) << u;
    EXPECT_EQ(sys.tm_hour, ours.tm_hour) << u;
    EXPECT_EQ(sys.tm_min, ours.tm_min) << u;
    EXPECT_EQ(sys.tm_sec, ours.tm_sec) << u;
    EXPECT_EQ(sys.tm_wday, ours.tm_wday) << u;
    EXPECT_EQ(sys.tm_yday, ours.tm_yday) << u;
    // timegm may normalise the struct it is given, so it runs after the fields have been compared.
    // Adding UnixEpochSeconds moves its count from 1970 to 1601.
    EXPECT_EQ((int64_t)timegm(&sys) + plat::UnixEpochSeconds, plat::tmToSeconds(ours)) << u;
  }
}

TEST(Time, ConversionsSaturate) {
  // Half of the 64-bit range in seconds is far too much once multiplied by ten million ticks, so
  // the result stops at the limit.
  EXPECT_EQ(INT64_MAX, plat::timeFromUnix(INT64_MAX / 2));
  EXPECT_EQ(INT64_MIN, plat::timeFromUnix(INT64_MIN / 2));
  EXPECT_EQ(INT64_MAX, plat::timeAddSeconds(1, INT64_MAX - 5));
  EXPECT_EQ(INT64_MIN, plat::timeAddSeconds(-1, INT64_MIN + 5));
  // One microsecond is 10 ticks, and the 5 added here makes the 15 on the other side.
  EXPECT_EQ(plat::UnixEpochTicks + 15, plat::timeFromTimeval(0, 1) + 5);
  // 1299 ns is 12.99 ticks; the part below one tick is dropped.
  EXPECT_EQ(plat::UnixEpochTicks + 10000000 + 12, plat::timeFromTimespec(1, 1299));
  // Five ticks are half a microsecond before 1970. Rounding down gives second -1 with 999999
  // microseconds, so the microsecond part stays non-negative.
  struct timeval tv = plat::timeToTimeval(plat::UnixEpochTicks - 5);
  EXPECT_EQ(-1, tv.tv_sec);
  EXPECT_EQ(999999, tv.tv_usec);
  // The extreme tick values convert without overflow.
  tv = plat::timeToTimeval(INT64_MIN);
  // The smallest value is -922337203685.4775808 seconds. Rounded down that is second -922337203686
  // with .5224192 left over, hence 522419 microseconds.
  EXPECT_EQ(-922337203686LL - plat::UnixEpochSeconds, (int64_t)tv.tv_sec);
  EXPECT_EQ(522419, tv.tv_usec);
  tv = plat::timeToTimeval(INT64_MAX);
  EXPECT_EQ(922337203685LL - plat::UnixEpochSeconds, (int64_t)tv.tv_sec);
  EXPECT_EQ(477580, tv.tv_usec);
  int64_t now = plat::timeNow();
  EXPECT_GT(now, plat::timeFromUnix(1600000000));
  // Hostile sub-second parts saturate instead of overflowing.
  EXPECT_EQ(INT64_MAX, plat::timeFromTimeval(0, INT64_MAX));
  EXPECT_EQ(INT64_MIN, plat::timeFromTimeval(0, INT64_MIN));
  EXPECT_EQ(INT64_MAX, plat::timeFromTimespec(INT64_MAX, INT64_MAX));
  EXPECT_EQ(INT64_MIN, plat::timeFromTimespec(INT64_MIN, INT64_MIN));
  // A negative microsecond part is subtracted: 3 s less 0.5 s is 25000000 ticks.
  EXPECT_EQ(plat::UnixEpochTicks + 25000000 - 3, plat::timeFromTimeval(3, -500000) - 3);
}

TEST(Time, ExtremeValuesStayIn64Bits) {
  // The first and last representable instants break down and format.
  EXPECT_EQ("30828-09-14T02:48:05Z", isoUtc(INT64_MAX));
  EXPECT_EQ("-27627-04-19T21:11:54Z", isoUtc(INT64_MIN));
  // Out-of-range day fields of a broken-down time are added linearly, in
  // 64 bits.
  struct tm tm{};
  tm.tm_year = 70;
  tm.tm_mday = 1;
  int64_t base = plat::tmToSeconds(tm);
  EXPECT_EQ(plat::UnixEpochSeconds, base);
  for (int mday : {INT_MIN, INT_MAX}) {
    tm.tm_mday = mday;
    // Day 1 is the base, so day n lies n - 1 days after it. The cast comes before the subtraction
    // because INT_MIN - 1 would not fit in an int.
    EXPECT_EQ(base + ((int64_t)mday - 1) * 86400, plat::tmToSeconds(tm)) << mday;
  }
  tm.tm_mday = 1;
  tm.tm_year = INT_MIN;
  tm.tm_mon = INT_MIN;
  tm.tm_hour = INT_MIN;
  tm.tm_min = INT_MIN;
  tm.tm_sec = INT_MIN;
  plat::tmToSeconds(tm);  // no overflow (the sanitizer watches)
}

TEST(Time, FormatTm) {
  struct tm tm;
  plat::timeToTmUtc(tm, plat::timeFromUnix(951782400));  // 2000-02-29
  plat::DString out;
  // Text already in the string must survive, since formatTm appends.
  out.append("x ");
  EXPECT_TRUE(plat::formatTm(out, "%Y/%m/%d %% %%Y", tm));
  EXPECT_STREQ("x 2000/02/29 % %Y", out.get());

  plat::DString empty;
  // strftime returns 0 both for an empty result and for a buffer that is too small, so an empty
  // format has to be told apart from a failure.
  EXPECT_TRUE(plat::formatTm(empty, "", tm));
  EXPECT_STREQ("", empty.get());

  plat::timeToTmUtc(tm, 0);
  // tm_year counts from 1900, so this is the year 5, which must be padded to four digits.
  tm.tm_year = 5 - 1900;
  plat::DString small;
  EXPECT_TRUE(plat::formatTm(small, "%Y", tm));
  EXPECT_STREQ("0005", small.get());

  // Longer than 2 kB of output: the growth stops with the error text.
  std::string longFmt(3000, 'a');
  plat::DString big;
  EXPECT_FALSE(plat::formatTm(big, longFmt.c_str(), tm));
  EXPECT_STREQ("<date error>", big.get());

  tm.tm_year = INT_MAX;
  plat::DString bad;
  EXPECT_FALSE(plat::formatTm(bad, "%Y", tm));
  EXPECT_STREQ("<date error>", bad.get());
  // The string still holds the error text of the previous call; finding it only once shows that
  // this function replaces the content instead of appending.
  EXPECT_FALSE(plat::formatIsoTime(bad, tm, 0, false));
  EXPECT_STREQ("<date error>", bad.get());
}

TEST(Time, LocalFormatCarriesZoneOffset) {
  const char* old = getenv("TZ");
  // Copied at once, as the setenv calls below may invalidate the pointer from getenv. Afterwards
  // old serves only to tell whether TZ was set.
  std::string saved = old ? old : "";
  // POSIX zone strings count hours west of Greenwich as positive, so UTC-5:30 is five and a half
  // hours ahead and prints as +05:30.
  setenv("TZ", "UTC-5:30", 1);
  tzset();
  int64_t t = plat::timeFromUnix(951782400) + 1234 * plat::TicksPerMs;
  struct tm tm;
  plat::timeToTmLocal(tm, t);
  plat::DString s = plat::formatIsoTimeLocal(tm, t, true);
  EXPECT_STREQ("2000-02-29T05:30:01.234+05:30", s.get());
  setenv("TZ", "UTC+3", 1);
  tzset();
  plat::timeToTmLocal(tm, t);
  // Three hours behind UTC moves midnight back to 21:00 on the previous day.
  EXPECT_STREQ("2000-02-28T21:00:01-03:00", plat::formatIsoTimeLocal(tm, t, false).get());
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Accepts the layout of __DATE__, where a one-digit day has two spaces before it. Runs of blanks
// and tabs are allowed around the fields, but month names must match in case and length, and the
// year must lie between 1 and 9999.
TEST(Time, MonthDayYear) {
  struct Case {
    const char* text;
    bool ok;
    int y = 0, m = 0, d = 0;
  } cases[] = {
    {"Dec  5 2026", true, 2026, 12, 5}, {"Jan 1 1", true, 1, 1, 1}, {" Feb\t29 2024 ", true, 2024, 2, 29},
    {"dec 5 2026", false}, {"Dec 0 2026", false}, {"Dec 32 2026", false}, {"Dec 5 0", false},
    {"Dec 5 10000", false}, {"Dec 5", false}, {"Dec 5 2026 x", false}, {"Dec +5 2026", false},
    {"Dec 5x 2026", false}, {"December 5 2026", false}, {"", false},
  };
  for (const Case& c : cases) {
    int y = -1, m = -1, d = -1;
    EXPECT_EQ(c.ok, plat::parseMonthDayYear(y, m, d, c.text)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.y, y);
      EXPECT_EQ(c.m, m);
      EXPECT_EQ(c.d, d);
    }
  }
}

// Kept at namespace scope because the clock hook is a plain function without state.
int64_t fakeNow;
int64_t fakeClock(int64_t, bool*) { return fakeNow; }

TEST(Time, MonotonicClockAndReplacement) {
  int64_t a = plat::monotonicNow();
  int64_t b = plat::monotonicNow();
  EXPECT_GE(a, 0);
  EXPECT_GE(b, a);
  fakeNow = 123;
  plat::MonotonicClockFn prev = plat::setMonotonicClock(fakeClock);
  // Starts as true although fakeClock never writes the flag, so the false below proves that
  // monotonicNow clears it before calling the clock.
  bool jumped = true;
  EXPECT_EQ(123, plat::monotonicNow(-1, &jumped));
  EXPECT_FALSE(jumped);
  // sleepMs keeps to the system clock, so a frozen replacement cannot
  // make it hang.
  plat::sleepMs(1);
  plat::sleepMs(0);
  plat::sleepMs(-5);
  plat::setMonotonicClock(prev);
  // With the previous clock back in place, time must not have run backwards past the earlier
  // reading.
  EXPECT_GE(plat::monotonicNow(), b);
}

} // namespace
