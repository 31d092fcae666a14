/*
 * Checks the text form of a byte dump against exact expected output: sixteen bytes to a line in
 * groups of four, then the printable characters with a dot for others. The tests build the text
 * through dumpOf, except the last, which captures standard error.
 */
#include "zudadu/base/plat/HexDump.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// n must not exceed 64, the size of buf; zero or a negative n fills nothing and is passed on
// unchanged.
std::string dumpOf(int n, const char* first = nullptr, const char* line = nullptr) {
  unsigned char buf[64];
  for (int i = 0; i < n; i++) buf[i] = (unsigned char)(0x20 + i * 3);  // 0x20 .. past 0x7e
  return plat::hexDumpText(n, buf, first, line).c_str();
}

TEST(HexDump, FortyBytes) {
  EXPECT_EQ(dumpOf(40),
            "0000 20 23 26 29  2c 2f 32 35  38 3b 3e 41  44 47 4a 4d   #&),/258;>ADGJM\n"
            "0010 50 53 56 59  5c 5f 62 65  68 6b 6e 71  74 77 7a 7d  PSVY\\_behknqtwz}\n"
            "0020 80 83 86 89  8c 8f 92 95                            ........\n");
}

TEST(HexDump, PrefixesAndShortLines) {
  EXPECT_EQ(dumpOf(20, "> ", "  "),
            "> 20 23 26 29  2c 2f 32 35  38 3b 3e 41  44 47 4a 4d   #&),/258;>ADGJM\n"
            "  50 53 56 59                                         PSVY\n");
  EXPECT_EQ(dumpOf(1), "0000 20                                                   \n");
  // Sixteen bytes fill exactly one line, so the continuation prefix does not appear.
  EXPECT_EQ(dumpOf(16, nullptr, "xx"),
            "0000 20 23 26 29  2c 2f 32 35  38 3b 3e 41  44 47 4a 4d   #&),/258;>ADGJM\n");
  EXPECT_EQ(dumpOf(0), "");
  EXPECT_EQ(dumpOf(-5), "");
}

TEST(HexDump, WritesToStandardError) {
  const unsigned char b[2] = {'h', 0};
  testing::internal::CaptureStderr();
  plat::hexDump(2, b);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "0000 68 00                                               h.\n");
}

} // namespace
