/*
 * Checks the registered smisc catalogue and one English text looked up by its key.
 */
#include "libs/smisc/SmiscMessages.h"
#include "zudadu/base/loc/tests/LocTestUtil.h"

#include <gtest/gtest.h>

namespace {

class SmiscCatalogue : public loctest::EnglishTest {};

TEST_F(SmiscCatalogue, AllKeysInOrderInEveryLanguage) {
  smisc::initMessageCatalogue();
  // The repeated call must leave the catalogue as the first one made it.
  smisc::initMessageCatalogue();
  loctest::expectRegisteredCatalogue("smisc", 177);
  EXPECT_STREQ("The password must have a minimum of 6 characters.",
               LOC_TRANSLATE("smisc_quzauthuserdlg_info_too_short"));
}

} // namespace
