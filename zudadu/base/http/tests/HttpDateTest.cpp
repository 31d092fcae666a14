#include "zudadu/base/http/HttpDate.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Time.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <string>

namespace {

constexpr int64_t Nov1994 = 124285853770000000LL;  // 1994-11-06 08:49:37 UTC

int64_t at(int year, int month, int day, int h = 0, int m = 0, int s = 0) {
  return plat::timeFromFieldsOrThrow(year, month, day, h, m, s);
}

// The obsolete form of time, weekday and all.
std::string rfc850(int64_t time) {
  static const char* const days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm tm;
  plat::timeToTmUtc(tm, time);
  char buf[64];
  snprintf(buf, sizeof buf, "%s, %02d-%s-%02d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
           months[tm.tm_mon], tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

TEST(HttpDate, TheThreeFormsOfOneInstant) {
  const int64_t now = at(2026, 6, 1);
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994"}) {
    int64_t t = 0;
    EXPECT_TRUE(http::parseHttpDateAt(&t, text, now)) << text;
    EXPECT_EQ(t, Nov1994) << text;
    EXPECT_TRUE(http::parseHttpDate(&t, text)) << text;
    EXPECT_EQ(t, Nov1994) << text;
  }
  int64_t t = 0;
  EXPECT_TRUE(http::parseHttpDate(&t, "Thu Nov 16 08:49:37 1995"));
  EXPECT_EQ(t, at(1995, 11, 16, 8, 49, 37));
  EXPECT_TRUE(http::parseHttpDate(&t, "Mon, 29 Feb 2016 23:59:59 GMT"));
  EXPECT_EQ(t, at(2016, 2, 29, 23, 59, 59));
  EXPECT_STREQ(http::formatHttpDate(Nov1994).c_str(), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(HttpDate, RefusedTexts) {
  const char* bad[] = {
      "Mon, 06 Nov 1994 08:49:37 GMT",    // wrong weekday
      "Monday, 06-Nov-94 08:49:37 GMT",   // wrong weekday
      "Mon Nov  6 08:49:37 1994",         // wrong weekday
      "Sun, 6 Nov 1994 08:49:37 GMT",     // day without its leading zero
      "Sunday, 6-Nov-94 08:49:37 GMT",    // day without its leading zero
      "Sun Nov 06 08:49:37 1994",         // asctime day is blank-padded
      "Sun Nov   6 08:49:37 1994",        // one blank too many
      "Sun,  06 Nov 1994 08:49:37 GMT",   // one blank too many
      "Sun, 06 Nov 1994 08:49:37 GMT ",   // trailing blank
      "Sun, 06 Nov 1994 08:49:37 UTC",    // not GMT
      "Sun, 06 Nov 1994 08:49:37",        // no zone
      "Sun, 06 nov 1994 08:49:37 GMT",    // month case
      "Sun, 06 Nv 1994 08:49:37 GMT",     // no month
      "Sun, 06 Nov 94 08:49:37 GMT",      // two-digit year in the preferred form
      "Sunday, 06-Nov-1994 08:49:37 GMT", // four-digit year in the obsolete form
      "Wed, 31 Nov 1994 08:49:37 GMT",    // no such day
      "Sun, 06 Nov 1994 24:00:00 GMT",    // no such hour
      "Sun, 06 Nov 1994 08:60:00 GMT",    // no such minute
      "Sun, 06 Nov 1994 08:49:60 GMT",    // leap second is a different instant
      "Sun, 06 Nov 1994 8:49:37 GMT",     // hour without its zero
      "Sun, +6 Nov 1994 08:49:37 GMT",    // sign
      "Sun, 06 Nov 1994 08:49 GMT",       // no seconds
      "Sun, 06 Nov 1994",
      "Sun Nov  6 08:49:37",
      "Sun Nov  6 08:49:37 1994x",
      "",
      ",",
      "-,",
      "Sun, 06 Nov 99999999999999999999 08:49:37 GMT",
      "Sun, 06 Nov 1994 08:49:37 GMT                                                                  x",
  };
  for (const char* text : bad) {
    int64_t t = 42;
    EXPECT_FALSE(http::parseHttpDate(&t, text)) << text;
    EXPECT_EQ(t, 42) << text;
  }
  int64_t t = 42;
  EXPECT_FALSE(http::parseHttpDate(&t, nullptr));
  try {
    http::parseHttpDateOrThrow("yesterday");
    ADD_FAILURE() << "no exception";
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.message, "invalid HTTP date (yesterday)");
  }
  EXPECT_EQ(http::parseHttpDateOrThrow("Sun, 06 Nov 1994 08:49:37 GMT"), Nov1994);
}

// A two-digit year is the nearest year with those digits, at most 50
// years from now; reading it as 19yy refused every recent date for its
// weekday.
TEST(HttpDate, TwoDigitYearNearestToNow) {
  int64_t t = 0;
  ASSERT_TRUE(http::parseHttpDate(&t, "Thursday, 06-Nov-25 08:49:37 GMT"));
  EXPECT_EQ(t, at(2025, 11, 6, 8, 49, 37));
  ASSERT_TRUE(http::parseHttpDate(&t, "Sunday, 06-Nov-94 08:49:37 GMT"));
  EXPECT_EQ(t, Nov1994);

  struct {
    int nowYear;
    int year;  // the date written with its last two digits
  } cases[] = {
      {2026, 1994}, {2026, 2025}, {2026, 2000}, {2026, 2076}, {2026, 1977},
      {2090, 2110}, {2090, 2040}, {2090, 2099}, {1999, 1950}, {1999, 2048},
      {2050, 2000}, {2050, 2099},
  };
  for (const auto& c : cases) {
    int64_t want = at(c.year, 3, 9, 12, 0, 1);
    std::string text = rfc850(want);
    int64_t got = 0;
    EXPECT_TRUE(http::parseHttpDateAt(&got, text.c_str(), at(c.nowYear, 7, 1))) << text;
    EXPECT_EQ(got, want) << text << " read in " << c.nowYear;
  }
}

// Day and month names are English whatever the process locale.
TEST(HttpDate, EnglishNamesInAnyLocale) {
  std::string old = setlocale(LC_ALL, nullptr);
  if (!setlocale(LC_ALL, "de_DE.UTF-8") && !setlocale(LC_ALL, "de_DE.utf8"))
    GTEST_SKIP() << "no German locale installed";
  int64_t t = 0;
  bool parsed = http::parseHttpDate(&t, "Sun, 06 Nov 1994 08:49:37 GMT");
  plat::DString text = http::formatHttpDate(Nov1994);
  setlocale(LC_ALL, old.c_str());
  EXPECT_TRUE(parsed);
  EXPECT_EQ(t, Nov1994);
  EXPECT_STREQ(text.c_str(), "Sun, 06 Nov 1994 08:49:37 GMT");
}

} // namespace
