/*
 * Checks the name lookup, the process-wide mode fields and the translated labels of Mode. The
 * plain tests need no locale; the label tests use a fixture that provides English and switch to
 * German for one check.
 */
#include "libs/score/Mode.h"
#include "libs/score/ScoreMessages.h"
#include "zudadu/base/loc/tests/LocTestUtil.h"
#include "zudadu/base/plat/Exception.h"

#include <gtest/gtest.h>

using score::Mode;

namespace {

TEST(Mode, Names) {
  EXPECT_EQ(1, Mode::modeFromName("Service"));
  EXPECT_EQ(0, Mode::modeFromName("USER"));
  EXPECT_EQ(2, Mode::modeFromName("virtual"));
  // Near misses: one letter too many, none at all, one too few, and a trailing blank, since only
  // whole names match.
  for (const char* bad : {"users", "", "servic", "service "}) {
    try {
      Mode::modeFromName(bad);
      ADD_FAILURE() << bad;
    } catch (plat::Exception& e) {
      EXPECT_STREQ("Bad mode name", e.message);
      EXPECT_STREQ("", e.typeName);
    }
  }
  EXPECT_THROW(Mode::modeFromName(nullptr), plat::Exception);
  EXPECT_TRUE(Mode::isModeName("VIRTUAL"));
  EXPECT_FALSE(Mode::isModeName("virtual2"));
  EXPECT_FALSE(Mode::isModeName(nullptr));
}

TEST(Mode, CurrentModeIsUserUntilSet) {
  EXPECT_EQ(0, Mode::current);
  EXPECT_STREQ("user", Mode::currentModeName());
  EXPECT_EQ(0, Mode::instancePid);
  EXPECT_EQ(0, Mode::instanceCounter);
  Mode::current = Mode::service;
  EXPECT_STREQ("service", Mode::currentModeName());
  Mode::current = 9;  // not a mode: read as the default
  EXPECT_STREQ("user", Mode::currentModeName());
  // The field is static and outlives this test, so the default is put back for tests that run
  // later in the same process.
  Mode::current = Mode::user;
}

class ModeLabels : public loctest::EnglishTest {};

TEST_F(ModeLabels, LabelsInEnglishAndGerman) {
  EXPECT_STREQ("Service Mode", Mode::modeLabel(1));
  EXPECT_STREQ("Virtual Mode", Mode::modeLabel(2));
  EXPECT_STREQ("User Mode", Mode::modeLabel(0));
  // Numbers outside 0 to 2, above or below, fall to the default label.
  EXPECT_STREQ("User Mode", Mode::modeLabel(7));
  EXPECT_STREQ("User Mode", Mode::modeLabel(-1));
  loctest::ScopedLocale german("de");
  EXPECT_STREQ("Dienstmodus", Mode::modeLabel(1));
}

TEST_F(ModeLabels, CatalogueHasFiveKeysInOrder) {
  // Called twice to show that a repeated registration leaves the count at five.
  score::initMessageCatalogue();
  score::initMessageCatalogue();
  loctest::expectRegisteredCatalogue("score", 5);
}

} // namespace
