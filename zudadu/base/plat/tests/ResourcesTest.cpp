/*
 * Checks that built-in resources can be found by exact name without any set-up call, and that
 * registering a name again replaces its entry.
 */
#include "zudadu/base/plat/Resources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Resources, EmbeddedFilesAreRegisteredBeforeMain) {
  plat::Resource r = plat::getResource("langs.txt");
  ASSERT_NE(nullptr, r.data);
  EXPECT_EQ("en de es fr pt", std::string((const char*)r.data, r.size));

  plat::Resource d = plat::getResource("langDescs.txt");
  ASSERT_NE(nullptr, d.data);
  // Counts bytes, not letters: ñ, ç and ê take two each.
  EXPECT_EQ(55u, d.size);
  EXPECT_EQ("English\nDeutsch\nEspa\xC3\xB1ol\nFran\xC3\xA7" "ais\nPortugu\xC3\xAAs (Brasil)\n",
            std::string((const char*)d.data, d.size));
}

TEST(Resources, LookupIsExactAndReRegistrationReplaces) {
  EXPECT_EQ(nullptr, plat::getResource("LANGS.TXT").data);
  EXPECT_EQ(0u, plat::getResource("nosuch").size);
  // The lookup returns this very address, so the arrays are static to outlive the test in the
  // registry.
  static const unsigned char a[] = "first", b[] = "second";
  plat::registerResource("twice", 5, a);
  plat::registerResource("twice", 6, b);
  plat::Resource r = plat::getResource("twice");
  EXPECT_EQ(6u, r.size);
  EXPECT_EQ(b, r.data);
}

} // namespace
