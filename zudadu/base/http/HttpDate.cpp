/*
 * Reads and writes HTTP dates. Parsing picks a form by punctuation, cuts a copy of the text into
 * fields, turns them into a time and formats that time again with formatForm; the input is
 * accepted when both texts match exactly. The field checks can be loose because of this
 * write-back, and a change to formatForm also changes what parses. The remaining public functions
 * wrap parseHttpDateAt or formatForm.
 */
#include "zudadu/base/http/HttpDate.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/strUtil.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace http {

namespace {

const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

enum class Form { Rfc1123, Rfc850, Asctime };

// Longer than any date whose year fits the calendar's range.
constexpr size_t MaxDateLength = 64;

// The next piece of *cursor up to delim; null when the piece or, unless it
// is the last one, its delimiter is missing.
char* piece(char** cursor, char delim, bool last = false) {
  // A missing piece gives null without moving the cursor, so the caller can go on cutting and test
  // all the results at the end.
  if (!*cursor) return nullptr;
  if (last) {
    char* rest = *cursor;
    *cursor = nullptr;
    return rest;
  }
  if (!strchr(*cursor, delim)) return nullptr;
  return plat::strToken(cursor, delim, false);
}

bool wholeNumber(const char* text, int& out) {
  unsigned v = 0;
  const char* c = text;
  // Refuses trailing characters and values that do not fit an int.
  if (!plat::parseUInt(v, &c, 10) || *c || v > 0x7FFFFFFF) return false;
  out = (int)v;
  return true;
}

// 1 to 12, or 0 for an unknown name; upper and lower case must match.
int monthNumber(const char* text) {
  for (int i = 0; i < 12; i++)
    if (strcmp(text, kMonths[i]) == 0) return i + 1;
  return 0;
}

// yy (0-99) as the nearest year to current with those last two digits; a
// tie (exactly 50 years either way) goes to the past.
int nearestYear(int yy, int current) {
  // Starts in the current century: in 2026, 94 becomes 2094, more than 50 years ahead, and drops
  // to 1994, while 25 stays 2025. Adding 100 keeps the remainder from being negative.
  int year = current - ((current % 100) + 100) % 100 + yy;
  if (year > current + 50) year -= 100;
  else if (year < current - 50) year += 100;
  return year;
}

// time written in the form, as the parser expects to read it back.
void formatForm(plat::DString& out, Form form, int64_t time) {
  struct tm tm;
  plat::timeToTmUtc(tm, time);
  int year = tm.tm_year + 1900;
  switch (form) {
  case Form::Rfc1123:
    out.format("%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
               kMonths[tm.tm_mon], year, tm.tm_hour, tm.tm_min, tm.tm_sec);
    break;
  case Form::Rfc850:
    out.format("%s, %02d-%s-%02d %02d:%02d:%02d GMT", kLongDays[tm.tm_wday], tm.tm_mday,
               kMonths[tm.tm_mon], ((year % 100) + 100) % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
    break;
  case Form::Asctime:
    // %2d pads a one-digit day with a blank, which gives the double blank that parseHttpDateAt
    // steps over.
    out.format("%s %s %2d %02d:%02d:%02d %04d", kDays[tm.tm_wday], kMonths[tm.tm_mon], tm.tm_mday,
               tm.tm_hour, tm.tm_min, tm.tm_sec, year);
    break;
  }
}

} // namespace

bool parseHttpDateAt(int64_t* time, const char* text, int64_t now) {
  if (!text || strlen(text) > MaxDateLength) return false;
  // The comma is tested first; a '-' matters only in a text that has one.
  Form form = !strchr(text, ',')  ? Form::Asctime
              : strchr(text, '-') ? Form::Rfc850
                                  : Form::Rfc1123;
  // The pieces are cut in a copy, because text must stay whole for the final comparison.
  plat::String copy(text);
  char* cur = copy.buf();
  char *year = nullptr, *month = nullptr, *day = nullptr, *hour = nullptr, *minute = nullptr,
       *second = nullptr;
  if (!piece(&cur, ' ')) return false;  // weekday: checked by the write-back
  if (form == Form::Asctime) {
    month = piece(&cur, ' ');
    while (cur && *cur == ' ') cur++;
    // A longer run of blanks is skipped as well, but then fails the write-back.
    day = piece(&cur, ' ');
  } else {
    char sep = form == Form::Rfc850 ? '-' : ' ';
    day = piece(&cur, sep);
    month = piece(&cur, sep);
    year = piece(&cur, ' ');
  }
  hour = piece(&cur, ':');
  minute = piece(&cur, ':');
  second = piece(&cur, ' ');
  if (form == Form::Asctime) year = piece(&cur, 0, true);
  else if (!piece(&cur, 0, true)) return false;  // "GMT": checked by the write-back
  // One test for all the pieces, since the calls above do not stop at a missing one.
  if (!month || !day || !year || !hour || !minute || !second) return false;

  int y, m, d, h, mi, s;
  if (!wholeNumber(year, y) || !wholeNumber(day, d) || !wholeNumber(hour, h) ||
      !wholeNumber(minute, mi) || !wholeNumber(second, s))
    return false;
  if (!(m = monthNumber(month))) return false;
  // Runs for all three forms, but only Rfc850 writes two digits back: a year "94" in another form
  // becomes 1994 and then fails the comparison.
  if (y < 100) {
    struct tm nowTm;
    plat::timeToTmUtc(nowTm, now);
    y = nearestYear(y, nowTm.tm_year + 1900);
  }
  int64_t t;
  if (!plat::timeFromFields(t, y, m, d, h, mi, s)) return false;
  // "Mon, 06 Nov 1994 08:49:37 GMT" gets this far, is written back with "Sun" and is refused.
  plat::DString back;
  formatForm(back, form, t);
  if (strcmp(back.get(), text) != 0) return false;
  *time = t;
  return true;
}

bool parseHttpDate(int64_t* time, const char* text) {
  return parseHttpDateAt(time, text, plat::timeNow());
}

int64_t parseHttpDateOrThrow(const char* text) {
  int64_t t;
  // A null text fails as well and shows as empty in the message.
  if (!parseHttpDate(&t, text)) throw plat::Exception(1, "invalid HTTP date (%s)", text ? text : "");
  return t;
}

plat::DString formatHttpDate(int64_t time) {
  plat::DString out;
  formatForm(out, Form::Rfc1123, time);
  return out;
}

} // namespace http
