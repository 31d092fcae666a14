/*
 * Turns spans, sizes, rates, days and calendar times into text for the current locale. The span,
 * size and rate functions pick a unit by threshold, divide with truncation and hand the whole
 * number to countText, which fetches a plural form and formats it. Dates go through formatTime,
 * which reads the locale's strftime-style patterns under a LocaleSetter, rewrites them for the
 * requested styles, then formats and joins the parts. relativeDay chooses between fixed words and
 * that path by comparing calendar days.
 */
#include "zudadu/base/loc/TimeString.h"

#include "zudadu/base/loc/Format.h"
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/Utf8.h"

#include <langinfo.h>

#include <climits>
#include <cstring>
#include <string>

namespace loc {

namespace {

plat::String countText(const char* key, uint64_t value) {
  // The plural form takes an unsigned 32-bit count and the format argument a signed one, so each
  // is clamped to its own limit instead of wrapping. A value of 3000000000 picks its plural with
  // 3000000000 but shows 2147483647.
  uint32_t count = value > UINT32_MAX ? UINT32_MAX : (uint32_t)value;
  int32_t shown = value > INT32_MAX ? INT32_MAX : (int32_t)value;
  const char* fmt = Localize::instance().translatePlural(key, count, __FILE__, __LINE__);
  FormatArg arg(shown);
  plat::DString out;
  format(out, fmt, &arg);
  return plat::String(out.get());
}

// Copies only the calendar date and reads it as UTC, where midnights lie exactly 86400 seconds
// apart, so the division leaves no remainder, even before 1970. Time of day and daylight saving
// drop out: 23:59 and 00:01 the next day differ by 1.
int64_t dayNumber(const struct tm& tm) {
  struct tm t = {};
  t.tm_year = tm.tm_year;
  t.tm_mon = tm.tm_mon;
  t.tm_mday = tm.tm_mday;
  return (int64_t)timegm(&t) / 86400;
}

// The locale's pattern as UTF-8.
std::string langinfoText(nl_item item, CodesetKind kind) {
  // The C library may overwrite this text on a later call, so it is copied into a string before
  // returning.
  const char* p = nl_langinfo(item);
  if (!p) return std::string();
  if (kind == CodesetLatin1) return plat::latin1ToUtf8(p).c_str();
  return plat::utf8Sanitize(p).c_str();
}

// Continues after the inserted text, so a replacement that contains its own search text, such as
// "%R" to "%R:%S", still ends. An empty from would never end.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// '%' is excluded because it starts the next directive. The cast keeps UTF-8 bytes from reaching
// ispunct as negative values.
bool isPunctOrBlank(char c) { return c == ' ' || (ispunct((unsigned char)c) && c != '%'); }

// Removes the seconds (and one separator before them) from a time pattern.
std::string dropSeconds(std::string p, const std::string& ampm) {
  // The compound forms hide their seconds, so they are expanded or swapped before the search: "%r"
  // may become "%I:%M:%S %p", which the loop then cuts to "%I:%M %p".
  replaceAll(p, "%T", "%R");
  replaceAll(p, "%r", ampm);
  for (const char* sec : {"%OS", "%S"}) {
    size_t pos;
    while ((pos = p.find(sec)) != std::string::npos) {
      size_t start = pos, end = pos + strlen(sec);
      if (start > 0 && isPunctOrBlank(p[start - 1])) start--;
      // A unit letter glued to the seconds goes too: "%Hh%Mm%Ss" becomes "%Hh%Mm".
      if (end < p.size() && isalpha((unsigned char)p[end])) end++;
      p.erase(start, end - start);
    }
  }
  return p;
}

// Makes sure a time pattern shows seconds.
std::string addSeconds(std::string p) {
  if (p.find("%S") != std::string::npos || p.find("%T") != std::string::npos ||
      p.find("%r") != std::string::npos)
    return p;
  if (p.find("%R") != std::string::npos) {
    replaceAll(p, "%R", "%R:%S");
    return p;
  }
  // Looks for an hour directive, one separator and "%M", five characters in all, and repeats that
  // separator: "%H.%M" becomes "%H.%M.%S", and "%I:%M %p" becomes "%I:%M:%S %p". Patterns of
  // another shape come back unchanged.
  for (const char* h : {"%H", "%I", "%k", "%l"}) {
    size_t pos = p.find(h);
    if (pos == std::string::npos || pos + 5 > p.size()) continue;
    char punct = p[pos + 2];
    if (isPunctOrBlank(punct) && p.compare(pos + 3, 2, "%M") == 0) {
      p.insert(pos + 5, std::string(1, punct) + "%S");
      return p;
    }
  }
  return p;
}

bool hasZone(const std::string& p) {
  return p.find("%Z") != std::string::npos || p.find("%z") != std::string::npos;
}

// Both parts are arguments of the translated text, which leaves the separator to the catalogue.
std::string joinRaw(const char* key, const std::string& a, const std::string& b) {
  return translateFormat(key, a.c_str(), b.c_str(), __FILE__, __LINE__).get();
}

} // namespace

// Each larger unit starts at two of itself, so 119 stays in seconds, 120 becomes 2 minutes and
// 90000 becomes 25 hours. A count of 1 can therefore occur only for seconds.
plat::String TimeString::period(int64_t seconds) {
  if (seconds >= 172800) return countText("loc_period_day", (uint64_t)(seconds / 86400));
  if (seconds >= 7200) return countText("loc_period_hour", (uint64_t)(seconds / 3600));
  if (seconds < 120) {
    // Negative spans read as 0 seconds.
    return countText("loc_period_second", seconds < 0 ? 0 : (uint64_t)seconds);
  }
  return countText("loc_period_minute", (uint64_t)(seconds / 60));
}

// Unlike period, a unit starts at one of itself: 1536 gives 1 kibi, and one byte short of a mebi
// gives 1023 kibi.
plat::String TimeString::byteSize(uint64_t bytes) {
  if (bytes >= (1ull << 40)) return countText("loc_bytesize_tebi", bytes >> 40);
  if (bytes >= (1ull << 30)) return countText("loc_bytesize_gibi", bytes >> 30);
  if (bytes >= (1ull << 20)) return countText("loc_bytesize_mebi", bytes >> 20);
  if (bytes < 1024) return countText("loc_bytesize_unit", bytes);
  return countText("loc_bytesize_kibi", bytes >> 10);
}

// There is no tebi step, so 1ull << 40 gives 1024 gibi.
plat::String TimeString::byteRate(uint64_t rate) {
  if (rate >= (1ull << 30)) return countText("loc_byterate_gibi", rate >> 30);
  if (rate >= (1ull << 20)) return countText("loc_byterate_mebi", rate >> 20);
  if (rate < 1024) return countText("loc_byterate_unit", rate);
  return countText("loc_byterate_kibi", rate >> 10);
}

// The comparison uses today's date in the local time zone, so tm must hold local time as well.
plat::String TimeString::relativeDay(const struct tm& tm) {
  time_t now = time(nullptr);
  struct tm today;
  localtime_r(&now, &today);
  int64_t diff = dayNumber(tm) - dayNumber(today);
  if (diff == 0) return formatTimeOrError(3, 0, tm);
  if (diff == -1) return plat::String(translate("loc_time_yesterday", __FILE__, __LINE__));
  if (diff == 1) return plat::String(translate("loc_time_tomorrow", __FILE__, __LINE__));
  return formatTimeOrError(0, 3, tm);
}

bool formatTime(plat::DString& out, int dateStyle, int timeStyle, const struct tm& tm) {
  // The result is appended only at the very end, so a false return leaves out empty.
  out.clear();
  if (dateStyle < 0 || dateStyle > 3 || timeStyle < 0 || timeStyle > 3) return false;
  // Must be created before the patterns are read and live until the return, so that patterns,
  // formatting and joining texts run under one locale setting.
  LocaleSetter setter(nullptr);
  CodesetKind kind = setter.getCodesetKind();
  std::string datePat = langinfoText(D_FMT, kind);
  std::string timePat = langinfoText(T_FMT, kind);
  std::string ampm = langinfoText(T_FMT_AMPM, kind);
  if (timePat.empty()) timePat = "%H:%M:%S";
  if (datePat.empty()) datePat = "%Y-%m-%d";
  // ISO-like combined patterns: keep the date part only.
  if (datePat.find('T') != std::string::npos && datePat.find("%H") != std::string::npos)
    datePat = "%Y-%m-%d";

  if (dateStyle == 1) {
    replaceAll(datePat, "%A", "%a");
    replaceAll(datePat, "%B", "%b");
  } else if (dateStyle == 2) {
    // The dotted forms go first. Otherwise "%a." would turn into "%A." and keep the abbreviation's
    // dot after a full name.
    replaceAll(datePat, "%a.", "%A");
    replaceAll(datePat, "%b.", "%B");
    replaceAll(datePat, "%a", "%A");
    replaceAll(datePat, "%b", "%B");
  }
  if (timeStyle == 0)
    timePat = dropSeconds(timePat, ampm);
  else
    timePat = addSeconds(timePat);

  std::string datePart, timePart;
  plat::DString tmp;
  if (dateStyle != 3) {
    tmp.clear();
    if (!plat::formatTm(tmp, datePat.c_str(), tm)) return false;
    datePart = tmp.get();
  }
  if (timeStyle != 3) {
    // Checked on the rewritten pattern, so a zone already shown by the locale is not added a
    // second time.
    bool zoneWanted = timeStyle == 2 && !hasZone(timePat);
    tmp.clear();
    if (!plat::formatTm(tmp, timePat.c_str(), tm)) return false;
    timePart = tmp.get();
    if (zoneWanted) {
      tmp.clear();
      if (!plat::formatTm(tmp, "%Z", tm)) return false;
      // With an empty zone name the time stays as it is, without a dangling separator.
      if (!tmp.empty()) timePart = joinRaw("loc_timezone_separator", timePart, tmp.get());
    }
  }
  std::string result;
  // With both styles 3 this takes the empty timePart, and the call succeeds with an empty text.
  if (dateStyle == 3)
    result = timePart;
  else if (timeStyle == 3)
    result = datePart;
  else
    result = joinRaw("loc_timedate_separator", datePart, timePart);
  out.append(result.c_str());
  return true;
}

plat::String formatTimeOrError(int dateStyle, int timeStyle, const struct tm& tm) {
  plat::DString out;
  if (!formatTime(out, dateStyle, timeStyle, tm)) return plat::String("<date error>");
  return plat::String(out.get());
}

} // namespace loc
