/*
 * Checks the texts made for durations, sizes, rates, dates and relative days, in English except
 * for one French test. The tables sit on the values where the unit changes. The date test mostly
 * looks for pieces such as the minutes, so it does not fix the whole layout.
 */
#include "zudadu/base/loc/TimeString.h"

#include "LocTestUtil.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using TimeStringTest = loctest::EnglishTest;

TEST_F(TimeStringTest, PeriodBoundaries) {
  // A larger unit takes over only from two of it, and remainders are dropped: 119 stays in
  // seconds, 7199 / 60 gives 119 minutes, 7200 gives 2 hours. Negative periods count as 0.
  struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
    {0, "0 seconds"},     {1, "1 second"},       {119, "119 seconds"},
    {120, "2 minutes"},   {7199, "119 minutes"}, {7200, "2 hours"},
    {172799, "47 hours"}, {172800, "2 days"},    {-5, "0 seconds"},
  };
  for (auto& c : cases)
    EXPECT_STREQ(c.text, loc::TimeString::period(c.seconds).c_str()) << c.seconds;
}

TEST_F(TimeStringTest, SizesAndRates) {
  // Sizes go up to TB, but rates stop at GB, so 5 TB becomes 5 * 1024 = 5120 GB/s. The largest
  // value would be 17179869183 GB/s and is held at 2147483647, the largest 32-bit signed number.
  struct {
    uint64_t bytes;
    const char* size;
    const char* rate;
  } cases[] = {
    {0, "0 bytes", "0 bytes/s"},
    {1, "1 byte", "1 byte/s"},
    {1023, "1023 bytes", "1023 bytes/s"},
    {1024, "1 KB", "1 KB/s"},
    {1048575, "1023 KB", "1023 KB/s"},
    {1048576, "1 MB", "1 MB/s"},
    {(1ull << 30) * 3, "3 GB", "3 GB/s"},
    {(1ull << 40) * 5, "5 TB", "5120 GB/s"},
    {~0ull, "16777215 TB", "2147483647 GB/s"},
  };
  for (auto& c : cases) {
    EXPECT_STREQ(c.size, loc::TimeString::byteSize(c.bytes).c_str()) << c.bytes;
    EXPECT_STREQ(c.rate, loc::TimeString::byteRate(c.bytes).c_str()) << c.bytes;
  }
}

TEST_F(TimeStringTest, FrenchUnitsAndPlural) {
  loctest::ScopedLocale fr("fr");
  EXPECT_STREQ("0 seconde", loc::TimeString::period(0).c_str());
  EXPECT_STREQ("1 Ko", loc::TimeString::byteSize(1024).c_str());
}

TEST_F(TimeStringTest, DatesAndTimes) {
  struct tm tm = {};
  // Years count from 1900 and months from 0, so this is 4 March 2021, 13:05:09.
  tm.tm_year = 2021 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 4;
  tm.tm_hour = 13;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  tm.tm_wday = 4;
  // The first number selects the date style, the second the time style; 3 leaves that part out,
  // and 4 is out of range and gives the error text.
  std::string timeOnly = loc::formatTimeOrError(3, 0, tm).c_str();
  EXPECT_EQ(std::string::npos, timeOnly.find(":09")) << timeOnly;
  EXPECT_NE(std::string::npos, timeOnly.find("05")) << timeOnly;
  std::string withSeconds = loc::formatTimeOrError(3, 1, tm).c_str();
  EXPECT_NE(std::string::npos, withSeconds.find("09")) << withSeconds;
  std::string dateOnly = loc::formatTimeOrError(0, 3, tm).c_str();
  EXPECT_NE(std::string::npos, dateOnly.find("21")) << dateOnly;
  EXPECT_EQ(std::string::npos, dateOnly.find("05:")) << dateOnly;
  std::string both = loc::formatTimeOrError(0, 1, tm).c_str();
  EXPECT_EQ(dateOnly + ", " + withSeconds, both);
  EXPECT_STREQ("<date error>", loc::formatTimeOrError(4, 0, tm).c_str());

  time_t now = time(nullptr);
  struct tm today;
  localtime_r(&now, &today);
  EXPECT_EQ(loc::formatTimeOrError(3, 0, today).c_str(),
            std::string(loc::TimeString::relativeDay(today).c_str()));
  struct tm yesterday = today;
  // On the first of a month this gives day 0, which timegm turns into the last day of the month
  // before.
  yesterday.tm_mday -= 1;
  timegm(&yesterday);  // normalise the fields
  EXPECT_STREQ("yesterday", loc::TimeString::relativeDay(yesterday).c_str());
}

} // namespace
