// The wizard dialog in this process on X: its window and size, the pages
// of the road's ends (initial, component choice, simple launch, error),
// their buttons and what each transition leaves behind, the exit timer and
// the failures a page's buttons can meet.

#include <gtest/gtest.h>

#include "libs/qnSetup/tests/WizardXFixture.h"

#include "libs/qnSetup/ChoosePkgPage.h"
#include "libs/qnSetup/InitialPage.h"
#include "libs/qnSetup/PageButton.h"
#include "libs/qnSetup/SimpleLaunchPage.h"
#include "zudadu/uilibs/mui/MuChoice.h"
#include "zudadu/uilibs/mui/MuText.h"

namespace {

using wizardx::WizardX;

TEST(SetupDlgX, StartsOnTheInitialPage) {
  WizardX w;
  w.start();
  EXPECT_EQ("initial", w.pageId());
  w.pageShot("initial");
}

} // namespace
