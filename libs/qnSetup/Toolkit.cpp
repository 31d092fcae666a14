/*
 * Connects the abstract element toolkit to the concrete classes this process uses. setUpToolkit
 * makes the root object and the window icon once, then points the factory hooks at their
 * implementations and makes sure the automation server exists. The hooks are process-wide
 * variables, so they must be set before elements are created through them.
 */
#include "libs/qnSetup/Toolkit.h"

#include "zudadu/libs/muimisc/ProgressBarWvw.h"
#include "zudadu/uilibs/mui/MuAutoHiderTx.h"
#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuCheckWvw.h"
#include "zudadu/uilibs/mui/MuChoiceWvw.h"
#include "zudadu/uilibs/mui/MuDialogTx.h"
#include "zudadu/uilibs/mui/MuEditWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuFrameWvw.h"
#include "zudadu/uilibs/mui/MuImageWvw.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/mui/MuLineWvw.h"
#include "zudadu/uilibs/mui/MuListWvw.h"
#include "zudadu/uilibs/mui/MuPagerWvw.h"
#include "zudadu/uilibs/mui/MuPopupMenuTx.h"
#include "zudadu/uilibs/mui/MuScrollWvw.h"
#include "zudadu/uilibs/mui/MuSliderWvw.h"
#include "zudadu/uilibs/mui/MuSplitterWvw.h"
#include "zudadu/uilibs/mui/MuStaticWvw.h"
#include "zudadu/uilibs/mui/MuSuperboxTx.h"
#include "zudadu/uilibs/mui/MuTextWvw.h"
#include "zudadu/uilibs/mui/MuiComms.h"
#include "zudadu/uilibs/mui/MuiWvw.h"
#include "zudadu/uilibs/tx/TXWindow.h"

#include <memory>
#include <vector>

namespace qnSetup {

namespace {

const char kIconImage[] = "ravazidedoraror";

} // namespace

// Plain assignments with no state of their own, so repeating the call is harmless and overwrites
// whatever a hook held before. A new element kind needs its line here.
void installElementFactories() {
  mui::muButtonFactory = mui::MuButtonWvw::factory;
  mui::muCheckFactory = mui::MuCheckWvw::factory;
  mui::muChoiceFactory = mui::MuChoiceWvw::factory;
  mui::muDialogFactory = mui::MuDialogTx::factory;
  mui::muEditFactory = mui::MuEditWvw::factory;
  mui::muFrameFactory = mui::MuFrameWvw::factory;
  mui::muImageFactory = mui::MuImageWvw::factory;
  mui::muLayoutFactory = mui::MuLayoutWvw::factory;
  mui::muLineFactory = mui::MuLineWvw::factory;
  mui::muAutoHiderFactory = mui::MuAutoHiderTx::factory;
  mui::muListFactory = mui::MuListWvw::factory;
  mui::muPagerFactory = mui::MuPagerWvw::factory;
  mui::muPopupMenuFactory = mui::MuPopupMenuTx::factory;
  mui::muSplitterFactory = mui::MuSplitterWvw::factory;
  mui::muStaticFactory = mui::MuStaticWvw::factory;
  mui::muSuperboxFactory = mui::MuSuperboxTx::factory;
  mui::muTextFactory = mui::MuTextWvw::factory;
  muimisc::progressBarFactory = muimisc::ProgressBarWvw::factory;
  mui::muSliderFactory = mui::MuSliderWvw::factory;
  mui::muScrollFactory = mui::MuScrollWvw::factory;
}

void setUpToolkit() {
  // Set before the work it guards, so the block is entered once even if a step in it throws.
  static bool done = false;
  if (!done) {
    done = true;
    // The static pointer owns the root, while setInstance is handed only the raw pointer; a local
    // owner would leave the toolkit with a dangling one.
    static std::unique_ptr<mui::MuiWvw> root = std::make_unique<mui::MuiWvw>();
    mui::Mui::setInstance(root.get());
    static std::vector<long> icon;
    tx::makeNetWmIcon(&icon, kIconImage);
  }
  installElementFactories();
  // Tests the instance and not the flag above, so a later call starts no second server while one
  // exists, but does start one if it has gone.
  if (!mui::MuiComms::instance()) mui::MuiComms::start(nullptr, -1, -1);
}

} // namespace qnSetup
