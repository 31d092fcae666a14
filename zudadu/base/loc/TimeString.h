#pragma once
// Locale-aware texts for time spans, sizes, rates, days and dates.

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <ctime>

namespace loc {

class TimeString {
public:
  // "5 seconds" below 120 s, whole minutes below 7200 s, whole hours below
  // 172800 s, else whole days.
  static plat::String period(int64_t seconds);
  // "1023 bytes", "1 KB", "5 MB", "2 GB", "3 TB" (binary units, truncated).
  static plat::String byteSize(uint64_t bytes);
  // The same per second, up to GB/s.
  static plat::String byteRate(uint64_t bytesPerSecond);
  // The time alone for today, "yesterday" / "tomorrow", else the date.
  static plat::String relativeDay(const struct tm& tm);
};

// Date and time in the locale's patterns. dateStyle: 0 default, 1
// abbreviated names, 2 full names, 3 no date. timeStyle: 0 without seconds,
// 1 with seconds, 2 with seconds and time zone, 3 no time. False when the
// formatter fails (out then holds nothing useful).
bool formatTime(plat::DString& out, int dateStyle, int timeStyle, const struct tm& tm);
// The same, "<date error>" on failure.
plat::String formatTimeOrError(int dateStyle, int timeStyle, const struct tm& tm);

} // namespace loc
