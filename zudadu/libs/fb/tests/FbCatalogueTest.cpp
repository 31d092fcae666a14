/*
 * Calls the registration twice, then has the shared helper check the "fb" catalogue against an
 * expected count of 13.
 */
#include "zudadu/base/loc/tests/LocTestUtil.h"
#include "zudadu/libs/fb/FbMessages.h"

#include <gtest/gtest.h>

namespace {

class FbCatalogue : public loctest::EnglishTest {};

TEST_F(FbCatalogue, ThirteenKeysInOrderInEveryLanguage) {
  fb::initMessageCatalogue();
  fb::initMessageCatalogue();  // a second call adds nothing
  loctest::expectRegisteredCatalogue("fb", 13);
}

} // namespace
