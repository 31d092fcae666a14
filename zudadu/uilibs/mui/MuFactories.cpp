/*
 * Gives storage to the process-wide factory pointers, which let a create function such as
 * MuEdit::create make an element without knowing its widget flavour.
 */
#include "zudadu/uilibs/mui/MuFactories.h"

namespace mui {

// Null is a constant initialiser, so these values are in place before dynamic initialisation
// begins and cannot wipe out a hook installed during it.
MuAutoHiderFactory muAutoHiderFactory = nullptr;
MuButtonFactory muButtonFactory = nullptr;
MuCheckFactory muCheckFactory = nullptr;
MuChoiceFactory muChoiceFactory = nullptr;
MuDialogFactory muDialogFactory = nullptr;
MuEditFactory muEditFactory = nullptr;
MuFrameFactory muFrameFactory = nullptr;
MuImageFactory muImageFactory = nullptr;
MuLayoutFactory muLayoutFactory = nullptr;
MuLineFactory muLineFactory = nullptr;
MuListFactory muListFactory = nullptr;
MuPagerFactory muPagerFactory = nullptr;
MuPopupMenuFactory muPopupMenuFactory = nullptr;
MuScrollFactory muScrollFactory = nullptr;
MuSliderFactory muSliderFactory = nullptr;
MuSplitterFactory muSplitterFactory = nullptr;
MuStaticFactory muStaticFactory = nullptr;
MuSuperboxFactory muSuperboxFactory = nullptr;
MuTextFactory muTextFactory = nullptr;

} // namespace mui
