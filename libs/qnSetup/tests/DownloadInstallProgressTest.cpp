// The progress rules of the download and install pages, as values and as
// the bar's automation dump shows them.

#include <gtest/gtest.h>

#include "libs/qnSetup/DownloadPage.h"
#include "libs/qnSetup/InstallPage.h"
#include "zudadu/libs/muimisc/ProgressBar.h"

#include <cstdint>
#include <string>

namespace {

std::string shown(uint16_t value) {
  muimisc::ProgressBar bar(nullptr, "progress");
  bar.setValue(value);
  return bar.itemsDump().get();
}

TEST(SetupProgress, DownloadBarByBytesReceived) {
  const int64_t big = INT64_MAX;
  struct Case {
    const char* what;
    int64_t done, total;
    uint16_t value;
    const char* dump;
  } cases[] = {
    {"nothing yet", 0, 300000, 0, "0%"},
    {"half", 150000, 300000, 32768, "50%"},
    {"just below half", 149999, 300000, 32767, "49%"},
    {"a third rounds down", 1, 3, 21845, "33%"},
    {"two thirds", 2, 3, 43690, "66%"},
    {"half a unit rounds up", 1, 131070, 1, "0%"},
    {"below half a unit", 1, 131071, 0, "0%"},
    {"done", 300000, 300000, 65535, "100%"},
    {"the end report", 1, 1, 65535, "100%"},
    // A body without a length: the bar stays empty until the end report.
    {"unknown total", 150000, -1, 0, "0%"},
    {"zero total", 5, 0, 0, "0%"},
    {"more than announced", 400000, 300000, 65535, "100%"},
    {"negative count", -5, 100, 0, "0%"},
    // Counts whose product with 65535 leaves 64 bits.
    {"huge half", big / 2, big, 32767, "49%"},
    {"huge almost done", big - 1, big, 65535, "100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.value, qnSetup::downloadBarValue(c.done, c.total));
    EXPECT_EQ(c.dump, shown(qnSetup::downloadBarValue(c.done, c.total)));
  }
}

TEST(SetupProgress, InstallBarByBytesOfOutput) {
  struct Case {
    int32_t count;
    uint16_t value;
    const char* dump;
  } cases[] = {
    {0, 6553, "9%"},
    {1, 6700, "10%"},
    {100, 21298, "32%"},
    {199, 35896, "54%"},
    // The second formula takes over where the first would give 36043.
    {200, 36044, "54%"},
    {400, 50789, "77%"},
    {10000, 64945, "99%"},
    {INT32_MAX, 65534, "99%"},
  };
  EXPECT_EQ(6553, qnSetup::installBarStart);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(c.value, qnSetup::installBarValue(c.count));
    EXPECT_EQ(c.dump, shown(qnSetup::installBarValue(c.count)));
  }
  // It never falls as output grows, and never reaches the end.
  for (int32_t n = 1; n < 20000; n++) {
    ASSERT_GE(qnSetup::installBarValue(n), qnSetup::installBarValue(n - 1)) << n;
    ASSERT_LT(qnSetup::installBarValue(n), 65535) << n;
  }
}

} // namespace
